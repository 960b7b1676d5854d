#pragma once
// The mail check plug-in as the program sees it: checks the POP3 mailboxes on
// request and keeps the list of messages found while the plug-in is loaded.
#include "plugins/BivPlugins.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QWidget>

class cBivMailEx : public QObject, public IBivMail {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IBivMail_iid)
    Q_INTERFACES(IBivMail)
public:
    cBivMailEx();
    // Saves the settings and closes every window of the plug-in that is up; a call
    // that waits on one of them returns without touching the object again.
    ~cBivMailEx() override;

    bool IsBusy() const override;
    void SetFont(const QString& sFontName, const QFont& font) override;
    void SetParentWnd(QWidget* parent) override;
    void Configure() override;
    void CheckMail() override;
    void ViewMail() override;

private:
    // Each of these waits in a window of the plug-in and returns false when the plug-in
    // went away meanwhile; then the caller returns at once.
    bool ask(const QString& text, bool* yes);
    bool tell(QMessageBox::Icon icon, const QString& text);
    bool configure();
    bool showList();
    bool showSettingsNotice();
    QPointer<QWidget> m_parent;
};
