/*
 * Lets a panel browse an archive as folders and copy entries out of it. cArchiveKeys filters the
 * folder view's keys and switches the panel's stack to a cArchiveFolder, made once per stack.
 * open() starts a job that runs cArchiveListing::read; its result is kept only while m_generation
 * still matches, after which enter() fills cArchiveFolderModel with one folder's rows. Viewing,
 * dragging and copyOut each extract through the archive layer into a private staging folder made
 * by mkdtemp. Every job goes through startArchiveJob, which routes the layer's cancel, progress,
 * password and confirm callbacks to that job.
 */
#include "ArchiveFolder.h"

#include "FolderModel.h"
#include "FolderView.h"

#include "archive/ArcInfo.h"
#include "archive/ArcLibrary.h"
#include "jobs/Job.h"
#include "jobs/StagedCopies.h"
#include "jobs/JobRegistry.h"
#include "paths/ArchiveName.h"
#include "registry/cRegistry.h"
#include "shell/mmShellExe.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QSet>
#include <QStackedWidget>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// The registry section, under the current user, that holds the value read by enterOpensInPanel.
const QString kConfigKey = QStringLiteral("SOFTWARE\\Bivantrol\\Config");
const QString kEnterValue = QStringLiteral("EnterOpensArchiveInPanel");

// A job whose work runs under the archive layer's work control: cancel, progress, and the
// questions of the work (replace, password, an archive far larger unpacked) asked on its
// observer.
biv::cJob* startArchiveJob(const QString& title, QWidget* observer, std::function<bool(biv::cJob&)> work,
                           std::function<void(const biv::JobResult&)> done) {
    // The work closure runs inside the job; the WorkControl below lives on its stack and refers to
    // that job, so each callback acts only while work(job) runs.
    auto* job = new biv::cFunctionJob(title, QString(), [work = std::move(work)](biv::cFunctionJob& job) {
        biv::arc::WorkControl control;
        // The layer polls this; checkpoint() returning false means the job was cancelled.
        control.cancelled = [&job] { return !job.checkpoint(); };
        // Byte progress only; the item counts stay 0 here, and copyOut sets item counts itself.
        control.progress = [&job](qint64 doneBytes, qint64 total, const QString& item) {
            job.setProgress(doneBytes, total, 0, 0, item);
        };
        control.password = [&job](const QString&, const QString& entry, bool retry, QString* pw) {
            // Shared because the dialog's result callback fills it, not this frame.
            auto answer = std::make_shared<QString>();
            const int code = job.ask(
                [entry, retry](QWidget* parent) {
                    auto* dlg = new QInputDialog(parent);
                    dlg->setWindowTitle(QStringLiteral("Password"));
                    dlg->setLabelText((retry ? QStringLiteral("Wrong password. ") : QString()) +
                                      QStringLiteral("Password for '") + entry + QStringLiteral("'"));
                    dlg->setTextEchoMode(QLineEdit::Password);
                    return static_cast<QDialog*>(dlg);
                },
                [answer](QDialog* d, int code) {
                    *answer = static_cast<QInputDialog*>(d)->textValue();
                    // 1 only for an accepted, non-empty answer; cancelling or an empty password
                    // both give 0, and the layer is told no password was given.
                    return code == QDialog::Accepted && !answer->isEmpty() ? 1 : 0;
                });
            if (code != 1)
                return false;
            *pw = *answer;
            answer->fill(QChar(0));
            return true;
        };
        // Yes is button 0; any other answer is taken as no.
        control.confirm = [&job](const QString& title, const QString& text) {
            return job.askMessage(QMessageBox::Question, title, text,
                                  {QStringLiteral("&Yes"), QStringLiteral("&No")}, 1, 1) == 0;
        };
        // Installs control as the archive layer's work control for as long as this scope lives,
        // that is, while work(job) runs.
        const biv::arc::ScopedWorkControl scope(&control);
        return work(job);
    });
    // Questions the job asks appear over the observer.
    job->setObserver(observer);
    // With observer as the connection's context, done is dropped if the observer is destroyed
    // before the job finishes.
    if (done)
        QObject::connect(job, &biv::cJob::finished, observer,
                         [done = std::move(done)](const biv::JobResult& r) { done(r); });
    // The registry takes the job; nothing in this function deletes it.
    biv::cJobRegistry::instance()->add(job);
    return job;
}

