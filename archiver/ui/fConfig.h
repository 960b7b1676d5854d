#pragma once
// The archiver's settings: which packers and unpackers may be used.
#include <QDialog>

class QCheckBox;

class fConfig : public QDialog {
    Q_OBJECT
public:
    explicit fConfig(QWidget* parent = nullptr);
    static constexpr int kPackers = 5, kUnpackers = 8;
    QCheckBox* chkPacker[kPackers];
    QCheckBox* chkUnPacker[kUnpackers];
    QCheckBox* chkEnterInPanel; // Enter on an archive in a panel opens it there

protected:
    void reject() override;
};
