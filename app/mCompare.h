#pragma once
// The folder comparison window, opened from the main window's Compare Directory
// command with the left and the right panel's folders.
#include <QString>

class QWidget;

// Shows the comparison window for two folders inside owner, not modal.
void ShowCompareDirs(QWidget* owner, const QString& left, const QString& right);
