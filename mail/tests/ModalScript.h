#pragma once
// Answers the modal dialogs a window opens, in order: each step names what it
// expects (checked by the test afterwards) and what to do with it.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>

class ModalScript : public QObject {
public:
    using Step = std::function<void(QWidget* dialog)>;

    explicit ModalScript(QWidget* owner) : m_owner(owner) {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
        m_timer.start();
    }
    // A message box: its text is recorded, and the button with the caption is clicked.
    void answer(const QString& buttonText) {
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
    }
    // Any other dialog, handled by the function.
    void then(Step step) { m_steps << std::move(step); }

    QStringList seen;
    bool done() const { return m_steps.isEmpty(); }

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        // The checking window is modal itself; it is the one being tested, not answered.
        if (!modal || modal == m_owner || m_busy || !modal->isVisible() ||
            modal->objectName() == QLatin1String("fCheckMail"))
            return;
        m_busy = true;
        if (m_steps.isEmpty()) {
            seen << "unexpected " + QString(modal->metaObject()->className()) + " " + modal->windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                seen << box->text();
            modal->close();
        } else {
            Step step = m_steps.takeFirst();
            step(modal);
        }
        m_busy = false;
    }
    QWidget* m_owner;
    QTimer m_timer;
    QList<Step> m_steps;
    bool m_busy = false;
};
