/*
 * Computes file digests with OpenSSL's EVP interface, and writes and reads checksum-list lines in
 * the formats of GNU coreutils' sha256sum and related tools: "digest  name" and the tagged "TAG
 * (name) = digest". Four lookup functions map each HashAlgorithm to a display name, a tag, a
 * list-file suffix and a hex digest length. parseSumFile uses the tag or the length to tell which
 * algorithm a line uses, and algorithmForSumFile guesses a default from the list's file name.
 * sumFileLine writes lines that parseSumFile reads back, escaping backslash, newline and CR in
 * names and marking such lines with a leading backslash. hashFile reads only regular files, in 256
 * KiB blocks, and reports progress through a callback that can cancel; collectFiles expands names
 * into file paths relative to a folder.
 */
#include "Checksum.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace biv {

// Returns an empty string for a value outside the four.
QString hashAlgorithmName(HashAlgorithm a) {
    switch (a) {
    case HashAlgorithm::Sha256:
        return QStringLiteral("SHA-256");
    case HashAlgorithm::Sha1:
        return QStringLiteral("SHA-1");
    case HashAlgorithm::Md5:
        return QStringLiteral("MD5");
    case HashAlgorithm::Blake2b:
        return QStringLiteral("BLAKE2b");
    }
    return {};
}

// These are the tags that parseSumFile compares against in tagged lines; unlike the display names
// they have no hyphen.
QString hashAlgorithmTag(HashAlgorithm a) {
    switch (a) {
    case HashAlgorithm::Sha256:
        return QStringLiteral("SHA256");
    case HashAlgorithm::Sha1:
        return QStringLiteral("SHA1");
    case HashAlgorithm::Md5:
        return QStringLiteral("MD5");
    case HashAlgorithm::Blake2b:
        return QStringLiteral("BLAKE2b");
    }
    return {};
}

QString hashFileSuffix(HashAlgorithm a) {
    switch (a) {
    case HashAlgorithm::Sha256:
        return QStringLiteral("sha256");
    case HashAlgorithm::Sha1:
        return QStringLiteral("sha1");
    case HashAlgorithm::Md5:
        return QStringLiteral("md5");
    case HashAlgorithm::Blake2b:
        // algorithmForSumFile recognises "b2" in a file name as BLAKE2b.
        return QStringLiteral("b2");
    }
    return {};
}

// Two hex characters per digest byte: 64 for SHA-256's 32 bytes, 128 for BLAKE2b-512's 64 bytes.
// parseSumFile uses these to recognise untagged lines. Returns 0 for a value outside the four.
int hashHexLength(HashAlgorithm a) {
    switch (a) {
    case HashAlgorithm::Sha256:
        return 64;
    case HashAlgorithm::Sha1:
        return 40;
    case HashAlgorithm::Md5:
        return 32;
    case HashAlgorithm::Blake2b:
        return 128;
    }
    return 0;
}

