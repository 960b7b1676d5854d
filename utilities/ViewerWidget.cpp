/*
 * Shows a file as text, hex or picture and searches it. cTextHexView paints rows from a
 * cFileWindow that reads in the background: a move that needs bytes not yet read is undone and
 * queued in m_pending, and dataArrived replays the queue in order as data comes, so scrolling does
 * not wait on reading. cViewerWidget owns the cFileWindow and opens it in the background. It picks
 * the mode from the detected encoding or picture, watches the file for changes and can restore the
 * place shown after a reload. A search runs as a background job with findText on its own
 * cFileWindow; the hit is then highlighted and scrolled to.
 */
#include "ViewerWidget.h"

#include "jobs/Job.h"
#include "jobs/JobRegistry.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

#include <memory>

namespace biv {

namespace {
// Bytes per hex row; hex rows always start at a multiple of this.
constexpr qint64 kHexWidth = 16;
// The vertical bar is kept to about this many steps, each covering barScale bytes, so files larger
// than an int range still fit. For example, a 5,000,000-byte span gives a scale of 5 and a range
// of 1,000,000.
constexpr int kBarSteps = 1'000'000;

// Control characters drawn visibly, tabs kept for the layout.
QString displayable(QString s) {
    // Characters below 0x20 other than tab become a middle dot; tabs stay so tab stops apply.
    for (QChar& c : s)
        if (c.unicode() < 0x20 && c != QLatin1Char('\t'))
            c = QChar(0x00B7);
    return s;
}
} // namespace

// ---------------------------------------------------------------------------
// cTextHexView

cTextHexView::cTextHexView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // m_settingBar keeps the bar's own updates from feeding back. A bar value is turned back into
    // a byte and snapped to a row start: v 3, scale 5 and m_first 3 give byte 18, which is top 16
    // in hex.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (m_settingBar || !m_file)
            return;
        attempt([this, v] {
            const qint64 target = m_first + qint64(v) * barScale();
            m_top =
                m_hex ? target / kHexWidth * kHexWidth : cLineMap(*m_file, m_enc, m_first).lineStart(target);
            viewport()->update();
        });
    });
}

// While earlier moves still wait, a new one queues behind them so moves run in order; otherwise it
// is tried now and queued only if bytes were missing.
void cTextHexView::attempt(std::function<void()> move) {
    if (!m_file)
        return;
    if (!m_pending.empty() || !tryMove(move))
        m_pending.push_back(std::move(move));
}

// If the move touched unread bytes, only m_top is put back and the bars are reset from it, so a
// half-made move leaves no trace; the caller requeues it.
bool cTextHexView::tryMove(const std::function<void()>& move) {
    const qint64 top = m_top;
    m_file->clearMissed();
    move();
    if (!m_file->missed())
        return true;
    m_top = top;
    updateBars();
    return false;
}

// Replays queued moves in order and stops at the first that still lacks data, leaving it at the
// front for the next arrival.
void cTextHexView::dataArrived() {
    while (m_file && !m_pending.empty()) {
        if (!tryMove(m_pending.front()))
            break;
        m_pending.pop_front();
    }
    viewport()->update();
}

// Blocks until the queue is empty or timeoutMs has passed; each wait is capped at the time left,
// and is at least 1 ms.
void cTextHexView::settle(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (m_file && !m_pending.empty() && clock.elapsed() < timeoutMs) {
        m_file->waitForArrival(int(qMax<qint64>(1, timeoutMs - clock.elapsed())));
        dataArrived();
    }
}

void cTextHexView::setFile(cFileWindow* file, TextEncoding e, qint64 firstByte) {
    m_file = file;
    m_enc = e;
    m_first = firstByte;
    // Hex rows count from byte 0 and so include the bytes before firstByte; text starts at
    // firstByte.
    m_top = m_hex ? 0 : firstByte;
    m_hlPos = -1;
    // Queued moves and the cached page belong to the previous file, so they are dropped.
    m_pending.clear();
    m_shownRows.clear();
    m_shownTop = -1;
    updateBars();
    viewport()->update();
}

