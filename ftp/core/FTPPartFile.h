#pragma once
// A download's file while it arrives: an unnamed file in the target's folder (a named
// temporary file where the file system has none) that takes the target's name only once
// the whole file is there, so that a failed or cancelled download never leaves a partial
// file under the real name, nor harms the file that was there. Unlike QSaveFile it does
// not sync each file to disk, which would cost milliseconds per file in a batch of small files.
#include <QDateTime>
#include <QString>
#include <QTemporaryFile>
#include <memory>

class cPartFile {
public:
    bool open(const QString& target);
    // A part that may outlive a failed or cancelled download: a hidden file beside the
    // target (".name.bivpart") with a note of which remote file it is a part of. What is
    // there already is kept when the note equals identity, else it starts empty.
    bool openResumable(const QString& target, const QString& identity);
    // Bytes already there (resumed); 0 for a new part.
    qint64 resumedSize() const { return m_resumed; }
    // Keeps a resumable part for the next download of the same file.
    void keep();
    static QString partPath(const QString& target);
    qint64 write(const QByteArray& data) { return m_file ? m_file->write(data) : -1; }
    qint64 write(const char* data, qint64 size) { return m_file ? m_file->write(data, size) : -1; }
    // Puts the file in place with the permissions a new file gets (or those of the file
    // it replaces) and, when valid, the modification time given. False with errorString()
    // set when that fails; the temporary file is gone then.
    bool commit(const QDateTime& modified = QDateTime());
    // Drops what arrived; the target is left as it was.
    void discard();
    QString errorString() const { return m_error; }

private:
    std::unique_ptr<QFile> m_file;
    bool m_unnamed = false; // m_file is an O_TMPFILE file with no name yet
    QString m_target, m_error, m_note;
    qint64 m_resumed = 0;
    bool m_resumable = false;
};
