// Feeds one input to the archive layer's readers of outside data: the first byte
// picks the reader (ARJ headers, ACE headers, a libarchive kind through the listing,
// entry names, command lines and selections).
#include "archive/AceHeaders.h"
#include "archive/ArcLibrary.h"
#include "archive/ArcNames.h"
#include "archive/ArjHeaders.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace {

// Runs one reader per input, chosen by the first byte modulo 8, and traps when a check fails.
// Selectors 0 and 1 read ARJ or ACE headers from memory and need one raw name per entry. Selectors
// 2 to 4 write the input to a per-process file and list it as one of five kinds. Selectors 5 and 6
// clean a name and split a command line. Selector 7 matches a pattern against a name. Every listed
// name must pass the clean-name check.
void checkEntries(const QList<biv::arc::ArcInfo>& entries) {
    for (const biv::arc::ArcInfo& e : entries) {
        // Every listed name is already clean: relative, no "..", no empty parts.
        QString n = e.name;
        // A folder entry ends in "/"; it is cut first, so "d/" is checked as "d".
        if (n.endsWith(QLatin1Char('/')))
            n.chop(1);
        if (!biv::arc::IsCleanEntryName(n))
            __builtin_trap();
    }
}

QString scratchFile() {
    // Built once from the process id, so each fuzzing process writes its own file.
    static const QString path =
        QDir::tempPath() + QStringLiteral("/biv-arc-fuzz-%1.bin").arg(static_cast<qlonglong>(::getpid()));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // For example, a first byte of 0x0A gives 10 % 8 = 2, the listing case.
    const int which = data[0] % 8;
    switch (which) {
    case 0:
    case 1: {
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        const biv::arc::HeaderListing h =
            which == 0 ? biv::arc::ReadArjHeaders(buf) : biv::arc::ReadAceHeaders(buf);
        if (h.entries.size() != h.rawNames.size())
            __builtin_trap();
        checkEntries(h.entries);
        break;
    }
    case 2:
    case 3:
    case 4: {
        static const int kinds[] = {biv::arc::KindZip, biv::arc::KindTar, biv::arc::KindLha,
                                    biv::arc::KindCab, biv::arc::KindRar};
        QFile f(scratchFile());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        // The byte after the selector picks the kind, so it is not part of the archive file.
        f.write(bytes.mid(1));
        f.close();
        QList<biv::arc::ArcInfo> entries;
        int error = 0;
        QString message;
        // An input of only the selector byte falls back to kind index 0. A second byte of 7 gives
        // 7 % 5 = 2, so KindLha.
        const int kind = kinds[(bytes.isEmpty() ? 0 : static_cast<uchar>(bytes.at(0))) % 5];
        biv::arc::ListArchive(kind, scratchFile(), &entries, &error, &message);
        checkEntries(entries);
        break;
    }
    case 5:
    case 6: {
        const QString text = QString::fromUtf8(bytes);
        const QString clean = biv::arc::CleanEntryName(text);
        // An empty result means the name was dropped, so it passes.
        if (!clean.isEmpty() &&
            (clean.startsWith(QLatin1Char('/')) || clean.split(QLatin1Char('/')).contains("..")))
            __builtin_trap();
        (void)biv::arc::SplitCommandLine(text);
        break;
    }
    default: {
        const QString text = QString::fromUtf8(bytes);
        const int cut = text.indexOf(QLatin1Char('\n'));
        const QString pattern = cut >= 0 ? text.left(cut) : text;
        // Without a newline, the whole text serves as both pattern and name.
        const QString name = cut >= 0 ? text.mid(cut + 1) : text;
        (void)biv::arc::EntryWanted({pattern}, name);
        break;
    }
    }
    return 0;
}
