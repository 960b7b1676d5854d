#pragma once
// The window "Compare Files in Two Folders": compares the files of two folders into
// missing, newer and identical files, and copies, updates or deletes from the lists.
#include "mCompare.h"

#include "jobs/Job.h"
#include "platform/FileOperation.h"

#include <QPointer>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;

// A result list: reports clicks and keys to the window, and keeps Ctrl+A and Ctrl+I
// off rows that are done.
class cCompareView : public QTreeView {
    Q_OBJECT
public:
    explicit cCompareView(QWidget* parent = nullptr);
    cCompareListModel* listModel() const;

signals:
    void touched();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void selectRows(bool invert);
    void fitColumns();
    bool m_userSized = false, m_fitting = false;
};

class fCompDirs : public QWidget {
    Q_OBJECT
public:
    explicit fCompDirs(QWidget* owner = nullptr);
    ~fCompDirs() override;

    // Put the folder, with its trailing separator, into the left or right path box.
    void FirstDir(const QString& dir);
    void SecondDir(const QString& dir);

    bool IsComparing() const { return m_job != nullptr; }
    // The phase of the running comparison (cCompareJob::Phase), -1 when none runs.
    int ComparePhase() const { return m_job ? int(m_job->phase()) : -1; }
    QString StatusText() const;
    cCompareView* List(int k) const { return LVS[k]; }
    cCompareListModel* Model(int k) const { return m_models[k]; }
    // The rows of list k that are selected and not done, in row order.
    std::vector<int> SelectedRows(int k) const;

    QLineEdit* txtPath[2] = {};
    QPushButton* cmdFolder[2] = {};
    QLineEdit* txtSpec = nullptr;
    QCheckBox* chkSubDir = nullptr;
    QPushButton* cmdCompare = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdCopy[2] = {};
    QPushButton* cmdDelete[2] = {};
    QTabWidget* SSTab1 = nullptr;
    QStatusBar* sBar1 = nullptr;
    QTimer* tmrDoEvents = nullptr;

signals:
    // A comparison ended: finished or stopped.
    void ComparisonEnded();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void buildControls();
    void setStatus(const QString& text);
    void pathChanged();
    void updateCompareEnabled();
    void setOperating(bool on);
    void finishOperation(int k, const std::vector<int>& rows, const std::vector<char>& landed);
    void folderClicked(int side);
    void compareClicked();
    void compare();
    void stopComparison();
    void finishComparison();
    void poll();
    void takeRows();
    void clearLists();
    void tabChanged(int tab);
    void listTouched(int k);
    void columnClicked(int k, int column);
    void copyClicked(int side);
    void deleteClicked(int side);
    void operationEnded(const biv::JobResult& r, biv::FileOpKind op, const std::function<void()>& report);
    void setBusy(bool busy);
    bool bothFoldersExist() const;

    cCompareView* LVS[6] = {};
    cCompareListModel* m_models[6] = {};
    QLabel* m_status = nullptr;
    QString m_listDir[2]; // the folders the lists were made from
    int m_sortColumn = -1;
    int m_sortOrder = 0;
    std::unique_ptr<cCompareJob> m_job; // the comparison running
    bool m_unloading = false;
    bool m_operating = false;    // a copy or delete runs
    QPointer<biv::cJob> m_opJob; // the job of that copy or delete
};
