/*
 * Keeps each bar's range, page and position in its own Bar record and pushes that state into the
 * view's Qt scroll bars through sync, which every setter calls after changing a field. SubClass
 * must come first: before it there is no view, so sync only clamps the stored values. User actions
 * on a bar arrive at onAction, which computes the new position itself and forces it onto the bar.
 * Wheel events on the view, its viewport or its bars are caught by eventFilter and applied to the
 * vertical position only. The destructor undoes every hook SubClass installed.
 */
#include "cScroll.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

namespace {
// Dynamic property marking a view that already has a helper; SubClass refuses a view carrying it
// and the destructor clears it.
const char* const kProperty = "nvStdScroll";
}

cScroll::cScroll(QObject* parent) : QObject(parent) {
    const int lines = QApplication::wheelScrollLines();
    // A desktop setting below one falls back to three lines per notch.
    m_linesPerNotch = lines < 1 ? 3 : lines;
}

cScroll::~cScroll() {
    // m_view is a QPointer, so a view already destroyed leaves nothing to undo.
    if (!m_view)
        return;
    m_view->removeEventFilter(this);
    m_view->viewport()->removeEventFilter(this);
    m_view->horizontalScrollBar()->removeEventFilter(this);
    m_view->verticalScrollBar()->removeEventFilter(this);
    m_view->horizontalScrollBar()->disconnect(this);
    m_view->verticalScrollBar()->disconnect(this);
    // Clearing the mark lets a later helper attach to the same view.
    m_view->setProperty(kProperty, QVariant());
}

void cScroll::SubClass(QAbstractScrollArea* view) {
    // A null view, a second call on this helper, or a view another helper holds is ignored.
    if (!view || m_view || view->property(kProperty).isValid())
        return;
    m_view = view;
    view->setProperty(kProperty, QVariant::fromValue<QObject*>(this));
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        QScrollBar* bar = scrollBar(o);
        bar->installEventFilter(this);
        // The lambda carries the orientation so one slot serves both bars.
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, o](int action) { onAction(o, action); });
        sync(o);
    }
}

QScrollBar* cScroll::scrollBar(Qt::Orientation o) const {
    if (!m_view)
        return nullptr;
    return o == Qt::Horizontal ? m_view->horizontalScrollBar() : m_view->verticalScrollBar();
}

void cScroll::sync(Qt::Orientation o) {
    Bar& b = o == Qt::Horizontal ? m_h : m_v;
    // The stored values are clamped before they are copied, so the bar never gets a position
    // outside its range.
    b.info.clamp();
    QScrollBar* bar = scrollBar(o);
    if (!bar)
        return;
    {
        // The blocker keeps these programmatic changes from emitting the bar's signals back out.
        const QSignalBlocker block(bar);
        bar->setRange(b.info.min, b.info.maxPos());
        // Qt's steps stay at one or more even when the stored page or small change is zero.
        bar->setPageStep(std::max(b.info.page, 1));
        bar->setSingleStep(std::max(b.smallChange, 1));
        bar->setValue(b.info.pos);
    }
    const bool canScroll = b.info.maxPos() > b.info.min;
    // A bar is visible only when shown and either scrollable or kept by disableNoScroll; for
    // example a shown bar with max equal to min appears disabled if disableNoScroll is set, and is
    // hidden otherwise.
    const bool visible = b.shown && (canScroll || b.disableNoScroll);
    const Qt::ScrollBarPolicy policy = visible ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (o == Qt::Horizontal)
        m_view->setHorizontalScrollBarPolicy(policy);
    else
        m_view->setVerticalScrollBarPolicy(policy);
    bar->setEnabled(canScroll);
}

void cScroll::onAction(Qt::Orientation o, int action) {
    Bar& b = o == Qt::Horizontal ? m_h : m_v;
    QScrollBar* bar = scrollBar(o);
    // The new position starts from the stored one, not from the bar's, so each step uses this
    // helper's page and small change.
    int pos = b.info.pos;
    bool thumb = false;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        pos -= b.smallChange;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        pos += b.smallChange;
        break;
    case QAbstractSlider::SliderPageStepSub:
        pos -= b.info.page;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        pos += b.info.page;
        break;
    case QAbstractSlider::SliderToMinimum:
        pos = b.info.min;
        break;
    case QAbstractSlider::SliderToMaximum:
        pos = b.info.max;
        break;
    case QAbstractSlider::SliderMove:
        // For a drag the bar's own slider position is the source, and the move is reported as a
        // scroll rather than a change.
        pos = bar->sliderPosition();
        thumb = true;
        break;
    default:
        return;
    }
    // setPos settles the stored position, and the bar is then given that value back.
    b.info.setPos(pos);
    // The bar applies this position instead of its own step.
    bar->setSliderPosition(b.info.pos);
    if (o == Qt::Horizontal)
        thumb ? emit HScroll(b.info.pos) : emit HChange(b.info.pos);
    else
        thumb ? emit VScroll(b.info.pos) : emit VChange(b.info.pos);
}

bool cScroll::eventFilter(QObject* watched, QEvent* event) {
    // Only wheel events are taken, and only while a view is attached.
    if (event->type() != QEvent::Wheel || !m_view)
        return QObject::eventFilter(watched, event);
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const int delta = wheel->angleDelta().y();
    if (delta == 0)
        return false; // a sideways wheel scrolls the way the view does it
    // Wheel delta comes in 120ths of a notch and a positive delta moves up: 240 with three lines
    // per notch lowers the position by 2 × 10 × 3 = 60.
    const int notches = delta / 120;
    m_v.info.setPos(m_v.info.pos - notches * 10 * m_linesPerNotch);
    sync(Qt::Vertical);
    emit VChange(m_v.info.pos);
    // Returning true keeps the view from scrolling for the same wheel event.
    return true;
}

// Each generated setter stores the raw field and lets sync clamp it and update the bar.
#define BAR_SETTER(name, bar, field, orient)                                                                 \
    void cScroll::name(int v) {                                                                              \
        bar.info.field = v;                                                                                  \
        sync(orient);                                                                                        \
    }
BAR_SETTER(SetHMin, m_h, min, Qt::Horizontal)
BAR_SETTER(SetVMin, m_v, min, Qt::Vertical)
BAR_SETTER(SetHMax, m_h, max, Qt::Horizontal)
BAR_SETTER(SetVMax, m_v, max, Qt::Vertical)
BAR_SETTER(SetHPage, m_h, page, Qt::Horizontal)
BAR_SETTER(SetVPage, m_v, page, Qt::Vertical)
#undef BAR_SETTER

void cScroll::SetHPos(int v) {
    // setPos and sync move the bar only; no signal is emitted, so the owner moves its content
    // itself.
    m_h.info.setPos(v);
    sync(Qt::Horizontal);
}
void cScroll::SetVPos(int v) {
    m_v.info.setPos(v);
    sync(Qt::Vertical);
}
void cScroll::SetHScroll(bool shown) {
    m_h.shown = shown;
    sync(Qt::Horizontal);
}
void cScroll::SetVScroll(bool shown) {
    m_v.shown = shown;
    sync(Qt::Vertical);
}
void cScroll::SetHDisableNoScroll(bool on) {
    m_h.disableNoScroll = on;
    sync(Qt::Horizontal);
}
void cScroll::SetVDisableNoScroll(bool on) {
    m_v.disableNoScroll = on;
    sync(Qt::Vertical);
}
