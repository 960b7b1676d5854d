#include "FileOpWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

using namespace biv;

namespace {

QString titleFor(FileOpKind op) {
    switch (op) {
    case FileOpKind::Copy:
        return QStringLiteral("Copying...");
    case FileOpKind::Move:
        return QStringLiteral("Moving...");
    case FileOpKind::Delete:
        return QStringLiteral("Deleting...");
    case FileOpKind::Rename:
        return QStringLiteral("Renaming...");
    }
    return {};
}

QString describe(qint64 size, const QDateTime& t) {
    QLocale l;
    return QStringLiteral("%1 bytes, modified %2").arg(l.toString(size), l.toString(t, QLocale::ShortFormat));
}

QString quoted(const QString& path) {
    return "'" + QFileInfo(path).fileName() + "'";
}

bool haveWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

cFileOpProgress::cFileOpProgress(FileOpKind op, QWidget* owner) : QDialog(owner), m_op(op) {
    setObjectName("fFileOpProgress");
    setWindowTitle(titleFor(op));
    auto* lay = new QVBoxLayout(this);
    m_file = new QLabel(this);
    m_file->setObjectName("lblFile");
    m_file->setTextFormat(Qt::PlainText);
    m_fromTo = new QLabel(this);
    m_fromTo->setObjectName("lblFromTo");
    m_fromTo->setTextFormat(Qt::PlainText);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName("pBar");
    m_bar->setRange(0, 0);
    m_time = new QLabel(this);
    m_time->setObjectName("lblTime");
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cancel->setObjectName("cmdCancel");
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_cancel);
    for (QWidget* w : {static_cast<QWidget*>(m_file), static_cast<QWidget*>(m_fromTo),
                       static_cast<QWidget*>(m_bar), static_cast<QWidget*>(m_time)})
        lay->addWidget(w);
    lay->addLayout(row);
    setMinimumWidth(420);
    m_startMs = QDateTime::currentMSecsSinceEpoch();
    connect(m_cancel, &QPushButton::clicked, this, &cFileOpProgress::reject);
}

void cFileOpProgress::setProgress(const FileOpProgress& p) {
    if (!p.source.isEmpty()) {
        m_file->setText(QFileInfo(p.source).fileName());
        const QString from = QFileInfo(p.source).path();
        m_fromTo->setText(p.target.isEmpty()
                              ? QStringLiteral("From '%1'").arg(from)
                              : QStringLiteral("From '%1' to '%2'").arg(from, QFileInfo(p.target).path()));
    }
    if (p.bytesTotal > 0) {
        // Keep the bar in int range for very large totals.
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(qMin<qint64>(1000, p.bytesDone * 1000 / p.bytesTotal)));
        const qint64 ms = QDateTime::currentMSecsSinceEpoch() - m_startMs;
        if (p.bytesDone > 0 && ms > 1000) {
            const qint64 left = (p.bytesTotal - p.bytesDone) * ms / p.bytesDone / 1000;
            m_time->setText(left < 60 ? QStringLiteral("%1 seconds left").arg(left)
                                      : QStringLiteral("%1 minutes left").arg((left + 59) / 60));
        }
    } else if (p.itemsTotal > 0) {
        m_bar->setRange(0, p.itemsTotal);
        m_bar->setValue(qMin(p.itemsDone, p.itemsTotal));
    }
}

void cFileOpProgress::reject() {
    if (!m_cancelled) {
        m_cancelled = true;
        m_cancel->setEnabled(false);
        m_file->setText(QStringLiteral("Cancelling..."));
        emit cancelRequested();
    }
}

void cFileOpProgress::closeEvent(QCloseEvent* e) {
    e->ignore(); // the window closes when the operation has stopped
    reject();
}

