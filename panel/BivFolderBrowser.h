#pragma once
// One panel of the main window: an address box with the location menu, the folder
// view (or a web view for pages and local HTML/text files), the folder tree below
// it, and a status line. The host places two of them (index 0 left, 1 right),
// calls the members below and reacts to the signals.
//
// Item-ID lists are values (biv::ItemIdList); nothing handed out needs freeing.
#include "PanelLocation.h"
#include "platform/ItemIdList.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class BivFolderTreeView;
class cFolderView;
class cSearchResults;
class cWebView;

class BivFolderBrowser : public QWidget {
    Q_OBJECT
public:
    explicit BivFolderBrowser(QWidget* parent = nullptr);
    ~BivFolderBrowser() override;

    // Persistent looks (the host stores them with its settings).
    QColor ForeColor() const;
    void setForeColor(const QColor& c);
    QColor BackColor() const;
    void setBackColor(const QColor& c);
    QFont Font() const;
    void setFont_(const QFont& f);
    QFont hFont() const;        // the font last given by SetFontColor
    int Style() const;          // 0..4; default 3
    void setStyle_(int nStyle); // takes effect with the next folder shown, or SwitchView
    int OpenOneClick() const;
    void setOpenOneClick(int n);
    void setUnderline(int n); // underline names on hover (folder options)
    void setShowHidden(bool show); // list names beginning with a dot
    bool showHidden() const;

    // The location.
    QString SelFolder_URL() const; // folder with trailing "/", file path, or web address
    QString SelFolder_LocName() const;
    QString SelFolder_LocURL() const;
    biv::ItemIdList SelFolder_Pidl() const; // null for web pages and files
    quint32 SelFolder_Attr() const;         // 0 for web pages and files
    bool IsBusy() const;
    void setURL(const QString& url); // NavigateTV, result dropped
    QString Title() const;
    bool CanGoBack() const;
    bool CanGoForward() const;
    bool CanGoUp() const; // the bUp of PanelProperty

    // Navigation.
    bool GoToParent();
    bool GoToChild(QString& sName);
    void ShellNotify();
    void GetColWidth();
    void SetColWidth();
    void NavigateWB(const QString& url);
    void NavigateWB(const biv::ItemIdList& pidl);
    bool NavigateTV(const QString& url);
    bool NavigateTV(const biv::ItemIdList& pidl);
    // The shown location as it was classified (null before the first one).
    cPanelLocation Location() const;
    // Goes to a location classified already (by this panel, another one, or a restored
    // setting), without testing its text again; the result is that of NavigateTV.
    bool NavigateTo(const cPanelLocation& loc);
    // While set, every new location this panel would show is first offered to the guard;
    // when it takes it (gives true) the panel stays where it is. A locked tab opens
    // folders in a new tab this way.
    void setNavigationGuard(std::function<bool(const cPanelLocation&)> guard);
    void GoUp();
    void GoBack();
    void GoForward();
    void GoToDriveRoot();
    void GoToNextDrive();
    void Refresh();
    void Reload();
    void StopEx();

    // Looks.
    void SetFontColor(const QString& sFontName, const QFont& fontLarge, const QFont& fontSmall,
                      const QColor& back = QColor(0xFF, 0xFF, 0xFF), const QColor& fore = QColor(0, 0, 0));
    void SwitchView(int nStyle);

    // Focus and life cycle.
    void ThisGotFocus();
    void ThisLostFocus();
    void Activate();
    void Terminate(bool bClearAll = false);
    void SetTempDir(const QString& sTempDir);

    // Selection and file commands.
    void FileOperation(int& Index, const QString& TargetDir = {});
    int GetSelectedCount(QString& sFile) const; // sFile set only when exactly one
    int GetSelectedFileList(QString& FileList) const;
    void SetSelectedFiles(const QString& sFiles);
    void InvertSelection();

    // Favourites, printing.
    void AddFavoriteEx();
    void OrgFavoriteEx();
    void PrintEx();
    void SaveAs();

    void OpenArchiveEx(const QString& url);
    void UpdateStatus();
    biv::ItemIdList ParentPidl() const;
    void TimerUpdate();
    void OpenTreeView();
    void OpenDiskView();

    BivFolderTreeView* tree() const;
    cFolderView* folderView() const;
    cWebView* webView() const; // null until the first page is shown
    // What the panel shows now.
    enum class Shown { Nothing, Folder, Places, Page, Results };
    Shown shown() const;
    // Shows found files (full paths under root) as the panel's list: the file commands
    // act on them as on a folder's items; navigating anywhere leaves the list.
    void ShowSearchResults(const QString& root, const QStringList& paths);
    cSearchResults* searchResults() const; // null unless shown
    // The status line as shown (always upper case).
    QString statusText() const;
    // The view's share of the height shared with the tree, 10 to 90.
    double SplitPercent() const;
    void setSplitPercent(double percent);
    bool IsTreeVisible() const;
    // Library-wide: the folder for temporary files, and the font name of the dialogs.
    static QString TempFolder();
    static QString PanelFontName();

signals:
    void PanelProperty(const QString& sTitle, bool bBack, bool bForward, bool bUp);
    void OpenURL(const QString& sURL);
    void OpenArchive(const QString& sURL);
    void OpenFTP(const QString& sURL);
    void CombUrlGotFocus();
    void CombUrlLostFocus();
    void NotifyURL(const QString& sURL, const QString& sLocName, const QString& sLocURL,
                   const biv::ItemIdList& nPidl, quint32 nAttr);
    void NotifySelection(int nCnt, const QString& sFile);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct Private;
    friend struct Private;
    Private* d;
};
