#pragma once
// The main window: the capture buttons, recognition with its language list, and the
// scrollable picture view.
#include "cOcrJob.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPrinter;
class QPushButton;
class QTimer;
class QToolButton;
class cScroll;

class fMain : public QWidget {
    Q_OBJECT
public:
    explicit fMain(QWidget* parent = nullptr);
    ~fMain() override;

    static QString Caption();
    // Where the last recognised text is kept.
    static QString TextFilePath();

    // The start steps: timer, scroll bars, language list, place on the screen.
    void Load();

    // The picture shown (null when there is none), and putting one in.
    QImage Picture() const { return m_picture; }
    void SetPicture(const QImage& image);
    void ClearPicture();

    // Sets the scroll ranges of the view from the picture's and the view's sizes.
    void UpdateScrollRanges();

    // Prints the picture fitted to the page of printer; false when it could not.
    static bool PrintPictureToFitPage(QPrinter& printer, const QImage& picture);

    bool Recognizing() const { return m_recognizing; }
    // The recognition running for this window (nullptr when none).
    cOcrJob* Job() const { return m_job; }

    // The tesseract languages read: the list's choice and the languages added to it.
    QString RecognitionCode() const;
    QString RecognitionLanguageNames() const;

    // The warning shown when a recognition fails.
    static QString RecognizeWarning(const QString& description, const QString& code);

    QGroupBox* Frame1 = nullptr;
    QPushButton* Command1 = nullptr; // "Capture &Region"
    QPushButton* Command2[2] = {};   // "Capture &Desktop", "Capture &Window"
    QPushButton* Command4 = nullptr; // "Copy to &Clipboard"
    QPushButton* Command3 = nullptr; // "&Print Picture"
    QGroupBox* Frame2 = nullptr;
    QPushButton* cmdRecognize = nullptr;
    QPushButton* Command5 = nullptr; // "&About"
    QComboBox* Combo1 = nullptr;     // languages
    QAbstractScrollArea* Picture2 = nullptr;
    QLabel* Picture1 = nullptr;
    QTimer* Timer1 = nullptr;
    cScroll* m_cScroll = nullptr;
    QAction* mnuSavePicture = nullptr;
    // Languages read together with the list's choice.
    QToolButton* cmdMoreLanguages = nullptr;
    QMenu* mnuMoreLanguages = nullptr;
    // Stops a recognition (shown while one runs; Esc does the same).
    QPushButton* cmdCancel = nullptr;
    // Recognises the picture into a file: plain text, hOCR or searchable PDF.
    QAction* mnuSaveText = nullptr;

public slots:
    void Command1_Click();
    void Command2_Click(int index);
    void Command4_Click();
    void Command3_Click();
    void cmdRecognize_Click();
    void Command5_Click();
    void SavePicture_Click();
    void SaveText_Click();
    void Cancel_Click();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutView();
    void showRecognizeError(const QString& description, const QString& code);
    void setCommandsEnabled(bool on);
    void timer1Tick();
    void startRecognition(const QString& outputPath, OcrFormat format);
    void recognitionFinished();
    void updateMoreLanguages();

    QImage m_picture;
    bool m_recognizing = false;
    QPointer<cOcrJob> m_job;
};

// Lets pending events run until the time has passed.
void WaitSeconds(double seconds);
