/*
 * Runs the main window: a fixed column of buttons for captures, clipboard, printing, recognition
 * and languages, beside a scroll area showing the current picture. Load must follow the
 * constructor; it creates the cScroll helper, whose signals move the picture label, and fills the
 * language combo. A capture hides the window, waits, grabs, and hands the resulting image to
 * SetPicture, which stores it in m_picture and resets the scroll state. Recognition sends
 * m_picture and the chosen languages to a job, shows its progress in the title through Timer1, and
 * ends in recognitionFinished, which puts the text on the clipboard, writes it to a file and may
 * open an editor.
 */
#include "fMain.h"

#include "OcrLanguages.h"
#include "ViewGeometry.h"
#include "cScroll.h"
#include "fAbout.h"
#include "fCapture.h"
#include "icons/mmFormStyle.h"
#include "mEditor.h"
#include "mImage.h"
#include "mScreen.h"
#include "paths/mmFile.h"
#include "shell/mmShellExe.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>

namespace {

// The column at the left, in pixels (the window's design was laid out in twips).
constexpr int kColumnLeft = 8;    // 120 twips
constexpr int kColumnWidth = 153; // 2295 twips
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 4;
// Top of the first button inside a group box; each further row is one button height plus a gap
// lower.
constexpr int kFrameTop = 18;

const QString kTitle = QStringLiteral("BivOCR");

QPushButton* addButton(QGroupBox* frame, const QString& name, const QString& caption, int row) {
    auto* b = new QPushButton(caption, frame);
    b->setObjectName(name);
    // Row 4 sits at 18 + 4 × 29 = 134; the width leaves eight pixels on each side of the column.
    b->setGeometry(8, kFrameTop + row * (kButtonHeight + kButtonGap), kColumnWidth - 16, kButtonHeight);
    return b;
}

int frameHeight(int buttons) {
    // For the five-button Image frame this gives 18 + 5 × 29 + 6 = 169.
    return kFrameTop + buttons * (kButtonHeight + kButtonGap) + 6;
}

} // namespace

