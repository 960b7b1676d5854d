#pragma once
// The viewer: a file shown as text (encoding detected, line wrap), as hex, or as an image
// (zoom, fit to the window), with search and reload. The file is read by windows, so a
// file of any size shows its first screen at once. Used by the viewer window and the
// quick-view dock.
#include "FileWindow.h"
#include "TextCodec.h"
#include "TextSearch.h"
#include "jobs/Job.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>

class QCheckBox;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;

namespace biv {

// Text or hex lines of a file, painted from a byte position.
class cTextHexView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit cTextHexView(QWidget* parent = nullptr);
    void setFile(cFileWindow* file, TextEncoding e, qint64 firstByte);
    void setHex(bool on);
    bool isHex() const { return m_hex; }
    void setWrap(bool on);
    bool wrap() const { return m_wrap; }
    void setEncoding(TextEncoding e);
    TextEncoding encoding() const { return m_enc; }
    qint64 firstByte() const { return m_first; }
    // The byte the first shown line starts at.
    qint64 topByte() const { return m_top; }
    void scrollToByte(qint64 pos); // the line holding pos goes to the top
    void setHighlight(qint64 pos, qint64 length);
    // The lines on screen now, as shown (hex rows included).
    // Waits for the file's blocks when they have not come yet (for tools and tests;
    // painting never waits).
    QStringList visibleLines();
    void scrollLines(int n);
    void refresh(); // after the file changed
    // Blocks of the file came from its reader: moves that waited for them are made.
    void dataArrived();
    // No move waits for the file.
    bool isSettled() const { return m_pending.empty(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Row {
        qint64 start, end;
        QString text;
    };
    QList<Row> rowsFrom(qint64 top, int count) const;
    // A move that reads the file: made now, or, when a block it needs has not come
    // yet, undone and made again once it has (in order with later moves).
    void attempt(std::function<void()> move);
    bool tryMove(const std::function<void()>& move);
    void settle(int timeoutMs);
    void moveToByte(qint64 pos);
    void moveLines(int n);
    int rowsPerPage() const;
    qint64 nextRow(qint64 pos) const;
    qint64 prevRow(qint64 pos) const;
    QString hexRow(qint64 pos) const;
    void updateBars();
    qint64 barScale() const;

    cFileWindow* m_file = nullptr;
    TextEncoding m_enc = TextEncoding::Utf8;
    qint64 m_first = 0;
    qint64 m_top = 0;
    bool m_hex = false;
    bool m_wrap = true;
    bool m_settingBar = false;
    qint64 m_hlPos = -1, m_hlLen = 0;
    std::deque<std::function<void()>> m_pending;
    QList<Row> m_shownRows; // the last page painted in full
    qint64 m_shownTop = -1;
};

class cViewerWidget : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Text, Hex, Image };
    explicit cViewerWidget(QWidget* parent = nullptr);
    ~cViewerWidget() override;

    // Shows the file (the mode by its content: image, text, or hex for binary data).
    // False, with the reason shown in the widget and in errorText(), when it cannot be read.
    // The file is opened, read and a picture decoded on a reader thread of its own: when
    // that takes longer than a moment the widget says it is reading and isLoading() holds
    // until the file comes (or fails: errorText()); true then.
    bool openFile(const QString& path);
    bool isLoading() const { return m_file.state() == cFileWindow::State::Opening; }
    QString path() const { return m_path; }
    QString errorText() const { return m_error; }
    // Reads the file again, keeping the place when it is still there.
    void reload();
    bool isChangedOnDisk() const { return m_changed; }

    Mode mode() const { return m_mode; }
    void setMode(Mode m);
    bool canShowImage() const { return !m_image.isNull(); }
    cTextHexView* textView() const { return m_view; }
    void setEncoding(TextEncoding e);
    TextEncoding encoding() const { return m_view->encoding(); }

    // Image zoom: 1.0 is one image pixel per screen pixel; fit follows the window.
    void setZoom(double z);
    double zoom() const { return m_zoom; }
    void setFit(bool on);
    bool fit() const { return m_fit; }
    QSize shownImageSize() const;

    // Search (the bar's options); the hit is highlighted and scrolled to. Runs as a job
    // of the program's job list and can be cancelled there; searchDone() tells the end.
    void showSearchBar();
    void setSearch(const TextSearchOptions& o);
    void find(bool forward);
    TextSearchHit lastHit() const { return m_hit; }
    bool isSearching() const { return m_searchJob; }

    QString statusText() const;

signals:
    void statusChanged();
    void searchDone(bool found);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void applyImage();
    void onFileChanged();
    bool startOpen(const QString& path);
    bool finishOpen();
    void onFileData();

    // What reload() keeps of the place, applied once the file is read again.
    struct Place {
        qint64 top;
        Mode mode;
        TextEncoding encoding;
        bool encodingChosen;
    };
    std::optional<Place> m_restore;

    QString m_path;
    QString m_error;
    cFileWindow m_file;
    DetectedText m_detected;
    Mode m_mode = Mode::Text;
    QImage m_image;
    double m_zoom = 1.0;
    bool m_fit = true;
    bool m_changed = false;
    TextSearchHit m_hit;
    TextSearchOptions m_search;
    QPointer<cJob> m_searchJob;

    QStackedWidget* m_stack;
    cTextHexView* m_view;
    QScrollArea* m_imageArea;
    QLabel* m_imageLabel;
    QLabel* m_message;
    QWidget* m_bar;
    QLineEdit* m_pattern;
    QCheckBox* m_case;
    QCheckBox* m_regex;
    QLabel* m_barStatus;
    QFileSystemWatcher* m_watcher;
};

} // namespace biv
