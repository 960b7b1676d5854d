#pragma once
// The multi-rename window: mask, search and replace, case and counter, with a preview of
// old -> new names (refused ones in red, with the reason as tool tip) before anything is
// renamed. "Undo" puts back the last multi-rename of the folder.
#include "MultiRename.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace biv {

class fMultiRename : public QDialog {
    Q_OBJECT
public:
    fMultiRename(const QString& folder, const QStringList& names, QWidget* parent = nullptr);
    RenameOptions options() const;
    RenamePlan plan() const { return m_plan; }
    QTableWidget* preview() const { return m_table; }
    QPushButton* renameButton() const { return m_rename; }
    QPushButton* undoButton() const { return m_undo; }
    QString messageText() const;
    // The names as they are now (after a rename or an undo).
    QStringList names() const { return m_names; }

private:
    void updatePreview();
    void doRename();
    void doUndo();

    QString m_folder;
    QStringList m_names;
    RenamePlan m_plan;
    QLineEdit* m_mask;
    QLineEdit* m_search;
    QLineEdit* m_replace;
    QCheckBox* m_regex;
    QCheckBox* m_case;
    QComboBox* m_caseChange;
    QSpinBox* m_start;
    QSpinBox* m_step;
    QSpinBox* m_width;
    QTableWidget* m_table;
    QLabel* m_message;
    QPushButton* m_rename;
    QPushButton* m_undo;
};

} // namespace biv
