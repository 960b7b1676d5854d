#pragma once
// What a file name says about an archive, shared by the program (which files open as archives,
// in the browser or in a panel), the archiver and the archive layer (which kind reads them, which
// filter writes them). Header only: the archive layer uses it without the common library.
//
// ArchiveKindOfName: the kind an archive's name gives, in upper case: "ZIP", "RAR", "ARJ", "LHA",
// "CAB", "TAR", "ACE" or "7Z"; empty when the name is no archive's. Tar archives, plain or
// compressed, and single compressed files (".gz", ".xz", ...) are all "TAR".
// TarCompressionOfName: for a name of a tar archive (plain or compressed) the compression its
// name asks for: "none", "gzip", "bzip2", "xz", "zstd", "lzip" or "compress"; empty when the name
// is not a tar archive's (a single compressed file such as "notes.txt.gz", or another kind).
#include <QString>
#include <QStringList>

namespace biv {

namespace archive_name_detail {

// The last extension in upper case ("GZ" of "a.tar.gz"), and the one before it ("TAR").
inline QString extensionAt(const QString& path, int fromEnd) {
    const int slash = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    QString name = path.mid(slash + 1);
    for (int i = 0; i < fromEnd; ++i) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0)
            return {};
        name.truncate(dot);
    }
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1).toUpper() : QString();
}

struct Compression {
    const char* extension; // of a compressed tar archive ("TGZ") or of a compressed file ("GZ")
    const char* filter;
    bool tarOnly; // the extension always means a tar archive
};
inline constexpr Compression kCompressions[] = {
    {"TGZ", "gzip", true},  {"TAZ", "gzip", true}, {"TBZ", "bzip2", true},   {"TBZ2", "bzip2", true},
    {"TB2", "bzip2", true}, {"TXZ", "xz", true},   {"TZST", "zstd", true},   {"TZS", "zstd", true},
    {"TLZ", "lzip", true},  {"GZ", "gzip", false}, {"BZ2", "bzip2", false},  {"XZ", "xz", false},
    {"ZST", "zstd", false}, {"LZ", "lzip", false}, {"Z", "compress", false},
};

} // namespace archive_name_detail

inline QString ArchiveKindOfName(const QString& path) {
    const QString ext = archive_name_detail::extensionAt(path, 0);
    if (ext.isEmpty())
        return {};
    static const QStringList own = {QStringLiteral("ZIP"), QStringLiteral("RAR"), QStringLiteral("ARJ"),
                                    QStringLiteral("CAB"), QStringLiteral("ACE"), QStringLiteral("7Z")};
    if (own.contains(ext))
        return ext;
    if (ext == QLatin1String("LZH") || ext == QLatin1String("LHA"))
        return QStringLiteral("LHA");
    if (ext == QLatin1String("TAR"))
        return ext;
    for (const archive_name_detail::Compression& c : archive_name_detail::kCompressions)
        if (ext == QLatin1String(c.extension))
            return QStringLiteral("TAR");
    return {};
}

inline QString TarCompressionOfName(const QString& path) {
    const QString ext = archive_name_detail::extensionAt(path, 0);
    if (ext == QLatin1String("TAR"))
        return QStringLiteral("none");
    for (const archive_name_detail::Compression& c : archive_name_detail::kCompressions)
        if (ext == QLatin1String(c.extension) &&
            (c.tarOnly || archive_name_detail::extensionAt(path, 1) == QLatin1String("TAR")))
            return QLatin1String(c.filter);
    return {};
}

} // namespace biv