void cTextHexView::setHex(bool on) {
    if (on == m_hex)
        return;
    m_hex = on;
    // Snaps the current top again to a row start of the new layout (a 16-byte row or a line
    // start).
    scrollToByte(m_top);
}

void cTextHexView::setWrap(bool on) {
    m_wrap = on;
    horizontalScrollBar()->setValue(0);
    updateBars();
    viewport()->update();
}

void cTextHexView::setEncoding(TextEncoding e) {
    m_enc = e;
    scrollToByte(m_top);
}

qint64 cTextHexView::barScale() const {
    const qint64 span = m_file ? m_file->size() - m_first : 0;
    // The scale is the span divided by kBarSteps, rounded up and at least 1; for example, a span
    // of 2,500,001 bytes gives 3.
    return qMax<qint64>(1, (span + kBarSteps - 1) / kBarSteps);
}

void cTextHexView::updateBars() {
    m_settingBar = true;
    const qint64 span = m_file ? qMax<qint64>(0, m_file->size() - m_first) : 0;
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, int(span / barScale()));
    // The page step takes a page to be 80 bytes per row, converted into bar steps.
    v->setPageStep(qMax(1, int(qint64(rowsPerPage()) * 80 / barScale())));
    v->setValue(int((m_top - m_first) / barScale()));
    QScrollBar* h = horizontalScrollBar();
    const int cw = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Hex rows fit in 80 digit widths, unwrapped text allows 1000, and wrapped text never scrolls
    // sideways.
    const int widest = m_hex ? cw * 80 : (m_wrap ? 0 : cw * 1000);
    h->setRange(0, qMax(0, widest - viewport()->width()));
    h->setPageStep(viewport()->width());
    m_settingBar = false;
}

int cTextHexView::rowsPerPage() const {
    return qMax(1, viewport()->height() / qMax(1, fontMetrics().lineSpacing()));
}

qint64 cTextHexView::nextRow(qint64 pos) const {
    if (m_hex)
        return qMin(m_file->size(), pos + kHexWidth);
    return cLineMap(*m_file, m_enc, m_first).nextLine(pos);
}

qint64 cTextHexView::prevRow(qint64 pos) const {
    if (m_hex)
        return qMax<qint64>(0, pos - kHexWidth);
    return cLineMap(*m_file, m_enc, m_first).previousLine(pos);
}

QString cTextHexView::hexRow(qint64 pos) const {
    const QByteArray b = m_file->read(pos, kHexWidth);
    // A row is a 10-digit uppercase hex offset, 16 byte pairs with an extra space after the
    // eighth, and an ASCII column. A short last row is padded with three spaces per missing byte
    // so its ASCII column lines up.
    QString s = QStringLiteral("%1  ").arg(pos, 10, 16, QLatin1Char('0')).toUpper();
    for (int i = 0; i < kHexWidth; ++i) {
        if (i < b.size())
            s += QStringLiteral("%1 ")
                     .arg(static_cast<unsigned char>(b[i]), 2, 16, QLatin1Char('0'))
                     .toUpper();
        else
            s += QLatin1String("   ");
        if (i == 7)
            s += QLatin1Char(' ');
    }
    s += QLatin1Char(' ');
    for (char c : b)
        s += (c >= 0x20 && c < 0x7F) ? QLatin1Char(c) : QLatin1Char('.');
    return s;
}

// Stops at the end of the file, or when a line does not advance, which guards against endless
// loops. Missing bytes show only through the file's missed flag, not in the result.
QList<cTextHexView::Row> cTextHexView::rowsFrom(qint64 top, int count) const {
    QList<Row> rows;
    if (!m_file)
        return rows;
    const cLineMap lines(*m_file, m_enc, m_first);
    qint64 pos = top;
    const qint64 size = m_file->size();
    while (rows.size() < count && pos < size) {
        const qint64 end = m_hex ? qMin(size, pos + kHexWidth) : lines.nextLine(pos);
        if (end <= pos)
            break;
        rows.append({pos, end, m_hex ? hexRow(pos) : displayable(lines.lineText(pos, end))});
        pos = end;
    }
    return rows;
}

