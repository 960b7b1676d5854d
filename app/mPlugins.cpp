/*
 * Loads the three optional plug-in libraries on demand and hands them out as interface pointers.
 * Each library name has one slot in a shared map: the first accessor call tries the candidate
 * files in order and records the outcome, so later calls return that same object or nullptr
 * without touching the disk again. PreloadPlugins can map the files beforehand on another thread
 * to shorten that first call. UnloadPlugins deletes the objects but leaves the slots marked as
 * tried, so no accessor loads a plug-in again afterwards.
 */
#include "mPlugins.h"

#include "paths/mmAppFolders.h"
#include "paths/mmFile.h"

#include "platform/FsProbe.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QPluginLoader>
#include <QStringList>
#include <map>
#include <memory>

namespace {

struct Slot {
    // Set before the first file is tried, so a failed attempt is remembered as nullptr and never
    // repeated.
    bool tried = false;
    QObject* object = nullptr;
    // Owns the loader for as long as the slot exists; the object above came from this loader's
    // instance().
    std::unique_ptr<QPluginLoader> loader;
};

// Function-local static, built on first use.
std::map<QString, Slot>& pluginSlots() {
    static std::map<QString, Slot> s;
    return s;
}

QString& folderSetting() {
    static QString folder;
    return folder;
}

void (*g_loadedHandler)(QObject*) = nullptr;

QStringList candidates(const QString& library) {
    const QString folder = AppendSeparator(PluginFolder());
    // With folder "/p/" and library "BivFtpEx", the last two entries are "/p/libBivFtpEx.so" and
    // "/p/BivFtpEx.so"; when the build's own name matches one of them, removeDuplicates keeps only
    // one copy.
    QStringList files{folder + BuildPluginFileName(library),
                      folder + QStringLiteral("lib") + library + QStringLiteral(".so"),
                      folder + library + QStringLiteral(".so")};
    files.removeDuplicates();
    return files;
}

const QStringList kLibraries{QStringLiteral("BivPackEx"), QStringLiteral("BivFtpEx"), QStringLiteral("BivMailEx")};

QObject* load(const QString& library) {
    Slot& slot = pluginSlots()[library];
    if (slot.tried)
        return slot.object;
    slot.tried = true;
    for (const QString& path : candidates(library)) {
        if (!IsFilePath(path))
            continue;
        auto loader = std::make_unique<QPluginLoader>(path);
        // The first candidate that yields an instance wins; a failure logs a warning and moves on
        // to the next file.
        if (QObject* obj = loader->instance()) {
            slot.object = obj;
            slot.loader = std::move(loader);
            // Runs only once per plug-in, because a slot that has been tried returns early above.
            if (g_loadedHandler)
                g_loadedHandler(obj);
            return slot.object;
        }
        qWarning("Plug-in %s could not be loaded: %s", qPrintable(path), qPrintable(loader->errorString()));
    }
    return nullptr;
}

} // namespace

void PreloadPlugins(QObject* receiver, std::function<void()> done) {
    QStringList files;
    // Libraries already tried are left out, whether they loaded or not.
    for (const QString& library : kLibraries)
        if (!pluginSlots()[library].tried)
            files << candidates(library);
    // Mapping a library, resolving its symbols and running its constructors takes a
    // while (more with its dependencies); the objects are then made on this thread.
    biv::fsprobe::runDetached([files, receiver = QPointer<QObject>(receiver), done = std::move(done)] {
        for (const QString& path : files) {
            if (!IsFilePath(path))
                continue;
            QLibrary lib(path);
            // Keeps the library mapped after lib goes out of scope at the end of each pass.
            lib.setLoadHints(QLibrary::PreventUnloadHint);
            lib.load();
        }
        biv::fsprobe::deliver(receiver, done);
    });
}

void SetPluginFolder(const QString& folder) {
    folderSetting() = folder;
}

void SetPluginLoadedHandler(void (*handler)(QObject* plugin)) {
    g_loadedHandler = handler;
}

QString PluginFolder() {
    if (!folderSetting().isEmpty())
        return folderSetting();
    // An explicit setting wins; before the application object exists the result is empty.
    return QCoreApplication::instance() ? LibraryFolder() : QString();
}

// Unlike the accessors, this never triggers a load: an unknown or untried name gives nullptr.
QObject* PluginObject(const QString& library) {
    auto it = pluginSlots().find(library);
    return it != pluginSlots().end() ? it->second.object : nullptr;
}

void UnloadPlugins() {
    // The objects go while the application and the common library still stand, so their
    // destructors can save settings and close their windows. The libraries stay mapped:
    // a queued event may still name a class of theirs.
    for (auto& [name, slot] : pluginSlots()) {
        // tried stays true, so after this call every accessor returns nullptr instead of loading
        // again.
        delete slot.object;
        slot.object = nullptr;
    }
}

IBivPack* BivPack() {
    // qobject_cast gives nullptr when the plug-in does not implement the interface.
    return qobject_cast<IBivPack*>(load(QStringLiteral("BivPackEx")));
}
IBivFtp* BivFtp() {
    return qobject_cast<IBivFtp*>(load(QStringLiteral("BivFtpEx")));
}
IBivMail* BivMail() {
    return qobject_cast<IBivMail*>(load(QStringLiteral("BivMailEx")));
}