void WaitSeconds(double seconds) {
    // Runs a nested event loop, so the hidden window's repaints and any other events, this
    // window's closing among them, are handled while waiting; 0.3 gives 300 ms.
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

QString fMain::Caption() {
    return QStringLiteral("BivOCR (Image capture and character recognition)");
}

QString fMain::TextFilePath() {
    // Fixed file that every recognition writes; recognitionFinished creates its folder first.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/bivantrol/BivOCR.txt");
}

fMain::fMain(QWidget* parent) : QWidget(parent) {
    setObjectName("fMain");
    setWindowTitle(Caption());
    QFont f = font();
    f.setFamily(QStringLiteral("Tahoma"));
    setFont(f);
    resize(720, 480);

    Frame1 = new QGroupBox(QStringLiteral("Image"), this);
    Frame1->setObjectName("Frame1");
    Frame1->setGeometry(kColumnLeft, 4, kColumnWidth, frameHeight(5));
    Command1 = addButton(Frame1, "Command1", QStringLiteral("Capture &Region"), 0);
    Command2[0] = addButton(Frame1, "Command2(0)", QStringLiteral("Capture &Desktop"), 1);
    Command2[1] = addButton(Frame1, "Command2(1)", QStringLiteral("Capture &Window"), 2);
    Command4 = addButton(Frame1, "Command4", QStringLiteral("Copy to &Clipboard"), 3);
    Command3 = addButton(Frame1, "Command3", QStringLiteral("&Print Picture"), 4);

    Frame2 = new QGroupBox(QStringLiteral("Character"), this);
    Frame2->setObjectName("Frame2");
    // Each widget below is placed under the previous one's bottom edge with an eight-pixel gap, in
    // the same fixed column.
    Frame2->setGeometry(kColumnLeft, Frame1->geometry().bottom() + 8, kColumnWidth, frameHeight(2));
    cmdRecognize = addButton(Frame2, "cmdRecognize", QStringLiteral("&Recognize"), 0);
    Command5 = addButton(Frame2, "Command5", QStringLiteral("&About"), 1);

    Combo1 = new QComboBox(this);
    Combo1->setObjectName("Combo1");
    Combo1->setGeometry(kColumnLeft, Frame2->geometry().bottom() + 8, kColumnWidth, kButtonHeight);

    cmdMoreLanguages = new QToolButton(this);
    cmdMoreLanguages->setObjectName("cmdMoreLanguages");
    cmdMoreLanguages->setGeometry(kColumnLeft, Combo1->geometry().bottom() + kButtonGap, kColumnWidth,
                                  kButtonHeight);
    cmdMoreLanguages->setPopupMode(QToolButton::InstantPopup);
    cmdMoreLanguages->setToolButtonStyle(Qt::ToolButtonTextOnly);
    cmdMoreLanguages->setToolTip(QStringLiteral("Languages read together with the one chosen above"));
    mnuMoreLanguages = new QMenu(cmdMoreLanguages);
    mnuMoreLanguages->setObjectName("mnuMoreLanguages");
    for (const OcrLanguage& l : OcrLanguages()) {
        // Entries with an empty code get no menu item; each item carries its code as data, read by
        // RecognitionCode and RecognitionLanguageNames.
        if (!*l.code)
            continue;
        QAction* a = mnuMoreLanguages->addAction(QString::fromLatin1(l.name));
        a->setObjectName(QStringLiteral("mnuMoreLanguages(%1)").arg(QString::fromLatin1(l.code)));
        a->setData(QString::fromLatin1(l.code));
        a->setCheckable(true);
        // Any check or uncheck rewrites the button's caption.
        connect(a, &QAction::toggled, this, &fMain::updateMoreLanguages);
    }
    cmdMoreLanguages->setMenu(mnuMoreLanguages);
    // Sets the caption for the state with nothing checked.
    updateMoreLanguages();

    cmdCancel = new QPushButton(QStringLiteral("Cance&l"), this);
    cmdCancel->setObjectName("cmdCancel");
    cmdCancel->setGeometry(kColumnLeft, cmdMoreLanguages->geometry().bottom() + 8, kColumnWidth,
                           kButtonHeight);
    // Shown only while a recognition runs, by setCommandsEnabled.
    cmdCancel->hide();
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape cancels a running recognition; with none running it does nothing.
    connect(escape, &QShortcut::activated, this, &fMain::Cancel_Click);

    Picture2 = new QAbstractScrollArea(this);
    Picture2->setObjectName("Picture2");
    // The window filters the scroll area's resizes to recompute the scroll ranges.
    Picture2->installEventFilter(this);
    // The picture label lives inside the viewport and is scrolled by moving it to negative
    // offsets.
    Picture1 = new QLabel(Picture2->viewport());
    Picture1->setObjectName("Picture1");
    Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    mnuSavePicture = new QAction(QStringLiteral("&Save Picture..."), this);
    mnuSavePicture->setObjectName("mnuSavePicture");
    mnuSavePicture->setShortcut(QKeySequence::Save);
    // Right-clicking the picture lists the actions added to it; adding them to the window too
    // keeps their shortcuts working anywhere in it.
    Picture2->setContextMenuPolicy(Qt::ActionsContextMenu);
    Picture2->addAction(mnuSavePicture);
    addAction(mnuSavePicture);
    mnuSaveText = new QAction(QStringLiteral("Save &Text As..."), this);
    mnuSaveText->setObjectName("mnuSaveText");
    mnuSaveText->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    Picture2->addAction(mnuSaveText);
    addAction(mnuSaveText);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");

    connect(Command1, &QPushButton::clicked, this, &fMain::Command1_Click);
    // Index 0 captures the desktop, index 1 the active window.
    connect(Command2[0], &QPushButton::clicked, this, [this] { Command2_Click(0); });
    connect(Command2[1], &QPushButton::clicked, this, [this] { Command2_Click(1); });
    connect(Command4, &QPushButton::clicked, this, &fMain::Command4_Click);
    connect(Command3, &QPushButton::clicked, this, &fMain::Command3_Click);
    connect(cmdRecognize, &QPushButton::clicked, this, &fMain::cmdRecognize_Click);
    connect(Command5, &QPushButton::clicked, this, &fMain::Command5_Click);
    connect(mnuSavePicture, &QAction::triggered, this, &fMain::SavePicture_Click);
    connect(mnuSaveText, &QAction::triggered, this, &fMain::SaveText_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &fMain::Cancel_Click);
    connect(Timer1, &QTimer::timeout, this, &fMain::timer1Tick);
    // Places the picture area for the initial size.
    layoutView();
}

fMain::~fMain() {
    // A recognition still running ends with the window that watches it.
    Cancel_Click();
    // The view gets its own scrolling back before it goes.
    delete m_cScroll;
    m_cScroll = nullptr;
}

void fMain::Load() {
    Timer1->stop();
    // Progress in the title refreshes every 50 ms while a recognition runs.
    Timer1->setInterval(50);

    // Scrolling exists only from here on; before Load, UpdateScrollRanges and the picture setters
    // skip it.
    m_cScroll = new cScroll(this);
    m_cScroll->SubClass(Picture2);
    m_cScroll->SetHScroll(true);
    m_cScroll->SetVScroll(true);
    m_cScroll->SetHDisableNoScroll(true);
    m_cScroll->SetVDisableNoScroll(true);
    // Both minimums are 3, and every new or cleared picture resets its positions to them.
    m_cScroll->SetHMin(3);
    m_cScroll->SetVMin(3);
    m_cScroll->SetHSmallChange(10);
    m_cScroll->SetVSmallChange(10);
    // The picture moves opposite to the bar: a position of 40 puts its left edge at -40.
    auto moveH = [this](int pos) { Picture1->move(-pos, Picture1->y()); };
    auto moveV = [this](int pos) { Picture1->move(Picture1->x(), -pos); };
    connect(m_cScroll, &cScroll::HChange, this, moveH);
    connect(m_cScroll, &cScroll::HScroll, this, moveH);
    connect(m_cScroll, &cScroll::VChange, this, moveV);
    connect(m_cScroll, &cScroll::VScroll, this, moveV);

    Combo1->clear();
    for (const OcrLanguage& l : OcrLanguages())
        Combo1->addItem(QString::fromLatin1(l.name), l.value);
    Combo1->setCurrentIndex(0);

    // Resets picture and ranges now that the scroll helper exists.
    ClearPicture();
    mmFormStyle::BringToTop(this);
    mmFormStyle::CenterForm(this);
}

void fMain::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A minimized window keeps its last layout.
    if (!isMinimized())
        layoutView();
}

