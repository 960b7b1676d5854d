// Reply reading, the PASV and transfer replies, the log masking, names and addresses.
#include "FTPProto.h"
#include "FTPSettings.h"

#include <gtest/gtest.h>

TEST(FtpReplies, MultiLineReplyEndsOnlyAtItsOwnCode) {
    cFTPReplyReader r;
    // Split across reads, with a continuation line that looks like another reply.
    auto lines = r.Feed("220-Welcome\r\n200 users at most\r\n22");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_FALSE(lines[0].isFinal);
    EXPECT_FALSE(lines[1].isFinal);
    lines = r.Feed("0 Ready\r\n331 Password\n");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].isFinal);
    EXPECT_EQ(lines[0].code, "220");
    EXPECT_EQ(lines[0].text, "220 Ready\r\n");
    EXPECT_TRUE(lines[1].isFinal);
    EXPECT_EQ(lines[1].code, "331");
    // Text that is no reply at all is a line without a code.
    lines = r.Feed("garbage\r\n");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_FALSE(lines[0].isFinal);
    EXPECT_TRUE(lines[0].code.isEmpty());
}

TEST(FtpReplies, EndlessLineIsCut) {
    cFTPReplyReader r;
    auto lines = r.Feed(QByteArray(cFTPReplyReader::kMaxLine * 2 + 10, 'x'));
    EXPECT_EQ(lines.size(), 2);
}

TEST(FtpReplies, PasvAndAnnouncedSize) {
    quint16 port = 0;
    QString addr;
    EXPECT_TRUE(ParsePasvReply("227 Entering Passive Mode (192,168,1,2,195,80).", &port, &addr));
    EXPECT_EQ(port, 50000);
    EXPECT_EQ(addr, "192.168.1.2");
    EXPECT_FALSE(ParsePasvReply("227 Entering Passive Mode 192,168,1,2,195,80", &port));
    EXPECT_FALSE(ParsePasvReply("227 x )192,168,1,2,195,80(", &port));
    EXPECT_FALSE(ParsePasvReply("227 (1,2,3,4,300,1)", &port));
    EXPECT_FALSE(ParsePasvReply("227 (1,2,3)", &port));

    const struct {
        const char* reply;
        int port; // 0: refused
    } epsv[] = {{"229 Entering Extended Passive Mode (|||6446|)", 6446},
                {"229 ok (!!!65535!)", 65535},
                {"229 (|||0|)", 0},
                {"229 (|||70000|)", 0},
                {"229 (||6446|)", 0},
                {"229 (|||64x6|)", 0},
                {"229 (| | 6446|)", 0},
                {"229 no parentheses |||6446|", 0}};
    for (const auto& e : epsv) {
        port = 0;
        EXPECT_EQ(ParseEpsvReply(e.reply, &port), e.port != 0) << e.reply;
        EXPECT_EQ(port, e.port) << e.reply;
    }

    EXPECT_EQ(ParseAnnouncedSize("150 Opening BINARY mode data connection for f (1234 bytes)."), 1234);
    EXPECT_EQ(ParseAnnouncedSize("150 Opening (x) for f (5000000000 bytes)"), 5000000000LL);
    EXPECT_EQ(ParseAnnouncedSize("150 File status okay."), -1);
    EXPECT_EQ(ParseAnnouncedSize("150 (a)"), -1);
    EXPECT_EQ(ParseAnnouncedSize("150 (12abc bytes)"), -1);
}

TEST(FtpReplies, PwdReply) {
    EXPECT_EQ(ParsePwdReply("257 \"/pub/linux\" is the current directory"), "/pub/linux");
    EXPECT_EQ(ParsePwdReply("257 \"/a \"\"quoted\"\" b\" ok"), "/a \"quoted\" b");
    EXPECT_EQ(ParsePwdReply("257 no quotes"), "");
}

