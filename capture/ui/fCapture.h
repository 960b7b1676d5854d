#pragma once
// The capture overlay: a copy of the screen over the whole screen, on which the user
// draws the rectangle to capture. Esc leaves it without a capture.
#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QFrame;
class QLabel;
class QScreen;

class fCapture : public QWidget {
    Q_OBJECT
public:
    // screenImage is the copy of screen's contents the overlay shows.
    fCapture(const QPixmap& screenImage, QScreen* screen = nullptr);

    // Shows the overlay over its screen, taking the keyboard.
    void Load();

    QFrame* Shape1 = nullptr; // the rectangle outline
    QLabel* Label1 = nullptr; // its size

signals:
    // A rectangle larger than 10 x 10 pixels was drawn: its part of the screen copy.
    void Captured(const QImage& image);
    // The overlay is done (captured, too small, or cancelled); it closes itself.
    void Finished();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void finish();

    QPixmap m_picture;
    QScreen* m_screen;
    QPoint m_press;
    bool m_drawing = false;
    bool m_done = false;
};
