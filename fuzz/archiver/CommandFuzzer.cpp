// The archive library's command line, as callers hand it in: command words, switches,
// archive and target names, wildcards and @ list files, for each kind. One input holds up
// to four lines; a line's first byte picks the kind, the rest is the command line, so a run
// can pack an archive and then list or extract it.
//
// Every run works in a fresh folder holding a few small files and an archive of each kind the
// library extracts ("in.zip", "in.rar", "in.arj", "in.lzh", "in.cab", "in.tgz", "in.7z",
// "in.ace", made by make-listing-seeds; the ZIP holds a name that climbs out). Words that could
// name a place outside it (absolute, "..", a leading backslash) are dropped before the line is
// handed in, so the commands must keep everything they write inside the folder: nothing may
// appear beside it.
#include "../FuzzScratch.h"
#include "archive/ArcInfo.h"
#include "archive/ArcLibrary.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace {

// The archives are written as the library writes them (whole files synced to the disk).
const QTemporaryDir& scratch() {
    return biv::fuzz::ScratchDir("arc-command");
}

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// The archives, read once.
const QList<QPair<QString, QByteArray>>& archives() {
    static const QList<QPair<QString, QByteArray>> all = [] {
        QList<QPair<QString, QByteArray>> out;
        const QDir dir(QStringLiteral(BIV_COMMAND_ARCHIVES));
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                out.append({name, f.readAll()});
        }
        return out;
    }();
    return all;
}

bool keep(const QString& word) {
    QString w = word.startsWith(QLatin1Char('@')) ? word.mid(1) : word;
    return !w.startsWith(QLatin1Char('/')) && !w.startsWith(QLatin1Char('\\')) &&
           !w.startsWith(QLatin1Char('~')) && !w.contains(QLatin1String(".."));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || !scratch().isValid())
        return 0;
    // Where libFuzzer's relative corpus paths lie: the folder to come back to.
    static const QString home = QDir::currentPath();
    const QString work = scratch().filePath(QStringLiteral("w"));
    QDir(work).removeRecursively();
    if (!QDir().mkpath(work + QStringLiteral("/d")))
        return 0;
    put(work + QStringLiteral("/f1.txt"), "one\n");
    put(work + QStringLiteral("/d/f2.txt"), "two two\n");
    put(work + QStringLiteral("/list.txt"), "f1.txt\n\"d/f2.txt\"\n\n");
    for (const auto& [name, bytes] : archives())
        put(work + QLatin1Char('/') + name, bytes);
    if (!QDir::setCurrent(work)) {
        QDir::setCurrent(home);
        return 0;
    }

    static const int kinds[] = {biv::arc::KindZip, biv::arc::KindRar, biv::arc::KindArj, biv::arc::KindLha,
                                biv::arc::KindCab, biv::arc::KindTar, biv::arc::Kind7z,  biv::arc::KindAce};
    const QList<QByteArray> lines =
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\n');
    int done = 0;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        if (++done > 4)
            break;
        const int kind = kinds[static_cast<uchar>(line.at(0)) % (sizeof kinds / sizeof kinds[0])];
        QStringList words;
        for (const QString& w : biv::arc::SplitCommandLine(QString::fromUtf8(line.mid(1))))
            if (keep(w))
                words << QLatin1Char('"') + w + QLatin1Char('"');
        QString output;
        biv::arc::ArcLibrary lib(kind);
        (void)lib.Command(words.join(QLatin1Char(' ')), &output);
    }
    QDir::setCurrent(home);
    if (QDir(scratch().path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) !=
        QStringList{QStringLiteral("w")})
        __builtin_trap(); // written outside the working folder
    return 0;
}