TEST(FtpProto, PortArgumentAndMasking) {
    EXPECT_EQ(PortArgument(QHostAddress("127.0.0.1"), 1025), "127,0,0,1,4,1");
    EXPECT_EQ(PortArgument(QHostAddress("10.0.0.9"), 49153), "10,0,0,9,192,1");
    EXPECT_EQ(EprtArgument(QHostAddress("::1"), 1025), "|2|::1|1025|");
    EXPECT_EQ(EprtArgument(QHostAddress("fe80::1%lo"), 80), "|2|fe80::1|80|");
    EXPECT_EQ(EprtArgument(QHostAddress("::ffff:10.0.0.9"), 21), "|1|10.0.0.9|21|");
    EXPECT_EQ(EprtArgument(QHostAddress("10.0.0.9"), 0), "");
    EXPECT_EQ(PortArgument(QHostAddress("::1"), 1025), "");
    EXPECT_EQ(MaskPassword("PASS secret12"), "PASS ********");
    EXPECT_EQ(MaskPassword("PASS"), "PASS ");
    EXPECT_EQ(MaskPassword("USER someone"), "USER someone");
}

TEST(FtpProto, ArgumentsAndNames) {
    EXPECT_TRUE(IsSafeArgument("CWD /pub/a b"));
    for (const char* bad : {"CWD a\r\nDELE x", "CWD a\n", "RETR a\rb"})
        EXPECT_FALSE(IsSafeArgument(bad)) << bad;
    EXPECT_FALSE(IsSafeArgument(QString("RETR a") + QChar(0) + "b"));
    EXPECT_TRUE(IsSingleComponent("notes.txt"));
    EXPECT_TRUE(IsSingleComponent(".profile"));
    for (const char* bad : {"", ".", "..", "a/b", "../x", "a\\b", "a\nb"})
        EXPECT_FALSE(IsSingleComponent(bad)) << bad;
    EXPECT_EQ(ParseGroupedSize("1,234,567"), 1234567);
    EXPECT_EQ(ParseGroupedSize("1.234.567"), 1234567);
    EXPECT_EQ(ParseGroupedSize("0"), 0);
    EXPECT_EQ(ParseGroupedSize("12k"), -1);
}

// Addresses as users type them: a port after the host, IPv6 addresses in brackets, and
// the scheme naming the encryption (ftps:// TLS from the first byte on port 990).
TEST(FtpUrl, ParsesAddresses) {
    struct Case {
        const char *url, *host, *user, *password, *folder;
        int port, protocol;
    } cases[] = {
        {"ftp://server/pub/linux/", "server", "", "", "/pub/linux", 21, FTPSettings::ExplicitIfOffered},
        {"ftp://anonymous@server", "server", "anonymous", "guestuser@", "", 21,
         FTPSettings::ExplicitIfOffered},
        {"ftp://Anonymous:mine@server", "server", "Anonymous", "guestuser@", "", 21,
         FTPSettings::ExplicitIfOffered},
        {"ftp://me:pw@host.example.org", "host.example.org", "me", "pw", "", 21,
         FTPSettings::ExplicitIfOffered},
        {"server:2121", "server", "", "", "", 2121, FTPSettings::PlainFTP},
        {"server/pub", "server", "", "", "/pub", 21, FTPSettings::PlainFTP},
        {"ftp://me:pw@host:2121/pub", "host", "me", "pw", "/pub", 2121, FTPSettings::ExplicitIfOffered},
        {"ftp://me:p:w@host/a@b", "host", "me", "p:w", "/a@b", 21, FTPSettings::ExplicitIfOffered},
        {"ftps://host.example.org/pub", "host.example.org", "", "", "/pub", 990, FTPSettings::ImplicitTLS},
        {"ftpes://host:2100", "host", "", "", "", 2100, FTPSettings::ExplicitTLS},
        {"ftp://[::1]:2121/pub", "::1", "", "", "/pub", 2121, FTPSettings::ExplicitIfOffered},
        {"ftp://[fe80::1]", "fe80::1", "", "", "", 21, FTPSettings::ExplicitIfOffered},
        {"", "", "", "", "", 21, FTPSettings::PlainFTP},
    };
    for (const Case& c : cases) {
        FTPSettings s;
        s.FTPHost = "old";
        s.FTPPassword = "old";
        s.FTPProtocol = FTPSettings::PlainFTP;
        ParseFTPURL(s, c.url);
        EXPECT_EQ(s.FTPHost, c.host) << c.url;
        EXPECT_EQ(s.FTPUser, c.user) << c.url;
        EXPECT_EQ(s.FTPPassword, c.password) << c.url;
        EXPECT_EQ(s.FTPFolder, c.folder) << c.url;
        EXPECT_EQ(s.FTPPort, c.port) << c.url;
        EXPECT_EQ(s.FTPProtocol, c.protocol) << c.url;
    }
}