void fMain::layoutView() {
    // The picture area starts five pixels right of the column; at the initial 720 × 480 that is x
    // = 166, width 554, height 470, and neither size goes below zero.
    const int left = Frame1->x() + Frame1->width() + 5;
    Picture2->setGeometry(left, 5, std::max(width() - left, 0), std::max(height() - 10, 0));
}

bool fMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Picture2 && event->type() == QEvent::Resize)
        UpdateScrollRanges();
    return QWidget::eventFilter(watched, event);
}

void fMain::UpdateScrollRanges() {
    if (!m_cScroll)
        return;
    // Each bar on its own: a bar whose direction the picture fits in has nothing to scroll.
    const int oldH = m_cScroll->HPos();
    const int oldV = m_cScroll->VPos();
    if (const auto h = ScrollRange(Picture1->width(), Picture2->width())) {
        m_cScroll->SetHMax(h->max);
        m_cScroll->SetHPage(h->page);
    } else {
        // With page 0 and max equal to min the bar cannot scroll and, being set to stay shown,
        // appears disabled, while the picture snaps back to the left edge.
        m_cScroll->SetHPage(0);
        m_cScroll->SetHMax(m_cScroll->HMin());
        Picture1->move(0, Picture1->y());
    }
    if (const auto v = ScrollRange(Picture1->height(), Picture2->height())) {
        m_cScroll->SetVMax(v->max);
        m_cScroll->SetVPage(v->page);
    } else {
        m_cScroll->SetVPage(0);
        m_cScroll->SetVMax(m_cScroll->VMin());
        Picture1->move(Picture1->x(), 0);
    }
    // A shorter range may have moved a position back: the picture follows its bar.
    if (m_cScroll->HPos() != oldH && Picture1->x() != 0)
        Picture1->move(-m_cScroll->HPos(), Picture1->y());
    if (m_cScroll->VPos() != oldV && Picture1->y() != 0)
        Picture1->move(Picture1->x(), -m_cScroll->VPos());
}

