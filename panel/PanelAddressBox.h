#pragma once
// The panel's address box: an editable drop-down list of the places shown so far,
// each with its item-ID list, completing typed paths from the folders on disk and
// typed addresses from the list. Enter is reported; choosing an entry from the list
// only puts its text into the box.
//
// The folder a typed path points into is read on a thread of its own, never on the UI
// thread: the latest text wins, older answers are dropped, and a folder on a server
// that does not answer only leaves its completions out.
#include <QComboBox>

class QCompleter;
class QStringListModel;

class cAddressBox : public QComboBox {
    Q_OBJECT
public:
    explicit cAddressBox(QWidget* parent = nullptr);
    // The completions of a text: names in the folder a path points into (folders
    // with their trailing "/"), and entries of the list that begin with it. Reads the
    // folder on the calling thread.
    QStringList completionsFor(const QString& text) const;
    QCompleter* addressCompleter() const { return m_completer; }
    // True while a folder is being read for the completions.
    bool isReading() const { return m_reading > 0; }

signals:
    void enterPressed();
    // The completions of text are shown (also when there are none).
    void completionsReady(const QString& text);

private:
    struct DiskQuery {
        QString folder, prefix, typedFolder;
    };
    DiskQuery diskQuery(const QString& text) const;
    static QStringList readFolder(const DiskQuery& q);
    QStringList listCompletions(const QString& text, const QStringList& disk) const;
    void updateCompletions(const QString& text);
    void startRead(const QString& text);
    void showCompletions(const QString& text, const QStringList& disk);

    QCompleter* m_completer;
    QStringListModel* m_model;
    quint64 m_generation = 0;
    int m_reading = 0;        // folder reads in flight
    qint64 m_readStartMs = 0; // when the newest of them started
    QString m_waiting;        // a text whose read waits for the one in flight
};
