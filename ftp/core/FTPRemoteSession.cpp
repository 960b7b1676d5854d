/*
 * Builds the FTP remote session around a cFTPSession it owns and passes every signal of that
 * session on, unchanged, to the cRemoteSession signal of the same name, so listeners of the
 * generic interface see the FTP events. RawName is the only method here that reads the session's
 * data itself.
 */
#include "FTPRemoteSession.h"

// The inner session is given this object as its parent, so it is destroyed along with it.
cFTPRemoteSession::cFTPRemoteSession(FTPSettings& settings, QObject* parent)
    : cRemoteSession(parent), m_ftp(new cFTPSession(settings, this)) {
    cFTPSession* s = m_ftp;
    connect(s, &cFTPSession::logLine, this, &cRemoteSession::logLine);
    connect(s, &cFTPSession::logCleared, this, &cRemoteSession::logCleared);
    connect(s, &cFTPSession::statusChanged, this, &cRemoteSession::statusChanged);
    connect(s, &cFTPSession::connectedChanged, this, &cRemoteSession::connectedChanged);
    connect(s, &cFTPSession::sessionReset, this, &cRemoteSession::sessionReset);
    connect(s, &cFTPSession::folderOpened, this, &cRemoteSession::folderOpened);
    connect(s, &cFTPSession::listingDropped, this, &cRemoteSession::listingDropped);
    connect(s, &cFTPSession::fileProgress, this, &cRemoteSession::fileProgress);
    connect(s, &cFTPSession::totalProgress, this, &cRemoteSession::totalProgress);
    connect(s, &cFTPSession::transferLabels, this, &cRemoteSession::transferLabels);
    connect(s, &cFTPSession::operationStarted, this, &cRemoteSession::operationStarted);
    connect(s, &cFTPSession::operationFinished, this, &cRemoteSession::operationFinished);
    connect(s, &cFTPSession::itemsProgress, this, &cRemoteSession::itemsProgress);
    connect(s, &cFTPSession::certificateTrusted, this, &cRemoteSession::certificateTrusted);
}

cFTPRemoteSession::~cFTPRemoteSession() = default;

// Takes the entry's name from the cached listing and returns it as UTF-8; empty when the folder
// has no cached listing or the index is out of range.
QByteArray cFTPRemoteSession::RawName(const QString& folder, int index) const {
    const cFTPList* list = m_ftp->Listing(folder);
    if (!list || index < 0 || index >= list->FileNumb())
        return {};
    return list->FileName(index).toUtf8();
}
