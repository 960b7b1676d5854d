/*
 * Tests for the numbered conversions in cEncode, its static helpers and EBCDIC tables, and the
 * password scrambling built on them. Most conversion checks are table rows run through ConvText.
 * The scramble tests check four things: the stored form's size and character range, round trips,
 * the position rule of ApplyKey, and that every store's key stays separate. The last test checks
 * ScrambleKeyProblem against real scrambling for each printable one-character key.
 */
#include "encode/cEncode.h"
#include "encode/mmEncrypt.h"

#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// One row of the table: a name printed on failure, the input, the conversion number and the
// expected text.
struct ConvCase {
    const char* name;
    QString in;
    int conv;
    QString out;
};

// Builds a QString from UTF-8 source bytes, so rows with non-ASCII characters state their encoding
// explicitly.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

TEST(Conv, TextConversionsByNumber) {
    // Base64 rows expect a short final group padded with NUL bytes: "ab" encodes as "YWIA", not
    // "YWI=". "YQ0KYgpj" decodes to a text already holding a CR LF, so its lone LF is kept.
    const ConvCase cases[] = {
        {"escape encode", "A=B", 258, "=41=3D=42"},
        {"escape encode utf8", U("é"), 258, "=C3=A9"},
        {"escape decode", "=41=3D=42", 259, "A=B"},
        {"escape decode underscore", "Hello_World", 259, "Hello World"},
        {"escape decode lower hex", "=c3=a9t=C3=A9", 259, U("été")},
        {"escape decode soft break", "long=\r\nline", 259, "longline"},
        {"escape decode stray equals kept", "a=zb=", 259, "a=zb="},
        {"base64 encode", "abc", 260, "YWJj"},
        {"base64 encode nul padding", "ab", 260, "YWIA"},
        {"base64 encode multibyte whole", U("öö"), 260, "w7bDtgAA"},
        {"base64 decode padded", "YWI=", 261, "ab"},
        {"base64 decode padding missing", "YWI", 261, "ab"},
        {"base64 decode broken by crlf", "YW\r\nJj", 261, "abc"},
        {"base64 decode extra padding", "YWJj==", 261, "abc"},
        {"base64 decode blanks", "  YWJj ", 261, "abc"},
        {"base64 decode utf8", "w6k=", 261, U("é")},
        {"decoded lf becomes crlf", "YQpi", 261, "a\r\nb"},
        {"decoded lone cr becomes crlf", "YQ1i", 261, "a\r\nb"},
        {"text with a crlf left alone", "YQ0KYgpj", 261, "a\r\nb\nc"},
        {"uu encode", "Cat", 262, "0V%T"},
        {"uu encode zero as backquote", QString(3, QChar(0)), 262, "````"},
        {"uu decode", "0V%T", 263, "Cat"},
        {"upper", U("straße"), 1, U("STRASSE")},
        {"lower", "ABC def", 2, "abc def"},
        {"proper", "hELLO wORLD", 3, "Hello World"},
        {"wide", "A b!", 4, U("Ａ　ｂ！")},
        {"wide voiced kana", U("ｶﾞｷ"), 4, U("ガキ")},
        {"narrow", U("Ａ　ｂ！ガ"), 8, U("A b!ｶﾞ")},
        {"hiragana to katakana", U("ひらがな"), 16, U("ヒラガナ")},
        {"katakana to hiragana", U("カタカナ"), 32, U("かたかな")},
        {"seven bit", "abc", 256, "abc"},
        {"round trip", U("日本"), 257, U("日本")},
        {"reverse keeps surrogates", U("a😀b"), 264, U("b😀a")},
        {"unknown number", "abc", 999, ""},
        {"empty input", "", 260, ""},
    };
    cEncode enc;
    // A UU example: "Cat" is the bytes 43 61 74, which split into the 6-bit values 16, 54, 5 and
    // 52. Adding 32 gives the characters '0', 'V', '%' and 'T'.
    for (const auto& c : cases)
        EXPECT_EQ(enc.ConvText(c.in, c.conv), c.out) << c.name;
}

// Even 265 and 266, which normally give an array, must give a QVariant holding an empty QString
// for empty input.
TEST(Conv, EmptyTextGivesEmptyTextForEveryNumber) {
    cEncode enc;
    for (int n :
         {1, 2, 3, 4, 8, 16, 32, 64, 128, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267, 268})
        EXPECT_EQ(enc.Conv(QString(), n), QVariant(QString())) << n;
}

