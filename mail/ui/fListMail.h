#pragma once
// The list of messages found: one row per message of the mail list, with its read
// state as the row's picture. Rows can be marked read or new, opened in the mail
// viewer, and deleted on their servers.
#include "cMailList.h"

#include <QDialog>

class QAction;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class fListMail : public QDialog {
    Q_OBJECT
public:
    enum Column { ColFrom, ColSubject, ColDate, ColServer, ColTo, ColCc, ColBcc, ColSize, ColumnCount };
    // Item data: the message's key, and the key of the row's picture.
    static constexpr int KeyRole = Qt::UserRole + 1;
    static constexpr int ImageRole = Qt::UserRole + 2;

    explicit fListMail(QWidget* parent = nullptr);

    int exec() override;
    void done(int r) override;

    // Rebuilds the rows from the mail list, newest first, the first one selected.
    void Reload();
    // The picture key of a message: "Mail", "MailRead", "Spam" or "SpamRead".
    static QString ImageKey(const cMessage& m);
    static QIcon Image(const QString& key);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    cMailList::Ptr messageOf(QTreeWidgetItem* item) const;
    void updateRow(QTreeWidgetItem* item);
    void updateTexts();
    void updateButtons();
    void sortBy(int column, int order);
    void onHeaderClicked(int column);
    void onContextMenu(const QPoint& pos);
    void setRead(bool read);
    void invertSelection();
    void onView();
    bool openMessage(const QString& path);
    void onDelete();
    void onConfig();
    void onEmailClient();

    QTreeWidget* LV;
    QLabel* sBar;
    QPushButton* cmdView;
    QPushButton* cmdDelete;
    QPushButton* cmdConfig;
    QPushButton* cmdEmailClient;
    QPushButton* cmdClose;
    QAction* mnuSetRead;
    QAction* mnuSetNew;
    QAction* mnuSelectAll;
    QAction* mnuInvert;
    QTreeWidgetItem* m_pressed = nullptr; // the row last pressed
    int m_sortColumn = ColDate;
    int m_sortOrder = 1;
};