void fMain::ClearPicture() {
    m_picture = QImage();
    Picture1->setPixmap(QPixmap());
    // The empty label is half the view in each direction, so it fits and both bars stay idle.
    Picture1->setGeometry(0, 0, Picture2->width() / 2, Picture2->height() / 2);
    if (m_cScroll) {
        // Positions go back to the minimum before the ranges are worked out for the new size.
        m_cScroll->SetHPos(m_cScroll->HMin());
        m_cScroll->SetVPos(m_cScroll->VMin());
    }
    UpdateScrollRanges();
}

void fMain::SetPicture(const QImage& image) {
    // m_picture is the copy that the clipboard, printing, saving and recognition use.
    m_picture = image;
    QPixmap pixmap = QPixmap::fromImage(image);
    // A pixel ratio of 1 shows one image pixel per label pixel, matching the geometry set next.
    pixmap.setDevicePixelRatio(1.0);
    Picture1->setPixmap(pixmap);
    Picture1->setGeometry(0, 0, image.width(), image.height());
    if (m_cScroll) {
        m_cScroll->SetHPos(m_cScroll->HMin());
        m_cScroll->SetVPos(m_cScroll->VMin());
    }
    UpdateScrollRanges();
}

// ---- captures ----

void fMain::Command1_Click() {
    // Region capture: hide the window, take a copy of its screen, and let the overlay pick a
    // rectangle from it.
    if (m_recognizing)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ClearPicture();
    // The screen is taken before hiding, while the window is still on it.
    QScreen* where = screen();
    QPointer<fMain> self = this;
    hide();
    WaitSeconds(0.3);
    // The window may have been destroyed during the wait.
    if (!self)
        return;
    QPixmap copy = mScreen::GrabScreen(where);
    QString error;
    if (copy.isNull()) {
        // No screen copy of our own (Wayland): the portal's copy of the desktop, this screen's part.
        QImage desktop = mScreen::GrabDesktop(&error);
        if (!desktop.isNull() && where && QGuiApplication::screens().size() > 1) {
            QRect all;
            for (QScreen* s : QGuiApplication::screens())
                all |= s->geometry();
            // For example two 1920 × 1080 screens side by side and a 7680-wide desktop copy give a
            // ratio of 2, so the right screen is cut from x 3840 with size 3840 × 2160. With one
            // screen the whole copy is used.
            const qreal ratio = qreal(desktop.width()) / all.width();
            const QRectF part = QRectF(where->geometry().translated(-all.topLeft()));
            desktop = desktop.copy(QRectF(part.topLeft() * ratio, part.size() * ratio).toRect());
        }
        copy = QPixmap::fromImage(desktop);
    }
    QApplication::restoreOverrideCursor();
    if (!self)
        return;
    // With no copy at all the window comes back, with a warning only when the grab gave an error
    // text.
    if (copy.isNull()) {
        show();
        if (!error.isEmpty())
            QMessageBox::warning(this, kTitle, error);
        return;
    }
    // The overlay has no parent and deletes itself when it closes.
    auto* overlay = new fCapture(copy, where);
    connect(overlay, &fCapture::Captured, this, &fMain::SetPicture);
    // Finished comes after Captured, so the window returns with the new picture already set, or
    // with the cleared one after Esc or a too-small drag.
    connect(overlay, &fCapture::Finished, this, [this] {
        show();
        raise();
        activateWindow();
    });
    overlay->Load();
}

