#pragma once
// Quick view: a dock beside the panels that shows the file under the cursor of the
// active panel and follows it as the cursor moves. It sits on the side of the other
// panel (right of the left panel, left of the right one). A file that changes on disk is
// shown again as it is now.
#include <QDockWidget>

#include <functional>

class BivFolderBrowser;
class QMainWindow;

namespace biv {

class cViewerWidget;

class cQuickView : public QDockWidget {
    Q_OBJECT
public:
    // activeIndex gives the index (0 left, 1 right) of the active panel.
    cQuickView(QMainWindow* main, BivFolderBrowser* left, BivFolderBrowser* right,
               std::function<int()> activeIndex);
    // The panels by index: a side with tabs shows another panel when its tab changes.
    cQuickView(QMainWindow* main, std::function<BivFolderBrowser*(int)> panelAt,
               std::function<int()> activeIndex);
    // Follows the selection of a panel made later (a new tab).
    void watch(BivFolderBrowser* panel);
    cViewerWidget* viewer() const { return m_viewer; }
    // Shows or hides the dock; shown, it follows the active panel's cursor.
    void toggle();
    // Shows what the active panel's cursor is on now.
    void follow();

private:
    QMainWindow* m_main;
    std::function<BivFolderBrowser*(int)> m_panelAt;
    std::function<int()> m_active;
    cViewerWidget* m_viewer;
};

} // namespace biv
