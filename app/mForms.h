#pragma once
// The program's open windows and small window helpers.
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>

class QWidget;

// Starts following the windows the program shows, in the order they are first shown.
void InstallFormTracker();
// The windows that are open, first opened first.
QList<QPointer<QWidget>> OpenForms();
// Closes every open window, last opened first. A call while one runs returns at once.
void UnloadAllForms();

// Centres the window on another window, or on the screen when over is null.
void CenterForm(QWidget* form, QWidget* over = nullptr);
// Brings the window to the top of the window order (without making it stay there).
void BringToTop(QWidget* form);
// Gives the window and every control in it the font name, keeping their sizes.
void ApplyFontToControls(QWidget* form, const QString& fontName);

// A plain message box with the program's text (CR LF line ends are shown as line
// ends); gives the button pressed.
QMessageBox::StandardButton ShowMessage(QMessageBox::Icon icon, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QWidget* parent = nullptr);

// A label that acts as a link: it shows a pointing hand and reports clicks.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& text = QString(), QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateLook();
};
