#include "WidgetDriver.h"

#include <QElapsedTimer>
#include <QTimer>
#include <memory>

namespace biv::test {

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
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

static QPoint centreOr(QWidget* w, QPoint pos) { return pos == QPoint(-1, -1) ? w->rect().center() : pos; }

void click(QWidget* w, QPoint pos) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, centreOr(w, pos)); }

void doubleClick(QWidget* w, QPoint pos) {
    QPoint p = centreOr(w, pos);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, p);
}

void type(QWidget* w, const QString& text) { QTest::keyClicks(w, text); }

void onNextModal(const std::function<bool(QWidget*)>& fn, int timeoutMs) {
    auto timer = new QTimer;
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, fn, elapsed, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if ((modal && fn(modal)) || elapsed->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

} // namespace biv::test
