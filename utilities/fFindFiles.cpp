/*
 * A search dialog that finds files by name, content, size, age and depth, and then acts on the
 * hits. start() turns the form into FindOptions and runs findFiles in a job of the job registry.
 * Hits come back in batches posted to the window through a mutex-guarded Channel, which the
 * destructor empties so the job never posts to a freed window. The finished handler restores the
 * buttons and clears m_job, which allows the next search. The caller supplies callbacks: target
 * gives the copy or move folder, reveal shows a path, and setFeed's callback takes the whole list
 * with the searched root.
 */
#include "fFindFiles.h"

#include "jobs/Job.h"
#include "jobs/JobRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace biv {

namespace {
// The index order of the encoding combo box: options() and setOptions() convert between index and
// encoding through this array of five entries.
const TextEncoding kEncodings[] = {TextEncoding::Utf8, TextEncoding::Utf16LE, TextEncoding::Utf16BE,
                                   TextEncoding::Latin1, TextEncoding::Cp1252};
}

fFindFiles::fFindFiles(const QString& folder, std::function<QString()> target,
                       std::function<void(const QString&)> reveal, QWidget* parent)
    : QDialog(parent), m_channel(std::make_shared<Channel>()), m_target(std::move(target)),
      m_reveal(std::move(reveal)) {
    // The job tests this pointer before posting hits; the destructor clears it under the mutex.
    m_channel->window = this;
    setObjectName(QStringLiteral("fFindFiles"));
    setWindowTitle(QStringLiteral("Find Files"));
    m_folder = new QLineEdit(folder, this);
    m_name = new QLineEdit(QStringLiteral("*"), this);
    m_nameRegex = new QCheckBox(QStringLiteral("Regular expression"), this);
    m_text = new QLineEdit(this);
    m_textCase = new QCheckBox(QStringLiteral("Match case"), this);
    m_textCase->setChecked(true);
    m_textRegex = new QCheckBox(QStringLiteral("Regular expression"), this);
    m_encoding = new QComboBox(this);
    for (TextEncoding e : kEncodings)
        m_encoding->addItem(encodingName(e));
    m_binary = new QCheckBox(QStringLiteral("Search binary files"), this);
    m_minKb = new QSpinBox(this);
    m_maxKb = new QSpinBox(this);
    m_days = new QSpinBox(this);
    m_depth = new QSpinBox(this);
    // -1 is the minimum and shows as "any", meaning no limit; options() turns it into no size
    // limit, no date limit or a depth of -1.
    for (QSpinBox* s : {m_minKb, m_maxKb, m_days, m_depth}) {
        s->setRange(-1, 1 << 30);
        s->setValue(-1);
        s->setSpecialValueText(QStringLiteral("any"));
    }
    m_follow = new QCheckBox(QStringLiteral("Follow links"), this);
    m_oneFs = new QCheckBox(QStringLiteral("Stay on one file system"), this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Look in:"), m_folder);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(m_nameRegex);
    form->addRow(QStringLiteral("&Name:"), nameRow);
    auto* textRow = new QHBoxLayout;
    textRow->addWidget(m_text, 1);
    textRow->addWidget(m_textCase);
    textRow->addWidget(m_textRegex);
    textRow->addWidget(m_encoding);
    textRow->addWidget(m_binary);
    form->addRow(QStringLiteral("&Text:"), textRow);
    auto* limits = new QHBoxLayout;
    limits->addWidget(new QLabel(QStringLiteral("KiB at least"), this));
    limits->addWidget(m_minKb);
    limits->addWidget(new QLabel(QStringLiteral("at most"), this));
    limits->addWidget(m_maxKb);
    limits->addWidget(new QLabel(QStringLiteral("changed in the last days"), this));
    limits->addWidget(m_days);
    limits->addWidget(new QLabel(QStringLiteral("depth"), this));
    limits->addWidget(m_depth);
    form->addRow(QStringLiteral("Limits:"), limits);
    auto* flags = new QHBoxLayout;
    flags->addWidget(m_follow);
    flags->addWidget(m_oneFs);
    flags->addStretch();
    form->addRow(QString(), flags);
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_status = new QLabel(this);
    m_start = new QPushButton(QStringLiteral("&Find"), this);
    m_stop = new QPushButton(QStringLiteral("&Stop"), this);
    m_stop->setEnabled(false);
    auto* show = new QPushButton(QStringLiteral("Show in &Panel"), this);
    m_feedButton = new QPushButton(QStringLiteral("Feed to Pa&nel"), this);
    m_feedButton->setObjectName(QStringLiteral("cmdFeed"));
    m_feedButton->setToolTip(
        QStringLiteral("List the files found in the active panel, to copy, move or delete them there"));
    // Hidden until setFeed gives a callback.
    m_feedButton->hide();
    auto* copy = new QPushButton(QStringLiteral("&Copy To..."), this);
    auto* move = new QPushButton(QStringLiteral("&Move To..."), this);
    auto* trash = new QPushButton(QStringLiteral("&Delete"), this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {m_start, m_stop, show, m_feedButton, copy, move, trash})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addLayout(buttons);
    box->addWidget(m_list, 1);
    box->addWidget(m_status);
    resize(860, 560);
    m_start->setDefault(true);
    connect(m_start, &QPushButton::clicked, this, &fFindFiles::start);
    connect(m_stop, &QPushButton::clicked, this, &fFindFiles::stop);
    connect(m_feedButton, &QPushButton::clicked, this, &fFindFiles::feedToPanel);
    // Reveals only the current item, not the whole selection.
    connect(show, &QPushButton::clicked, this, [this] {
        if (m_reveal && m_list->currentItem())
            m_reveal(m_list->currentItem()->text());
    });
    // The target folder is asked for at click time, so it follows the other panel, and it must be
    // an existing folder. The count in the question is the current selection, which may be zero;
    // copySelected then changes nothing and reports Done.
    auto copyTo = [this](bool moving) {
        const QString target = m_target ? m_target() : QString();
        if (target.isEmpty() || !QFileInfo(target).isDir()) {
            QMessageBox::information(this, windowTitle(),
                                     QStringLiteral("The other panel shows no folder to copy to."));
            return;
        }
        if (QMessageBox::question(this, windowTitle(),
                                  QStringLiteral("%1 %2 item(s) to %3?")
                                      .arg(moving ? QStringLiteral("Move") : QStringLiteral("Copy"))
                                      .arg(m_list->selectedItems().size())
                                      .arg(target)) == QMessageBox::Yes)
            copySelected(target, moving);
    };
    connect(copy, &QPushButton::clicked, this, [copyTo] { copyTo(false); });
    connect(move, &QPushButton::clicked, this, [copyTo] { copyTo(true); });
    // Asks only when something is selected.
    connect(trash, &QPushButton::clicked, this, [this] {
        if (!m_list->selectedItems().isEmpty() &&
            QMessageBox::question(
                this, windowTitle(),
                QStringLiteral("Move %1 item(s) to the trash?").arg(m_list->selectedItems().size())) ==
                QMessageBox::Yes)
            trashSelected();
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* i) {
        if (m_reveal)
            m_reveal(i->text());
    });
}

// Clears the channel before cancelling, so hits the job is still posting stop reaching this
// window.
fFindFiles::~fFindFiles() {
    {
        QMutexLocker lock(&m_channel->mutex);
        m_channel->window = nullptr;
    }
    if (m_job)
        m_job->cancel();
}

void fFindFiles::setFeed(std::function<void(const QString&, const QStringList&)> feed) {
    m_feed = std::move(feed);
    // Shown exactly when a callback is set; passing an empty function hides the button again.
    m_feedButton->setVisible(bool(m_feed));
}

void fFindFiles::feedToPanel() {
    // m_searchedRoot stays empty until start() has begun a search, so the button does nothing
    // before the first search.
    if (!m_feed || m_searchedRoot.isEmpty())
        return;
    const QStringList found = results();
    if (found.isEmpty()) {
        m_status->setText(QStringLiteral("Nothing found to list in the panel."));
        return;
    }
    m_feed(m_searchedRoot, found);
    close(); // the list lives on in the panel; a search still running stops
}

FindOptions fFindFiles::options() const {
    FindOptions o;
    o.root = m_folder->text().trimmed();
    // An empty name field searches every name, like *.
    o.namePattern = m_name->text().trimmed().isEmpty() ? QStringLiteral("*") : m_name->text().trimmed();
    o.nameRegex = m_nameRegex->isChecked();
    o.text = m_text->text();
    o.textCaseSensitive = m_textCase->isChecked();
    o.textRegex = m_textRegex->isChecked();
    o.textEncoding = kEncodings[qBound(0, m_encoding->currentIndex(), 4)];
    o.searchBinary = m_binary->isChecked();
    // Sizes are KiB in the form and bytes in the options. The multiplication is done in 64 bits,
    // because the spin box maximum of 2^30 KiB is 2^40 bytes.
    o.minSize = m_minKb->value() < 0 ? -1 : qint64(m_minKb->value()) * 1024;
    o.maxSize = m_maxKb->value() < 0 ? -1 : qint64(m_maxKb->value()) * 1024;
    // With N days the cut-off is now minus N days; 0 gives the current moment, and -1 sets no
    // date.
    if (m_days->value() >= 0)
        o.modifiedAfter = QDateTime::currentDateTime().addDays(-m_days->value());
    // The depth is passed as it is, -1 included.
    o.maxDepth = m_depth->value();
    o.followLinks = m_follow->isChecked();
    o.oneFileSystem = m_oneFs->isChecked();
    return o;
}

void fFindFiles::setOptions(const FindOptions& o) {
    m_folder->setText(o.root);
    m_name->setText(o.namePattern);
    m_nameRegex->setChecked(o.nameRegex);
    m_text->setText(o.text);
    m_textCase->setChecked(o.textCaseSensitive);
    m_textRegex->setChecked(o.textRegex);
    // An encoding that is not in the list leaves the combo box unchanged.
    for (int i = 0; i < 5; ++i)
        if (kEncodings[i] == o.textEncoding)
            m_encoding->setCurrentIndex(i);
    m_binary->setChecked(o.searchBinary);
    // Bytes become whole KiB, rounded down: 1500 bytes shows as 1.
    m_minKb->setValue(o.minSize < 0 ? -1 : int(o.minSize / 1024));
    m_maxKb->setValue(o.maxSize < 0 ? -1 : int(o.maxSize / 1024));
    m_depth->setValue(o.maxDepth);
    m_follow->setChecked(o.followLinks);
    m_oneFs->setChecked(o.oneFileSystem);
}

bool fFindFiles::isRunning() const {
    return m_job;
}

// Reads the list's current text, which after a move holds the new path.
QStringList fFindFiles::results() const {
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i)
        out << m_list->item(i)->text();
    return out;
}

