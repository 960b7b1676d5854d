#pragma once
// Helpers for driving real widgets with real events in offscreen tests.
#include <QApplication>
#include <QString>
#include <QWidget>
#include <QtTest/QTest>
#include <chrono>
#include <functional>

namespace biv::test {

// Runs the event loop until pred() is true or the time runs out; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// Runs the event loop for the given time.
void pump(int ms);

// The child of parent with the given object name and type (nullptr when absent).
template <class T> T* child(QObject* parent, const QString& name) {
    return parent ? parent->findChild<T*>(name) : nullptr;
}

// Shows a window and waits until it is exposed, so that events reach it.
bool showAndWait(QWidget* w);

// A left click in the middle of the widget (or at pos).
void click(QWidget* w, QPoint pos = QPoint(-1, -1));
void doubleClick(QWidget* w, QPoint pos = QPoint(-1, -1));

// Types text into the focused child of w as key events.
void type(QWidget* w, const QString& text);

// Answers the next modal dialog of type T (message box, input dialog) when it
// appears, by calling fn on it; returns at once.
void onNextModal(const std::function<bool(QWidget*)>& fn, int timeoutMs = 5000);

// Chooses these paths in a file dialog (w) as a user does: types them into its name box and
// presses its accept button once the dialog holds exactly those paths (it reads its folder in
// the background and resolves typed names against the folder it shows). Closes the dialog and
// returns false, saying why, when w is not a file dialog or never holds the paths.
bool chooseInFileDialog(QWidget* w, const QStringList& paths, QString* why = nullptr);

} // namespace biv::test
