#pragma once
// Pieces shared by the windows: the grey-ramp background, upper-case edits, the focus
// colours, the record navigator, painted button pictures and the message boxes.
#include <QDialog>
#include <QIcon>
#include <QList>
#include <QMessageBox>
#include <QValidator>
#include <QWidget>

class QLineEdit;
class QToolButton;
class QPainter;

namespace fonaro {

// The application's title, the caption of its message boxes.
inline constexpr char kAppTitle[] = "Fonaro - 2.0";

#ifdef FONARO_TERMINAL
inline constexpr bool kServerBuild = false;
#else
inline constexpr bool kServerBuild = true;
#endif

// Fills the rectangle with 256 bands of grey, black at the top and white at the bottom.
void paintGreyRamp(QPainter& p, const QSize& size);

class RampWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
};

class RampDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
};

// Upper-cases whatever is typed or pasted.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};
void makeUpperCase(QLineEdit* e, int maxLength = 0);

// Gives an edit the focus colour while it has the focus and the normal colour otherwise.
void useFocusColours(QWidget* w, const QColor& focus, const QColor& normal);

// Places a window in the middle of the screen it is on.
void centreOnScreen(QWidget* w);

// A record navigator: a row of buttons with their hints, shown in this order.
class Navigator : public QWidget {
    Q_OBJECT
public:
    enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh, Count };
    Navigator(const QList<Button>& shown, QWidget* parent);
    QToolButton* button(Button b) const { return m_buttons[b]; }
    void setButtonEnabled(Button b, bool on);
    static QString hint(Button b);
    static QString objectNameFor(Button b);

signals:
    void clicked(fonaro::Navigator::Button b);

private:
    QToolButton* m_buttons[Count] = {};
};

// Pictures drawn by the program: "lista", "cadastro", "pesquisa", "impressao", "atualizar",
// "pasta", "fechar", and the navigator's "nav0".."nav9".
QIcon fonaroIcon(const QString& name);

// Message boxes with the application's title and Portuguese buttons.
void showMessage(QWidget* parent, const QString& text);
QMessageBox::StandardButton ask(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons);

// Opens the help file in the user's browser, first writing the page shipped with the program
// when the data folder lacks it; says that it is missing when it cannot be written.
void openHelp(QWidget* parent);

// Lets events run for the given time (the procedures' pauses).
void waitMs(int ms);

} // namespace fonaro
