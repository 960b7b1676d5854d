#pragma once
// One parsed FTP directory listing (the text a server sends for LIST), and the two
// remote-path helpers shared by the session and the window.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

// One listing entry.
struct TFILE {
    QString FileName; // for a symbolic link, the part before " -> "
    QString FileSize; // display text grouped in thousands; empty for folders
    QString FileAttr; // the UNIX permission string; empty for DOS listings
    QString FileLink; // target of a symbolic link; empty otherwise
    QString FileDate; // short date, a blank, 24-hour HH:mm; empty without a date
    bool bFolder = false;
    qint64 nSize = -1;      // the size in bytes when the size field was a number, else -1
    QString Unique;         // the server's identity of the entry (MLSD "unique"), when given
    QDateTime Modified;     // the modification time in UTC, when known
    bool ExactTime = false; // Modified came to the second from the server (MLSD), not from LIST
    int TimeStep = 0;       // seconds to which Modified is known: 1 (MLSD), 60, or 86400 (a year shown)
};

class cFTPList {
public:
    enum Format { FormatNone = 0, FormatDos = 1, FormatUnixGroup = 2, FormatUnixNoGroup = 3 };

    // Parses a whole listing, replacing any earlier table; the caller's text is emptied.
    void SetFTPFileList(QString& text);
    // Parses a machine-readable listing (MLSD: "fact=value;...; name" per line), replacing
    // any earlier table. Names are kept exactly; "." and ".." and names beginning with a
    // dot are left out as in LIST; entries come sorted by name.
    void SetMLSDList(const QString& text);

    int FileNumb() const { return m_fileNumb; }
    void SetFileNumb(int n) { m_fileNumb = n; }
    QString Folder() const { return m_folder; }
    void SetFolder(const QString& folder) { m_folder = folder; }

    // Index runs from 0 to the number of listing lines - 1; entries from FileNumb() on read empty.
    // An index outside the table throws std::out_of_range.
    QString FileName(int i) const { return at(i).FileName; }
    void SetFileName(int i, const QString& v) { at(i).FileName = v; }
    QString FileDate(int i) const { return at(i).FileDate; }
    void SetFileDate(int i, const QString& v) { at(i).FileDate = v; }
    QString FileSize(int i) const { return at(i).FileSize; }
    void SetFileSize(int i, const QString& v) { at(i).FileSize = v; }
    QString FileAttr(int i) const { return at(i).FileAttr; }
    void SetFileAttr(int i, const QString& v) { at(i).FileAttr = v; }
    QString FileLink(int i) const { return at(i).FileLink; }
    void SetFileLink(int i, const QString& v) { at(i).FileLink = v; }
    bool IsFolder(int i) const { return at(i).bFolder; }
    void SetIsFolder(int i, bool v) { at(i).bFolder = v; }
    bool IsLink(int i) const { return !at(i).FileLink.isEmpty(); }
    qint64 FileBytes(int i) const { return at(i).nSize; }
    const TFILE& Entry(int i) const { return at(i); }
    int SlotCount() const { return int(m_files.size()); }

    // The full remote path of the entry: a folder ends in "/", a folder reached
    // through a link is its resolved target.
    QString Path(int i) const;

    Format DetectedFormat() const { return m_format; }

private:
    const TFILE& at(int i) const;
    TFILE& at(int i);
    bool parseLine(QStringView line, int accepted, TFILE& out);

    QList<TFILE> m_files;
    int m_fileNumb = 0;
    QString m_folder;
    Format m_format = FormatNone;
    bool m_hasAttrs = false;
    // Display forms, fixed for one listing.
    QString m_dateFormat;
    int m_currentYear = 0;
    qint64 m_nowSecs = 0;
    QHash<qint64, QString> m_dateTexts;
};

// "/a/b/../c/./d" -> "/a/c/d/"; the result always begins and ends with "/". A "//"
// inside restarts the path there (an absolute link target appended to a folder wins).
QString NormalizeRemotePath(const QString& path);

// Drops one trailing "/" unless the text is exactly "/".
QString StripSlash(const QString& path);
