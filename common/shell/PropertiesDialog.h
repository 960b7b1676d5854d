#pragma once
// The properties window of a file, folder or place: name, kind, location, size (a
// folder's total counted while the window is open), times, permissions and owner.
#include "platform/ItemIdList.h"

#include <QDialog>

class QFormLayout;
class QLabel;
namespace biv {
class FolderSizeCounter;
}

class cPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    explicit cPropertiesDialog(const biv::ItemIdList& pidl, QWidget* owner = nullptr);
    ~cPropertiesDialog() override;
    // The value shown in a row (by its label without the colon), for tests and tools.
    QString value(const QString& row) const;

private:
    void addRow(const QString& label, const QString& value, const char* name);
    void showSize(qint64 bytes, qint64 files, qint64 folders, bool done);
    QFormLayout* m_form;
    QLabel* m_size = nullptr;
    biv::FolderSizeCounter* m_counter = nullptr;
};

// "1,234,567 bytes (1.2 MiB)"
QString SizeText(qint64 bytes);
