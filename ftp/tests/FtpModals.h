#pragma once
// Answers the modal dialogs a window opens, in order, with real clicks and keys. Each
// step gets the dialog; what it saw is kept for the test to check.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>

class FtpModals : public QObject {
public:
    using Step = std::function<void(QWidget* dialog)>;

    FtpModals() {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &FtpModals::poll);
        m_timer.start();
    }
    // A message box: its title and text are kept, the button with the caption is clicked.
    FtpModals& answer(const QString& buttonText) {
        m_steps << [this, buttonText](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box) {
                seen << "unexpected " + QString(w->metaObject()->className());
                w->close();
                return;
            }
            seen << box->windowTitle() + "|" + box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == buttonText) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
            seen << "no button " + buttonText;
            box->close();
        };
        return *this;
    }
    FtpModals& then(Step step) {
        m_steps << std::move(step);
        return *this;
    }
    bool done() const { return m_steps.isEmpty(); }
    QStringList seen;

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || m_busy || !modal->isVisible()) {
            m_idle = 0;
            return;
        }
        if (m_steps.isEmpty()) {
            // A dialog nobody expected would hold the test until its time runs out.
            if (++m_idle > 150) {
                seen << "unexpected " + QString(modal->metaObject()->className()) + " " +
                            modal->windowTitle();
                modal->close();
                m_idle = 0;
            }
            return;
        }
        m_busy = true;
        Step step = m_steps.takeFirst();
        step(modal);
        m_busy = false;
    }
    QTimer m_timer;
    QList<Step> m_steps;
    bool m_busy = false;
    int m_idle = 0;
};
