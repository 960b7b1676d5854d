#pragma once
// The checksum windows: one that writes a sum file for files of a folder, and one that
// checks a sum file and lists the state of every file with totals. The work runs as jobs
// of the program's job list, so it shows in the Jobs window and can be cancelled.
#include "Checksum.h"
#include "jobs/Job.h"

#include <QDialog>
#include <QMutex>
#include <QPointer>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace biv {

// Builds the job that writes the sum file; names are relative to folder. The file is
// written only when every file was read (into a temporary file renamed at the end).
cJob* makeCreateChecksumsJob(const QString& folder, const QStringList& names, HashAlgorithm a,
                             const QString& sumFilePath, bool tagged);

class fCreateChecksums : public QDialog {
    Q_OBJECT
public:
    fCreateChecksums(const QString& folder, const QStringList& names, QWidget* parent = nullptr);
    QString sumFilePath() const;
    HashAlgorithm algorithm() const;
    bool tagged() const;
    // Asks, then starts the job; the job's end is told in a message on parent.
    static void run(const QString& folder, const QStringList& names, QWidget* parent);

private:
    void updateName();
    QString m_folder;
    QStringList m_names;
    QComboBox* m_algo;
    QLineEdit* m_name;
    QCheckBox* m_tagged;
    bool m_nameEdited = false;
};

class fVerifyChecksums : public QDialog {
    Q_OBJECT
public:
    explicit fVerifyChecksums(QWidget* parent = nullptr);
    ~fVerifyChecksums() override;
    // Starts checking the sum file; rows appear as files are checked.
    void start(const QString& sumFilePath);
    QTableWidget* table() const { return m_table; }
    QString totalsText() const;
    bool isRunning() const { return m_job; }
    QList<VerifyResult> results() const { return m_results; }
    // Opens a window on parent and starts it.
    static fVerifyChecksums* run(const QString& sumFilePath, QWidget* parent);

signals:
    void done();

private:
    void addResult(const VerifyResult& r);
    void updateTotals();

    struct Channel {
        QMutex mutex;
        fVerifyChecksums* window = nullptr;
    };
    std::shared_ptr<Channel> m_channel;
    QTableWidget* m_table;
    QLabel* m_totals;
    QPointer<cJob> m_job;
    QList<VerifyResult> m_results;
    int m_badLines = 0;
    bool m_finished = false;
    QString m_error;
};

} // namespace biv