void fMain::Command2_Click(int index) {
    if (m_recognizing)
        return;
    ClearPicture();
    QPointer<fMain> self = this;
    hide();
    // For a window capture the user gets a modal note and then three seconds to activate another
    // window.
    if (index == 1) {
        QMessageBox box(QMessageBox::NoIcon, kTitle,
                        QStringLiteral("Hurry, you have 3 seconds to select your active window !"),
                        QMessageBox::Ok);
        box.setObjectName("msgHurry");
        // The main window is hidden: closing this box must not end the program.
        box.setAttribute(Qt::WA_QuitOnClose, false);
        box.exec();
        WaitSeconds(3.0);
    } else {
        // Time for the desktop to draw what the hidden window covered.
        WaitSeconds(0.3);
    }
    if (!self)
        return;
    QString error;
    const QImage image = index == 0 ? mScreen::GrabDesktop(&error) : mScreen::GrabActiveWindow(&error);
    if (!self)
        return;
    // A failed grab leaves the picture cleared above.
    if (!image.isNull())
        SetPicture(image);
    show();
    if (image.isNull() && !error.isEmpty())
        QMessageBox::warning(this, kTitle, error);
}

void fMain::Command4_Click() {
    QClipboard* clip = QGuiApplication::clipboard();
    // Clearing first means that without a picture the clipboard ends up empty.
    clip->clear();
    if (!m_picture.isNull())
        clip->setImage(m_picture);
}

// ---- printing ----

bool fMain::PrintPictureToFitPage(QPrinter& printer, const QImage& picture) {
    // Returns false for a null picture or when painting on the printer cannot begin; otherwise the
    // picture is drawn at the page's top-left corner, scaled by FitToPage into the printable area
    // in device pixels, and the result of ending the painter is returned.
    if (picture.isNull())
        return false;
    printer.setPageOrientation(PrintLandscape(picture.size()) ? QPageLayout::Landscape
                                                              : QPageLayout::Portrait);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRectF printable = printer.pageRect(QPrinter::DevicePixel);
    const QSizeF size = FitToPage(picture.size(), printable.size());
    painter.drawImage(QRectF(QPointF(0, 0), size), picture);
    return painter.end();
}

void fMain::Command3_Click() {
    // One message serves both a missing picture and a failed print.
    auto notReady = [this] {
        QMessageBox::critical(this, kTitle, QStringLiteral("Default printer is not ready"));
    };
    if (m_picture.isNull())
        return notReady();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("BivOCR"));
    // The orientation is set before the dialog so the dialog starts with the page the picture
    // suits.
    printer.setPageOrientation(PrintLandscape(m_picture.size()) ? QPageLayout::Landscape
                                                                : QPageLayout::Portrait);
    QPrintDialog dialog(&printer, this);
    // A cancelled dialog prints nothing and shows no message.
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!PrintPictureToFitPage(printer, m_picture))
        notReady();
}

// ---- saving ----