// Blocks up to 10 s for queued moves to finish, then rebuilds the page, waiting 100 ms at a time
// until every byte was read; after the timeout the rows may be incomplete.
QStringList cTextHexView::visibleLines() {
    constexpr int kWaitMs = 10000;
    settle(kWaitMs);
    QList<Row> rows;
    QElapsedTimer clock;
    clock.start();
    while (m_file) {
        m_file->clearMissed();
        rows = rowsFrom(m_top, rowsPerPage());
        if (!m_file->missed() || clock.elapsed() > kWaitMs)
            break;
        m_file->waitForArrival(100);
    }
    QStringList out;
    for (const Row& r : rows)
        out << r.text;
    return out;
}

void cTextHexView::scrollToByte(qint64 pos) {
    attempt([this, pos] { moveToByte(pos); });
}

void cTextHexView::moveToByte(qint64 pos) {
    if (!m_file)
        return;
    pos = qBound<qint64>(0, pos, m_file->size());
    // The position is clamped to the file first, then snapped to a row start.
    m_top = m_hex ? pos / kHexWidth * kHexWidth : cLineMap(*m_file, m_enc, m_first).lineStart(pos);
    updateBars();
    viewport()->update();
}

void cTextHexView::setHighlight(qint64 pos, qint64 length) {
    m_hlPos = pos;
    m_hlLen = length;
    viewport()->update();
}

void cTextHexView::scrollLines(int n) {
    attempt([this, n] { moveLines(n); });
}

void cTextHexView::moveLines(int n) {
    if (!m_file)
        return;
    qint64 pos = m_top;
    // Forward never moves the top onto a row starting at or past the end of the file.
    for (; n > 0; --n) {
        const qint64 next = nextRow(pos);
        if (next >= m_file->size())
            break;
        pos = next;
    }
    for (; n < 0; ++n)
        pos = prevRow(pos);
    m_top = pos;
    updateBars();
    viewport()->update();
}

void cTextHexView::refresh() {
    attempt([this] {
        // A reloaded file can be shorter; a top past its end goes back to the start of the
        // content.
        if (m_top > m_file->size())
            m_top = m_hex ? 0 : m_first;
        moveToByte(m_top);
    });
}