// Returns the digest as lowercase hex, or an empty array on failure with the reason put in *error
// when it is given. progress receives the total number of bytes read so far after each block, and
// returning false cancels.
QByteArray hashFile(const QString& path, HashAlgorithm a, const std::function<bool(qint64)>& progress,
                    QString* error) {
    const EVP_MD* md = nullptr;
    switch (a) {
    case HashAlgorithm::Sha256:
        md = EVP_sha256();
        break;
    case HashAlgorithm::Sha1:
        md = EVP_sha1();
        break;
    case HashAlgorithm::Md5:
        md = EVP_md5();
        break;
    case HashAlgorithm::Blake2b:
        md = EVP_blake2b512();
        break;
    }
    // Every failure path goes through here and returns an empty array, so callers can test the
    // result with isEmpty.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    // Not blocking on a pipe or a device: only regular files are summed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("It is not a regular file."));
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The deleter frees the context on every return path below.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // md is null only for a value outside the switch.
    if (!ctx || !md || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) {
        ::close(fd);
        return fail(QStringLiteral("The %1 digest is not available.").arg(hashAlgorithmName(a)));
    }
    constexpr size_t kBuf = 256 * 1024;
    std::unique_ptr<char[]> buf(new char[kBuf]);
    qint64 done = 0;
    while (true) {
        const ssize_t n = ::read(fd, buf.get(), kBuf);
        // EINTR is retried. For other errors, errno is saved before close, which may change it.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return fail(QString::fromLocal8Bit(std::strerror(e)));
        }
        // End of file. An empty file ends on the first read and gives the digest of empty input.
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buf.get(), size_t(n));
        done += n;
        // The count is cumulative. For a 600 KiB file read in full blocks, progress sees 256, 512
        // and then 600 KiB; a short read changes those steps.
        if (progress && !progress(done)) {
            ::close(fd);
            return fail(QStringLiteral("Cancelled."));
        }
    }
    ::close(fd);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), out, &len);
    // len is the digest's byte count, and toHex doubles it: 32 bytes of SHA-256 become 64
    // characters.
    return QByteArray(reinterpret_cast<const char*>(out), int(len)).toHex();
}

// Backslash, newline and CR in the name are written as \\, \n and \r, and the line then starts
// with one backslash. A name "a<newline>b" gives "\", the digest, two spaces, "a\nb" and a
// newline; a name with none of these is written unchanged.
QByteArray sumFileLine(const QByteArray& hexDigest, const QString& name) {
    const QByteArray raw = QFile::encodeName(name);
    QByteArray escaped;
    bool needs = false;
    for (char c : raw) {
        if (c == '\\') {
            escaped += "\\\\";
            needs = true;
        } else if (c == '\n') {
            escaped += "\\n";
            needs = true;
        } else if (c == '\r') {
            escaped += "\\r";
            needs = true;
        } else {
            escaped += c;
        }
    }
    return (needs ? QByteArray("\\") : QByteArray()) + hexDigest + "  " + escaped + '\n';
}

namespace {
// Reverses the escaping of sumFileLine. A backslash at the end, or before any letter other than \,
// n or r, returns false; s is assigned only on success.
bool unescape(QByteArray& s) {
    QByteArray out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i >= s.size())
            return false;
        switch (s[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return false;
        }
    }
    s = out;
    return true;
}

bool isHex(const QByteArray& s) {
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    // An empty string is not hex, whatever the loop found.
    return !s.isEmpty();
}

// The fallback is tried first, then the four in order. Their lengths all differ, so a length
// matches at most one: 40 characters gives SHA-1, and 50 gives false.
bool algorithmForLength(int len, HashAlgorithm fallback, HashAlgorithm* out) {
    if (len == hashHexLength(fallback)) {
        *out = fallback;
        return true;
    }
    for (HashAlgorithm a :
         {HashAlgorithm::Sha256, HashAlgorithm::Sha1, HashAlgorithm::Md5, HashAlgorithm::Blake2b})
        if (hashHexLength(a) == len) {
            *out = a;
            return true;
        }
    return false;
}
} // namespace