void fMain::SavePicture_Click() {
    QString error;
    // With no picture, SaveImage is called only to produce the error text that is shown.
    if (m_picture.isNull()) {
        mImage::SaveImage(m_picture, QString(), &error);
        QMessageBox::warning(this, kTitle, error);
        return;
    }
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // A missing pictures folder falls back to the home folder.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    QFileDialog dialog(this, QStringLiteral("Save Picture"), folder + QStringLiteral("/BivOCR.tif"),
                       QStringLiteral("TIFF (*.tif *.tiff);;PNG (*.png);;JPEG (*.jpg *.jpeg);;BMP (*.bmp)"));
    dialog.setObjectName("dlgSavePicture");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A name typed without an extension gets .tif.
    dialog.setDefaultSuffix(QStringLiteral("tif"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    if (!mImage::SaveImage(m_picture, dialog.selectedFiles().first(), &error))
        QMessageBox::warning(this, kTitle, error);
}

// ---- recognition ----

QString fMain::RecognitionCode() const {
    // The combo's language comes first, followed by each checked extra language's code, in menu
    // order.
    QStringList codes{TesseractCode(Combo1->currentData().toInt())};
    for (QAction* a : mnuMoreLanguages->actions())
        if (a->isChecked())
            codes << a->data().toString();
    return CombinedCode(codes);
}

QString fMain::RecognitionLanguageNames() const {
    const OcrLanguage* language = OcrLanguageByValue(Combo1->currentData().toInt());
    // A combo value missing from the language table falls back to the combo's text.
    QStringList names{language ? QString::fromLatin1(language->name) : Combo1->currentText()};
    const QString first = TesseractCode(Combo1->currentData().toInt());
    for (QAction* a : mnuMoreLanguages->actions())
        if (a->isChecked() && a->data().toString() != first)
            names << a->text();
    return names.join(QStringLiteral(" + "));
}

void fMain::updateMoreLanguages() {
    QStringList names;
    for (QAction* a : mnuMoreLanguages->actions())
        if (a->isChecked())
            names << a->text();
    // Nothing checked gives "+ &Languages..." with L as the mnemonic; two checked give "+ "
    // followed by both names separated by a comma.
    cmdMoreLanguages->setText(names.isEmpty() ? QStringLiteral("+ &Languages...")
                                              : QStringLiteral("+ ") + names.join(QStringLiteral(", ")));
}

void fMain::setCommandsEnabled(bool on) {
    // Disabling the two frames disables every button inside them.
    Frame1->setEnabled(on);
    Frame2->setEnabled(on);
    Combo1->setEnabled(on);
    cmdMoreLanguages->setEnabled(on);
    mnuSavePicture->setEnabled(on);
    mnuSaveText->setEnabled(on);
    cmdCancel->setVisible(!on);
}

void fMain::timer1Tick() {
    // For example 42 percent gives the caption followed by " - 42%"; with no job it shows 0%.
    setWindowTitle(Caption() + QStringLiteral(" - %1%").arg(m_job ? m_job->Progress() : 0));
}

QString fMain::RecognizeWarning(const QString& description, const QString& code) {
    QStringList packages;
    // Each part of a code joined by '+' names its own package; an empty code falls back to eng's
    // package and eng's language names.
    for (const QString& c : code.split('+', Qt::SkipEmptyParts))
        packages << TesseractPackage(c);
    if (packages.isEmpty())
        packages << TesseractPackage(QStringLiteral("eng"));
    const QString list = packages.join(' ');
    // arg fills %3 at both places; %2 adds the plural s when more than one package is listed.
    return QStringLiteral("The error message is ") + description +
           QStringLiteral("\n\nIs it proper string image?\n"
                          "Or, confirm your available language: the recognition data of %1 comes in the "
                          "package%2 %3,\ninstalled by your package manager (sudo apt install %3).")
               .arg(LanguageNamesOfCode(code.isEmpty() ? QStringLiteral("eng") : code),
                    packages.size() > 1 ? QStringLiteral("s") : QString(), list);
}

void fMain::showRecognizeError(const QString& description, const QString& code) {
    QMessageBox::warning(this, kTitle, RecognizeWarning(description, code));
}

void fMain::cmdRecognize_Click() {
    // With no output path the text goes to the clipboard, the fixed text file and an editor.
    startRecognition(QString(), OcrFormat::Text);
}

void fMain::startRecognition(const QString& outputPath, OcrFormat format) {
    // Nothing starts while one recognition runs or while the job list is shutting down.
    if (m_recognizing || cOcrJobs::Instance()->ShuttingDown())
        return;
    m_recognizing = true;
    // This busy state is undone only in recognitionFinished.
    setCommandsEnabled(false);
    Timer1->start();
    QApplication::setOverrideCursor(Qt::WaitCursor);

    cOcrJob::Request request;
    // The request takes the current picture and languages at the moment of the call.
    request.image = m_picture;
    request.code = RecognitionCode();
    request.languageName = RecognitionLanguageNames();
    request.outputPath = outputPath;
    request.outputFormat = format;
    // The job belongs to the program's job list; this window only watches it, and the
    // connection goes with the window.
    m_job = cOcrJobs::Instance()->Create(request);
    connect(m_job, &cOcrJob::Finished, this, &fMain::recognitionFinished);
    m_job->Start();
}

void fMain::Cancel_Click() {
    if (m_job && m_job->IsRunning())
        m_job->Cancel();
}

void fMain::recognitionFinished() {
    cOcrJob* job = m_job;
    // A signal from any job but the one watched is ignored.
    if (!job || sender() != job)
        return;
    // Everything needed is read off the job before the window state is restored.
    m_job = nullptr;
    const RecognizeResult result = job->Result();
    const cOcrJob::State state = job->state();
    const QString code = job->request().code;
    const bool toFile = !job->request().outputPath.isEmpty();

    // The window returns to idle before any message, cancelled or not.
    Timer1->stop();
    setWindowTitle(Caption());
    QApplication::restoreOverrideCursor();
    setCommandsEnabled(true);
    m_recognizing = false;
    if (state == cOcrJob::State::Cancelled)
        return;
    if (!result.ok)
        return showRecognizeError(result.error, code);

    // The message box below runs its own event loop, so the window may be gone afterwards.
    QPointer<fMain> self = this;
    QClipboard* clip = QGuiApplication::clipboard();
    clip->clear();
    clip->setText(result.text);
    QMessageBox::information(this, kTitle,
                             QString::number(result.charCount) +
                                 QStringLiteral(" characters are recognized and stored at the clipboard!"));
    const QString path = TextFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Each successful result also overwrites the fixed text file, with file output too.
    const bool written = WriteTextFile(path, result.text);
    // The window may have been closed, or the program asked to end, while the message was up.
    if (!self || cOcrJobs::Instance()->ShuttingDown())
        return;
    // A failed write is reported only after the checks above.
    if (!written)
        return showRecognizeError(QStringLiteral("Cannot write the file ") + path, code);
    if (toFile)
        return; // the user has the text where they asked for it
    QString editor;
    // Started and Reused need no message; AlreadyOpen and Failed tell where the text is.
    switch (mEditor::ShowFile(path, &editor)) {
    case mEditor::Outcome::Started:
    case mEditor::Outcome::Reused:
        break;
    case mEditor::Outcome::AlreadyOpen:
        QMessageBox::information(
            this, kTitle,
            QStringLiteral("The text in %1 was updated. It is already open in %2: reload "
                           "it there to see the new text.")
                .arg(QDir::toNativeSeparators(path), editor));
        break;
    case mEditor::Outcome::Failed:
        QMessageBox::information(this, kTitle,
                                 QStringLiteral("The text is in %1; no text editor could be started "
                                                "(set VISUAL or EDITOR, or install one).")
                                     .arg(QDir::toNativeSeparators(path)));
        break;
    }
}

void fMain::SaveText_Click() {
    if (m_recognizing)
        return;
    if (m_picture.isNull())
        return showRecognizeError(QStringLiteral("There is no picture to recognize."), RecognitionCode());
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    // The filter order must match the formats arrays below, because a filter's index picks its
    // format.
    const QStringList filters = {QStringLiteral("Plain text (*.txt)"), QStringLiteral("hOCR (*.hocr)"),
                                 QStringLiteral("Searchable PDF (*.pdf)")};
    QFileDialog dialog(this, QStringLiteral("Save Text As"), folder + QStringLiteral("/BivOCR.txt"),
                       filters.join(QStringLiteral(";;")));
    dialog.setObjectName("dlgSaveText");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &filters](const QString& f) {
        const OcrFormat formats[] = {OcrFormat::Text, OcrFormat::Hocr, OcrFormat::Pdf};
        // Picking a filter changes the extension added to a bare name; an unknown filter counts as
        // plain text.
        dialog.setDefaultSuffix(cRecognizer::Extension(formats[std::max<qsizetype>(0, filters.indexOf(f))]));
    });
    QPointer<fMain> self = this;
    // The window may have been closed while the dialog was open.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty() || !self)
        return;
    const QString path = dialog.selectedFiles().first();
    const OcrFormat formats[] = {OcrFormat::Text, OcrFormat::Hocr, OcrFormat::Pdf};
    // The extension of the chosen name decides first, so "scan.pdf" is a PDF even under the text
    // filter; otherwise the selected filter does.
    const OcrFormat format = cRecognizer::FormatForName(path).value_or(
        formats[std::max<qsizetype>(0, filters.indexOf(dialog.selectedNameFilter()))]);
    startRecognition(path, format);
}

void fMain::Command5_Click() {
    // Each click opens a new, non-modal about box that deletes itself on close.
    auto* about = new fAbout(this);
    about->show();
}

void fMain::closeEvent(QCloseEvent* e) {
    // A running recognition stops with the window; nothing of it is written.
    Cancel_Click();
    QWidget::closeEvent(e);
}