void cTextHexView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    if (!m_file)
        return;
    const QFontMetrics fm = fontMetrics();
    const int lineH = fm.lineSpacing();
    const int width = viewport()->width();
    const int dx = -horizontalScrollBar()->value();
    QTextOption opt;
    opt.setWrapMode(m_wrap && !m_hex ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    opt.setTabStopDistance(fm.horizontalAdvance(QLatin1Char(' ')) * 8);
    int y = 0;
    // What has not come from the file yet is painted when it comes; until then the last
    // full page stays (when it is still the place shown).
    m_file->clearMissed();
    // One extra row is built so that a partly visible last row is painted too.
    QList<Row> rows = rowsFrom(m_top, rowsPerPage() + 1);
    const bool partial = m_file->missed();
    if (partial) {
        rows = m_shownTop == m_top ? m_shownRows : QList<Row>();
        p.drawText(viewport()->rect().adjusted(4, 4, -4, -4), Qt::AlignRight | Qt::AlignBottom,
                   QStringLiteral("Reading..."));
    } else {
        // Only a page read in full is cached for reuse while a later page is still loading.
        m_shownRows = rows;
        m_shownTop = m_top;
    }
    for (const Row& r : rows) {
        if (y >= viewport()->height())
            break;
        QTextLayout layout(r.text, font());
        layout.setTextOption(opt);
        QList<QTextLayout::FormatRange> formats;
        // Text mode only, and only on the row where the hit starts; a hit that runs into the next
        // row is highlighted on its first row only.
        if (!m_hex && m_hlPos >= 0 && m_hlPos < r.end && m_hlPos + m_hlLen > r.start && m_hlPos >= r.start) {
            // Byte offsets become QChar offsets by decoding the bytes before the hit and the hit's
            // own bytes.
            const int from = int(decodeText(m_file->read(r.start, m_hlPos - r.start), m_enc).size());
            const int len = int(decodeText(m_file->read(m_hlPos, m_hlLen), m_enc).size());
            QTextLayout::FormatRange f;
            f.start = from;
            f.length = len;
            f.format.setBackground(palette().highlight());
            f.format.setForeground(palette().highlightedText());
            formats << f;
        }
        layout.setFormats(formats);
        layout.beginLayout();
        int lineY = 0;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // Unwrapped rows get a huge width so they never break; wrapped rows keep a 4-pixel
            // margin and are at least 10 pixels wide.
            line.setLineWidth(m_wrap && !m_hex ? qMax(10, width - 4) : 1e6);
            line.setPosition(QPointF(0, lineY));
            lineY += lineH;
        }
        layout.endLayout();
        layout.draw(&p, QPointF(2 + dx, y));
        // An empty row still takes one line of height.
        y += qMax(lineY, lineH);
    }
}

void cTextHexView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    updateBars();
}

void cTextHexView::scrollContentsBy(int, int) {
    viewport()->update();
}

void cTextHexView::keyPressEvent(QKeyEvent* e) {
    if (!m_file)
        return QAbstractScrollArea::keyPressEvent(e);
    switch (e->key()) {
    case Qt::Key_Down:
        scrollLines(1);
        break;
    case Qt::Key_Up:
        scrollLines(-1);
        break;
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        // Paging keeps one row of overlap with the page before.
        scrollLines(qMax(1, rowsPerPage() - 1));
        break;
    case Qt::Key_PageUp:
        scrollLines(-qMax(1, rowsPerPage() - 1));
        break;
    case Qt::Key_Home:
        scrollToByte(0);
        break;
    case Qt::Key_End:
        // Going to the last byte's line and then back one page less one row puts the last line at
        // the bottom. Both steps sit in one move, so they wait for data together.
        attempt([this] {
            moveToByte(m_file->size());
            moveLines(-(rowsPerPage() - 1));
        });
        break;
    case Qt::Key_Left:
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - 20);
        break;
    case Qt::Key_Right:
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + 20);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    e->accept();
}

void cTextHexView::wheelEvent(QWheelEvent* e) {
    // angleDelta counts eighths of a degree, so a usual 120-unit wheel notch scrolls 3 rows.
    const int steps = e->angleDelta().y() / 40;
    if (steps)
        scrollLines(-steps);
    e->accept();
}

// ---------------------------------------------------------------------------
// cViewerWidget

