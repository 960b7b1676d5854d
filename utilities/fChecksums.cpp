/*
 * Builds the checksum jobs and runs both checksum dialogs. To create a sum file,
 * fCreateChecksums::run asks for a name, an algorithm and the line form, confirms replacing an
 * existing file, and then hands the job from makeCreateChecksumsJob to the job registry. That job
 * hashes each file, keeps the lines in memory and writes them in one step. To verify,
 * fVerifyChecksums::start parses the sum file on the calling thread. A job then hashes each listed
 * file and posts one VerifyResult per entry to the window through a mutex-guarded Channel, which
 * the window's destructor empties so the job never reaches a freed window.
 */
#include "fChecksums.h"

#include "jobs/Job.h"
#include "jobs/JobRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMutex>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

namespace biv {

namespace {
// This order is the combo box's order: algorithm() maps the current index back through this array,
// so the two must change together.
const HashAlgorithm kAlgorithms[] = {HashAlgorithm::Sha256, HashAlgorithm::Sha1, HashAlgorithm::Md5,
                                     HashAlgorithm::Blake2b};

QByteArray taggedLine(HashAlgorithm a, const QByteArray& digest, const QString& name) {
    // The tagged form escapes like the plain one.
    const QByteArray plain = sumFileLine(digest, name);
    // A leading backslash marks a line whose name was escaped; it is moved to the front of the
    // tagged line too.
    const bool escaped = plain.startsWith('\\');
    // Cuts the name out of the plain line by skipping the backslash when present, then the digest
    // and the two bytes after it, and dropping the final byte. Example: a 4-byte digest and an
    // unescaped 5-byte name give a 12-byte plain line; mid(6) leaves 6 bytes, and chopped(1)
    // leaves the 5-byte name.
    const QByteArray escName = plain.mid((escaped ? 1 : 0) + digest.size() + 2).chopped(1);
    return (escaped ? QByteArray("\\") : QByteArray()) + hashAlgorithmTag(a).toLatin1() + " (" + escName +
           ") = " + digest + '\n';
}

// Shows line breaks in a name as the text \n or \r, so a name stays on one table row or message
// line.
QString visibleName(QString n) {
    return n.replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"));
}
} // namespace

// The lambda copies every argument by value, so it does not depend on the caller's strings after
// this call returns.
cJob* makeCreateChecksumsJob(const QString& folder, const QStringList& names, HashAlgorithm a,
                             const QString& sumFilePath, bool tagged) {
    return new cFunctionJob(
        QStringLiteral("%1 checksums into %2").arg(hashAlgorithmName(a), QFileInfo(sumFilePath).fileName()),
        QString(), [=](cFunctionJob& job) {
            QString error;
            // collectFiles turns the selected names into relative file paths; any error stops the
            // job before anything is hashed or written.
            QStringList files = collectFiles(folder, names, &error);
            if (!error.isEmpty()) {
                job.fail(error);
                return false;
            }
            const QString sumAbs = QFileInfo(sumFilePath).absoluteFilePath();
            // Drops the sum file itself when it is among the files, compared by absolute path, so
            // an old copy being replaced is not hashed into the new one.
            files.removeIf([&](const QString& rel) {
                return QFileInfo(QDir(folder).filePath(rel)).absoluteFilePath() == sumAbs;
            });
            // The bytes of all files are summed before hashing to give progress its range.
            qint64 total = 0;
            for (const QString& f : files)
                total += QFileInfo(QDir(folder).filePath(f)).size();
            QByteArray out;
            qint64 done = 0;
            int items = 0;
            for (const QString& rel : files) {
                QString why;
                const QByteArray digest = hashFile(
                    QDir(folder).filePath(rel), a,
                    [&](qint64 n) {
                        job.setProgress(done + n, total, items, int(files.size()), rel);
                        return job.checkpoint();
                    },
                    &why);
                // Checked before the digest is looked at, so a cancelled hash ends the job without
                // being reported as an unreadable file.
                if (!job.checkpoint())
                    return false;
                // An empty digest is hashFile's failure, with the reason in why. One unreadable
                // file stops the whole job, and the sum file is not written.
                if (digest.isEmpty()) {
                    job.fail(QStringLiteral("Cannot read %1: %2 No checksum file was written.")
                                 .arg(visibleName(rel), why),
                             rel);
                    return false;
                }
                // Lines are collected in memory in the order of files.
                out += tagged ? taggedLine(a, digest, rel) : sumFileLine(digest, rel);
                done += QFileInfo(QDir(folder).filePath(rel)).size();
                job.setProgress(done, total, ++items, int(files.size()), rel);
            }
            QSaveFile save(sumFilePath);
            // All three steps must succeed; a write shorter than out counts as a failure, and
            // without commit the target is not replaced.
            if (!save.open(QIODevice::WriteOnly) || save.write(out) != out.size() || !save.commit()) {
                job.fail(QStringLiteral("Cannot write %1: %2").arg(sumFilePath, save.errorString()),
                         sumFilePath);
                return false;
            }
            return true;
        });
}

// ---------------------------------------------------------------------------

fCreateChecksums::fCreateChecksums(const QString& folder, const QStringList& names, QWidget* parent)
    : QDialog(parent), m_folder(folder), m_names(names) {
    setWindowTitle(QStringLiteral("Create Checksum File"));
    setObjectName(QStringLiteral("fCreateChecksums"));
    auto* form = new QFormLayout;
    m_algo = new QComboBox(this);
    for (HashAlgorithm a : kAlgorithms)
        m_algo->addItem(hashAlgorithmName(a));
    m_name = new QLineEdit(this);
    m_tagged = new QCheckBox(QStringLiteral("&Tagged lines (ALGORITHM (name) = digest)"), this);
    form->addRow(QStringLiteral("&Algorithm:"), m_algo);
    form->addRow(QStringLiteral("&File name:"), m_name);
    form->addRow(QString(), m_tagged);
    auto* info = new QLabel(QStringLiteral("%1 item(s) in %2").arg(names.size()).arg(folder), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* box = new QVBoxLayout(this);
    box->addWidget(info);
    box->addLayout(form);
    box->addWidget(buttons);
    // Rejects names that would leave the folder or name it: empty, containing a slash, "." or
    // "..". The dialog then stays open with a warning instead of accepting.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        const QString n = m_name->text().trimmed();
        if (n.isEmpty() || n.contains(QLatin1Char('/')) || n == QLatin1String(".") ||
            n == QLatin1String("..")) {
            QMessageBox::warning(this, windowTitle(),
                                 QStringLiteral("Give a file name without \"/\" for the checksum file."));
            return;
        }
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Changing the algorithm renames the file only until the user types in the name field;
    // textEdited fires on user edits, not on the setText calls in updateName.
    connect(m_algo, &QComboBox::currentIndexChanged, this, [this] { updateName(); });
    connect(m_name, &QLineEdit::textEdited, this, [this] { m_nameEdited = true; });
    updateName();
}

// Proposes a name from the selection and the algorithm. One item "a.iso" gives "a.iso." followed
// by the algorithm's suffix; several items give that suffix upper-cased followed by SUMS.
void fCreateChecksums::updateName() {
    if (m_nameEdited)
        return;
    const HashAlgorithm a = algorithm();
    if (m_names.size() == 1)
        m_name->setText(m_names.first() + QLatin1Char('.') + hashFileSuffix(a));
    else
        m_name->setText(hashFileSuffix(a).toUpper() + QLatin1String("SUMS"));
}

QString fCreateChecksums::sumFilePath() const {
    // Trimmed the same way the accept check trims, so the path matches the name that was
    // validated.
    return QDir(m_folder).filePath(m_name->text().trimmed());
}

HashAlgorithm fCreateChecksums::algorithm() const {
    // Clamps the index to the four entries, so an index of -1 with nothing selected picks the
    // first.
    return kAlgorithms[qBound(0, m_algo->currentIndex(), 3)];
}

bool fCreateChecksums::tagged() const {
    return m_tagged->isChecked();
}

// Runs modally only up to the start of the job; after that the job works on its own and reports
// only failures.
void fCreateChecksums::run(const QString& folder, const QStringList& names, QWidget* parent) {
    if (names.isEmpty()) {
        QMessageBox::information(parent, QStringLiteral("Create Checksum File"),
                                 QStringLiteral("Select the files to make checksums of first."));
        return;
    }
    fCreateChecksums dialog(folder, names, parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString path = dialog.sumFilePath();
    // Replacing needs an explicit Yes; any other answer ends without starting a job.
    if (QFileInfo::exists(path) &&
        QMessageBox::question(parent, dialog.windowTitle(),
                              QStringLiteral("%1 exists. Replace it?").arg(QFileInfo(path).fileName())) !=
            QMessageBox::Yes)
        return;
    cJob* job = makeCreateChecksumsJob(folder, names, dialog.algorithm(), path, dialog.tagged());
    job->setObserver(parent);
    // The callback lives as long as the job; the QPointer lets it skip the message when the parent
    // widget was deleted before the job ended.
    QPointer<QWidget> owner = parent;
    QObject::connect(job, &cJob::finished, job, [owner, path](const JobResult& r) {
        // A cancelled job ends silently, and success relies on the panel; only a failure shows a
        // warning.
        if (r.cancelled || !owner)
            return;
        if (r.ok)
            return; // the panel shows the new file
        QMessageBox::warning(owner, QStringLiteral("Create Checksum File"), r.errorText);
    });
    cJobRegistry::instance()->add(job);
}

// ---------------------------------------------------------------------------

fVerifyChecksums::fVerifyChecksums(QWidget* parent)
    : QDialog(parent), m_channel(std::make_shared<Channel>()) {
    // The job holds its own shared_ptr to this channel, so the channel stays valid after the
    // window is gone; the pointer inside tells the job whether the window still exists.
    m_channel->window = this;
    setObjectName(QStringLiteral("fVerifyChecksums"));
    setWindowTitle(QStringLiteral("Verify Checksums"));
    m_table = new QTableWidget(0, 2, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("Status")});
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_totals = new QLabel(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addWidget(m_table, 1);
    box->addWidget(m_totals);
    box->addWidget(buttons);
    resize(640, 420);
}

// Clears the window pointer under the lock first, so a job between hashing and posting cannot post
// to this window afterwards, and then asks the job to stop.
fVerifyChecksums::~fVerifyChecksums() {
    {
        QMutexLocker lock(&m_channel->mutex);
        m_channel->window = nullptr;
    }
    if (m_job)
        m_job->cancel();
}

void fVerifyChecksums::start(const QString& sumFilePath) {
    setWindowTitle(QStringLiteral("Verify %1").arg(QFileInfo(sumFilePath).fileName()));
    QFile f(sumFilePath);
    // A sum file that cannot be opened ends at once: no job starts, the error appears in the
    // totals line, and done() is emitted.
    if (!f.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("Cannot read %1: %2").arg(sumFilePath, f.errorString());
        m_finished = true;
        updateTotals();
        emit done();
        return;
    }
    // The algorithm guessed from the file name is handed to parseSumFile; lines it cannot read are
    // only counted and shown in the totals.
    const SumFile sums = parseSumFile(f.readAll(), algorithmForSumFile(QFileInfo(sumFilePath).fileName()));
    m_badLines = sums.badLines;
    // Relative names in the sum file are resolved against the sum file's own folder, not the
    // current directory.
    const QString base = QFileInfo(sumFilePath).absolutePath();
    auto channel = m_channel;
    auto* job =
        new cFunctionJob(QStringLiteral("Verify %1").arg(QFileInfo(sumFilePath).fileName()), QString(),
                         [sums, base, channel](cFunctionJob& j) {
                             int items = 0;
                             for (const SumEntry& e : sums.entries) {
                                 // Checked for each entry, so cancelling stops before the next
                                 // file is opened.
                                 if (!j.checkpoint())
                                     return false;
                                 const QString path =
                                     QDir::isAbsolutePath(e.name) ? e.name : QDir(base).filePath(e.name);
                                 VerifyResult r;
                                 r.name = e.name;
                                 const QFileInfo fi(path);
                                 if (!fi.exists()) {
                                     r.status = VerifyStatus::Missing;
                                 } else {
                                     QString why;
                                     const QByteArray d = hashFile(
                                         path, e.algorithm, [&j](qint64) { return j.checkpoint(); }, &why);
                                     // Tested again after hashing, so a cancelled hash is not
                                     // recorded as Unreadable.
                                     if (!j.checkpoint())
                                         return false;
                                     if (d.isEmpty()) {
                                         r.status = VerifyStatus::Unreadable;
                                         r.detail = why;
                                     } else {
                                         r.status = d == e.digest ? VerifyStatus::Ok : VerifyStatus::Failed;
                                     }
                                 }
                                 // Progress counts entries only, with no byte totals, because
                                 // sizes are not summed beforehand.
                                 j.setProgress(0, 0, ++items, int(sums.entries.size()), e.name);
                                 // The window may close meanwhile: it clears the channel under its lock.
                                 QMutexLocker lock(&channel->mutex);
                                 if (fVerifyChecksums* w = channel->window)
                                     QMetaObject::invokeMethod(
                                         w, [w, r] { w->addResult(r); }, Qt::QueuedConnection);
                             }
                             return true;
                         });
    job->setObserver(this);
    m_job = job;
    connect(
        job, &cJob::finished, this,
        [this](const JobResult& r) {
            // Rows still queued arrive before this (same thread, posted earlier).
            m_finished = true;
            // A cancellation replaces any error text with "Cancelled.".
            if (!r.ok && !r.cancelled)
                m_error = r.errorText;
            if (r.cancelled)
                m_error = QStringLiteral("Cancelled.");
            updateTotals();
            emit done();
        },
        Qt::QueuedConnection);
    updateTotals();
    cJobRegistry::instance()->add(job, true);
}

// Each result adds one row; anything but OK is shown in red, and the totals are counted again over
// all results.
void fVerifyChecksums::addResult(const VerifyResult& r) {
    m_results << r;
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, 0, new QTableWidgetItem(visibleName(r.name)));
    auto* st = new QTableWidgetItem(r.detail.isEmpty()
                                        ? verifyStatusText(r.status)
                                        : verifyStatusText(r.status) + QLatin1String(": ") + r.detail);
    if (r.status != VerifyStatus::Ok)
        st->setForeground(Qt::red);
    m_table->setItem(row, 1, st);
    updateTotals();
}

QString fVerifyChecksums::totalsText() const {
    return m_totals->text();
}

void fVerifyChecksums::updateTotals() {
    // Counts by the integer value of the status, read as OK, FAILED, missing and unreadable in
    // that order, so VerifyStatus must keep that order and stay within four values.
    int n[4] = {0, 0, 0, 0};
    for (const VerifyResult& r : m_results)
        ++n[int(r.status)];
    QString s =
        QStringLiteral("%1 OK, %2 FAILED, %3 missing, %4 unreadable").arg(n[0]).arg(n[1]).arg(n[2]).arg(n[3]);
    if (m_badLines)
        s += QStringLiteral(", %1 line(s) not in checksum format").arg(m_badLines);
    // An error ends the line in place of the checking note; after a clean finish nothing is
    // appended.
    if (!m_error.isEmpty())
        s += QStringLiteral(" - ") + m_error;
    else if (!m_finished)
        s += QStringLiteral(" - checking...");
    m_totals->setText(s);
}

// Deleted on close, and the destructor cancels a running job. The window is shown before start, so
// it appears even when the sum file cannot be read.
fVerifyChecksums* fVerifyChecksums::run(const QString& sumFilePath, QWidget* parent) {
    auto* w = new fVerifyChecksums(parent);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    w->start(sumFilePath);
    return w;
}

} // namespace biv
