/*
 * Drives widgets in offscreen tests with synthetic events. waitUntil and pump run the event loop,
 * click, doubleClick and type send QTest events, and onNextModal polls for the active modal dialog
 * on a timer. chooseInFileDialog types paths into a file dialog's name box and clicks its accept
 * button once the selection matches; it uses waitUntil and pump so the dialog can keep reading its
 * folder between attempts.
 */
#include "WidgetDriver.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <memory>

namespace biv::test {

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        // After the timeout pred is asked once more, so a condition that became true during the
        // last wait still counts.
        if (t.elapsed() > timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

void pump(int ms) { QTest::qWait(ms); }

bool showAndWait(QWidget* w) {
    w->show();
    return QTest::qWaitForWindowExposed(w, 5000);
}

// (-1, -1) means no position was given. For a 100x40 widget the centre is (49, 19), since QRect's
// right and bottom edges are 99 and 39.
static QPoint centreOr(QWidget* w, QPoint pos) { return pos == QPoint(-1, -1) ? w->rect().center() : pos; }

void click(QWidget* w, QPoint pos) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, centreOr(w, pos)); }

void doubleClick(QWidget* w, QPoint pos) {
    QPoint p = centreOr(w, pos);
    // A single click comes first, so the widget sees a first press and release before the
    // double-click event.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, p);
}

void type(QWidget* w, const QString& text) { QTest::keyClicks(w, text); }

void onNextModal(const std::function<bool(QWidget*)>& fn, int timeoutMs) {
    // The timer has no parent and deletes itself; while fn returns false it is called again every
    // 20 ms, and nothing happens unless an event loop runs.
    auto timer = new QTimer;
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, fn, elapsed, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        // fn's return value says whether it handled the dialog; false keeps the polling going
        // until the timeout.
        if ((modal && fn(modal)) || elapsed->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

bool chooseInFileDialog(QWidget* w, const QStringList& paths, QString* why) {
    auto* dlg = qobject_cast<QFileDialog*>(w);
    auto* name = dlg ? dlg->findChild<QLineEdit*>("fileNameEdit") : nullptr;
    auto* box = dlg ? dlg->findChild<QDialogButtonBox*>() : nullptr;
    QPushButton* ok = nullptr;
    // When several buttons have the accept role, the last one found is used.
    for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>{})
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
            ok = qobject_cast<QPushButton*>(b);
    if (!dlg || !name || !ok || paths.isEmpty()) {
        if (w)
            w->close();
        if (why)
            *why = QStringLiteral("not the file dialog expected");
        return false;
    }
    dlg->setDirectory(QFileInfo(paths[0]).absolutePath());
    QStringList quoted, wanted;
    for (const QString& p : paths) {
        // Several paths are typed as quoted bare file names, for example "a.txt" "b.txt", which
        // the dialog resolves against the folder of the first path.
        quoted << '"' + QFileInfo(p).fileName() + '"';
        wanted << QDir::cleanPath(QFileInfo(p).absoluteFilePath());
    }
    // Both sides are cleaned and sorted, so order and forms like /w/./a.txt versus /w/a.txt do not
    // matter.
    wanted.sort();
    const QString text = paths.size() == 1 ? paths[0] : quoted.join(' ');
    const auto holds = [&] {
        QStringList got;
        for (const QString& p : dlg->selectedFiles())
            got << QDir::cleanPath(QFileInfo(p).absoluteFilePath());
        got.sort();
        return got == wanted;
    };
    if (!waitUntil([&] {
            // The text is set again on every round, so a round after the folder has been read
            // resolves the names against it.
            name->setText(text); // as typed (selectFile leaves a focused name box alone)
            pump(20);
            return ok->isEnabled() && holds();
        })) {
        if (why)
            *why = QStringLiteral("the file dialog holds ") + dlg->selectedFiles().join(QStringLiteral(", "));
        dlg->close();
        return false;
    }
    // A completion list opened by the typing would take the click.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    // Returning true only means the click was sent, not that the dialog closed.
    QTest::mouseClick(ok, Qt::LeftButton);
    return true;
}

} // namespace biv::test
