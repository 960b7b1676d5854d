/*
 * Follows the program's top-level windows and offers small window helpers. A filter installed on
 * the application notes each window the first time it is shown, except popups, tooltips and splash
 * screens, so the list keeps first-shown order. OpenForms reports the live, visible ones and
 * UnloadAllForms closes them newest first. The other functions centre, raise and refont windows,
 * show plain-text message boxes and make a label act as a link.
 */
#include "mForms.h"
#include "icons/mmFormStyle.h"

#include "ui/BivMsgBox.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

namespace {

class FormTracker : public QObject {
public:
    // Guarded pointers turn null when their window is deleted, so the list never dangles.
    QList<QPointer<QWidget>> forms;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            const Qt::WindowType type = w->windowType();
            if (w->isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen &&
                !forms.contains(w)) {
                // Entries left null by deleted windows are dropped before each append, so dead
                // windows do not pile up.
                forms.removeAll(QPointer<QWidget>());
                forms.append(w);
            }
        }
        // False passes every event on to its receiver: the filter only watches.
        return false;
    }
};

FormTracker* g_tracker = nullptr;
bool g_unloading = false;

} // namespace

void InstallFormTracker() {
    if (g_tracker || !qApp)
        return;
    g_tracker = new FormTracker;
    // Parented to the application so it goes with it; a second call, or one before the application
    // exists, does nothing.
    g_tracker->setParent(qApp);
    qApp->installEventFilter(g_tracker);
}

QList<QPointer<QWidget>> OpenForms() {
    QList<QPointer<QWidget>> out;
    if (g_tracker)
        for (const QPointer<QWidget>& w : g_tracker->forms)
            if (w && w->isVisible())
                out.append(w);
    return out;
}

void UnloadAllForms() {
    if (g_unloading)
        return;
    // The flag makes a call from inside a window's close handling return at once.
    g_unloading = true;
    const QList<QPointer<QWidget>> forms = OpenForms();
    for (auto it = forms.crbegin(); it != forms.crend(); ++it)
        if (*it)
            (*it)->close();
    g_unloading = false;
}

void CenterForm(QWidget* form, QWidget* over) {
    if (!form)
        return;
    QRect area;
    if (over && over->isVisible())
        area = over->frameGeometry();
    else if (QScreen* s = form->screen() ? form->screen() : QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (area.isEmpty())
        return;
    // A window not shown yet may have a frame smaller than its hint: frame 100x80 and hint 300x200
    // give 300x200, moved 150 left and 100 up from the area's centre.
    const QSize size = form->frameGeometry().size().expandedTo(form->sizeHint());
    form->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

void BringToTop(QWidget* form) {
    mmFormStyle::BringToTop(form);
}

void ApplyFontToControls(QWidget* form, const QString& fontName) {
    if (!form || fontName.isEmpty())
        return;
    auto apply = [&](QWidget* w) {
        QFont f = w->font();
        f.setFamily(fontName);
        w->setFont(f);
    };
    apply(form);
    for (QWidget* w : form->findChildren<QWidget*>())
        apply(w);
}

QMessageBox::StandardButton ShowMessage(QMessageBox::Icon icon, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons, QWidget* parent) {
    QMessageBox box(icon, title, MessageText(text), buttons, parent);
    // Plain text, so markup in a message shows as typed.
    box.setTextFormat(Qt::PlainText);
    return QMessageBox::StandardButton(box.exec());
}

// ---- LinkLabel ----

#include <QMouseEvent>

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    // Blue while it can be clicked; a disabled link looks like any disabled text.
    QPalette p = palette();
    p.setColor(QPalette::Active, QPalette::WindowText, Qt::blue);
    p.setColor(QPalette::Inactive, QPalette::WindowText, Qt::blue);
    setPalette(p);
    updateLook();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A click counts only when released inside the label, so dragging off it cancels.
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        updateLook();
    QLabel::changeEvent(event);
}

void LinkLabel::updateLook() {
    // Pointer and underline follow whether the label can be clicked; run again on every enabled
    // change.
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QFont f = font();
    f.setUnderline(isEnabled());
    setFont(f);
}
