/*
 * Implements the pieces the windows share: the grey background of RampWidget and RampDialog, an
 * upper-casing validator, a focus-colour event filter, window centring, the Navigator button row,
 * icons painted into pixmaps at run time, and helpers for message boxes, help and pauses.
 * Navigator and fonaroIcon are linked through names "navN", where N is the Button index. The enum
 * order, the hint and name tables and the drawNav cases must therefore stay in step.
 */
#include "Widgets.h"

#include "FonaroPaths.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <cmath>

namespace fonaro {

void paintGreyRamp(QPainter& p, const QSize& size) {
    // The band height rounds up so 256 bands span the full height. With height 326 the band is 2,
    // covering 512 pixels, and the overflow is clipped. With height 100 the band is 1, so only
    // greys 0 to 99 show and the bottom is never white.
    const int band = (size.height() + 255) / 256;
    for (int i = 0; i < 256; ++i)
        p.fillRect(QRect(0, i * band, size.width(), band), QColor(i, i, i));
}

void RampWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintGreyRamp(p, size());
}

void RampWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The ramp depends on the height, so the whole widget is repainted after a resize, not only
    // the newly exposed area.
    update();
}

void RampDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintGreyRamp(p, size());
}

void RampDialog::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    update();
}

QValidator::State UpperCaseValidator::validate(QString& input, int&) const {
    // Every edit is upper-cased and accepted, so no input is refused and the cursor position is
    // left as it was.
    input = input.toUpper();
    return Acceptable;
}

void makeUpperCase(QLineEdit* e, int maxLength) {
    e->setValidator(new UpperCaseValidator(e));
    // A maxLength of zero or less leaves the edit's own limit in place.
    if (maxLength > 0)
        e->setMaxLength(maxLength);
}

namespace {

class FocusColours : public QObject {
public:
    // The filter is parented to the widget, so it goes with it. The colour is applied at once to
    // match the current focus.
    FocusColours(QWidget* w, QColor focus, QColor normal) : QObject(w), m_focus(focus), m_normal(normal) {
        apply(w, w->hasFocus());
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        // The cast holds because useFocusColours installs the filter only on the widget it
        // colours. Returning false lets the focus events still reach the widget.
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)
            apply(static_cast<QWidget*>(o), e->type() == QEvent::FocusIn);
        return false;
    }

private:
    void apply(QWidget* w, bool focused) {
        QPalette pal = w->palette();
        // Only the Base role changes, the background of text entry.
        pal.setColor(QPalette::Base, focused ? m_focus : m_normal);
        w->setPalette(pal);
    }
    QColor m_focus, m_normal;
};

} // namespace

void useFocusColours(QWidget* w, const QColor& focus, const QColor& normal) {
    w->installEventFilter(new FocusColours(w, focus, normal));
}

void centreOnScreen(QWidget* w) {
    // Falls back to the primary screen. With no screen at all, the window is not moved.
    QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect avail = s->availableGeometry();
    // Before the first show the frame may be no larger than the client area, so the larger of the
    // two sizes is centred.
    const QSize size = w->frameGeometry().size().expandedTo(w->size());
    w->move(avail.center() - QPoint(size.width() / 2, size.height() / 2));
}

Navigator::Navigator(const QList<Button>& shown, QWidget* parent) : QWidget(parent) {
    setObjectName("DBNavigator1");
    auto lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    // Every button is created, hidden ones included, so button and setButtonEnabled get a valid
    // pointer for any index below Count. The shown list only decides visibility.
    for (int i = 0; i < Count; ++i) {
        const auto b = Button(i);
        auto btn = new QToolButton(this);
        btn->setObjectName(objectNameFor(b));
        btn->setToolTip(hint(b));
        btn->setIcon(fonaroIcon(QString("nav%1").arg(i)));
        btn->setIconSize(QSize(16, 16));
        btn->setFixedSize(25, 25);
        btn->setAutoRaise(false);
        // NoFocus keeps a click from taking the focus away from the field being edited.
        btn->setFocusPolicy(Qt::NoFocus);
        btn->setVisible(shown.contains(b));
        connect(btn, &QToolButton::clicked, this, [this, b] { emit clicked(b); });
        m_buttons[i] = btn;
        lay->addWidget(btn);
    }
    lay->addStretch();
}

