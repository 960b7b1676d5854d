#pragma once
// The help window: how to use the program, and where to find more.
#include <QDialog>

class LinkLabel;
class QPlainTextEdit;
class QPushButton;

class fHelp : public QDialog {
    Q_OBJECT
public:
    explicit fHelp(QWidget* parent = nullptr);

    QPlainTextEdit* txtHelp = nullptr;
    LinkLabel* lblHomeLink = nullptr;
    QPushButton* cmdNewRelease = nullptr;
    QPushButton* cmdOk = nullptr;

    static QString HelpText();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_loaded = false;
};
