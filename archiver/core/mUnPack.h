#pragma once
// The helpers every window of the archiver uses to run an extraction.
#include <QString>
#include <QStringList>

namespace mUnPack {

// A new file in ArcTempDir named with the prefix "BIV", holding the text; its path.
QString MakeListFile(const QString& text);
// The command-line word naming a list file: "@" and its path, quoted when the path holds a blank.
QString ListArgument(const QString& listFile);
// The lines naming an existing folder (with the suffix) or file under the base, quoted when spaced.
QString BuildPackList(const QString& base, const QString& list, const QString& folderSuffix);
// The command line RunExtraction runs for a family kind.
QString ExtractionCommandLine(const QString& command, const QString& archive, const QString& target,
                              const QString& list);
// What one extraction came to.
struct Outcome {
    bool ok = false;
    int code = 0;
    QString error;       // the library's message of the code (empty on success)
    QString detail;      // what failed, in the library's words
    QStringList skipped; // "Skipped <entry>: <reason>" lines
    bool cancelled = false;
};
// Runs one extraction (kind: the archive's kind value; 0 takes the kind of its extension) and
// tells nobody: safe on any thread; the current thread's work control (cancel, progress,
// questions) applies.
Outcome Extraction(int kind, const QString& command, const QString& archive, const QString& target,
                   const QString& list);
// Tells the user what an extraction came to: its error titled "Extraction Message", or the
// entries left out.
void ReportOutcome(const Outcome& outcome);
// Runs one extraction and reports it; true on success, else the library's message is shown
// titled "Extraction Message".
bool RunExtraction(qintptr window, const QString& command, const QString& archive, const QString& target,
                   const QString& list, int kind = 0);

} // namespace mUnPack

namespace mUnPack {

// Which entries the extraction dialog extracts.
enum class ExtractWhich { Selected, All, Files };

// The extraction command of a kind for the dialog's two options (before the list).
QString ExtractionCommand(int mode, bool useFolderName, bool yesToAll, ExtractWhich which);

} // namespace mUnPack