SumFile parseSumFile(const QByteArray& data, HashAlgorithm fallback) {
    SumFile f;
    const QList<QByteArray> lines = data.split('\n');
    // Splitting on '\n' leaves an empty last piece after a final newline, and that piece is not
    // counted as a bad line. Blank lines and lines starting with '#' are skipped uncounted;
    // lineNumber is 1-based.
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (i == lines.size() - 1 && line.isEmpty())
            break;
        if (line.endsWith('\r'))
            line.chop(1); // a file written with CR LF (a name's own CR is written escaped)
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        bool escaped = false;
        // The leading backslash marks an escaped name and is removed before the line is parsed.
        if (line.startsWith('\\')) {
            escaped = true;
            line.remove(0, 1);
        }
        SumEntry e;
        e.lineNumber = i + 1;
        bool ok = false;
        QByteArray name;
        // Tagged: "SHA256 (name) = digest"
        const qsizetype paren = line.indexOf(" (");
        const qsizetype eq = line.lastIndexOf(") = ");
        if (paren > 0 && eq > paren) {
            const QString tag = QString::fromLatin1(line.left(paren));
            name = line.mid(paren + 2, eq - paren - 2);
            e.digest = line.mid(eq + 4).toLower();
            for (HashAlgorithm a :
                 {HashAlgorithm::Sha256, HashAlgorithm::Sha1, HashAlgorithm::Md5, HashAlgorithm::Blake2b})
                if (tag == hashAlgorithmTag(a) && isHex(e.digest) && e.digest.size() == hashHexLength(a)) {
                    e.algorithm = a;
                    ok = true;
                }
        }
        // Untagged form, also tried when a line that looked tagged failed: the digest runs up to
        // the first space, which must be followed by a second space or by '*'. For 64 hex
        // characters then " *pic.jpg", the name is "pic.jpg" and the algorithm SHA-256.
        if (!ok) {
            const qsizetype sp = line.indexOf(' ');
            if (sp > 0 && sp + 2 <= line.size() && (line[sp + 1] == ' ' || line[sp + 1] == '*')) {
                e.digest = line.left(sp).toLower();
                name = line.mid(sp + 2);
                ok = isHex(e.digest) && algorithmForLength(int(e.digest.size()), fallback, &e.algorithm);
            }
        }
        // Names are unescaped only on lines with the leading backslash; otherwise a backslash in a
        // name is literal.
        if (ok && escaped)
            ok = unescape(name);
        // A line that failed, or one whose name is empty, adds to both the count and the list of
        // bad line numbers.
        if (!ok || name.isEmpty()) {
            ++f.badLines;
            f.badLineNumbers << i + 1;
            continue;
        }
        e.name = QFile::decodeName(name);
        f.entries << e;
    }
    return f;
}

// Tested by substring of the lowercased name, in this order: "sha1", "md5", "b2" or "blake2", else
// SHA-256. So "SHA256SUMS" gives SHA-256, and "md5.sha1" gives SHA-1 because "sha1" is tested
// first.
HashAlgorithm algorithmForSumFile(const QString& fileName) {
    const QString n = fileName.toLower();
    if (n.contains(QLatin1String("sha1")))
        return HashAlgorithm::Sha1;
    if (n.contains(QLatin1String("md5")))
        return HashAlgorithm::Md5;
    if (n.contains(QLatin1String("b2")) || n.contains(QLatin1String("blake2")))
        return HashAlgorithm::Blake2b;
    return HashAlgorithm::Sha256;
}

QStringList collectFiles(const QString& folder, const QStringList& names, QString* error) {
    QStringList out;
    const QDir base(folder);
    // Paths are built relative to folder. A symbolic link to a folder is neither followed nor
    // listed, even when named directly. Folders are walked in name order, with hidden and system
    // entries included.
    std::function<void(const QString&)> walk = [&](const QString& rel) {
        const QFileInfo fi(base.filePath(rel));
        if (fi.isSymLink() && fi.isDir())
            return;
        if (fi.isDir()) {
            QDir d(fi.filePath());
            const QStringList kids = d.entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& k : kids)
                walk(rel + QLatin1Char('/') + k);
        } else if (fi.exists() || fi.isSymLink()) {
            out << rel;
        } else if (error && error->isEmpty()) {
            *error = QStringLiteral("%1 does not exist.").arg(rel);
        }
    };
    for (const QString& n : names)
        walk(n);
    return out;
}

// Returns an empty string for a value outside the four.
QString verifyStatusText(VerifyStatus s) {
    switch (s) {
    case VerifyStatus::Ok:
        return QStringLiteral("OK");
    case VerifyStatus::Failed:
        return QStringLiteral("FAILED");
    case VerifyStatus::Missing:
        return QStringLiteral("Missing");
    case VerifyStatus::Unreadable:
        return QStringLiteral("Unreadable");
    }
    return {};
}

} // namespace biv