cViewerWidget::cViewerWidget(QWidget* parent) : QWidget(parent) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    // The stack holds three pages: the text/hex view, the image area and a message label.
    m_stack = new QStackedWidget(this);
    m_view = new cTextHexView(m_stack);
    m_imageArea = new QScrollArea(m_stack);
    m_imageArea->setAlignment(Qt::AlignCenter);
    m_imageLabel = new QLabel;
    m_imageArea->setWidget(m_imageLabel);
    m_imageArea->setWidgetResizable(false);
    m_message = new QLabel(m_stack);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_stack->addWidget(m_view);
    m_stack->addWidget(m_imageArea);
    m_stack->addWidget(m_message);
    box->addWidget(m_stack, 1);

    m_bar = new QWidget(this);
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(2, 0, 2, 2);
    m_pattern = new QLineEdit(m_bar);
    m_pattern->setPlaceholderText(QStringLiteral("Find"));
    m_case = new QCheckBox(QStringLiteral("Match &case"), m_bar);
    m_regex = new QCheckBox(QStringLiteral("Regular e&xpression"), m_bar);
    auto* prev = new QPushButton(QStringLiteral("&Previous"), m_bar);
    auto* next = new QPushButton(QStringLiteral("&Next"), m_bar);
    m_barStatus = new QLabel(m_bar);
    row->addWidget(m_pattern, 1);
    row->addWidget(m_case);
    row->addWidget(m_regex);
    row->addWidget(prev);
    row->addWidget(next);
    row->addWidget(m_barStatus);
    box->addWidget(m_bar);
    m_bar->hide();
    // Copies the bar's controls into m_search before every search.
    auto readBar = [this] {
        m_search.pattern = m_pattern->text();
        m_search.caseSensitive = m_case->isChecked();
        m_search.regex = m_regex->isChecked();
    };
    connect(m_pattern, &QLineEdit::returnPressed, this, [this, readBar] {
        readBar();
        // Return searches forward and Shift+Return searches backward.
        find(!(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier));
    });
    connect(next, &QPushButton::clicked, this, [this, readBar] {
        readBar();
        find(true);
    });
    connect(prev, &QPushButton::clicked, this, [this, readBar] {
        readBar();
        find(false);
    });

    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { onFileChanged(); });
}

cViewerWidget::~cViewerWidget() {
    // The search job's finished handler captures this, so a running search is cancelled first.
    if (m_searchJob)
        m_searchJob->cancel();
}

bool cViewerWidget::openFile(const QString& path) {
    // A fresh open drops any place saved by reload.
    m_restore.reset();
    return startOpen(path);
}

bool cViewerWidget::startOpen(const QString& path) {
    if (m_searchJob)
        m_searchJob->cancel();
    // The old path's watch is dropped before watching the new one.
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    m_path = path;
    m_error.clear();
    m_changed = false;
    m_hit = {};
    m_image = QImage();
    // The view lets go of the file before m_file is opened again.
    m_view->setFile(nullptr, TextEncoding::Utf8, 0);
    // A dead mount or a big picture keeps the reader, not the window, waiting.
    m_file.openInBackground(path, true, this, [this] { onFileData(); });
    // If the open does not stay in the Opening state, it is finished at once.
    if (m_file.state() != cFileWindow::State::Opening)
        return finishOpen();
    m_message->setText(QStringLiteral("Reading %1...").arg(path));
    m_stack->setCurrentWidget(m_message);
    emit statusChanged();
    return true;
}

bool cViewerWidget::finishOpen() {
    // Any state other than Open counts as failure, and the reader's error text is shown instead.
    if (m_file.state() != cFileWindow::State::Open) {
        m_restore.reset();
        m_error = m_file.errorText();
        m_message->setText(m_error);
        m_stack->setCurrentWidget(m_message);
        emit statusChanged();
        return false;
    }
    m_watcher->addPath(m_path);
    m_detected = detectEncoding(m_file.read(0, 64 * 1024)); // the reader brings it with the opening
    // Starting the view at bomLength hides the byte-order mark in text mode.
    m_view->setFile(&m_file, m_detected.encoding, m_detected.bomLength);
    m_image = m_file.picture();
    if (!m_image.isNull())
        setMode(Mode::Image);
    else
        setMode(m_detected.binary ? Mode::Hex : Mode::Text);
    // std::exchange clears m_restore, so a saved place is used only once.
    if (const std::optional<Place> place = std::exchange(m_restore, std::nullopt)) {
        // The encoding is restored only if it had been chosen by hand; otherwise the new detection
        // stands.
        if (place->encodingChosen)
            setEncoding(place->encoding);
        if (place->mode != Mode::Image || canShowImage())
            setMode(place->mode);
        if (place->top < m_file.size())
            m_view->scrollToByte(place->top); // else the file got shorter: from its start
        emit statusChanged();
    }
    return true;
}

