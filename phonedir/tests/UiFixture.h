#pragma once
// The program's windows over a fresh data folder, and helpers that answer the message
// boxes and print previews that the windows open.
#include "App.h"
#include "FonaroFixture.h"
#include "Form1.h"
#include "Form2.h"
#include "Form4.h"
#include "Form7.h"
#include "Form8.h"
#include "ReportForm.h"
#include "testsupport/WidgetDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <deque>
#include <functional>
#include <memory>

namespace fonaro::test {

using biv::test::click;
using biv::test::showAndWait;
using biv::test::waitUntil;

// Answers the modal windows that appear while it lives: message boxes get the next queued
// answer (OK / Yes when none is queued) and their texts are kept; a print preview prints
// to its printer and closes.
class Modals : public QObject {
public:
    Modals() {
        m_timer.setInterval(15);
        connect(&m_timer, &QTimer::timeout, this, &Modals::poll);
        m_timer.start();
    }
    void answer(QMessageBox::StandardButton b) { m_answers.push_back(b); }
    QStringList texts;
    int previews = 0;

private:
    void poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->property("answered").toBool())
            return;
        if (auto box = qobject_cast<QMessageBox*>(w)) {
            w->setProperty("answered", true);
            texts << box->text();
            QMessageBox::StandardButton b = QMessageBox::NoButton;
            if (!m_answers.empty()) {
                b = m_answers.front();
                m_answers.pop_front();
            }
            QAbstractButton* button = b != QMessageBox::NoButton ? box->button(b) : nullptr;
            if (!button)
                button = box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)
                                                      : box->button(QMessageBox::Yes);
            QTimer::singleShot(0, button, [button] { click(button); });
        } else if (auto preview = qobject_cast<QPrintPreviewDialog*>(w)) {
            w->setProperty("answered", true);
            ++previews;
            QTimer::singleShot(0, preview, [preview] {
                if (auto pw = preview->findChild<QPrintPreviewWidget*>())
                    pw->print();
                preview->close();
            });
        }
    }
    QTimer m_timer;
    std::deque<QMessageBox::StandardButton> m_answers;
};

// Types any text, accented letters included, as key events.
inline void typeText(QWidget* w, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

class UiTest : public FonaroTest {
protected:
    void SetUp() override {
        FonaroTest::SetUp();
        if (HasFatalFailure())
            return;
        // Tests add their rows before the windows open, as a user's list is there at start.
        prepare();
        app = std::make_unique<App>();
    }
    void TearDown() override {
        app.reset();
        FonaroTest::TearDown();
    }
    virtual void prepare() {}

    template <class T> static T* child(QObject* parent, const char* name) {
        T* c = parent->findChild<T*>(name);
        EXPECT_TRUE(c) << name;
        return c;
    }
    static QStringList gridNames(QAbstractItemModel* m) {
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString();
        return out;
    }
    // Prints a report's next preview into a PDF file and returns its path.
    static QString printToPdf(ReportForm* r, const QString& name) {
        const QString pdf = biv::test::TestHome::current()->work() + "/" + name;
        r->printer()->setOutputFormat(QPrinter::PdfFormat);
        r->printer()->setOutputFileName(pdf);
        return pdf;
    }
    static QStringList memoLines(Form7* f) { return f->Memo1->toPlainText().split('\n'); }
    // Waits for long work to end and for the message it shows at its end to be answered.
    static bool settle(const std::function<bool()>& done, int ms = 60000) {
        return waitUntil([&] { return done() && !QApplication::activeModalWidget(); }, ms);
    }
    static bool updated(Form7* f) {
        return settle([f] { return !f->isBusy(); });
    }

    std::unique_ptr<App> app;
};

} // namespace fonaro::test
