#pragma once
// The scroll bars of the picture view: ranges, page sizes and positions of a bar kept
// the way the view's owner sets them, the owner told of every move (HChange/VChange for
// steps, pages and ends, HScroll/VScroll while the thumb is dragged), and the mouse
// wheel moving the vertical position by ten times the desktop's lines per notch.
#include "ViewGeometry.h"

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QScrollBar;

class cScroll : public QObject {
    Q_OBJECT
public:
    explicit cScroll(QObject* parent = nullptr);
    ~cScroll() override;

    // Attaches the helper to the view. Does nothing when the view already has a helper.
    void SubClass(QAbstractScrollArea* view);

    bool HScrollShown() const { return m_h.shown; }
    void SetHScroll(bool shown);
    bool VScrollShown() const { return m_v.shown; }
    void SetVScroll(bool shown);
    int HMin() const { return m_h.info.min; }
    void SetHMin(int v);
    int VMin() const { return m_v.info.min; }
    void SetVMin(int v);
    int HMax() const { return m_h.info.max; }
    void SetHMax(int v);
    int VMax() const { return m_v.info.max; }
    void SetVMax(int v);
    int HPage() const { return m_h.info.page; }
    void SetHPage(int v);
    int VPage() const { return m_v.info.page; }
    void SetVPage(int v);
    int HPos() const { return m_h.info.pos; }
    void SetHPos(int v);
    int VPos() const { return m_v.info.pos; }
    void SetVPos(int v);
    int HSmallChange() const { return m_h.smallChange; }
    void SetHSmallChange(int v) { m_h.smallChange = v; }
    int VSmallChange() const { return m_v.smallChange; }
    void SetVSmallChange(int v) { m_v.smallChange = v; }
    bool HDisableNoScroll() const { return m_h.disableNoScroll; }
    void SetHDisableNoScroll(bool on);
    bool VDisableNoScroll() const { return m_v.disableNoScroll; }
    void SetVDisableNoScroll(bool on);
    int LinesPerNotch() const { return m_linesPerNotch; }

signals:
    void HChange(int pos);
    void HScroll(int pos);
    void VChange(int pos);
    void VScroll(int pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Bar {
        ScrollInfo info;
        int smallChange = 1;
        bool shown = false;
        bool disableNoScroll = false;
    };
    QScrollBar* scrollBar(Qt::Orientation o) const;
    void sync(Qt::Orientation o);
    void onAction(Qt::Orientation o, int action);

    Bar m_h, m_v;
    int m_linesPerNotch = 3;
    QPointer<QAbstractScrollArea> m_view;
};