void Navigator::setButtonEnabled(Button b, bool on) {
    // Indexed by the Button value, so Count itself is out of range.
    m_buttons[b]->setEnabled(on);
}

QString Navigator::hint(Button b) {
    static const char* const hints[Count] = {"Primeiro nome da lista",
                                             "Nome anterior",
                                             "Próximo nome da lista",
                                             "Último nome da lista",
                                             "Inserir um nome na lista",
                                             "Apagar este nome da lista",
                                             "Alterar dados deste nome",
                                             "Salvar modificações",
                                             "Cancelar edição dos dados deste nome",
                                             "Atualizar"};
    // Decoded as UTF-8 because some hints carry accented letters.
    return QString::fromUtf8(hints[b]);
}

QString Navigator::objectNameFor(Button b) {
    static const char* const names[Count] = {"nbFirst",  "nbPrior", "nbNext", "nbLast",   "nbInsert",
                                             "nbDelete", "nbEdit",  "nbPost", "nbCancel", "nbRefresh"};
    return names[b];
}

// ---- pictures -------------------------------------------------------------------------

namespace {

void drawNav(QPainter& p, int which) {
    const QColor ink(0, 0, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // The triangle's base is vertical at x0, from y 3 to 13, and its tip is at (x1, 8). A smaller
    // x1 points it left.
    auto tri = [&](double x0, double x1) { // pointing from x0 towards x1
        QPainterPath path;
        path.moveTo(x0, 3);
        path.lineTo(x0, 13);
        path.lineTo(x1, 8);
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (which) {
    case 0: // first
        p.drawRect(QRectF(3, 3, 2, 10));
        tri(12, 5);
        break;
    case 1: // prior
        tri(11, 5);
        break;
    case 2: // next
        tri(5, 11);
        break;
    case 3: // last
        tri(4, 11);
        p.drawRect(QRectF(11, 3, 2, 10));
        break;
    case 4: // insert
        p.drawRect(QRectF(3, 7, 10, 2));
        p.drawRect(QRectF(7, 3, 2, 10));
        break;
    case 5: // delete
        p.drawRect(QRectF(3, 7, 10, 2));
        break;
    case 6: { // edit
        QPainterPath path;
        path.moveTo(3, 12);
        path.lineTo(13, 12);
        path.lineTo(8, 4);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case 7: { // post
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0, 128, 0), 2.2));
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(6.5, 12), QPointF(13, 4)}));
        break;
    }
    case 8: // cancel
        p.setPen(QPen(QColor(160, 0, 0), 2.2));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case 9: { // refresh
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ink, 1.8));
        // Arc angles are in sixteenths of a degree. The arc starts at 30° and sweeps 280°, leaving
        // a gap at the upper right where the arrowhead sits.
        p.drawArc(QRectF(3, 3, 10, 10), 30 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        QPainterPath path;
        path.moveTo(11, 1.5);
        path.lineTo(14.5, 6);
        path.lineTo(9.5, 6.5);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    }
}

