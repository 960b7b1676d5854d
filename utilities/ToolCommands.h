#pragma once
// The tool commands of the main window's Command menu: View File (Shift+F3), Quick View
// (Ctrl+Q), Multi-Rename (Shift+F2), Find Files Here (Alt+F7; also what Find opens when the
// desktop has no search program), Create Checksum File (Ctrl+Shift+K) and Verify Checksum File
// (Ctrl+Shift+L). They work on the active panel's current file or selection.
#include <functional>

class BivFolderBrowser;
class QMainWindow;
class QMenu;

namespace biv {

// Adds the items (after a separator) to menu and their keys to main. activeIndex gives
// the active panel (0 left, 1 right).
void installToolCommands(QMainWindow* main, QMenu* menu, BivFolderBrowser* left, BivFolderBrowser* right,
                         std::function<int()> activeIndex);
// The same with the panels by index (0 left, 1 right), asked at every use: a side with
// tabs shows another panel when its tab changes.
void installToolCommands(QMainWindow* main, QMenu* menu, std::function<BivFolderBrowser*(int)> panelAt,
                         std::function<int()> activeIndex);

} // namespace biv