QString fFindFiles::statusText() const {
    return m_status->text();
}

void fFindFiles::stop() {
    if (m_job)
        m_job->cancel();
}

// Called on the window's thread by the job's queued posts; the status counts everything listed so
// far.
void fFindFiles::addResults(const QStringList& paths) {
    m_list->addItems(paths);
    m_status->setText(QStringLiteral("%1 found, searching...").arg(m_list->count()));
}

void fFindFiles::start() {
    // Only one search runs at a time; the finished handler clears m_job.
    if (m_job)
        return;
    const FindOptions o = options();
    // A non-empty string from checkFindOptions is the reason the form is rejected; it is shown and
    // nothing starts.
    const QString bad = checkFindOptions(o);
    if (!bad.isEmpty()) {
        m_status->setText(bad);
        return;
    }
    m_list->clear();
    // Cleaned and given a trailing slash before it is handed to the feed callback.
    m_searchedRoot = QDir::cleanPath(o.root);
    if (!m_searchedRoot.endsWith(QLatin1Char('/')))
        m_searchedRoot += QLatin1Char('/');
    m_status->setText(QStringLiteral("Searching..."));
    auto channel = m_channel;
    // Shared by the job, where findFiles counts unreadable folders into it, and by the finished
    // handler that reports the count; the shared_ptr keeps it alive for both.
    auto unreadable = std::make_shared<int>(0);
    auto* job = new cFunctionJob(
        QStringLiteral("Find files in %1").arg(o.root), QString(), [o, channel, unreadable](cFunctionJob& j) {
            QStringList batch;
            qint64 lastPost = 0;
            QElapsedTimer clock;
            clock.start();
            int count = 0;
            // Sends the batch to the window if the window still exists. Posting one batch at a
            // time, instead of one call per hit, keeps the event queue short.
            auto post = [&] {
                if (batch.isEmpty())
                    return;
                QMutexLocker lock(&channel->mutex);
                if (fFindFiles* w = channel->window)
                    QMetaObject::invokeMethod(
                        w, [w, batch] { w->addResults(batch); }, Qt::QueuedConnection);
                batch.clear();
                lastPost = clock.elapsed();
            };
            QString error;
            const bool done = findFiles(
                o, [&j] { return j.checkpoint(); },
                [&](const QString& path) {
                    batch << path;
                    j.setProgress(0, 0, ++count, 0, path);
                    // A batch goes out once more than 100 ms have passed since the last post, so a
                    // burst of hits within that time travels together.
                    if (clock.elapsed() - lastPost > 100)
                        post();
                },
                &error, unreadable.get());
            // Sends the hits left since the last post, also after a cancel or an error.
            post();
            // An error from findFiles fails the job; otherwise done, which is false when the
            // search was stopped, is the job's result.
            if (!error.isEmpty()) {
                j.fail(error);
                return false;
            }
            return done;
        });
    job->setObserver(this);
    m_job = job;
    m_start->setEnabled(false);
    m_stop->setEnabled(true);
    connect(
        job, &cJob::finished, this,
        [this, unreadable](const JobResult& r) {
            m_start->setEnabled(true);
            m_stop->setEnabled(false);
            QString s = QStringLiteral("%1 found").arg(m_list->count());
            if (r.cancelled)
                s += QStringLiteral(", stopped");
            else if (!r.ok)
                s = r.errorText;
            if (*unreadable)
                s += QStringLiteral(", %1 folder(s) could not be read").arg(*unreadable);
            m_status->setText(s + QLatin1Char('.'));
            m_job = nullptr;
            emit searchFinished();
        },
        Qt::QueuedConnection);
    cJobRegistry::instance()->add(job, true);
}