// Names in a server's character set: decoded for the list, and sent back byte for byte,
// also the bytes that do not decode.
TEST(FtpCharset, DecodesAndSendsBackEveryByte) {
    struct Case {
        const char* charset;
        QByteArray bytes;
        QString text; // as listed; kept bytes are U+DC80..U+DCFF
        bool raw;     // holds bytes that did not decode
    };
    const QString raw = QString(QChar(0xDCE9));
    const Case cases[] = {
        {"UTF-8", "caf\xc3\xa9.txt", QString::fromUtf8("café.txt"), false},
        {"UTF-8", "\xf0\x9f\x98\x80 smile", QString::fromUtf8("😀 smile"), false},
        {"UTF-8", "caf\xe9.txt", "caf" + raw + ".txt", true},                       // Latin-1 byte
        {"UTF-8", "x\xc0\xaf", QString("x") + QChar(0xDCC0) + QChar(0xDCAF), true}, // overlong "/"
        {"UTF-8", "s\xed\xa0\x80", QString("s") + QChar(0xDCED) + QChar(0xDCA0) + QChar(0xDC80),
         true},                                                                         // a surrogate
        {"UTF-8", "end\xe2\x82", QString("end") + QChar(0xDCE2) + QChar(0xDC82), true}, // cut short
        {"ISO-8859-1", "caf\xe9.txt", QString::fromUtf8("café.txt"), false},
        {"windows-1252", "\x80 \xe9\x9c", QString::fromUtf8("€ éœ"), false},
        {"KOI8-R", "\xf0\xd2\xc9\xd7\xc5\xd4", QString::fromUtf8("Привет"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " " + c.bytes.toHex().toStdString());
        cFTPCharset cs;
        ASSERT_TRUE(cs.Set(QString::fromLatin1(c.charset)));
        const QString text = cs.Decode(c.bytes);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(HasRawBytes(text), c.raw);
        EXPECT_EQ(cs.Encode(text), c.bytes);
        EXPECT_FALSE(DisplayName(text).contains(QChar(0xDCE9)));
    }
    // Every byte of a set of one byte per character comes back, defined in the set or not.
    for (const char* name : {"windows-1252", "ISO-8859-15", "windows-1251", "UTF-8"}) {
        cFTPCharset cs;
        ASSERT_TRUE(cs.Set(QString::fromLatin1(name)));
        QByteArray all;
        for (int b = 1; b < 256; ++b)
            all += char(b);
        EXPECT_EQ(cs.Encode(cs.Decode(all)), all) << name;
    }
    cFTPCharset cs;
    EXPECT_FALSE(cs.Set("no-such-set"));
    EXPECT_TRUE(cs.IsUtf8());
    EXPECT_EQ(DisplayName("caf" + raw), QString("caf") + QChar::ReplacementCharacter);
    // Replies are read in the set too (a folder's name in the reply to PWD).
    ASSERT_TRUE(cs.Set("ISO-8859-1"));
    cFTPReplyReader r;
    r.SetCharset(&cs);
    const auto lines = r.Feed("257 \"/caf\xe9\"\r\n");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(ParsePwdReply(lines[0].text), QString::fromUtf8("/café"));
}
