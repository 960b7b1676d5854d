#include "cArcSession.h"

#include <QDir>
#include <QFileInfo>

QString cArcSession::QueueName() const {
    // The archive's real path: two names of one file are one queue.
    const QFileInfo fi(ArcFile);
    const QString folder = fi.absoluteDir().canonicalPath();
    return QStringLiteral("archive:") +
           (folder.isEmpty() ? fi.absoluteFilePath() : folder + QLatin1Char('/') + fi.fileName());
}
