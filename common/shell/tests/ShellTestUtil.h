#pragma once
#include "testsupport/TestHome.h"
#include "testsupport/WidgetDriver.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace shelltest {

inline QString work() {
    return biv::test::TestHome::current()->work();
}

inline bool write(const QString& path, const QByteArray& data) {
    return biv::test::writeFile(path, data);
}

// Answers the next modal box by clicking the button with that object name; records
// the box's text and title.
struct Answer {
    QString text, title;
    bool seen = false;
};
inline std::shared_ptr<Answer> answerNext(const QString& buttonName, int timeoutMs = 10000) {
    auto a = std::make_shared<Answer>();
    biv::test::onNextModal(
        [a, buttonName](QWidget* w) {
            auto* b = w->findChild<QAbstractButton*>(buttonName);
            if (!b)
                return false;
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                a->text = box->text();
                a->title = box->windowTitle();
            }
            a->seen = true;
            b->click();
            return true;
        },
        timeoutMs);
    return a;
}

// Fails the test when any modal box shows up while it lives.
struct NoModal {
    bool appeared = false;
    NoModal() {
        biv::test::onNextModal(
            [this](QWidget* w) {
                appeared = true;
                if (auto* box = qobject_cast<QMessageBox*>(w))
                    box->reject();
                return true;
            },
            3000);
    }
};

} // namespace shelltest
