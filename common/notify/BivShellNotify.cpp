/*
 * Turns the process-wide ChangeNotifier's changes into the ShellNotify signal. StartNotify holds
 * one catch-all subscription whose handler, deliver, builds an item-ID list and a name for each of
 * a change's two paths. Folder watches are separate subscriptions, kept in m_watches by cleaned
 * path with empty handlers, so they only make the notifier look at the folder.
 */
#include "BivShellNotify.h"

#include "platform/Namespace.h"

#include <QDir>
#include <QFileInfo>

using namespace biv;

BivShellNotify::BivShellNotify(QObject* parent) : QObject(parent) {}

BivShellNotify::~BivShellNotify() {
    // The catch-all subscription goes first, then every folder watch still held.
    StopNotify();
    for (int id : std::as_const(m_watches))
        ChangeNotifier::instance().unsubscribe(id);
}

void BivShellNotify::StartNotify() {
    if (m_sub)
        return;
    // A second StartNotify keeps the existing subscription; an id of 0 means none, which is why
    // StopNotify resets m_sub to 0.
    m_sub = ChangeNotifier::instance().subscribeAll(this, [this](const ShellChange& c) { deliver(c); });
}

void BivShellNotify::StopNotify() {
    if (!m_sub)
        return;
    ChangeNotifier::instance().unsubscribe(m_sub);
    m_sub = 0;
}

void BivShellNotify::WatchFolder(const QString& folder) {
    // Cleaning makes "/a/b/" and "/a/b" one key, so a folder is watched once and UnwatchFolder
    // finds it under either spelling.
    const QString f = QDir::cleanPath(folder);
    if (f.isEmpty() || m_watches.contains(f))
        return;
    // The watch only reports into the notifier; delivery comes through StartNotify's
    // subscription like every other change.
    m_watches.insert(f, ChangeNotifier::instance().subscribe(
                            f, this, [](const ShellChange&) {}, true));
}

void BivShellNotify::UnwatchFolder(const QString& folder) {
    const QString f = QDir::cleanPath(folder);
    auto it = m_watches.find(f);
    if (it == m_watches.end())
        return;
    ChangeNotifier::instance().unsubscribe(it.value());
    m_watches.erase(it);
}

void BivShellNotify::deliver(const ShellChange& c) {
    // An empty path leaves the list null and the name empty; the root "/" is named "/" because its
    // file name is empty.
    auto item = [](const QString& path, ItemIdList& pidl, QString& name) {
        if (path.isEmpty())
            return;
        pidl = Namespace::fromPath(path, false);
        name = path == "/" ? path : QFileInfo(path).fileName();
    };
    ItemIdList p1, p2;
    QString n1, n2;
    item(c.path, p1, n1);
    item(c.path2, p2, n2);
    emit ShellNotify(c.kindText(), p1, n1, c.path, QString(), p2, n2, c.path2, QString());
}