// Watches the keys of a panel's folder view: Ctrl+PgDown (and Enter, when set) on an archive.
class cArchiveKeys : public QObject {
public:
    // Parented to the folder view, so the filter goes with it; it watches both the details and the
    // icon view and skips one that is null.
    cArchiveKeys(cFolderView* view, QStackedWidget* stack) : QObject(view), m_view(view), m_stack(stack) {
        for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(view->detailsView()),
                                     static_cast<QAbstractItemView*>(view->iconView())})
            if (v)
                v->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        // The keypad flag is masked so keys of the number pad count the same as the main ones.
        const auto mods = ke->modifiers() & ~Qt::KeypadModifier;
        const bool ctrlPgDown = ke->key() == Qt::Key_PageDown && mods == Qt::ControlModifier;
        const bool enter =
            (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
        // Any other key, and Enter while the setting is off, goes on to the view unhandled.
        if (!ctrlPgDown && !(enter && cArchiveFolder::enterOpensInPanel()))
            return false;
        QAbstractItemView* v = m_view->currentView();
        const QModelIndex current = v ? v->currentIndex() : QModelIndex();
        if (!current.isValid())
            return false;
        // The name is read from column 0 whatever column the cursor is in.
        const QString name = current.siblingAtColumn(0).data(cFolderModel::FullNameRole).toString();
        const QString path = m_view->folder() + name;
        // Ctrl+PgDown is swallowed on a non-archive, a folder, or a kind the layer cannot use now,
        // while Enter then passes through to the folder view.
        if (name.isEmpty() || cArchiveListing::kindOf(path) == 0 || !QFileInfo(path).isFile())
            return ctrlPgDown; // Enter keeps its meaning for everything else
        // One archive view per stack: a direct child found here is reused for every archive opened
        // later.
        auto* arc = m_stack->findChild<cArchiveFolder*>(QString(), Qt::FindDirectChildrenOnly);
        if (!arc) {
            arc = new cArchiveFolder(m_stack);
            arc->setObjectName(QStringLiteral("archiveFolder"));
            m_stack->addWidget(arc);
            // Guarded pointers, so leaving the archive after the folder view or the stack is gone
            // does nothing.
            QPointer<cFolderView> view = m_view;
            QPointer<QStackedWidget> stack = m_stack;
            QObject::connect(arc, &cArchiveFolder::left, arc, [view, stack] {
                if (!view || !stack)
                    return;
                stack->setCurrentWidget(view);
                // The focus proxy is moved back so that focusing the panel focuses the folder view
                // again.
                if (stack->parentWidget())
                    stack->parentWidget()->setFocusProxy(view);
                view->setFocus();
            });
        }
        // open() clears the previous archive's rows and state before the new listing starts.
        arc->open(path);
        m_stack->setCurrentWidget(arc);
        if (m_stack->parentWidget())
            m_stack->parentWidget()->setFocusProxy(arc->view()); // the panel's focus goes to it
        arc->view()->setFocus();
        return true;
    }

private:
    cFolderView* m_view;
    QStackedWidget* m_stack;
};

// Makes parent if needed, then a new folder inside it named by the prefix with the six X's
// replaced by mkdtemp, which creates it with owner-only access; empty when it cannot be made.
QString privateFolderIn(const QString& parent, const char* prefix) {
    QDir().mkpath(parent);
    QByteArray tmpl = QFile::encodeName(QDir(parent).absoluteFilePath(QLatin1String(prefix) + "XXXXXX"));
    return ::mkdtemp(tmpl.data()) ? QFile::decodeName(tmpl) : QString();
}

