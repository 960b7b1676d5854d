/*
 * Small helpers that share no state: error texts and string conversion come from the platform
 * layer or Qt, DivBy256 rounds to even, and the window helpers change widgets and then call
 * processEvents, so the repaint happens before they return.
 */
#include "mmWinDefs.h"

#include "platform/FileOperation.h"

#include <QCoreApplication>
#include <QFont>
#include <QWidget>

namespace mmWinDefs {

QString GetSystemErrorText(int code) {
    return biv::systemErrorText(code);
}

QString WideToAnsiText(const char16_t* text) {
    if (!text)
        return {};
    QString out;
    for (const char16_t* p = text; *p; ++p) {
        char16_t c = *p;
        // A valid pair is copied as both units; at the end of the string p[1] is the terminating
        // NUL, which is never a low surrogate.
        if (QChar::isHighSurrogate(c) && QChar::isLowSurrogate(p[1])) {
            out += QChar(c);
            out += QChar(*++p);
        } else if (QChar::isSurrogate(c)) {
            out += QLatin1Char('0');
        } else {
            out += QChar(c);
        }
    }
    return out;
}

QString CopyAnsiString(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

int64_t DivBy256(int64_t v) {
    // Arithmetic shift, so r always lies between 0 and 255. Worked cases: 384 gives q 1, r 128, q
    // odd, result 2; 640 gives q 2, r 128, q even, result 2; -128 gives q -1, r 128, q odd, result
    // 0.
    int64_t q = v >> 8; // floor
    int64_t r = v - q * 256;
    if (r > 128 || (r == 128 && (q & 1)))
        ++q;
    return q;
}

void RepaintWindow(QWidget* w) {
    if (!w)
        return;
    w->update();
    QCoreApplication::processEvents();
}

void SetWindowFont(QWidget* w, const QFont& font) {
    if (!w)
        return;
    w->setFont(font);
    RepaintWindow(w);
}

void ApplyFontToControls(QWidget* window, const QString& fontName) {
    if (!window || fontName.isEmpty())
        return;
    for (QWidget* c : window->findChildren<QWidget*>()) {
        QFont f = c->font();
        // Fonts sized in pixels report a point size of -1 and are skipped.
        if (f.family().isEmpty() || f.pointSizeF() <= 0)
            continue;
        f.setFamily(fontName);
        c->setFont(f);
        c->update();
    }
    QCoreApplication::processEvents();
}

} // namespace mmWinDefs
