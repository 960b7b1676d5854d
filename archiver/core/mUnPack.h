#pragma once
// The helpers every window of the archiver uses to run an extraction.
#include <QString>

namespace mUnPack {

// A new file in ArcTempDir named with the prefix "BIV", holding the text; its path.
QString MakeListFile(const QString& text);
// The lines naming an existing folder (with the suffix) or file under the base, quoted when spaced.
QString BuildPackList(const QString& base, const QString& list, const QString& folderSuffix);
// The command line RunExtraction runs for a family kind.
QString ExtractionCommandLine(const QString& command, const QString& archive, const QString& target,
                              const QString& list);
// Runs one extraction of the archive of ArcMode; true on success, else the
// library's message is shown titled "Extraction Message".
bool RunExtraction(qintptr window, const QString& command, const QString& archive, const QString& target,
                   const QString& list);

} // namespace mUnPack

namespace mUnPack {

// Which entries the extraction dialog extracts.
enum class ExtractWhich { Selected, All, Files };

// The extraction command of a kind for the dialog's two options (before the list).
QString ExtractionCommand(int mode, bool useFolderName, bool yesToAll, ExtractWhich which);

} // namespace mUnPack
