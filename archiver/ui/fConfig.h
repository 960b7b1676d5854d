#pragma once
// The archiver's settings: which packers and unpackers may be used.
#include <QDialog>

class QCheckBox;

class fConfig : public QDialog {
    Q_OBJECT
public:
    explicit fConfig(QWidget* parent = nullptr);
    QCheckBox* chkPacker[3];
    QCheckBox* chkUnPacker[7];

protected:
    void reject() override;
};
