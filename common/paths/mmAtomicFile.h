#pragma once
// Whole-file writes that never leave a half-written file under the final name:
// the data goes to a temporary file in the same folder, is flushed to disk and
// then renamed over the target.
#include <QByteArray>
#include <QString>
#include <sys/types.h>

// Writes data to path atomically. mode is used for a new file; an existing file
// keeps its mode unless forceMode is set. tempPath names the temporary file (the
// caller holds a lock that makes a fixed name safe); empty picks a unique name.
// A symbolic link at path is replaced, not followed. On failure the old file is
// untouched and errorText (when given) says why.
bool WriteFileAtomic(const QString& path, const QByteArray& data, mode_t mode, bool forceMode = false,
                     const QString& tempPath = QString(), QString* errorText = nullptr);