void cViewerWidget::onFileData() {
    // The state is read before takeArrivals, which tells the arrival that ends the opening apart
    // from later data for the view.
    const bool opening = m_file.state() == cFileWindow::State::Opening;
    m_file.takeArrivals();
    if (opening && m_file.state() != cFileWindow::State::Opening)
        finishOpen();
    else if (!opening)
        m_view->dataArrived();
}

void cViewerWidget::reload() {
    if (m_path.isEmpty())
        return;
    const TextEncoding enc = m_view->encoding();
    // encodingChosen is true when the shown encoding differs from the detected one.
    if (m_file.isOpen())
        m_restore = Place{m_view->topByte(), m_mode, enc, enc != m_detected.encoding};
    else
        m_restore.reset();
    startOpen(m_path);
}

void cViewerWidget::onFileChanged() {
    // The status note set by m_changed stays until the next open clears it.
    m_changed = true;
    // Editors that save by replacing the file end the watch: watch the new file.
    if (QFileInfo::exists(m_path) && !m_watcher->files().contains(m_path))
        m_watcher->addPath(m_path);
    emit statusChanged();
}

void cViewerWidget::setMode(Mode m) {
    // Image mode needs a picture, and no mode changes without an open file.
    if (m == Mode::Image && m_image.isNull())
        return;
    if (!m_file.isOpen())
        return;
    m_mode = m;
    if (m == Mode::Image) {
        m_stack->setCurrentWidget(m_imageArea);
        applyImage();
    } else {
        m_view->setHex(m == Mode::Hex);
        m_stack->setCurrentWidget(m_view);
    }
    emit statusChanged();
}

void cViewerWidget::setEncoding(TextEncoding e) {
    // A byte-order mark belongs to its own encoding only.
    const bool bomFits = (e == m_detected.encoding);
    m_view->setFile(&m_file, e, bomFits ? m_detected.bomLength : 0);
    emit statusChanged();
}

void cViewerWidget::setZoom(double z) {
    m_fit = false;
    // Manual zoom is kept between 5% and 3200%.
    m_zoom = qBound(0.05, z, 32.0);
    applyImage();
    emit statusChanged();
}

void cViewerWidget::setFit(bool on) {
    m_fit = on;
    applyImage();
    emit statusChanged();
}

QSize cViewerWidget::shownImageSize() const {
    return m_imageLabel->pixmap().isNull() ? QSize() : m_imageLabel->pixmap().size();
}

