#pragma once
// An archive opened in the panel itself, as folders: the entries of one folder inside the
// archive, listed by a job (off the user-interface thread, whatever the archive's size) and
// shown in a view of their own in the panel's stack of views. Enter opens a folder of the
// archive, Backspace goes up and at the archive's root goes back to the folder view; F6 (through
// the panel's file operation) and a drag to the other panel copy entries out, extracted by a job.
// The archive layer reads it in process: ZIP, RAR, LHA, CAB, tar (plain or compressed), 7z,
// and ARJ and ACE through their programs.
#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QStackedWidget;
class QTreeView;
class cFolderView;

namespace biv {
class cJob;
}

// The entries of an archive by folder: the listing source of the panel's archive view.
struct cArchiveListing {
    struct Row {
        QString name; // the last component
        bool folder = false;
        quint64 size = 0;
        qint64 modified = 0; // seconds since the epoch (made a date only when shown)
    };
    // Folder ("" for the root, else "docs/" or "docs/img/") -> its rows, folders first, by name.
    QHash<QString, QList<Row>> folders;
    int entries = 0;
    // Builds the folders of an archive (folders only named in paths are made up); safe on any
    // thread. False, with the reason, when the archive cannot be listed.
    static bool read(const QString& archive, cArchiveListing* out, QString* error);
    // The archive layer's kind of a file name, 0 when it is none the layer reads.
    static int kindOf(const QString& archive);
};

class cArchiveFolderModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setRows(QList<cArchiveListing::Row> rows);
    const cArchiveListing::Row* rowAt(int row) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<cArchiveListing::Row> m_rows;
};

class cArchiveFolder : public QWidget {
    Q_OBJECT
public:
    // Lets a panel's folder view enter archives: Ctrl+PgDown on an archive (and Enter, when the
    // setting says so) shows its entries in a view of its own added to the stack; leaving it
    // brings the folder view back. The archive view is made on first use.
    static void attach(cFolderView* view, QStackedWidget* stack);
    // The archive view the stack shows now, null when it shows something else.
    static cArchiveFolder* shownIn(QStackedWidget* stack);
    // Whether Enter on an archive in a panel opens it in the panel (off: Enter opens the archive
    // browser window, as always). Kept in the settings.
    static bool enterOpensInPanel();
    static void setEnterOpensInPanel(bool on);

    explicit cArchiveFolder(QWidget* parent = nullptr);
    ~cArchiveFolder() override;

    // Starts listing the archive; the root is shown once the listing job has ended.
    bool open(const QString& archive);
    QString archive() const { return m_archive; }
    QString folder() const { return m_folder; } // "" at the root, else "docs/"
    bool isListing() const { return m_listing; }
    QStringList shownNames() const; // the names of the shown folder, in view order
    // Shows a folder of the archive ("" for the root).
    void enter(const QString& folder);
    // One folder up; at the root the archive is left (left()).
    void goUp();
    // The chosen entries of the shown folder as full names inside the archive ("docs/a.txt";
    // folders end with "/"); the entry under the cursor when none is chosen.
    QStringList selectedEntries() const;
    void selectNames(const QStringList& names);
    // Extracts the entries (folders with what they hold) into the target folder as a job, keeping
    // their paths below the shown folder; questions (replace, password, size) on this view.
    biv::cJob* copyOut(const QStringList& entries, const QString& target);
    QTreeView* view() const { return m_view; }

signals:
    void left();
    void listed();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void showRows();
    void startDrag();
    void activate(int row);

    QString m_archive;
    QString m_folder;
    cArchiveListing m_listing_;
    bool m_listing = false;
    int m_generation = 0;
    QLabel* m_path;
    QTreeView* m_view;
    cArchiveFolderModel* m_model;
    QPoint m_pressPos;
    bool m_dragArmed = false;
    QPointer<cFolderView> m_folderView; // where Backspace at the root goes back to
    QStringList m_stages;               // staging folders of drags, removed with the view
};
