#pragma once
// Numbered text conversions shared by the plug-ins that handle text on the wire
// (FTP and mail): case and width changes, byte round trips, Base64, the "=XX" escape
// form, UU encoding and ASCII/EBCDIC. The byte form of a text ("ANSI bytes") is its
// UTF-8 encoding. The object keeps no state between calls.
#include <QByteArray>
#include <QString>
#include <QVariant>

class cEncode {
public:
    // Conversion numbers understood by Conv.
    enum : int {
        UpperCase = 1,
        LowerCase = 2,
        ProperCase = 3,
        Wide = 4,
        Narrow = 8,
        Katakana = 16,
        Hiragana = 32,
        FromAnsiBytes = 64,
        ToAnsiBytes = 128,
        SevenBit = 256,
        CodePageRoundTrip = 257,
        EscapeEncode = 258,
        EscapeDecode = 259,
        Base64Encode = 260,
        Base64Decode = 261,
        UUEncode = 262,
        UUDecode = 263,
        Reverse = 264,
        ByteArray = 265,
        CodeUnitArray = 266,
        AsciiToEbcdic = 267,
        EbcdicToAscii = 268,
    };

    // Converts String1 by the numbered conversion. Text results have their line ends
    // normalised (see NormaliseLineEnds); 265 gives a QByteArray, 266 a QList<quint16>.
    // An empty text gives an empty text; an unknown number gives an empty text.
    // LocaleID is a Windows locale identifier (0: the user's locale), used by 1-128.
    QVariant Conv(const QVariant& String1, int Conversion, int LocaleID = 0) const;
    // Conv for callers that want text.
    QString ConvText(const QString& String1, int Conversion, int LocaleID = 0) const;

    // True when any byte of the text's UTF-8 form has its top bit set.
    static bool IsBinary(const QString& String1);
    // Trims blanks, then strips double quotes from the front and then from the end.
    static QString TrimQuotes(const QString& String1);
    // The UU character of a 6-bit value ("`" for 0).
    static QString ENC(int c);

    // When a text holds no CR LF pair, every lone CR and lone LF becomes CR LF; a
    // text holding at least one CR LF is returned as it is.
    static QString NormaliseLineEnds(const QString& s);

    // Byte-level forms of the codecs, for callers that decode with a charset of their
    // own (mail headers name theirs).
    static QByteArray EscapeEncodeBytes(const QByteArray& in);
    static QByteArray EscapeDecodeBytes(const QByteArray& in);
    static QByteArray Base64EncodeBytes(const QByteArray& in);
    static QByteArray Base64DecodeBytes(const QByteArray& in);
    static QByteArray UUEncodeBytes(const QByteArray& in);
    static QByteArray UUDecodeBytes(const QByteArray& in);
    static QByteArray EbcdicBytes(const QByteArray& ascii);
    static QByteArray AsciiBytes(const QByteArray& ebcdic);
};
