#pragma once
// The mail check plug-in as the program sees it: checks the POP3 mailboxes on
// request and keeps the list of messages found while the plug-in is loaded.
#include "plugins/BivPlugins.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class cBivMailEx : public QObject, public IBivMail {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IBivMail_iid)
    Q_INTERFACES(IBivMail)
public:
    cBivMailEx();
    ~cBivMailEx() override;

    bool IsBusy() const override;
    void SetFont(const QString& sFontName, const QFont& font) override;
    void SetParentWnd(QWidget* parent) override;
    void Configure() override;
    void CheckMail() override;
    void ViewMail() override;

private:
    bool ask(const QString& text);
    void showList();
    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_list;   // the list window while it is up
    QPointer<QWidget> m_config; // the settings window while it is up
};