FileOpAnswer AskFileOpQuestion(QWidget* parent, const FileOpQuestion& q) {
    QMessageBox box(parent);
    box.setObjectName("fFileOpQuestion");
    box.setIcon(QMessageBox::Question);
    box.setTextFormat(Qt::PlainText);
    bool all = true, cancel = true;
    switch (q.kind) {
    case FileOpQuestion::ReplaceFile:
        box.setWindowTitle(QStringLiteral("Confirm File Replace"));
        box.setText(
            QStringLiteral("This folder already contains a file named %1.\n\nWould you like to replace the "
                           "existing file\n    %2\nwith this one?\n    %3")
                .arg(quoted(q.target), describe(q.targetSize, q.targetTime),
                     describe(q.sourceSize, q.sourceTime)));
        break;
    case FileOpQuestion::MergeFolder:
        box.setWindowTitle(QStringLiteral("Confirm Folder Replace"));
        box.setText(
            QStringLiteral("This folder already contains a folder named %1.\n\nIts contents will be put "
                           "together with the folder you are %2; files with the same names will be asked "
                           "about one by one.\n\nDo you still want to %3 the folder?")
                .arg(quoted(q.target), q.op == FileOpKind::Move ? "moving" : "copying",
                     q.op == FileOpKind::Move ? "move" : "copy"));
        break;
    case FileOpQuestion::CreateFolder:
        box.setWindowTitle(QStringLiteral("Confirm Create Folder"));
        box.setText(
            QStringLiteral("The folder '%1' does not exist.\n\nDo you want to create it?").arg(q.target));
        all = false;
        break;
    case FileOpQuestion::ConfirmDelete:
    case FileOpQuestion::ConfirmTrash: {
        const bool trash = q.kind == FileOpQuestion::ConfirmTrash;
        box.setWindowTitle(q.count > 1 ? QStringLiteral("Confirm Multiple File Delete")
                                       : QStringLiteral("Confirm File Delete"));
        box.setIcon(trash ? QMessageBox::Question : QMessageBox::Warning);
        const QString what = q.count > 1 ? QStringLiteral("these %1 items").arg(q.count) : quoted(q.source);
        box.setText(trash ? QStringLiteral("Are you sure you want to move %1 to the Trash?").arg(what)
                          : QStringLiteral("Are you sure you want to delete %1 for good?").arg(what));
        all = false;
        cancel = false;
        break;
    }
    case FileOpQuestion::DeleteInsteadOfTrash:
        box.setWindowTitle(QStringLiteral("Confirm File Delete"));
        box.setIcon(QMessageBox::Warning);
        box.setText(QStringLiteral("%1 cannot be moved to the Trash.\n\nDo you want to delete it for good?")
                        .arg(quoted(q.source)));
        break;
    }
    auto add = [&](const QString& text, const char* name, QMessageBox::ButtonRole role) {
        QPushButton* b = box.addButton(text, role);
        b->setObjectName(name);
        return b;
    };
    QPushButton* yes = add(QStringLiteral("&Yes"), "cmdYes", QMessageBox::YesRole);
    QPushButton* yesAll =
        all ? add(QStringLiteral("Yes to &All"), "cmdYesToAll", QMessageBox::YesRole) : nullptr;
    QPushButton* no = add(QStringLiteral("&No"), "cmdNo", QMessageBox::NoRole);
    QPushButton* cancelB =
        cancel ? add(QStringLiteral("&Cancel"), "cmdCancel", QMessageBox::RejectRole) : nullptr;
    box.setDefaultButton(yes);
    box.setEscapeButton(cancelB ? cancelB : no);
    box.exec();
    QAbstractButton* c = box.clickedButton();
    if (c == yes)
        return FileOpAnswer::Yes;
    if (yesAll && c == yesAll)
        return FileOpAnswer::YesToAll;
    if (c == no)
        return FileOpAnswer::No;
    return cancelB ? FileOpAnswer::Cancel : FileOpAnswer::No;
}

FileOpResult RunFileOperation(QWidget* owner, const FileOpRequest& request, int delayMs) {
    FileOperation job(request);
    const bool gui = haveWidgets();
    QPointer<cFileOpProgress> window;
    // The progress window never comes up over a question: when due while one is asked, it waits.
    bool asking = false, showWhenAnswered = false, finished = false;
    if (gui && !(request.flags & FileOpFlag::Silent)) {
        window = new cFileOpProgress(request.op, owner);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        QObject::connect(window, &cFileOpProgress::cancelRequested, &job, &FileOperation::cancel);
    }
    if (gui) {
        // The worker waits while the question is on screen.
        QObject* uiContext = window ? static_cast<QObject*>(window.data()) : QCoreApplication::instance();
        job.setQuestionHandler([&, uiContext](const FileOpQuestion& q) {
            FileOpAnswer a = FileOpAnswer::Cancel;
            QMetaObject::invokeMethod(
                uiContext,
                [&] {
                    QWidget* parent =
                        window && window->isVisible() ? static_cast<QWidget*>(window.data()) : owner;
                    asking = true;
                    a = AskFileOpQuestion(parent, q);
                    asking = false;
                    if (showWhenAnswered && window && !finished)
                        window->show();
                },
                Qt::BlockingQueuedConnection);
            return a;
        });
    }
    QEventLoop loop;
    QObject::connect(&job, &FileOperation::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    if (window) {
        QObject::connect(&job, &FileOperation::progress, window, &cFileOpProgress::setProgress,
                         Qt::QueuedConnection);
        QTimer::singleShot(qMax(0, delayMs), window, [&] {
            if (finished || !window)
                return;
            if (asking)
                showWhenAnswered = true;
            else
                window->show();
        });
    }
    job.start();
    if (!finished)
        loop.exec();
    FileOpResult r = job.result();
    delete window.data();
    if (gui && !r.ok && !r.aborted && !(request.flags & FileOpFlag::NoErrorUI)) {
        QMessageBox box(QMessageBox::Warning, titleFor(request.op).remove("..."), r.errorText,
                        QMessageBox::Ok, owner);
        box.setObjectName("fFileOpError");
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    return r;
}