TEST(Conv, ArraysAndPacking) {
    cEncode enc;
    // 265 gives the UTF-8 bytes, where é is C3 A9. 266 gives UTF-16 code units, where € is 0x20AC.
    EXPECT_EQ(enc.Conv(U("aé"), 265).toByteArray(), QByteArray("a\xC3\xA9"));
    EXPECT_EQ(enc.Conv(U("a€"), 266).value<QList<quint16>>(), (QList<quint16>{0x61, 0x20AC}));
    // Converting to bytes (128) and back (64) must restore multi-byte texts unchanged.
    for (const QString& s : {QString("abc"), U("é"), U("x日本y"), QString("ab")})
        EXPECT_EQ(enc.ConvText(enc.ConvText(s, 128), 64), s) << s.toStdString();
}

TEST(Conv, EbcdicTables) {
    cEncode enc;
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    // Every byte value from 0 to 255 goes through the table, and AsciiBytes must undo it exactly.
    const QByteArray e = cEncode::EbcdicBytes(all);
    EXPECT_EQ(cEncode::AsciiBytes(e), all);
    QByteArray sorted = e;
    // The comparison uses uchar so that bytes of 128 and above sort after 127 even where char is
    // signed.
    std::sort(sorted.begin(), sorted.end(), [](char a, char b) { return uchar(a) < uchar(b); });
    EXPECT_EQ(sorted, all) << "the table is a permutation";
    // Spot checks: space 32 becomes 64, '0' 48 becomes 240, 'A' 65 becomes 193 and LF 10 becomes
    // 37.
    const std::pair<int, int> rows[] = {{32, 64},   {33, 79},   {91, 74},  {93, 90},  {94, 95},
                                        {124, 106}, {48, 240},  {57, 249}, {65, 193}, {73, 201},
                                        {97, 129},  {105, 137}, {10, 37},  {127, 7},  {255, 255}};
    for (auto [a, b] : rows)
        EXPECT_EQ(uchar(e[a]), b) << a;
    const QString texts[] = {"Hello, World! [x] ^|~", "line1\r\nline2", U("naïve café")};
    for (const QString& t : texts)
        EXPECT_EQ(enc.ConvText(enc.ConvText(t, 267), 268), t) << t.toStdString();
    // Conversion 267 yields each EBCDIC byte as the character of that code, so "A" comes back as
    // U+00C1.
    EXPECT_EQ(enc.ConvText("A", 267), QString(QChar(193)));
}

TEST(Conv, HelpersTrimQuotesIsBinaryEnc) {
    // Blanks are trimmed first, then the two leading quotes and the trailing quote go. A quote in
    // the middle, as in a"b, stays.
    EXPECT_EQ(cEncode::TrimQuotes("  \"\"name\" "), "name");
    EXPECT_EQ(cEncode::TrimQuotes("a\"b"), "a\"b");
    EXPECT_FALSE(cEncode::IsBinary("plain ascii"));
    EXPECT_TRUE(cEncode::IsBinary(U("é")));
    // UU characters are the value plus 32, except that 0 maps to a backquote: 1 gives '!' and 63
    // gives '_'.
    EXPECT_EQ(cEncode::ENC(0), "`");
    EXPECT_EQ(cEncode::ENC(1), "!");
    EXPECT_EQ(cEncode::ENC(63), "_");
}

TEST(Scramble, RoundTripsAndStoredForm) {
    const QString passwords[] = {"",
                                 "a",
                                 "secret",
                                 "p@ss w0rd!_=",
                                 U("sehr geheim: äöü"),
                                 U("日本語"),
                                 U("emoji 😀"),
                                 QString(3000, QChar('x'))};
    for (const QString& p : passwords) {
        const QString s = ScramblePassword(p);
        // Each UTF-8 byte escapes to the three characters "=XX", and Base64 turns each
        // three-character group into four. So 3000 'x' give 12000 stored characters.
        EXPECT_EQ(s.size(), p.toUtf8().size() * 4) << p.toStdString();
        for (QChar c : s) {
            EXPECT_GE(c.unicode(), 1);
            EXPECT_LE(c.unicode(), 127);
            EXPECT_NE(c, QChar('\r'));
            EXPECT_NE(c, QChar('\n'));
        }
        EXPECT_EQ(UnscramblePassword(s), p) << p.toStdString();
    }
    // One multi-byte character: four characters per byte, and back as one character.
    EXPECT_EQ(ScramblePassword(U("é")).size(), 8);
    // A lone LF comes back as CR LF, like every decoded text.
    EXPECT_EQ(UnscramblePassword(ScramblePassword("a\nb")), "a\r\nb");
}

