/*
 * Tests that raw message text is parsed into cMessage fields, covering header decoding, dates,
 * sizes and MIME bodies. They also cover the keys that tell messages apart and the way cMailList
 * merges a message that is found again. Further tests cover the one-based cCollect list, the text
 * round trip and port rules of cPop3Account, and cPop3Reader assembling server replies from data
 * that arrives in pieces. Most cases are tables where each row parses one text and compares one
 * field.
 */
#include "cCollect.h"
#include "cMailList.h"
#include "cMessage.h"
#include "cPop3Account.h"
#include "cPop3Reader.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <gtest/gtest.h>

namespace {

// Builds a QString from a UTF-8 literal for the expected non-ASCII texts.
QString U(const char* s) {
    return QString::fromUtf8(s);
}

// Builds the SendDate text a case expects: the current locale's short date, a blank, then the time
// as 24-hour HH:mm. Callers add the trailing blank that SendDate carries.
QString shortDate(int y, int m, int d, int h, int mi) {
    return QLocale().toString(QDate(y, m, d), QLocale::ShortFormat) + " " + QTime(h, mi).toString("HH:mm");
}

// body selects whether CreateFromText also builds MessageBody. With false, a text that has no
// empty line leaves the body empty.
cMessage parse(const QString& text, bool body = false) {
    cMessage m;
    m.CreateFromText(text, body);
    return m;
}

// The expected values show that Subject, From, To and Cc get a trailing blank. Received and
// Message-ID are kept verbatim, without one.
TEST(Message, HeaderFieldsDecodedWordsAndFolding) {
    struct Case {
        const char* name;
        QString header; // one or more header lines, CR LF separated
        // A pointer to a member lets one table check different string fields of cMessage.
        QString cMessage::*field;
        QString expected;
    };
    // Adjacent encoded words join without the blank between them, so "one_" and "two" give "one
    // two ". An indented line after X-Other continues X-Other, so its "Subject:" text never
    // reaches Subject.
    const Case cases[] = {
        {"base64 word gives text and a blank", "Subject: =?utf-8?B?SGVsbG8=?=", &cMessage::Subject, "Hello "},
        {"quoted display name loses quotes", "From: \"John Smith\" <js@example.com>", &cMessage::From,
         "John Smith <js@example.com>"},
        {"folded subject", "Subject: first part\r\n second part", &cMessage::Subject,
         "first part second part "},
        {"folded with tab", "Subject: first\r\n\tsecond", &cMessage::Subject, "first second "},
        {"continuation holding a colon", "Subject: Re:\r\n  note: read me", &cMessage::Subject,
         "Re: note: read me "},
        {"folded from keeps both lines", "From: \"Jane\"\r\n <jane@example.com>", &cMessage::From,
         "Jane <jane@example.com>"},
        {"words in their own charsets, text kept",
         "Subject: Re: =?ISO-8859-1?Q?caf=E9?= and =?utf-8?b?w6k=?= end", &cMessage::Subject,
         U("Re: café and é end ")},
        {"adjacent words join", "Subject: =?utf-8?Q?one_?= =?utf-8?Q?two?=", &cMessage::Subject, "one two "},
        {"adjacent words across a fold", "Subject: =?utf-8?B?w6Q=?=\r\n =?utf-8?B?w7Y=?=", &cMessage::Subject,
         U("äö ")},
        {"lower-case q and charset", "Subject: =?iso-8859-2?q?=B1?=", &cMessage::Subject, U("ą ")},
        {"unknown charset read as utf-8", "Subject: =?x-none?Q?=C3=A9?=", &cMessage::Subject, U("é ")},
        {"raw utf-8 header", U("Subject: grüße"), &cMessage::Subject, U("grüße ")},
        {"two To headers append", "To: a@x\r\nTo: b@x", &cMessage::MessageTo, "a@x b@x "},
        {"cc quotes dropped", "Cc: \"A\" <a@x>", &cMessage::CC, "A <a@x> "},
        {"received keeps the last header", "Received: from a\r\n by b\r\nReceived: from c",
         &cMessage::Received, "from c"},
        {"message id verbatim", "Message-ID: <id@host>", &cMessage::MessageID, "<id@host>"},
        {"unknown header and its continuation ignored", "X-Other: v\r\n Subject: no", &cMessage::Subject, ""},
        {"name case ignored", "SUBJECT: loud", &cMessage::Subject, "loud "},
    };
    for (const auto& c : cases) {
        // The empty line ends the header block and a body follows, as in a real message.
        const cMessage m = parse(c.header + "\r\n\r\nbody\r\n");
        EXPECT_EQ(m.*(c.field), c.expected) << c.name;
    }
}

TEST(Message, Dates) {
    struct Case {
        const char* name;
        QString value;
        QString expected;
    };
    // Two-digit years map to full years: 02 gives 2002 and 95 gives 1995. PM adds 12 hours except
    // at 12 PM, and 12 AM becomes hour 0. The zone offset is not applied, and text that cannot be
    // read is kept as it is.
    const Case cases[] = {
        {"two-digit year, PM", "Tue, 5 Mar 02 2:30:00 PM +0100", shortDate(2002, 3, 5, 14, 30) + " "},
        {"12 PM is noon", "Tue, 5 Mar 2002 12:15:00 PM", shortDate(2002, 3, 5, 12, 15) + " "},
        {"12 AM is midnight", "Tue, 5 Mar 2002 12:15:00 AM", shortDate(2002, 3, 5, 0, 15) + " "},
        {"zone not applied", "Wed, 13 Dec 2023 23:59:59 -0800 (PST)", shortDate(2023, 12, 13, 23, 59) + " "},
        {"no weekday", "1 Jan 1999 08:05:00 +0000", shortDate(1999, 1, 1, 8, 5) + " "},
        {"two-digit year above 90", "1 Jan 95 08:05:00 GMT", shortDate(1995, 1, 1, 8, 5) + " "},
        {"runs of blanks", "Tue,  5  Mar  2002  14:30:00", shortDate(2002, 3, 5, 14, 30) + " "},
        {"unreadable kept once", "sometime soon", "sometime soon "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse("Date: " + c.value + "\r\n\r\n").SendDate, c.expected) << c.name;
}

TEST(Message, SizesBodiesAndHeaders) {
    // The header "Subject: x\r\n\r\n" is 14 characters and the body 986, so the text is 1000
    // characters. Size() is expected to report 2000 for it.
    const QString thousand = QString("Subject: x\r\n\r\n") + QString(1000 - 14, 'a');
    EXPECT_EQ(parse(thousand).Size(), 2000);
    EXPECT_EQ(parse(thousand).MessageRaw(), thousand);

    // No empty line: all header, no body without body parsing.
    const cMessage headOnly = parse("Subject: only\r\nFrom: a@x");
    // Without an empty line, everything is header.
    EXPECT_EQ(headOnly.Headers, "Subject: only\r\nFrom: a@x");
    EXPECT_TRUE(headOnly.MessageBody.isEmpty());
    // With body parsing on, that same header-only text also becomes the body.
    EXPECT_EQ(parse("Subject: only", true).MessageBody, "Subject: only");

    const QString mime =
        "From: a@x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "SGVsbG8gd29ybGQ=\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "caf=C3=A9 =\r\nau lait\r\n\r\n"
        "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment\r\n\r\n"
        "QUJD\r\n";
    // The first part is base64 and the second quoted-printable, where the soft break "=\r\n" joins
    // "café " to "au lait". The attachment part must not appear decoded in the body.
    const QString body = parse(mime, true).MessageBody;
    EXPECT_TRUE(body.contains(U("café au lait"))) << body.toStdString();
    EXPECT_FALSE(body.contains("ABC")) << "attachments are skipped";
    const QString single =
        "From: a@x\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "SGVsbG8gd29ybGQ=\r\n";
    EXPECT_TRUE(parse(single, true).MessageBody.startsWith("Hello world"));
}

TEST(Message, KeysPerAccountAndId) {
    cMessage a = parse("Message-ID: <1@x>\r\n\r\n");
    a.Server = "mail.example.com";
    a.Port = 110;
    a.User = "ann";
    cMessage b = a;
    b.User = "bob";
    // The key takes in the account's user, so one Message-ID in two mailboxes gives two keys.
    EXPECT_NE(a.Key(), b.Key()) << "same id, other account";
    cMessage c = a;
    c.Uidl = "u1";
    EXPECT_NE(a.Key(), c.Key());
    // Without Message-ID two different messages still get different keys.
    cMessage d = parse("Subject: one\r\n\r\n"), e = parse("Subject: two\r\n\r\n");
    // Without a Message-ID, the key still separates messages whose content differs.
    EXPECT_NE(d.Key(), e.Key());

    cMailList list;
    auto m1 = std::make_shared<cMessage>(a);
    m1->Index = 3;
    // AddOrUpdate returns the entry kept in the list, so setting Read through it changes the
    // stored message.
    list.AddOrUpdate(m1)->Read = true;
    auto again = std::make_shared<cMessage>(a);
    again->Index = 1;
    // The same key again: the count stays 1, the old Read flag stays, and Index takes the new
    // value. The single entry is read, so HasUnread is false.
    auto kept = list.AddOrUpdate(again);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_TRUE(kept->Read) << "a message found again keeps its flags";
    EXPECT_EQ(kept->Index, 1) << "and takes the new number";
    EXPECT_FALSE(list.HasUnread());
}

TEST(Collect, SortedUnsortedAndEdges) {
    // Sorted mode drops the duplicate "a", so four adds give a count of 3. Items are one-based,
    // Index returns 0 for an absent value, and Item(0) and Item(Count+1) return invalid variants.
    cCollect sorted;
    ASSERT_TRUE(sorted.SetSorted(true));
    for (const char* v : {"b", "a", "c", "a"})
        sorted.Add(QString(v));
    ASSERT_EQ(sorted.Count(), 3);
    EXPECT_EQ(sorted.Item(1).toString(), "a");
    EXPECT_EQ(sorted.Item(2).toString(), "b");
    EXPECT_EQ(sorted.Item(3).toString(), "c");
    EXPECT_EQ(sorted.Index(QString("c")), 3);
    EXPECT_EQ(sorted.Index(QString("bb")), 0);
    EXPECT_FALSE(sorted.Item(0).isValid());
    EXPECT_FALSE(sorted.Item(4).isValid());

    QString warned;
    // WarningHandler is a static hook that takes the warning text. It is reset to nullptr
    // afterwards so later tests do not write into this test's local.
    cCollect::WarningHandler = [&](const QString& w) { warned = w; };
    // Sorted mode cannot change while the collection holds data; the call returns false and Sorted
    // stays on.
    EXPECT_FALSE(sorted.SetSorted(false));
    EXPECT_EQ(warned, "You can not change 'Sorted' property with non-empty data !!!");
    EXPECT_TRUE(sorted.Sorted());
    cCollect::WarningHandler = nullptr;

    cCollect list;
    list.Add(QString("  one  "));
    // Add trims blanks and cuts text at a NUL, so this entry is stored as "tw".
    list.Add(QString("tw") + QChar(0) + "ignored");
    list.Add(QString("three"));
    EXPECT_EQ(list.Item(1).toString(), "one");
    EXPECT_EQ(list.Item(2).toString(), "tw");
    list.RepIace(2, QString("two"));
    // Index 9 is past the end, so this replacement changes nothing.
    list.RepIace(9, QString("none"));
    EXPECT_EQ(list.Index(QString("two")), 2);
    // Remove(0) removes nothing, and Remove(1) drops "one", leaving "two" and "three".
    list.Remove(0);
    list.Remove(1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Item(1).toString(), "two");
}

TEST(Account, TextRoundTrip) {
    cPop3Account a;
    a.Name = "Work";
    a.Server = "pop.example.com";
    a.User = "me";
    a.Password = QString("x\x01y");
    a.Port = 0;
    a.SavePassword = true;
    a.Security = Pop3Security::Tls;
    // The password holds a control character and the port is 0; both must survive ToText and
    // FromText unchanged.
    const cPop3Account b = cPop3Account::FromText(a.ToText());
    EXPECT_EQ(b.ToText(), a.ToText());
    // A port of 0 means the usual port for the security setting: 995 for TLS, and 110 for StartTls
    // and Plain. A non-zero port, such as 1110, is used as given.
    EXPECT_EQ(b.EffectivePort(), 995);
    a.Security = Pop3Security::StartTls;
    EXPECT_EQ(a.EffectivePort(), 110);
    a.Security = Pop3Security::Plain;
    EXPECT_EQ(a.EffectivePort(), 110) << "a port of 0 is the usual port";
    a.Port = 1110;
    EXPECT_EQ(a.EffectivePort(), 1110);
}

TEST(Pop3Reader, RepliesAssembledAcrossArrivals) {
    // Four replies follow in turn. The first is a one-line status. The second is a multi-line
    // reply with dot-stuffed lines and a stray CR before a line end. The third is an error to a
    // multi-line request, and the fourth a one-line status.
    const QByteArray stream = "+OK 2 messages\r\n"
                              "+OK top follows\r\nSubject: x\r\n..leading dot\r\n..\r\nend\r\r\n.\r\n"
                              "-ERR no such message\r\n"
                              "+OK bye\r\n";
    // Every way of cutting the stream in two gives the same replies.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        cPop3Reader r;
        QByteArray status, body;
        QList<QByteArray> got;
        // The caller tells Next whether each reply is multi-line. i advances only when a reply is
        // complete, so the second drain resumes where the first one stopped.
        const bool multiline[] = {false, true, true, false};
        int i = 0;
        auto drain = [&] {
            while (i < 4) {
                const auto res = r.Next(multiline[i], status, body);
                // Incomplete means the buffered data does not yet hold the whole reply. The loop
                // stops and waits for the next Append.
                if (res == cPop3Reader::Result::Incomplete)
                    break;
                got << (res == cPop3Reader::Result::Ok ? "OK|" : "ERR|") + status + "|" + body;
                ++i;
            }
        };
        r.Append(stream.left(cut));
        drain();
        r.Append(stream.mid(cut));
        drain();
        ASSERT_EQ(got.size(), 4) << cut;
        EXPECT_EQ(got[0], "OK|+OK 2 messages|");
        // The status line loses its CR LF. In the body, "..leading dot" becomes ".leading dot",
        // ".." becomes ".", "end\r\r\n" becomes "end\r\n", and the lone "." that ends the reply is
        // removed.
        EXPECT_EQ(got[1], "OK|+OK top follows|Subject: x\r\n.leading dot\r\n.\r\nend\r\n") << cut;
        EXPECT_EQ(got[2], "ERR|-ERR no such message|") << "an error ends a multi-line request";
        EXPECT_EQ(got[3], "OK|+OK bye|");
    }
}

} // namespace