void drawBig(QPainter& p, const QString& name) {
    p.setRenderHint(QPainter::Antialiasing);
    const QPen outline(QColor(40, 40, 40), 1.5);
    // The large pictures are drawn on a 48-unit grid. An unknown name leaves the pixmap
    // transparent.
    if (name == "lista") { // a page with lines
        p.setPen(outline);
        p.setBrush(QColor(250, 250, 235));
        p.drawRect(QRectF(8, 4, 32, 40));
        p.setPen(QPen(QColor(30, 60, 150), 2));
        for (int i = 0; i < 6; ++i)
            p.drawLine(QPointF(13, 11 + i * 5.5), QPointF(35, 11 + i * 5.5));
    } else if (name == "cadastro") { // a card with a person and a pencil
        p.setPen(outline);
        p.setBrush(QColor(235, 245, 255));
        p.drawRoundedRect(QRectF(3, 9, 38, 28), 3, 3);
        p.setBrush(QColor(90, 120, 170));
        p.drawEllipse(QRectF(8, 14, 10, 10));
        p.drawChord(QRectF(5, 25, 16, 16), 0, 180 * 16);
        p.setPen(QPen(QColor(60, 60, 60), 2));
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(23, 17 + i * 6), QPointF(37, 17 + i * 6));
        p.setPen(QPen(QColor(200, 140, 20), 4, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(30, 44), QPointF(45, 29));
    } else if (name == "pesquisa") { // a magnifier
        p.setPen(QPen(QColor(40, 40, 40), 4));
        p.setBrush(QColor(200, 230, 255));
        p.drawEllipse(QRectF(6, 6, 24, 24));
        p.setPen(QPen(QColor(90, 60, 20), 7, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(28, 28), QPointF(41, 41));
    } else if (name == "impressao") { // a printer
        p.setPen(outline);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(13, 4, 22, 16));
        p.setBrush(QColor(150, 150, 160));
        p.drawRoundedRect(QRectF(4, 18, 40, 16), 3, 3);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(12, 28, 24, 16));
        p.setPen(QPen(QColor(60, 60, 60), 1.5));
        p.drawLine(QPointF(16, 34), QPointF(32, 34));
        p.drawLine(QPointF(16, 39), QPointF(32, 39));
    } else if (name == "atualizar") { // two turning arrows
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(20, 110, 40), 4, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(QRectF(8, 8, 32, 32), 40 * 16, 140 * 16);
        p.drawArc(QRectF(8, 8, 32, 32), 220 * 16, 140 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 110, 40));
        p.drawPolygon(QPolygonF({QPointF(36, 4), QPointF(42, 17), QPointF(29, 15)}));
        p.drawPolygon(QPolygonF({QPointF(12, 44), QPointF(6, 31), QPointF(19, 33)}));
    } else if (name == "pasta") {
        p.setPen(outline);
        p.setBrush(QColor(240, 200, 90));
        p.drawRect(QRectF(4, 12, 40, 28));
        p.drawRect(QRectF(4, 8, 16, 6));
    } else if (name == "fechar") {
        p.setPen(QPen(QColor(170, 20, 20), 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 12), QPointF(36, 36));
        p.drawLine(QPointF(36, 12), QPointF(12, 36));
    }
}

} // namespace

QIcon fonaroIcon(const QString& name) {
    const bool nav = name.startsWith("nav");
    const int side = nav ? 16 : 48;
    // The pixmap is twice the side at a pixel ratio of 2, so the drawing works in side units while
    // the bitmap has double detail. A nav icon is 32 by 32 pixels for a 16-unit drawing.
    QPixmap pm(side * 2, side * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        if (nav) {
            p.setRenderHint(QPainter::Antialiasing);
            // "nav7" gives 7. A suffix that is not a number gives 0, the First picture.
            drawNav(p, name.mid(3).toInt());
        } else {
            drawBig(p, name);
        }
    }
    return QIcon(pm);
}

// ---- messages ---------------------------------------------------------------------------

void showMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, kAppTitle, text, QMessageBox::Ok, parent);
    box.setObjectName("fonaroMessage");
    // Plain text keeps paths and error texts from being read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QMessageBox::StandardButton ask(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(QMessageBox::Question, kAppTitle, text, buttons, parent);
    box.setObjectName("fonaroQuestion");
    box.setTextFormat(Qt::PlainText);
    // Each button is renamed only when it is in the requested set.
    if (auto b = box.button(QMessageBox::Yes))
        b->setText("Sim");
    if (auto b = box.button(QMessageBox::No))
        b->setText(QString::fromUtf8("Não"));
    if (auto b = box.button(QMessageBox::Cancel))
        b->setText("Cancelar");
    box.exec();
    auto clicked = box.clickedButton();
    // When no button was clicked, the answer is Cancel.
    return clicked ? box.standardButton(clicked) : QMessageBox::Cancel;
}

void openHelp(QWidget* parent) {
    const QString path = helpPath();
    // The page ships inside the program; a data folder that lacks it gets it now.
    installHelp(nullptr);
    // Checked after installHelp, so a page written just now opens. If it is still absent, the
    // message shows the path it looked for.
    if (QFileInfo(path).isFile())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    else
        showMessage(parent, QString::fromUtf8("O arquivo de ajuda não foi encontrado...") + "\n" + path);
}

void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // Timers and painting run during the wait, but keys and clicks are not processed until it
    // ends.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace fonaro
