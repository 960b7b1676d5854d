#pragma once
// Checksum files in the format of the coreutils sha256sum family: one line per file,
// "<hex digest>  <name>" (a "*" instead of the second blank marks binary mode), or the
// tagged form "SHA256 (<name>) = <hex digest>". A name holding "\", a line feed or a
// carriage return is written escaped ("\\", "\n", "\r") on a line that starts with "\".
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace biv {

enum class HashAlgorithm { Sha256, Sha1, Md5, Blake2b };

QString hashAlgorithmName(HashAlgorithm a); // "SHA-256"
QString hashAlgorithmTag(HashAlgorithm a);  // "SHA256", as in the tagged form
QString hashFileSuffix(HashAlgorithm a);    // "sha256"
int hashHexLength(HashAlgorithm a);

// The digest of a file, in lower-case hex. progress(bytes) between blocks; false stops
// (then the result is empty). On a read error the result is empty and *error says why.
QByteArray hashFile(const QString& path, HashAlgorithm a, const std::function<bool(qint64)>& progress = {},
                    QString* error = nullptr);

// One line of a sum file, with its line feed.
QByteArray sumFileLine(const QByteArray& hexDigest, const QString& name);

struct SumEntry {
    QByteArray digest; // lower-case hex
    QString name;
    HashAlgorithm algorithm = HashAlgorithm::Sha256;
    int lineNumber = 0;
};
struct SumFile {
    QList<SumEntry> entries;
    int badLines = 0; // lines that are not in the format
    QList<int> badLineNumbers;
};
// Parses a sum file. An untagged line's algorithm comes from fallback when its digest has
// that length, else from the digest length (64 SHA-256, 40 SHA-1, 32 MD5, 128 BLAKE2b).
SumFile parseSumFile(const QByteArray& data, HashAlgorithm fallback = HashAlgorithm::Sha256);
// The algorithm a sum file's name suggests (".sha1", "SHA1SUMS", ...), else SHA-256.
HashAlgorithm algorithmForSumFile(const QString& fileName);

// Files to sum: each selected name under folder; folders are walked (links to folders
// are not followed). Names are relative to folder, with "/" between parts.
QStringList collectFiles(const QString& folder, const QStringList& names, QString* error = nullptr);

enum class VerifyStatus { Ok, Failed, Missing, Unreadable };
QString verifyStatusText(VerifyStatus s);

struct VerifyResult {
    QString name;
    VerifyStatus status = VerifyStatus::Ok;
    QString detail;
};

} // namespace biv
