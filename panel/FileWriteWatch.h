#pragma once
// Writes to the files of one folder, which a folder watch does not report: a file
// changed by another program then shows its new size and time.

#include <QObject>
#include <QString>

class QSocketNotifier;

class cFileWriteWatch : public QObject {
    Q_OBJECT
public:
    explicit cFileWriteWatch(QObject* parent = nullptr);
    ~cFileWriteWatch() override;

    // Watches the files of folder (empty: nothing).
    void watch(const QString& folder);
    QString folder() const { return m_folder; }

signals:
    // A file of the folder was written to, or closed after writing.
    void written();

private:
    void drain();

    int m_fd = -1;
    int m_wd = -1;
    QString m_folder;
    QSocketNotifier* m_notifier = nullptr;
};
