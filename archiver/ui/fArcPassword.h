#pragma once
// The password dialog: asked by the ZIP writer and by extraction of encrypted entries.
#include <QDialog>

class QLineEdit;
class QPushButton;

class fArcPassword : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QString Password READ Password)
    Q_PROPERTY(bool Cancelled READ Cancelled)
public:
    explicit fArcPassword(QWidget* parent = nullptr);
    ~fArcPassword() override;
    QString Password() const { return m_password; }
    bool Cancelled() const { return m_cancelled; }
    // An extra line above the text box (the entry asked for, a wrong password).
    void SetPrompt(const QString& text);

protected:
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    QLineEdit* txtPassword;
    QPushButton* cmdOK;
    class QLabel* lblPrompt;
    QString m_password;
    bool m_cancelled = false;
};

// Shows the dialog modally; false when cancelled or left empty.
bool AskArcPassword(QString* password, const QString& prompt = {}, QWidget* parent = nullptr);
