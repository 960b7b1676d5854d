#pragma once
// The viewer window: one file in a cViewerWidget with menus for the mode, encoding,
// wrap, zoom, search and reload. Not modal; deletes itself when closed.
#include <QMainWindow>

namespace biv {

class cViewerWidget;

class fViewer : public QMainWindow {
    Q_OBJECT
public:
    explicit fViewer(QWidget* parent = nullptr);
    cViewerWidget* viewer() const { return m_viewer; }
    bool openFile(const QString& path);
    // Opens a viewer window on the file and shows it.
    static fViewer* view(const QString& path, QWidget* parent = nullptr);

private:
    void updateStatus();
    cViewerWidget* m_viewer;
};

} // namespace biv
