/*
 * Declares the configuration dialog and a font dialog that also picks a text colour. The main
 * window creates fConfig, may call SelectTab before exec, and afterwards reads IsChanged to decide
 * whether to apply the new fonts and panel options to its panels.
 */
#pragma once
// The configuration dialog: the plug-ins' settings, the panels' font and colours,
// the folder options and the shortcuts of the User menu.
#include <QColor>
#include <QDialog>
#include <QFont>

class QCheckBox;
class QComboBox;
class QFontDialog;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTextEdit;

// A font dialog with effects and a text colour.
class fFontColorDialog : public QDialog {
    Q_OBJECT
public:
    fFontColorDialog(const QFont& font, const QColor& color, QWidget* parent = nullptr);
    QFont SelectedFont() const;
    QColor SelectedColor() const;

    QFontDialog* fontPicker = nullptr;
    QComboBox* cboColor = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;
};

class fConfig : public QDialog {
    Q_OBJECT
public:
    // Page numbers for SelectTab; fMain::ShowConfiguration calls SelectTab only for pages other
    // than TabTool, and passes TabUserMenu when the User menu has no shortcuts to show.
    enum Tab { TabTool = 0, TabPanel = 1, TabFolder = 2, TabUserMenu = 3 };
    explicit fConfig(QWidget* parent = nullptr);

    // True once the dialog was closed with OK.
    bool IsChanged() const { return m_changed; }
    // Called before exec to open the dialog on a page other than TabTool.
    void SelectTab(int tab);

    QTabWidget* tabConfig = nullptr;
    QPushButton* cmdArchiver = nullptr;
    QPushButton* cmdPOP3 = nullptr;
    QPushButton* cmdFTP = nullptr;
    QPushButton* cmdFont = nullptr;
    QTextEdit* txtPreview = nullptr;
    QCheckBox* chkWebView = nullptr;
    QCheckBox* chkOneClick = nullptr;
    QRadioButton* optUnderline[3] = {nullptr, nullptr, nullptr};
    QLabel* lblRefresh = nullptr;
    QPushButton* cmdHelpFolder = nullptr;
    QListWidget* lvLinks = nullptr;
    QPushButton* cmdCreate = nullptr;
    QPushButton* cmdHelpUser = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;

    static QString FolderHelpText();
    static QString UserMenuHelpText();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void load();
    void refreshLinks();
    void setPreview(const QFont& font, const QColor& fore, const QColor& back);
    void oneClickChanged();
    void chooseFont();
    void ok();
    void linksMenu(const QPoint& pos);

    QFont m_font;
    QColor m_fore, m_back;
    bool m_changed = false;
    bool m_centred = false;
};
