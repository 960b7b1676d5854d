#pragma once
// Found files shown in a panel: a list of real files from anywhere under one folder
// (the root), each named by its path relative to the root, so that the panel's file
// commands (copy, move, delete, open, the clipboard) work on them as on a folder's
// items. Sizes and times are read off the UI thread; files that the program's own
// operations delete or move away leave the list.
#include <QHash>
#include <QStringList>
#include <QTreeWidget>

#include <memory>

class cSearchResults : public QTreeWidget {
    Q_OBJECT
public:
    enum Column { ColName, ColFolder, ColSize, ColModified, ColumnCount };

    explicit cSearchResults(QWidget* parent = nullptr);
    ~cSearchResults() override;

    // root ends with "/"; paths are full paths under it (others are left out).
    void setResults(const QString& root, const QStringList& paths);
    QString root() const { return m_root; }
    int count() const { return topLevelItemCount(); }
    // Paths relative to the root: of the selected rows, else of the current row.
    QStringList selectedNames() const;
    QString currentPath() const; // full path of the current row
    QStringList paths() const;   // every row's full path, in the shown order
    QString statusText() const;

signals:
    void openRequested(const QString& path);
    void deleteRequested();
    void copyRequested();
    void cutRequested();
    void selectionCountChanged(int count, const QString& single);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void onChange(int kind, const QString& path, const QString& path2);
    void statLater();
    QTreeWidgetItem* itemFor(const QString& path) const;

    QString m_root;
    QHash<QString, QTreeWidgetItem*> m_byPath;
    struct Pending;
    std::shared_ptr<Pending> m_pending; // the current stat pass, shared with its thread
    int m_subscription = 0;
};