TEST(Scramble, ApplyKeyRules) {
    const QString key = "1234567-123456";
    ASSERT_EQ(key.size(), 14);
    const QString text = "ABCDEFGHIJKLMNOPQRS2";
    // With 14 key characters, text character i (1-based) uses key index i mod 14. Character 1 uses
    // '2', character 14 uses index 0 ('1'), and character 15 uses '2' again.
    const QString once = ApplyKey(text, key);
    EXPECT_EQ(ApplyKey(once, key), text);
    // Character 1 goes with key character 2; character 15 with key character 2 again.
    EXPECT_EQ(once[0].unicode(), 'A' ^ '2');
    EXPECT_EQ(once[13].unicode(), 'N' ^ '1');
    EXPECT_EQ(once[14].unicode(), 'O' ^ '2');
    // A character equal to its key character stays (here the 20th, with key character 7).
    EXPECT_EQ(ApplyKey("xxxxxxxxxxxxxxxxxxx7", key)[19], QChar('7'));
    // XOR gives NUL only for equal characters, and those are skipped.
    for (QChar c : once)
        EXPECT_NE(c.unicode(), 0);
}

// Each store passes its own key; the one-argument forms are the built-in key, whatever
// else was scrambled before them.
TEST(Scramble, EveryStoreUsesTheKeyItPasses) {
    EXPECT_TRUE(QRegularExpression("^[0-9]{7}-[0-9]{6}$").match(DefaultScrambleKey()).hasMatch());
    const QString builtIn = ScramblePassword("secret");
    // A different key must change the stored form, and neither key may affect the other.
    const QString own = ScramblePassword("secret", "6101776-076110");
    EXPECT_NE(own, builtIn);
    EXPECT_EQ(UnscramblePassword(own, "6101776-076110"), "secret");
    EXPECT_EQ(ScramblePassword("secret"), builtIn);
    EXPECT_EQ(UnscramblePassword(builtIn), "secret");
    EXPECT_EQ(ScramblePassword("secret", DefaultScrambleKey()), builtIn);
}

TEST(Scramble, KeysThatCouldMakeALineEndAreRefused) {
    EXPECT_EQ(ScrambleKeyProblem(DefaultScrambleKey()), "");
    EXPECT_EQ(ScrambleKeyProblem("6101776-076110"), "");
    EXPECT_NE(ScrambleKeyProblem(""), "");
    EXPECT_NE(ScrambleKeyProblem(U("clé")), "");
    EXPECT_NE(ScrambleKeyProblem("7106107\n716017"), "");
    // 'Z' is refused, and the message must name the line-end reason.
    const QString why = ScrambleKeyProblem("7106107-Z16017");
    EXPECT_TRUE(why.contains("line end")) << why.toStdString();

    // Passwords that between them hold every byte a UTF-8 text can hold, at every position.
    QStringList passwords;
    QString all;
    // The first loop adds code points at the edges of each UTF-8 length; the second sweeps every
    // seventh code point below 0x3000.
    for (char32_t c : {0x01u, 0x7fu, 0x80u, 0x7ffu, 0x800u, 0xfffdu, 0x10000u, 0x10ffffu})
        all += QString::fromUcs4(&c, 1);
    for (char32_t c = 1; c < 0x3000; c += 7)
        all += QString::fromUcs4(&c, 1);
    // Prefixes of 0 to 2 'x' shift every byte of the rest to a different offset.
    for (int shift = 0; shift < 3; ++shift)
        passwords << QString(shift, QChar('x')) + all;
    auto hasLineEndOrNul = [](const QString& s) {
        return s.contains(QChar('\r')) || s.contains(QChar('\n')) || s.contains(QChar(0));
    };
    // Every printable one-character key: an accepted one never puts CR, LF or NUL into a
    // stored password, and reads back what it stored; a refused one does break some password.
    int accepted = 0, refused = 0;
    // The check must agree with real scrambling both ways: an accepted key never breaks a
    // password, and a refused key breaks at least one.
    for (char16_t k = 0x20; k < 0x7f; ++k) {
        const QString key(QChar{k});
        bool broken = false;
        for (const QString& p : passwords) {
            const QString stored = ScramblePassword(p, key);
            broken = broken || hasLineEndOrNul(stored);
            if (ScrambleKeyProblem(key).isEmpty()) {
                EXPECT_EQ(UnscramblePassword(stored, key), p) << "key " << char(k);
            }
        }
        if (ScrambleKeyProblem(key).isEmpty()) {
            ++accepted;
            EXPECT_FALSE(broken) << "key " << char(k);
        } else {
            ++refused;
            EXPECT_TRUE(broken) << "key " << char(k) << " is refused for nothing";
        }
    }
    // More than 40 accepted and at least one refused, so the check neither refuses almost every
    // key nor accepts them all.
    EXPECT_GT(accepted, 40);
    EXPECT_GT(refused, 0);
}

} // namespace
