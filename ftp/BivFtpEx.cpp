#include "BivFtpEx.h"

#include "fFTPMain.h"
#include "fFTPSites.h"
#include "icons/mmFormStyle.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWindow>

namespace {
QPointer<fFTPMain> g_window;
} // namespace

cBivFTP::cBivFTP(QObject* parent) : QObject(parent) {
    // Every new object starts from the default port, wait time, mode and work folder.
    ResetFTPDefaults(FTPMain());
}

cBivFTP::~cBivFTP() {
    // The window goes with the last plug-in object, unless a wait is still on its stack
    // or the application (and with it every window) is already gone.
    if (!QCoreApplication::instance())
        return;
    if (g_window && (!g_window->Session() || g_window->Session()->WaitDepth() == 0))
        delete g_window.data();
}

bool cBivFTP::IsBusy() const {
    return g_window && g_window->IsBusy();
}

void cBivFTP::SetFont(const QString& sFontName, const QFont&) {
    FTPMain().HostFontName = sFontName;
}

void cBivFTP::SetAppPath(const QString& sAppPath) {
    FTPMain().HostAppPath = sAppPath;
}

void cBivFTP::SetTempDir(const QString& sTempDir) {
    SetFTPTempDir(FTPMain(), sTempDir);
}

void cBivFTP::ParseFTPURL(const QString& sURL) {
    ::ParseFTPURL(FTPMain(), sURL);
}

void cBivFTP::Configure() {
    fFTPSites dlg(FTPMain(), g_window && g_window->isVisible() ? g_window.data() : nullptr);
    dlg.SetConnectVisible(false);
    dlg.exec();
}

fFTPMain* cBivFTP::window(QWidget* fParent) {
    if (g_window && g_window->IsClosed() && !g_window->Reopen())
        return nullptr;
    if (!g_window) {
        // Not a child of the host's window: the host must not delete it while its session
        // waits; it only stays above the host's window.
        g_window = new fFTPMain(FTPMain(), nullptr);
        if (fParent) {
            g_window->winId();
            if (QWindow* owner = fParent->window()->windowHandle())
                g_window->windowHandle()->setTransientParent(owner);
            // A window of its own that stays with the program's window: 0.6 of its size, centred on it.
            g_window->resize(int(fParent->width() * 0.6), int(fParent->height() * 0.6));
            mmFormStyle::CenterForm(g_window, fParent);
        }
    }
    return g_window;
}

void cBivFTP::FTPConnect() {
    fFTPMain* w = window(nullptr);
    if (!w)
        return;
    FTPMain().FTPBusy = true;
    w->show();
    mmFormStyle::BringToTop(w);
}

void cBivFTP::FTPConnectEx(const QString& sURL, QWidget* fParent) {
    fFTPMain* w = window(fParent);
    if (!w)
        return;
    FTPMain().FTPBusy = true;
    if (!sURL.isEmpty()) {
        ParseFTPURL(sURL);
        // The quick-connect dialog opens filled with the address, once this call has returned.
        w->ConnectLater(true);
    }
    w->show();
    mmFormStyle::BringToTop(w);
}
