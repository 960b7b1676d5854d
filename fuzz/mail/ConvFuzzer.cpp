// The numbered conversions and password scrambling on any text.
#include "encode/cEncode.h"
#include "encode/mmEncrypt.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

// Runs every listed conversion number over the input as UTF-8 text, so any text reaches each one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    cEncode enc;
    for (int n :
         {1, 2, 3, 4, 8, 16, 32, 64, 128, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267, 268})
        (void)enc.Conv(text, n);

    // Only single-line text is checked for a round trip; text with a CR or LF still goes through
    // the conversions above.
    const bool lineEnds = text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
    if (!lineEnds) {
        // Escape form and scrambling give back exactly what they were given.
        if (enc.ConvText(enc.ConvText(text, 258), 259) != text)
            std::abort();
        // The scrambled form must be plain ASCII with no NUL, CR or LF, or the run aborts.
        const QString stored = ScramblePassword(text);
        for (QChar c : stored)
            if (c.unicode() == 0 || c.unicode() > 127 || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
                std::abort();
        if (UnscramblePassword(stored) != text)
            std::abort();
    }
    return 0;
}
