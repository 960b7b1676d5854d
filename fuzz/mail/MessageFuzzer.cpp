// Raw message text and server replies as they come from a POP3 server.
#include "cMessage.h"
#include "cPop3Reader.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);

    cMessage m;
    m.CreateFromText(text, true);
    (void)m.Key();
    (void)cMessage::DecodeHeader(text, QStringLiteral("subject"));
    (void)cMessage::ReformatDate(text);

    // The same bytes as a reply stream, cut at a point the input chooses; the first
    // byte picks which replies are multi-line. Every cut must read the same replies.
    if (size > 1) {
        const uint8_t pattern = data[0];
        const QByteArray stream = bytes.mid(1);
        auto readAll = [&](qsizetype cut) {
            cPop3Reader r;
            QByteArray status, body, all;
            int i = 0;
            auto drain = [&] {
                for (;;) {
                    const auto res = r.Next((pattern >> (i % 8)) & 1, status, body);
                    if (res == cPop3Reader::Result::Incomplete)
                        return;
                    all += char('0' + int(res)) + status + '|' + body + '\n';
                    ++i;
                }
            };
            r.Append(stream.left(cut));
            drain();
            r.Append(stream.mid(cut));
            drain();
            return all;
        };
        if (readAll(0) != readAll(stream.size() / 2))
            std::abort();
    }
    return 0;
}
