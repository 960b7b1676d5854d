#pragma once
// Renaming many files at once: a mask makes each new name from the old one, then a
// search and replace and a change of case apply. The plan lists old -> new with the
// problems that forbid it (two files to one name, a name taken by a file outside the
// selection, "/" in a name, an empty name). Renames go through temporary names in the
// same folder so that swapped names (a -> b, b -> a) lose nothing, and never replace a
// file; what was done can be undone.
//
// Mask: [N] the name without its extension, [N2-5] its 2nd to 5th characters ([N3] the
// 3rd, [N3-] from the 3rd), [E] the extension, [C] the counter (start, step, width),
// [Y] [M] [D] the year, month and day of the file's modification, [[ and ]] the brackets.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace biv {

struct RenameOptions {
    QString mask = QStringLiteral("[N].[E]");
    QString search;
    QString replace;
    bool regex = false;
    bool caseSensitive = true;
    enum class Case { Keep, Lower, Upper, Title } caseChange = Case::Keep;
    int counterStart = 1;
    int counterStep = 1;
    int counterWidth = 1;
};

struct RenameItem {
    QString oldName;
    QString newName;
    QString problem; // empty when the rename is allowed
};

struct RenamePlan {
    QList<RenameItem> items;
    QString error; // a mask or expression that cannot be used
    bool isValid() const;
    int changes() const;
};

// The new name of one file (index counts from 0 in the selection's order). On an error
// the result is empty and *error says why.
QString renamedName(const QString& oldName, const QDateTime& modified, int index, const RenameOptions& o,
                    QString* error = nullptr);

// The plan for names in folder (the files' dates read from the folder).
RenamePlan planRenames(const QString& folder, const QStringList& names, const RenameOptions& o);

struct RenameResult {
    bool ok = false;
    QString error;                       // why it stopped (everything was put back)
    QList<QPair<QString, QString>> done; // old -> new, in the order done; the undo record
};

// Carries out a valid plan. On any failure every rename already made is put back.
RenameResult executeRenames(const QString& folder, const QList<QPair<QString, QString>>& renames);
RenameResult executePlan(const QString& folder, const RenamePlan& plan);
// Undoes a result's renames (new -> old), with the same safety.
RenameResult undoRenames(const QString& folder, const RenameResult& done);

} // namespace biv