// Works item by item and goes on after a failure, gathering failures into the status line. An
// existing target is never overwritten, nor a link at the target path even when it points nowhere.
void fFindFiles::copySelected(const QString& folder, bool move) {
    QStringList failed;
    for (QListWidgetItem* item : m_list->selectedItems()) {
        const QString src = item->text();
        const QString dst = QDir(folder).filePath(QFileInfo(src).fileName());
        if (QFileInfo::exists(dst) || QFileInfo(dst).isSymLink()) {
            failed << QStringLiteral("%1: %2 exists").arg(src, dst);
            continue;
        }
        bool ok = false;
        if (move) {
            ok = QFile::rename(src, dst);
            // When rename fails and the source is a file, the file is copied, its size checked,
            // and then the source removed; a failed copy removes what it wrote. Folders are moved
            // only by rename.
            if (!ok && QFileInfo(src).isFile()) { // another file system: copy, then remove
                ok = QFile::copy(src, dst) && QFileInfo(dst).size() == QFileInfo(src).size();
                if (ok)
                    ok = QFile::remove(src);
                else
                    QFile::remove(dst);
            }
            // A moved item keeps its row, now showing the new path.
            if (ok)
                item->setText(dst);
        } else {
            // Copying handles files only; a folder is reported as not copied.
            ok = QFileInfo(src).isFile() && QFile::copy(src, dst);
        }
        if (!ok)
            failed << QStringLiteral("%1: cannot be %2")
                          .arg(src, move ? QStringLiteral("moved") : QStringLiteral("copied"));
    }
    m_status->setText(failed.isEmpty() ? QStringLiteral("Done.") : failed.join(QStringLiteral("; ")));
}

// Trashed items leave the list; items that fail stay and are named in the status.
void fFindFiles::trashSelected() {
    QStringList failed;
    for (QListWidgetItem* item : m_list->selectedItems()) {
        if (QFile::moveToTrash(item->text()))
            delete item;
        else
            failed << item->text();
    }
    m_status->setText(failed.isEmpty()
                          ? QStringLiteral("Moved to the trash.")
                          : QStringLiteral("Cannot move to the trash: ") + failed.join(QStringLiteral(", ")));
}

} // namespace biv
