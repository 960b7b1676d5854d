#include "mUnPack.h"

#include "cUnArc.h"
#include "mArcMain.h"

#include "paths/mmFile.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace mUnPack {

QString MakeListFile(const QString& text) {
    const QString path = MakeTempFileName(mArcMain::Arc().ArcTempDir, QStringLiteral("BIV"));
    if (!path.isEmpty())
        WriteTextFile(path, text);
    return path;
}

QString BuildPackList(const QString& base, const QString& list, const QString& folderSuffix) {
    const QString root = AppendSeparator(base);
    QStringList out;
    for (QString line : list.split(QStringLiteral("\r\n"))) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const QFileInfo fi(root + line);
        if (fi.isDir())
            out << QuoteIfSpaced(line + folderSuffix);
        else if (fi.isFile())
            out << QuoteIfSpaced(line);
    }
    return out.join(QStringLiteral("\r\n"));
}

QString ExtractionCommandLine(const QString& command, const QString& archive, const QString& target,
                              const QString& list) {
    return command + QLatin1Char(' ') + QuoteIfSpaced(archive) + QLatin1Char(' ') +
           QuoteIfSpaced(AppendSeparator(target.trimmed())) + QLatin1Char(' ') + list;
}

bool RunExtraction(qintptr window, const QString& command, const QString& archive, const QString& target,
                   const QString& list) {
    if (mArcMain::Arc().ArcMode == mArcMain::ArcAce) {
        cUnAce ace;
        ace.ACEExtract(archive, target, list, command.toUpper() == QLatin1String("-D"));
        mArcMain::DoEvents();
        return true;
    }
    auto adapter = MakeAdapter(mArcMain::Arc().ArcMode);
    if (!adapter)
        return false;
    adapter->SetHWnd(window);
    adapter->SetCursorMode(false);
    adapter->SetBackGroundMode(true);
    adapter->SetCommandLine(ExtractionCommandLine(command, archive, target, list));
    const bool ok = adapter->ReturnCode() == 0;
    if (!ok) {
        mArcMain::ShowMessage(adapter->ErrString(), QStringLiteral("Extraction Message"),
                              mArcMain::MsgIcon::Warning);
    } else {
        // Entries left out on purpose (links, devices, names leading outside) are named.
        const QStringList skipped =
            adapter->OutPut().split(QLatin1Char('\n')).filter(QRegularExpression("^Skipped "));
        if (!skipped.isEmpty()) {
            QStringList shown = skipped.mid(0, 20);
            if (skipped.size() > 20)
                shown << QStringLiteral("... and %1 more").arg(skipped.size() - 20);
            mArcMain::ShowMessage(shown.join(QStringLiteral("\r\n")), QStringLiteral("Extraction Message"),
                                  mArcMain::MsgIcon::Information);
        }
    }
    mArcMain::DoEvents();
    return ok;
}

} // namespace mUnPack
