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

namespace mUnPack {

QString ExtractionCommand(int mode, bool useFolderName, bool yesToAll, ExtractWhich which) {
    using namespace mArcMain;
    QString cmd;
    switch (mode) {
    case ArcZip:
        cmd = useFolderName ? QStringLiteral(" -x -i --j") : QStringLiteral(" -x -i -j");
        break;
    case ArcRar:
        cmd = useFolderName ? QStringLiteral(" -x -u ") : QStringLiteral(" -e -u ");
        break;
    case ArcArj:
        cmd = useFolderName ? QStringLiteral(" x -i- -y+ -!@") : QStringLiteral(" e -i- -y+ -!@");
        break;
    case ArcLha:
        cmd = useFolderName ? QStringLiteral(" x -a1 -c1 -f1 -jp1 -+")
                            : QStringLiteral(" e -a1 -c1 -f1 -jp1 -+");
        break;
    case ArcCab:
        cmd = useFolderName ? QStringLiteral(" -x -v") : QStringLiteral(" -x -v -j");
        break;
    case ArcTar:
        cmd = QStringLiteral(" xvfo");
        break;
    case ArcAce:
        cmd = useFolderName ? QStringLiteral("-d") : QString();
        break;
    default:
        return {};
    }
    if (yesToAll) {
        switch (mode) {
        case ArcZip:
        case ArcCab:
            cmd += QStringLiteral(" -o");
            break;
        case ArcRar:
            cmd += QStringLiteral(" -y");
            break;
        case ArcArj:
            cmd += QStringLiteral(" -y+");
            break;
        case ArcLha:
            cmd += QStringLiteral(" -m1");
            break;
        default:
            break;
        }
    }
    if (mode == ArcTar && which == ExtractWhich::Selected)
        cmd += QLatin1Char('a');
    return cmd;
}

} // namespace mUnPack
