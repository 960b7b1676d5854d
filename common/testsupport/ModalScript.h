#pragma once
// Answers the modal dialogs a window opens, in order, with real clicks and keys. Each step
// gets the dialog; what the steps saw is kept in `seen` for the test to check.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>

namespace biv::test {

class ModalScript : public QObject {
public:
    using Step = std::function<void(QWidget* dialog)>;

    // `owner`: a modal window under test, never answered.
    explicit ModalScript(QWidget* owner = nullptr) : m_owner(owner) {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
        m_timer.start();
    }
    // Modal windows with this object name are under test too, never answered.
    ModalScript& skip(const QString& objectName) {
        m_skipped << objectName;
        return *this;
    }
    // How long a dialog no step expects may stay before it is recorded and closed (a test
    // that adds its steps late needs a while).
    ModalScript& graceForUnexpected(int ms) {
        m_graceTicks = ms / m_timer.interval();
        return *this;
    }
    // A message box: its title and text are kept, the button with the caption is clicked.
    ModalScript& answer(const QString& buttonText) {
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
    // Any other dialog, handled by the function.
    ModalScript& then(Step step) {
        m_steps << std::move(step);
        return *this;
    }
    bool done() const { return m_steps.isEmpty(); }
    QStringList seen;

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_owner || m_busy || !modal->isVisible() ||
            m_skipped.contains(modal->objectName())) {
            m_idle = 0;
            return;
        }
        if (m_steps.isEmpty()) {
            if (++m_idle <= m_graceTicks)
                return;
            seen << "unexpected " + QString(modal->metaObject()->className()) + " " + modal->windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                seen << box->text();
            m_idle = 0;
            modal->close();
            return;
        }
        m_busy = true;
        Step step = m_steps.takeFirst();
        step(modal);
        m_busy = false;
    }
    QWidget* m_owner;
    QTimer m_timer;
    QList<Step> m_steps;
    QStringList m_skipped;
    bool m_busy = false;
    int m_idle = 0;
    int m_graceTicks = 0;
};

} // namespace biv::test
