/*
 * Fills the address box's completion popup from two sources: names in the folder that a typed
 * absolute or "~" path points into, and earlier entries of the drop-down list. Each edit bumps a
 * generation counter and asks for a folder read. Reads run detached through the probe helpers, one
 * at a time unless the one in flight is taken as hanging, and a text typed meanwhile waits in
 * m_waiting. An answer is shown only if no edit came since and the box still holds its text; then
 * the waiting text, if still current, gets its read. completionsFor does the same work
 * synchronously.
 */
#include "PanelAddressBox.h"

#include "platform/FsProbe.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStringListModel>

#include <dirent.h>
#include <sys/stat.h>

namespace {
// A folder with more matching entries than this completes from its first ones only.
constexpr int kMaxCompletions = 500;
// And no more entries than this are looked at, matching or not.
constexpr int kMaxScanned = 20000;
// A read still out after this long is taken as hanging: the next text gets a read of its own.
constexpr qint64 kHangingMs = 500;
// No more reads than this at once, however many hang.
constexpr int kMaxReads = 4;
} // namespace

cAddressBox::cAddressBox(QWidget* parent)
    : QComboBox(parent), m_completer(new QCompleter(this)), m_model(new QStringListModel(this)) {
    setEditable(true);
    // The box never adds typed text to its list on Enter; entries come only from code that fills
    // the list.
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(20);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(10);
    m_completer->setModel(m_model);
    m_completer->setCaseSensitivity(Qt::CaseSensitive);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    // Left unsorted so the popup keeps the order listCompletions builds: folders, then files, then
    // list entries.
    m_completer->setModelSorting(QCompleter::UnsortedModel);
    m_completer->popup()->setObjectName(QStringLiteral("addressCompletions"));
    setCompleter(m_completer);
    // textEdited fires for user edits only, so text set by code starts no folder read.
    connect(lineEdit(), &QLineEdit::textEdited, this, &cAddressBox::updateCompletions);
    connect(lineEdit(), &QLineEdit::returnPressed, this, [this] {
        m_completer->popup()->hide();
        emit enterPressed();
    });
}

cAddressBox::DiskQuery cAddressBox::diskQuery(const QString& text) const {
    QString path = text;
    // Example: with home "/home/u", "~/Do" becomes "/home/u/Do"; a bare "~user" is not expanded
    // and counts as relative.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    // A relative text gets an empty folder, which callers take to mean no disk read, only list
    // entries.
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // typedFolder keeps the text as typed, so "~/Do" gives folder "/home/u/", prefix "Do",
    // typedFolder "~/", and the completion reads "~/Documents/" rather than the expanded path.
    return {path.left(slash + 1), path.mid(slash + 1), text.left(text.lastIndexOf(QLatin1Char('/')) + 1)};
}

// Static and using only q, so it can run on a worker thread without touching the widget.
QStringList cAddressBox::readFolder(const DiskQuery& q) {
    QStringList folders, files;
    DIR* d = ::opendir(QFile::encodeName(q.folder).constData());
    if (!d)
        return {};
    // Names this call reports count as folders without the fstatat below.
    const QStringList mounts = biv::fsprobe::stallingMountsIn(q.folder);
    const bool hidden = q.prefix.startsWith(QLatin1Char('.'));
    const int fd = ::dirfd(d);
    int scanned = 0;
    while (dirent* e = ::readdir(d)) {
        // Stops after 20000 entries looked at or 500 kept, whichever comes first.
        if (++scanned > kMaxScanned || folders.size() + files.size() >= kMaxCompletions)
            break;
        const char* n = e->d_name;
        // "." and ".." are always skipped; other dot names only appear once the typed prefix
        // itself starts with a dot.
        if (n[0] == '.' && (!hidden || n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        const QString name = QFile::decodeName(n);
        if (!name.startsWith(q.prefix))
            continue;
        bool dir = e->d_type == DT_DIR || mounts.contains(name);
        if (!dir && (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK)) {
            struct stat st;
            // Flag 0 follows links, so a link to a folder completes as a folder with its trailing
            // "/".
            dir = ::fstatat(fd, n, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (dir)
            folders << q.typedFolder + name + QLatin1Char('/');
        else
            files << q.typedFolder + name;
    }
    ::closedir(d);
    folders.sort(Qt::CaseInsensitive);
    files.sort(Qt::CaseInsensitive);
    // Folders come before files, each group sorted ignoring case.
    return folders + files;
}

QStringList cAddressBox::listCompletions(const QString& text, const QStringList& disk) const {
    QStringList out = disk;
    for (int i = 0; i < count(); ++i) {
        const QString entry = itemText(i);
        // The exact text is left out, since completing to what is already typed adds nothing; a
        // list entry already found on disk is not repeated.
        if (entry.startsWith(text, Qt::CaseInsensitive) && entry != text && !out.contains(entry))
            out << entry;
    }
    return out;
}

QStringList cAddressBox::completionsFor(const QString& text) const {
    if (text.isEmpty())
        return {};
    const DiskQuery q = diskQuery(text);
    return listCompletions(text, q.folder.isEmpty() ? QStringList() : readFolder(q));
}

void cAddressBox::updateCompletions(const QString& text) {
    // Any answer started before this edit now carries an older generation and will not be shown.
    ++m_generation;
    // Nothing to read: list entries are shown at once.
    if (text.isEmpty() || diskQuery(text).folder.isEmpty()) {
        showCompletions(text, {});
        return;
    }
    // One read at a time; a text typed meanwhile waits for it, replacing the one that
    // waited before, unless the read in flight hangs.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Example: one read started 600 ms ago counts as hanging, so a new read starts beside it; with
    // four reads out the text waits however old they are.
    if (m_reading > 0 && (now - m_readStartMs < kHangingMs || m_reading >= kMaxReads)) {
        m_waiting = text;
        return;
    }
    startRead(text);
}

void cAddressBox::startRead(const QString& text) {
    const DiskQuery q = diskQuery(text);
    const quint64 generation = m_generation;
    ++m_reading;
    m_readStartMs = QDateTime::currentMSecsSinceEpoch();
    const QPointer<QObject> self(this);
    biv::fsprobe::runDetached([this, self, q, text, generation] {
        auto disk = std::make_shared<QStringList>(readFolder(q));
        biv::fsprobe::deliver(self, [this, disk, text, generation] {
            --m_reading;
            // Dropped when a newer edit came or the box text has changed, so a slow read never
            // overwrites fresher completions.
            if (generation == m_generation && lineEdit()->text() == text)
                showCompletions(text, *disk);
            if (!m_waiting.isEmpty()) {
                const QString next = m_waiting;
                m_waiting.clear();
                // A waiting text the user has since edited away is dropped; its own edit already
                // asked for a read.
                if (next == lineEdit()->text())
                    startRead(next);
            }
        });
    });
}

void cAddressBox::showCompletions(const QString& text, const QStringList& disk) {
    m_model->setStringList(text.isEmpty() ? QStringList() : listCompletions(text, disk));
    m_completer->setCompletionPrefix(text);
    // The popup opens only with something to show and focus in the box, but completionsReady is
    // raised even for an empty list.
    if (m_model->rowCount() > 0 && hasFocus())
        m_completer->complete();
    emit completionsReady(text);
}
