#pragma once
// Small helpers that still mean something here: error texts, text from raw strings,
// word arithmetic, repainting and fonts of windows.
#include <QString>

#include <cstdint>

class QFont;
class QWidget;

namespace mmWinDefs {

// The system's text for an error code, one line, at most 256 characters.
QString GetSystemErrorText(int code);

// The text of a NUL-terminated UTF-16 string ("ANSI" text is UTF-8 here, so nothing
// is lost); unpaired surrogates become "0".
QString WideToAnsiText(const char16_t* text);
// The text of a NUL-terminated 8-bit string (UTF-8).
QString CopyAnsiString(const char* text);

inline uint16_t LowWord(uint32_t v) {
    return uint16_t(v & 0xFFFF);
}
inline uint16_t HighWord(uint32_t v) {
    return uint16_t(v >> 16);
}
inline uint32_t MakeLongWord(uint16_t low, uint16_t high) {
    return uint32_t(low) | (uint32_t(high) << 16);
}
inline int64_t MulBy256(int64_t v) {
    return v * 256;
}
// v / 256 rounded to the nearest whole number, halves to even.
int64_t DivBy256(int64_t v);

// Repaints a window and lets pending events run.
void RepaintWindow(QWidget* w);
// Gives a window a font, then repaints it.
void SetWindowFont(QWidget* w, const QFont& font);
// Gives every control of a window that has a font with a name and a size the font
// name fontName, and repaints it. Nothing for a missing window or an empty name.
void ApplyFontToControls(QWidget* window, const QString& fontName);

} // namespace mmWinDefs
