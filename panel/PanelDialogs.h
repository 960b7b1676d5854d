#pragma once
// The panel's two small questions: a new name for an item (fRename) and the name of
// a new folder (fNewFolder). Both refuse names that would not stay one name in the
// folder, with a warning, and keep the dialog open for a correction.
#include <QDialog>

class QLineEdit;
class QPushButton;

class cNameDialog : public QDialog {
    Q_OBJECT
public:
    // The font name all such dialogs of the process use (empty: the application's).
    static void setPanelFontName(const QString& name);
    static QString panelFontName();
    // Closes every such dialog still open (the panel's shut-down).
    static void closeAll();

protected:
    cNameDialog(const QString& caption, const QString& objectName, QWidget* parent);
    virtual bool acceptable(const QString& text) const = 0;
    virtual QString warning(const QString& text) const = 0;
    virtual void accepted(const QString& text) = 0;
    void updateOk();
    void showEvent(QShowEvent* e) override;

    QLineEdit* m_txtName;
    QPushButton* m_cmdOK;
    QPushButton* m_cmdCancel;

private:
    void ok();
};

class fRename : public cNameDialog {
    Q_OBJECT
    Q_PROPERTY(QString OldName READ OldName WRITE setOldName)
    Q_PROPERTY(QString NewName READ NewName)
public:
    explicit fRename(QWidget* parent = nullptr);
    QString OldName() const { return m_old; }
    void setOldName(const QString& name);
    QString NewName() const { return m_new; }

protected:
    bool acceptable(const QString& text) const override { return text != m_old; }
    QString warning(const QString& text) const override;
    void accepted(const QString& text) override { m_new = text; }

private:
    QString m_old;
    QString m_new;
};

class fNewFolder : public cNameDialog {
    Q_OBJECT
    Q_PROPERTY(QString NewFolder READ NewFolder)
public:
    explicit fNewFolder(QWidget* parent = nullptr);
    QString NewFolder() const { return m_new; }

protected:
    bool acceptable(const QString& text) const override { return !text.isEmpty(); }
    QString warning(const QString& text) const override;
    void accepted(const QString& text) override { m_new = text; }

private:
    QString m_new;
};

class cFolderView;
class QLabel;

// Organising the favourites: the favourites folder in a list of its own, with the
// commands to make folders in it, rename, move into one of its folders and delete.
// It never leaves that folder.
class fOrgFavorite : public QDialog {
    Q_OBJECT
public:
    explicit fOrgFavorite(const QString& folder, QWidget* parent = nullptr);
    cFolderView* view() const { return m_view; }
    QString shownFolder() const; // with its trailing "/"

private:
    void go(const QString& folder);
    void open(const QString& name);
    void newFolder();
    void rename();
    void moveToFolder();
    void remove();
    void changed();

    QString m_root;
    cFolderView* m_view;
    QLabel* m_where;
};