void cViewerWidget::applyImage() {
    if (m_image.isNull() || m_mode != Mode::Image)
        return;
    QSize target = m_image.size();
    // Fit only shrinks. A larger image is scaled into the viewport minus 2 pixels, keeping its
    // aspect ratio, and m_zoom records the result; in a room 998 pixels wide, a 4000-pixel-wide
    // image gives about 0.25.
    if (m_fit) {
        const QSize room = m_imageArea->viewport()->size() - QSize(2, 2);
        if (target.width() > room.width() || target.height() > room.height())
            target.scale(room.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio);
        m_zoom = double(target.width()) / qMax(1, m_image.width());
    } else {
        // Each side is at least 1 pixel at any zoom.
        target = QSize(qMax(1, int(m_image.width() * m_zoom)), qMax(1, int(m_image.height() * m_zoom)));
    }
    m_imageLabel->setPixmap(QPixmap::fromImage(
        target == m_image.size() ? m_image
                                 : m_image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    m_imageLabel->resize(target);
}

void cViewerWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Fit follows the window, so it is redone on each resize.
    if (m_fit)
        applyImage();
}

void cViewerWidget::showSearchBar() {
    m_bar->show();
    m_pattern->setFocus();
    m_pattern->selectAll();
}

void cViewerWidget::setSearch(const TextSearchOptions& o) {
    m_search = o;
    m_pattern->setText(o.pattern);
    m_case->setChecked(o.caseSensitive);
    m_regex->setChecked(o.regex);
}

void cViewerWidget::find(bool forward) {
    // Only one search runs at a time; a request made while one runs is ignored.
    if (!m_file.isOpen() || m_search.pattern.isEmpty() || m_searchJob)
        return;
    // A hit can only be shown as text, so image mode switches to text.
    if (m_mode == Mode::Image)
        setMode(Mode::Text);
    const int unit = encodingUnit(m_view->encoding());
    qint64 from = m_view->topByte();
    // After a hit, forward resumes one encoding unit past its start so the same hit is skipped,
    // and backward resumes at its start. In UTF-16, for example, a hit at 100 gives from = 102.
    // Without a hit, forward starts at the top of the view and backward at the end of the file.
    if (m_hit.pos >= 0)
        from = forward ? m_hit.pos + unit : m_hit.pos;
    else if (!forward)
        from = m_file.size();
    // The job gets copies of these values and opens its own cFileWindow instead of using the
    // widget's.
    const QString path = m_path;
    const TextEncoding enc = m_view->encoding();
    const qint64 first = m_view->firstByte();
    const TextSearchOptions opts = m_search;
    // Shared by the job and the finished handler, so the result outlives both lambdas.
    auto result = std::make_shared<TextSearchHit>();
    auto* job =
        new cFunctionJob(QStringLiteral("Find \"%1\" in %2").arg(opts.pattern, QFileInfo(path).fileName()),
                         QString(), [=](cFunctionJob& j) {
                             cFileWindow file;
                             if (!file.open(path)) {
                                 j.fail(file.errorText(), path);
                                 return false;
                             }
                             *result =
                                 findText(file, enc, first, opts, from, forward, [&j, &file](qint64 done) {
                                     j.setProgress(done, file.size(), 0, 0);
                                     return j.checkpoint();
                                 });
                             if (!result->error.isEmpty()) {
                                 j.fail(result->error);
                                 return false;
                             }
                             return true;
                         });
    job->setObserver(this);
    m_searchJob = job;
    m_barStatus->setText(QStringLiteral("Searching..."));
    connect(job, &cJob::finished, this, [this, result](const JobResult&) {
        // Clearing m_searchJob lets the next search start.
        m_searchJob = nullptr;
        if (!result->error.isEmpty()) {
            m_barStatus->setText(result->error);
            emit searchDone(false);
            return;
        }
        if (result->pos < 0) {
            m_barStatus->setText(QStringLiteral("Not found."));
            emit searchDone(false);
            return;
        }
        // Saving the hit makes the next find continue from it.
        m_hit = *result;
        m_barStatus->clear();
        m_view->setHighlight(m_hit.pos, m_hit.length);
        m_view->scrollToByte(m_hit.pos);
        emit statusChanged();
        emit searchDone(true);
    });
    cJobRegistry::instance()->add(job, true);
}

QString cViewerWidget::statusText() const {
    if (!m_error.isEmpty())
        return m_error;
    // An error comes first, then the loading note, then details of the content.
    if (isLoading())
        return QStringLiteral("Reading %1...").arg(m_path);
    if (!m_file.isOpen())
        return {};
    QString s;
    if (m_mode == Mode::Image)
        s = QStringLiteral("%1 x %2 pixels, zoom %3%")
                .arg(m_image.width())
                .arg(m_image.height())
                .arg(qRound(m_zoom * 100));
    else {
        const qint64 size = m_file.size();
        s = QStringLiteral("%1, %2 bytes, at %3%")
                .arg(m_mode == Mode::Hex ? QStringLiteral("Hex") : encodingName(m_view->encoding()))
                .arg(size)
                .arg(size ? m_view->topByte() * 100 / size : 0);
    }
    if (m_changed)
        s += QStringLiteral("  -  The file has changed; press F5 to reload it.");
    return s;
}

} // namespace biv