// Moves a whole extracted item into place: a file or a new folder by one rename, a folder
// that is there already by moving what it holds into it (the files in the way replaced).
bool moveInto(const QString& from, const QString& to) {
    // Example: moving stage/docs onto an existing target/docs moves stage/docs/a.txt to
    // target/docs/a.txt and so on, one item at a time; the first item that fails stops the merge,
    // and what was already moved stays in place.
    const QFileInfo dest(to);
    if (QFileInfo(from).isDir() && !QFileInfo(from).isSymLink() && dest.isDir() && !dest.isSymLink()) {
        for (const QString& name :
             QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (!moveInto(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
                return false;
        return true;
    }
    // Anything in the way that is not a real folder (a file, or any link, even one to a folder) is
    // removed first; a real folder in the way of a file is not removed, and the rename below then
    // fails.
    if ((dest.exists() || dest.isSymLink()) && !(dest.isDir() && !dest.isSymLink()))
        QFile::remove(to);
    // rename only works within one file system, which is why copyOut stages inside the target.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The extraction patterns of entries: a folder takes everything under it.
QStringList patternsOf(const QStringList& entries) {
    QStringList p;
    for (const QString& e : entries)
        p << (e.endsWith(QLatin1Char('/')) ? e + QStringLiteral("*") : e);
    return p;
}

// Names without regard to case, as QString::compare(..., Qt::CaseInsensitive) orders them, with
// the ASCII letters folded here.
int compareNames(QStringView a, QStringView b) {
    // Compares the common prefix character by character, lower-casing only A to Z; at the first
    // non-ASCII character in either name, the rest of both names goes to QString's
    // case-insensitive compare. Example: "Readme" and "readMe2" agree over six characters, so the
    // shorter one comes first and -1 is returned.
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 0x80 || y >= 0x80)
            return a.mid(i).compare(b.mid(i), Qt::CaseInsensitive);
        if (x >= 'A' && x <= 'Z')
            x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z')
            y += 'a' - 'A';
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

// ---- the listing ----

int cArchiveListing::kindOf(const QString& archive) {
    const QString kind = biv::ArchiveKindOfName(archive);
    static const QHash<QString, int> kinds = {
        {QStringLiteral("ZIP"), biv::arc::KindZip}, {QStringLiteral("RAR"), biv::arc::KindRar},
        {QStringLiteral("ARJ"), biv::arc::KindArj}, {QStringLiteral("LHA"), biv::arc::KindLha},
        {QStringLiteral("CAB"), biv::arc::KindCab}, {QStringLiteral("TAR"), biv::arc::KindTar},
        {QStringLiteral("ACE"), biv::arc::KindAce}, {QStringLiteral("7Z"), biv::arc::Kind7z}};
    // A kind name not in the table maps to 0.
    const int k = kinds.value(kind, 0);
    // A known kind still gives 0 when ArcLibrary::Usable refuses it, so callers treat the file as
    // no archive.
    return k != 0 && biv::arc::ArcLibrary::Usable(k) ? k : 0;
}

bool cArchiveListing::read(const QString& archive, cArchiveListing* out, QString* error) {
    *out = {};
    QList<biv::arc::ArcInfo> entries;
    int code = 0;
    QString message;
    const int kind = kindOf(archive);
    if (kind == 0 || !biv::arc::ListArchive(kind, archive, &entries, &code, &message)) {
        *error = kind == 0 ? QStringLiteral("not an archive this program reads") : message;
        return false;
    }
    out->entries = entries.size();
    // The root always exists, even for an archive with no entries, and is marked made so that
    // makeFolder stops there.
    out->folders.insert(QString(), {});
    QSet<QString> made{QString()};
    // Makes a folder (and its parents) known, each as a row of its parent.
    const auto makeFolder = [&](const QString& folder, qint64 when) {
        // Walks from the folder up towards the root, stopping at the first folder already made.
        // Example: "docs/img/" inserts "docs/img/" and adds row "img" to "docs/", then inserts
        // "docs/" and adds row "docs" to the root. Each new folder row takes the date of the entry
        // that first named it.
        QString f = folder;
        while (!f.isEmpty() && !made.contains(f)) {
            made.insert(f);
            // folders[parent] below can create a parent's list before that parent is made, so
            // value(f) keeps the rows already added to it.
            out->folders.insert(f, out->folders.value(f));
            const QString inner = f.chopped(1);
            const int slash = inner.lastIndexOf(QLatin1Char('/'));
            const QString parent = slash >= 0 ? inner.left(slash + 1) : QString();
            out->folders[parent].append({inner.mid(slash + 1), true, 0, when});
            f = parent;
        }
    };
    // Entries of one folder mostly come together: its row list is looked up once per run of them.
    QString lastFolder;
    QList<Row>* rowsOfLast = nullptr;
    for (const biv::arc::ArcInfo& e : std::as_const(entries)) {
        const qint64 when = biv::arc::FromDosDateTime(e.date, e.time);
        // An entry whose name ends in a slash is a folder; it adds no row beyond what makeFolder
        // makes.
        if (e.name.endsWith(QLatin1Char('/'))) {
            makeFolder(e.name, when);
            rowsOfLast = nullptr; // the folders may have moved
            continue;
        }
        const int slash = e.name.lastIndexOf(QLatin1Char('/'));
        // A name without a slash gives slash -1, so folder is "" (the root) and the row's name is
        // the whole entry name.
        const QStringView folder = QStringView(e.name).left(slash + 1);
        // makeFolder and the hash lookup run only when the folder differs from the previous
        // file's; the pointer is taken after makeFolder because inserting into the hash can move
        // its lists.
        if (!rowsOfLast || folder != lastFolder) {
            lastFolder = folder.toString();
            makeFolder(lastFolder, when);
            rowsOfLast = &out->folders[lastFolder];
        }
        rowsOfLast->append({e.name.mid(slash + 1), false, e.original, when});
    }
    // Folders before files, then by compareNames; returning a.folder when the kinds differ puts a
    // folder first and never a file.
    const auto before = [](const Row& a, const Row& b) {
        if (a.folder != b.folder)
            return a.folder;
        return compareNames(a.name, b.name) < 0;
    };
    // is_sorted costs one pass and skips the sort for lists already in order.
    for (auto it = out->folders.begin(); it != out->folders.end(); ++it)
        if (!std::is_sorted(it->begin(), it->end(), before))
            std::sort(it->begin(), it->end(), before);
    return true;
}

// ---- the model ----

void cArchiveFolderModel::setRows(QList<cArchiveListing::Row> rows) {
    // A full reset, so views drop their selection and current index together with the old rows.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

const cArchiveListing::Row* cArchiveFolderModel::rowAt(int row) const {
    // Null for any row outside the list, including -1 from an invalid index; data() and the
    // callers depend on this.
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

int cArchiveFolderModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invalid root index has rows and columns.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int cArchiveFolderModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant cArchiveFolderModel::data(const QModelIndex& index, int role) const {
    const cArchiveListing::Row* r = rowAt(index.row());
    if (!r)
        return {};
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            return r->name;
        case 1:
            // Folders show no size; file sizes use the locale's digit grouping.
            return r->folder ? QString() : QLocale().toString(r->size);
        default:
            // Column 2, and any higher column, shows the date, converted from seconds only here.
            return QLocale().toString(QDateTime::fromSecsSinceEpoch(r->modified), QLocale::ShortFormat);
        }
    }
    if (role == Qt::DecorationRole && index.column() == 0) {
        // One icon provider is kept for all calls; only the generic folder and file icons are
        // used, not icons by file type.
        static QFileIconProvider icons;
        return icons.icon(r->folder ? QFileIconProvider::Folder : QFileIconProvider::File);
    }
    if (role == Qt::TextAlignmentRole && index.column() == 1)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant cArchiveFolderModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const names[] = {"Name", "Size", "Modified"};
    return section >= 0 && section < 3 ? QString::fromLatin1(names[section]) : QVariant();
}

Qt::ItemFlags cArchiveFolderModel::flags(const QModelIndex& index) const {
    // Drag-enabled, though the drag itself is started by cArchiveFolder's own mouse handling.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled
                           : Qt::NoItemFlags;
}

// ---- the view ----

void cArchiveFolder::attach(cFolderView* view, QStackedWidget* stack) {
    // The filter is parented to the view, so nothing else has to keep it; a null view or stack
    // attaches nothing.
    if (view && stack)
        new cArchiveKeys(view, stack);
}

cArchiveFolder* cArchiveFolder::shownIn(QStackedWidget* stack) {
    return stack ? qobject_cast<cArchiveFolder*>(stack->currentWidget()) : nullptr;
}

bool cArchiveFolder::enterOpensInPanel() {
    // A DWORD under the current user, 0 when absent; any exception from the registry reads as off.
    try {
        cRegistry r;
        r.SetClassKey(HKEY_CURRENT_USER);
        r.SetSectionKey(kConfigKey);
        r.SetValueKey(kEnterValue);
        r.SetValueType(REG_DWORD);
        r.SetDefault(0);
        return r.Value().toInt() != 0;
    } catch (...) {
        return false;
    }
}

void cArchiveFolder::setEnterOpensInPanel(bool on) {
    // A failed write is swallowed, so the setting simply stays as it was.
    try {
        cRegistry r;
        r.SetClassKey(HKEY_CURRENT_USER);
        r.SetSectionKey(kConfigKey);
        r.SetValueKey(kEnterValue);
        r.SetValueType(REG_DWORD);
        r.SetValue(on ? 1 : 0);
    } catch (...) {
    }
}

cArchiveFolder::cArchiveFolder(QWidget* parent) : QWidget(parent) {
    m_path = new QLabel(this);
    m_path->setObjectName(QStringLiteral("archivePath"));
    m_path->setTextFormat(Qt::PlainText);
    m_model = new cArchiveFolderModel(this);
    m_view = new QTreeView(this);
    m_view->setObjectName(QStringLiteral("archiveView"));
    m_view->setModel(m_model);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->header()->setStretchLastSection(false);
    m_view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Key presses are filtered on the view itself and mouse events on its viewport, where Qt
    // delivers them.
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(m_path);
    lay->addWidget(m_view, 1);
    // Enter is consumed in eventFilter before the view sees it, so this handles the view's other
    // ways of activating a row.
    connect(m_view, &QAbstractItemView::activated, this, [this](const QModelIndex& i) { activate(i.row()); });
}

cArchiveFolder::~cArchiveFolder() {
    // Removes the staging folders of viewed and dragged entries; copyOut's staging folders are
    // removed by their own job.
    for (const QString& d : std::as_const(m_stages))
        QDir(d).removeRecursively();
}

bool cArchiveFolder::open(const QString& archive) {
    // Absolute, so the later jobs do not depend on the working folder.
    m_archive = QFileInfo(archive).absoluteFilePath();
    m_folder.clear();
    m_listing_ = {};
    // The old rows go at once, and m_listing keeps enter() from showing anything until the job
    // ends.
    m_model->setRows({});
    m_listing = true;
    m_path->setText(QFileInfo(archive).fileName() + QStringLiteral("/  (listing...)"));
    // open, goUp at the root and Ctrl+PgUp each bump the generation; a listing job whose
    // generation is no longer current finishes unseen.
    const int generation = ++m_generation;
    // Shared between the job's work and its done handler, which run at different times; the done
    // handler moves the result into the widget.
    auto listing = std::make_shared<cArchiveListing>();
    auto error = std::make_shared<QString>();
    QPointer<cArchiveFolder> self(this);
    const QString file = m_archive;
    startArchiveJob(
        QStringLiteral("Listing ") + QFileInfo(file).fileName(), this,
        [listing, error, file](biv::cJob& job) {
            if (cArchiveListing::read(file, listing.get(), error.get()))
                return true;
            // A cancel is reported through r.cancelled rather than as a failure.
            if (!job.isCancelled())
                job.fail(*error, file);
            return false;
        },
        [self, listing, error, generation](const biv::JobResult& r) {
            // The widget may be gone, or a newer open or a leave may have happened since the job
            // started.
            if (!self || generation != self->m_generation)
                return;
            self->m_listing = false;
            if (!r.ok) {
                // A failed listing leaves no rows and shows the reason in the path label; listed()
                // is emitted either way.
                self->m_path->setText(QFileInfo(self->m_archive).fileName() + QStringLiteral(": ") +
                                      (r.cancelled ? QStringLiteral("listing cancelled") : *error));
                emit self->listed();
                return;
            }
            self->m_listing_ = std::move(*listing);
            // enter() runs after m_listing is cleared, or it would return without showing
            // anything.
            self->enter(QString());
            emit self->listed();
        });
    return true;
}

void cArchiveFolder::showRows() {
    // value() gives an empty list for a folder missing from the listing.
    m_model->setRows(m_listing_.folders.value(m_folder));
    m_path->setText(QFileInfo(m_archive).fileName() + QLatin1Char('/') + m_folder);
    // The cursor goes to the first row so keys work at once; an empty folder has none.
    if (m_model->rowCount() > 0)
        m_view->setCurrentIndex(m_model->index(0, 0));
}

void cArchiveFolder::enter(const QString& folder) {
    if (m_listing)
        return;
    const QString previous = m_folder;
    // A folder the listing lacks falls back to the root.
    m_folder = m_listing_.folders.contains(folder) ? folder : QString();
    showRows();
    // Going up puts the cursor on the folder just left.
    if (previous.startsWith(m_folder) && previous != m_folder) {
        // Example: leaving "docs/img/" for "docs/" gives child "img", and leaving "docs/" for the
        // root gives "docs". Entering a deeper folder fails the startsWith test, so the cursor
        // stays on row 0.
        const QString child = previous.mid(m_folder.size()).section(QLatin1Char('/'), 0, 0);
        for (int i = 0; i < m_model->rowCount(); ++i)
            if (m_model->rowAt(i)->folder && m_model->rowAt(i)->name == child)
                m_view->setCurrentIndex(m_model->index(i, 0));
    }
}

void cArchiveFolder::goUp() {
    if (m_folder.isEmpty()) {
        ++m_generation; // a listing still running is not shown any more
        emit left();
        return;
    }
    // Example: "docs/img/" chops to "docs/img", whose last slash keeps "docs/"; "docs/" chops to
    // "docs", has no slash left, and goes to the root.
    const QString inner = m_folder.chopped(1);
    const int slash = inner.lastIndexOf(QLatin1Char('/'));
    enter(slash >= 0 ? inner.left(slash + 1) : QString());
}

QStringList cArchiveFolder::shownNames() const {
    QStringList names;
    for (int i = 0; i < m_model->rowCount(); ++i)
        names << m_model->rowAt(i)->name;
    return names;
}

QStringList cArchiveFolder::selectedEntries() const {
    QList<int> rows;
    for (const QModelIndex& i : m_view->selectionModel()->selectedRows())
        rows << i.row();
    // The cursor's row stands in when nothing is selected; with no cursor either, the list is
    // empty.
    if (rows.isEmpty() && m_view->currentIndex().isValid())
        rows << m_view->currentIndex().row();
    // Sorting the row numbers gives the entries in view order, whatever order they were selected
    // in.
    std::sort(rows.begin(), rows.end());
    QStringList out;
    for (int r : rows)
        if (const cArchiveListing::Row* row = m_model->rowAt(r))
            out << m_folder + row->name + (row->folder ? QStringLiteral("/") : QString());
    return out;
}

void cArchiveFolder::selectNames(const QStringList& names) {
    m_view->clearSelection();
    // Names are matched against last components of the shown folder only.
    for (int i = 0; i < m_model->rowCount(); ++i)
        if (names.contains(m_model->rowAt(i)->name))
            m_view->selectionModel()->select(m_model->index(i, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

biv::cJob* cArchiveFolder::copyOut(const QStringList& entries, const QString& target) {
    // Returns null and starts no job when there is nothing to copy or no target.
    if (entries.isEmpty() || m_archive.isEmpty() || target.isEmpty())
        return nullptr;
    // Copied now, so opening another archive or entering another folder while the job runs does
    // not change what it does.
    const QString archive = m_archive;
    const QString base = m_folder;
    const int kind = cArchiveListing::kindOf(archive);
    auto report = std::make_shared<QString>();
    return startArchiveJob(
        QStringLiteral("Copying ") + QString::number(entries.size()) + QStringLiteral(" items from ") +
            QFileInfo(archive).fileName() + QStringLiteral(" to ") + target,
        this,
        [=](biv::cJob& job) {
            // Extracted into a private folder beside the target (the same file system), then each
            // item is renamed into place whole: a cancel or a failure leaves nothing half-made.
            const QString stage = privateFolderIn(target, ".biv-arc-");
            if (stage.isEmpty()) {
                job.fail(QStringLiteral("Can not write into ") + target, target);
                return false;
            }
            // Extraction keeps the entries' full archive paths under the stage, so entry
            // "docs/a.txt" lands at stage/docs/a.txt.
            biv::arc::ExtractRequest req;
            req.kind = kind;
            req.archive = archive;
            req.target = stage;
            req.patterns = patternsOf(entries);
            req.overwrite = true;
            const biv::arc::ExtractResult r = biv::arc::Extract(req);
            bool ok = r.code == biv::arc::ErrOk;
            // The failure message is the first line of the layer's output, or a generic one when
            // that line is empty.
            if (!ok && !job.isCancelled())
                job.fail(r.output.section(QLatin1Char('\n'), 0, 0).trimmed().isEmpty()
                             ? QStringLiteral("The archive could not be read")
                             : r.output.section(QLatin1Char('\n'), 0, 0).trimmed(),
                         archive);
            // Skipped items are collected even when extraction failed, but shown only after a
            // successful job.
            for (const QString& s : r.skipped)
                *report += QStringLiteral("Skipped ") + s + QLatin1Char('\n');
            bool all = false;
            for (int i = 0; ok && i < entries.size(); ++i) {
                // Example: with base "docs/" and entry "docs/img/", rel is "img", from is
                // stage/docs/img/ and to is target/img; paths below the shown folder are kept, the
                // shown folder itself is not.
                QString rel = entries.at(i).mid(base.size());
                if (rel.endsWith(QLatin1Char('/')))
                    rel.chop(1);
                const QString from = stage + QLatin1Char('/') + entries.at(i);
                const QString to = QDir(target).absoluteFilePath(rel);
                if (!QFileInfo::exists(from) && !QFileInfo(from).isSymLink())
                    continue; // left out (a link, a device): said in the report
                if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
                    // Once Yes to All is chosen, later conflicts count as Yes without asking.
                    int answer = all ? 0 : 2;
                    if (!all)
                        answer =
                            job.askMessage(QMessageBox::Question, QStringLiteral("Confirm File Replace"),
                                           QStringLiteral("This folder already contains an item named '") +
                                               rel + QStringLiteral("'.\n\nWould you like to replace it?"),
                                           {QStringLiteral("&Yes"), QStringLiteral("Yes to &All"),
                                            QStringLiteral("&No"), QStringLiteral("&Cancel")},
                                           0, 3);
                    // Buttons by index: 0 Yes, 1 Yes to All, 2 No, 3 Cancel.
                    if (answer == 1)
                        all = true;
                    if (answer == 2)
                        continue;
                    // A negative answer or Cancel stops the loop; items already moved stay in the
                    // target.
                    if (answer < 0 || answer == 3) {
                        ok = false;
                        break;
                    }
                }
                // A failed move ends the loop through its condition, after the progress below is
                // set.
                if (!moveInto(from, to)) {
                    job.fail(QStringLiteral("Can not write ") + to, to);
                    ok = false;
                }
                // Item progress as i+1 of all entries; an entry answered No or left out sets none,
                // and the next one catches up.
                job.setProgress(0, 0, i + 1, static_cast<int>(entries.size()), rel);
            }
            // The stage is removed whatever the outcome, together with any entries not moved out
            // of it.
            QDir(stage).removeRecursively();
            return ok;
        },
        [report, this](const biv::JobResult& r) {
            if (r.ok && !report->isEmpty())
                QMessageBox::information(this, QStringLiteral("Extraction Message"), report->trimmed());
        });
}

void cArchiveFolder::activate(int row) {
    const cArchiveListing::Row* r = m_model->rowAt(row);
    if (!r)
        return;
    // Folders are entered in place; a file is extracted into a new temporary folder and opened
    // with the shell once the job succeeds.
    if (r->folder) {
        enter(m_folder + r->name + QLatin1Char('/'));
        return;
    }
    // A file is opened from a private copy.
    const QString parent = QDir::tempPath();
    const QString stage = privateFolderIn(parent, "biv-arc-view-");
    if (stage.isEmpty())
        return;
    // Kept until the view is destroyed rather than removed after the job, since the file is opened
    // from it afterwards.
    m_stages << stage;
    const QString entry = m_folder + r->name;
    const QString archive = m_archive;
    const int kind = cArchiveListing::kindOf(archive);
    startArchiveJob(
        QStringLiteral("Viewing ") + r->name, this,
        [=](biv::cJob&) {
            biv::arc::ExtractRequest req;
            req.kind = kind;
            req.archive = archive;
            req.target = stage;
            // A single pattern, the file's full archive name, so it lands at stage/entry.
            req.patterns = {entry};
            req.overwrite = true;
            return biv::arc::Extract(req).code == biv::arc::ErrOk;
        },
        [stage, entry](const biv::JobResult& r) {
            // Opened only when extraction succeeded and left a regular file at that path.
            if (r.ok && QFileInfo(stage + QLatin1Char('/') + entry).isFile())
                mmShellExe::OpenWithShell(stage + QLatin1Char('/') + entry, true);
        });
}

void cArchiveFolder::startDrag() {
    const QStringList entries = selectedEntries();
    if (entries.isEmpty())
        return;
    const QString stage = privateFolderIn(QDir::tempPath(), "biv-arc-drag-");
    if (stage.isEmpty())
        return;
    // Like a viewed file's folder, this one is removed only when the view is destroyed.
    m_stages << stage;
    // The URLs name where the entries will be once extracted; when the drag starts they do not
    // exist yet.
    QList<QUrl> urls;
    for (QString e : entries) {
        if (e.endsWith(QLatin1Char('/')))
            e.chop(1);
        urls << QUrl::fromLocalFile(stage + QLatin1Char('/') + e);
    }
    const QString archive = m_archive;
    const int kind = cArchiveListing::kindOf(archive);
    // Set by the job's work when extraction succeeds, and handed with the job and the URLs to the
    // drag's data.
    auto ok = std::make_shared<bool>(false);
    biv::cJob* job = startArchiveJob(
        QStringLiteral("Copying from ") + QFileInfo(archive).fileName(), this,
        [=](biv::cJob&) {
            biv::arc::ExtractRequest req;
            req.kind = kind;
            req.archive = archive;
            req.target = stage;
            req.patterns = patternsOf(entries);
            req.overwrite = true;
            *ok = biv::arc::Extract(req).code == biv::arc::ErrOk;
            return *ok;
        },
        nullptr);
    auto* drag = new QDrag(this);
    drag->setMimeData(new biv::cStagedCopies(job, urls, ok, this));
    // exec runs the drag until it is dropped or cancelled, while the job may still be extracting.
    drag->exec(Qt::CopyAction);
}

bool cArchiveFolder::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_view && e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        const auto mods = ke->modifiers() & ~Qt::KeypadModifier;
        // At the root Backspace leaves the archive through goUp.
        if (ke->key() == Qt::Key_Backspace && mods == Qt::NoModifier) {
            goUp();
            return true;
        }
        if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            // No cursor gives row -1, which activate ignores.
            activate(m_view->currentIndex().row());
            return true;
        }
        if (ke->key() == Qt::Key_PageUp && mods == Qt::ControlModifier) {
            // Bumped as in goUp at the root, so a listing still running is not shown after
            // leaving.
            ++m_generation;
            emit left(); // Ctrl+PgUp leaves the archive from any of its folders
            return true;
        }
    }
    if (watched == m_view->viewport()) {
        if (e->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(e);
            const QModelIndex idx = m_view->indexAt(me->position().toPoint());
            // Only a left press on a row that is already selected arms a drag; any other press
            // selects as usual.
            m_dragArmed = me->button() == Qt::LeftButton && idx.isValid() &&
                          m_view->selectionModel()->isRowSelected(idx.row(), QModelIndex());
            m_pressPos = me->position().toPoint();
        } else if (e->type() == QEvent::MouseMove) {
            auto* me = static_cast<QMouseEvent*>(e);
            // The drag starts once the pointer has moved the platform's drag distance (Manhattan
            // length) with the left button still down; the move is consumed so the view does not
            // see it.
            if (m_dragArmed && (me->buttons() & Qt::LeftButton) &&
                (me->position().toPoint() - m_pressPos).manhattanLength() >=
                    QApplication::startDragDistance()) {
                m_dragArmed = false;
                startDrag();
                return true;
            }
        } else if (e->type() == QEvent::MouseButtonRelease) {
            m_dragArmed = false;
        } else if (e->type() == QEvent::MouseButtonDblClick) {
            // A double-click on empty space goes up a folder, or leaves at the root; on a row it
            // goes on to the view.
            const QModelIndex idx = m_view->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint());
            if (!idx.isValid()) {
                goUp();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, e);
}
