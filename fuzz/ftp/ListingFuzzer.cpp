// Feeds one input to every parser of server data: the first byte picks how the rest
// is read (LIST or MLSD listing, reply stream, single reply line, address).
#include "FTPList.h"
#include "FTPProto.h"
#include "FTPSettings.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 4) {
    case 0: {
        QString text = QString::fromUtf8(bytes);
        cFTPList list;
        // Odd inputs are machine-readable listings, even ones the servers' LIST forms.
        if (bytes.size() % 2)
            list.SetMLSDList(text);
        else
            list.SetFTPFileList(text);
        list.SetFolder(QStringLiteral("/home/owner/"));
        for (int i = 0; i < list.FileNumb(); ++i) {
            (void)list.Path(i);
            list.SetIsFolder(i, true);
            (void)list.Path(i);
            (void)IsSingleComponent(list.FileName(i));
        }
        break;
    }
    case 1: {
        cFTPReplyReader reader;
        // In two pieces, as a socket may deliver it.
        qsizetype half = bytes.size() / 2;
        for (const auto& line : reader.Feed(QByteArrayView(bytes).first(half)))
            (void)line.isFinal;
        for (const auto& line : reader.Feed(QByteArrayView(bytes).sliced(half)))
            (void)MaskPassword(line.text);
        break;
    }
    case 2: {
        QString reply = QString::fromUtf8(bytes);
        quint16 port = 0;
        QString address;
        (void)ParsePasvReply(reply, &port, &address);
        (void)ParseAnnouncedSize(reply);
        (void)ParsePwdReply(reply);
        (void)ParseGroupedSize(reply);
        break;
    }
    default: {
        FTPSettings s;
        ParseFTPURL(s, QString::fromUtf8(bytes));
        (void)NormalizeRemotePath(QString::fromUtf8(bytes));
        (void)StripSlash(QString::fromUtf8(bytes));
        break;
    }
    }
    return 0;
}
