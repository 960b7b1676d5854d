#include "cBivPack.h"

#include "fArcMain.h"
#include "mArcMain.h"
#include "mArcUi.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <cstdlib>

namespace {
void terminate() {
    static bool terminating = false;
    if (terminating)
        return;
    terminating = true;
    mArcMain::WriteUserMask(mArcMain::Arc().ArcUserMask);
    // The browser windows still open go with the plug-in.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<fArcMain*>(w))
            windows << w;
    qDeleteAll(windows);
    terminating = false;
}
} // namespace

cBivPack::cBivPack() {
    mArcMain::Initialise();
    mArcUi::InstallHooks();
    // Until the program names its work folder, list files and viewed entries go to a
    // private folder, never straight into the shared temporary folder.
    QByteArray own = QFile::encodeName(QDir::tempPath() + QStringLiteral("/bivpack-XXXXXX"));
    if (::mkdtemp(own.data())) {
        m_ownTempDir = QFile::decodeName(own);
        mArcMain::SetTempDir(m_ownTempDir);
    }
    // The program keeps the plug-in to its end; its settings are stored while the
    // program still runs, not when the library is unloaded after it.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [] { terminate(); });
}

cBivPack::~cBivPack() {
    // Unloaded after the application object is gone, nothing of the program is left to use.
    if (QCoreApplication::instance())
        terminate();
    if (!m_ownTempDir.isEmpty())
        QDir(m_ownTempDir).removeRecursively();
}

bool cBivPack::IsBusy() const {
    return mArcUi::AnyBrowserOpen();
}

void cBivPack::SetFont(const QString& sFontName, const QFont&) {
    mArcMain::Arc().ArcFontName = sFontName;
}

void cBivPack::Configure() {
    mArcUi::ConfigureWithDialog(QApplication::activeWindow());
}

bool cBivPack::CanCreateArchive() {
    return mArcMain::CanCreateArchive();
}

bool cBivPack::CreateArchive(const QString& sArcFile, const QString& sArcDir, const QString& sArcList,
                             QWidget* fParent) {
    return mArcUi::CreateArchiveWithDialog(sArcFile, sArcDir, sArcList, fParent);
}

bool cBivPack::OpenArchive(const QString& sArcFile, const QString& sArcDir, QWidget* fParent) {
    return mArcUi::OpenArchiveWindow(sArcFile, sArcDir, fParent);
}

bool cBivPack::CanOpenArchive(const QString& sArcFile, int* nArcMode, bool bMsg) {
    return mArcMain::CanOpenArchive(sArcFile, nArcMode, bMsg);
}

void cBivPack::SetTempDir(const QString& sTempDir) {
    mArcMain::SetTempDir(sTempDir);
    if (!m_ownTempDir.isEmpty() && sTempDir != m_ownTempDir) {
        QDir(m_ownTempDir).removeRecursively();
        m_ownTempDir.clear();
    }
}
