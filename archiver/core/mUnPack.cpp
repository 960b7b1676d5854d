/*
 * Runs extractions and reports their results. List files of entry names are written into the
 * shared work folder and passed as "@file" arguments. A command line is built from the kind's
 * switches, the archive, the target folder and the list. Extraction hands ACE archives to cUnAce
 * and every other kind to the adapter from MakeAdapter, gathering code, error, report and "Skipped
 * " lines into an Outcome. ReportOutcome turns that into one message through
 * mArcMain::ShowMessage. RunExtraction chains the two steps.
 */
#include "mUnPack.h"

#include "cUnArc.h"
#include "mArcMain.h"

#include "archive/ArcLibrary.h"
#include "paths/mmFile.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace mUnPack {

QString MakeListFile(const QString& text) {
    // The list file goes in ArcTempDir under a "BIV" prefix. An empty name means nothing is
    // written, and the empty path is returned.
    const QString path = MakeTempFileName(mArcMain::Arc().ArcTempDir, QStringLiteral("BIV"));
    if (!path.isEmpty())
        WriteTextFile(path, text);
    return path;
}

QString ListArgument(const QString& listFile) {
    // The '@' is joined before quoting, so a spaced path is quoted together with it.
    return QuoteIfSpaced(QLatin1Char('@') + listFile);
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
    // The target is trimmed and given a trailing separator. The list is inserted as is, so it may
    // already be an "@file" argument.
    return command + QLatin1Char(' ') + QuoteIfSpaced(archive) + QLatin1Char(' ') +
           QuoteIfSpaced(AppendSeparator(target.trimmed())) + QLatin1Char(' ') + list;
}

static QStringList skippedLines(const QString& report) {
    // Only lines beginning "Skipped " are kept. Splitting on '\n' alone leaves any '\r' on them.
    return report.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^Skipped ")));
}

Outcome Extraction(int kind, const QString& command, const QString& archive, const QString& target,
                   const QString& list) {
    Outcome o;
    if (kind == 0)
        kind = mArcMain::KindOfName(archive);
    if (kind == mArcMain::ArcAce) {
        const biv::arc::ExtractResult r =
            cUnAce::Extract(archive, target, list, command.toUpper() == QLatin1String("-D"));
        o.code = r.code;
        o.ok = r.code == 0;
        o.detail = r.output;
        o.skipped = skippedLines(r.output);
        o.cancelled = r.code == biv::arc::ErrUserCancel;
        // "ACE Message" is the marker ReportOutcome looks for to choose the ACE form.
        if (!o.ok)
            o.error = QStringLiteral("ACE Message");
        return o;
    }
    auto adapter = MakeAdapter(kind);
    // With no adapter for the kind, the default Outcome is returned unchanged.
    if (!adapter)
        return o;
    adapter->SetCursorMode(false);
    adapter->SetBackGroundMode(true);
    // The modes are set before SetCommandLine. The code, error and report are read only after it.
    adapter->SetCommandLine(ExtractionCommandLine(command, archive, target, list));
    o.code = adapter->ReturnCode();
    o.ok = o.code == 0;
    o.error = o.ok ? QString() : adapter->ErrString();
    o.detail = adapter->Report();
    o.skipped = skippedLines(o.detail);
    o.cancelled = o.code == biv::arc::ErrUserCancel;
    return o;
}

void ReportOutcome(const Outcome& o) {
    // At most 20 skipped lines are shown. With 25, the message holds 20 lines and "... and 5
    // more".
    QStringList shown = o.skipped.mid(0, 20);
    if (o.skipped.size() > 20)
        shown << QStringLiteral("... and %1 more").arg(o.skipped.size() - 20);
    if (!o.ok) {
        if (o.error == QLatin1String("ACE Message")) {
            // The ACE library's own form: the code and what it was about.
            mArcMain::ShowMessage(
                QString::number(o.code) + QLatin1Char(' ') + o.detail.section(QLatin1Char('\n'), 0, 0) +
                    (shown.isEmpty() ? QString()
                                     : QStringLiteral("\r\n") + shown.join(QStringLiteral("\r\n"))),
                QStringLiteral("ACE Message"), mArcMain::MsgIcon::Warning);
            return;
        }
        // The library's message, with the folder it could not make and the entries left out.
        QString text = o.error;
        for (const QString& line : o.detail.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("Can not make directory ")) ||
                line.contains(QLatin1String(": unpacks to ")))
                text += QStringLiteral("\r\n") + line;
        if (!shown.isEmpty())
            text += QStringLiteral("\r\n\r\n") + shown.join(QStringLiteral("\r\n"));
        mArcMain::ShowMessage(text, QStringLiteral("Extraction Message"), mArcMain::MsgIcon::Warning);
        return;
    }
    // Entries left out on purpose (links, devices, names leading outside) are named.
    if (!shown.isEmpty())
        mArcMain::ShowMessage(shown.join(QStringLiteral("\r\n")), QStringLiteral("Extraction Message"),
                              mArcMain::MsgIcon::Information);
}

bool RunExtraction(qintptr, const QString& command, const QString& archive, const QString& target,
                   const QString& list, int kind) {
    // The kind is resolved here as well, because the return value below depends on it.
    if (kind == 0)
        kind = mArcMain::KindOfName(archive);
    const Outcome o = Extraction(kind, command, archive, target, list);
    ReportOutcome(o);
    // The ACE library's extraction has no failure of its own to give.
    return kind == mArcMain::ArcAce || o.ok;
}

} // namespace mUnPack

namespace mUnPack {

QString ExtractionCommand(int mode, bool useFolderName, bool yesToAll, ExtractWhich which) {
    using namespace mArcMain;
    QString cmd;
    switch (mode) {
    case ArcZip:
        // Each kind has its own switch set, chosen by whether folder names are kept. Every set
        // except ACE's starts with a space, to follow the program name.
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
    case Arc7z:
        cmd = useFolderName ? QStringLiteral(" x") : QStringLiteral(" e");
        break;
    case ArcAce:
        cmd = useFolderName ? QStringLiteral("-d") : QString();
        break;
    default:
        return {};
    }
    // yesToAll adds each kind's overwrite switch. Tar and ACE get none.
    if (yesToAll) {
        switch (mode) {
        case ArcZip:
        case ArcCab:
            cmd += QStringLiteral(" -o");
            break;
        case ArcRar:
        case Arc7z:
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
    // The letter is appended without a space, so it joins the tar letter group: " xvfo" becomes "
    // xvfoa".
    if (mode == ArcTar && which == ExtractWhich::Selected)
        cmd += QLatin1Char('a');
    return cmd;
}

} // namespace mUnPack
