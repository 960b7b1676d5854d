#pragma once
// Helpers for driving the program's windows in tests.
#include "mSettings.h"
#include "testsupport/WidgetDriver.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

namespace apptest {

// Clicks a check box or option button on its indicator (its middle may lie past
// its text, where a click does nothing).
inline void clickIndicator(QWidget* w) {
    biv::test::click(w, QPoint(8, w->height() / 2));
}

// Settings as a clean exit of this version leaves them, so that no first-run
// sequence starts.
inline void MarkStartedBefore() {
    ResetSettings();
    LoadSettings();
    SaveSettings(MainWindowPlacement());
    ResetSettings();
}

#if defined(BIV_BIN_DIR) && defined(BIV_FAKE_PLUGIN_DIR) && defined(BIV_FAKE_PACK_DIR)
// A program folder at app holding this build's files, with stand-in plug-ins (the real
// ones would start their servers and windows); false when a stand-in could not be put there.
inline bool MakeProgramFolder(const QString& app) {
    QDir().mkpath(app);
    for (const QFileInfo& fi : QDir(BIV_BIN_DIR).entryInfoList(QDir::Files))
        QFile::link(fi.absoluteFilePath(), app + "/" + fi.fileName());
    bool ok = true;
    for (const QString lib : {"BivFtpEx.so", "BivMailEx.so", "BivPackEx.so"}) {
        QFile::remove(app + "/" + lib);
        QFile::remove(app + "/lib" + lib);
        const QString dir =
            QString(lib == QLatin1String("BivPackEx.so") ? BIV_FAKE_PACK_DIR : BIV_FAKE_PLUGIN_DIR);
        ok = QFile::link(dir + "/" + lib, app + "/" + lib) && ok;
    }
    return ok;
}
#endif

struct SeenModal {
    QString name; // object name, or "QMessageBox"
    QString title;
    QString text; // a message box's text
};

// Answers every modal window that appears until it goes away: message boxes by the
// chosen button (Yes or No for questions, else OK), other windows through handle,
// which gets the window and returns true once it has answered it.
class ModalAnswerer {
public:
    explicit ModalAnswerer(
        bool answerYes = true, std::function<bool(QWidget*)> handle = [](QWidget*) { return false; })
        : m_yes(answerYes), m_handle(std::move(handle)) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }
    const QList<SeenModal>& seen() const { return m_seen; }
    QStringList names() const {
        QStringList n;
        for (const SeenModal& s : m_seen)
            n << s.name;
        return n;
    }

private:
    void tick() {
        // A menu dropped down meanwhile (the right panel's places on a first run) is
        // put away unanswered.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            return;
        }
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w == m_last)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            m_last = w;
            m_seen.append({QStringLiteral("QMessageBox"), box->windowTitle(), box->text()});
            QAbstractButton* b = box->button(m_yes ? QMessageBox::Yes : QMessageBox::No);
            if (!b)
                b = box->button(QMessageBox::Ok);
            if (!b)
                b = box->buttons().value(0);
            biv::test::click(b);
            return;
        }
        if (!QTest::qWaitForWindowExposed(w, 2000) || QApplication::activeModalWidget() != w)
            return;
        if (m_handle(w)) {
            m_last = w;
            m_seen.append({w->objectName(), w->windowTitle(), QString()});
        }
    }
    QTimer m_timer;
    bool m_yes;
    std::function<bool(QWidget*)> m_handle;
    QPointer<QWidget> m_last;
    QList<SeenModal> m_seen;
};

} // namespace apptest
