#pragma once
// Entry names from archives are outside data. They are cleaned once, here, before
// anything is listed or written: "/" and "\" both separate components, drive
// letters, leading separators, "." and ".." are dropped, and control characters
// are refused. The result is a relative path with "/" separators, or empty when
// nothing usable is left.
#include <QString>

namespace biv::arc {

// A name as stored in an archive header: UTF-8 when it reads as such, else Latin-1
// (older archivers wrote the code page of their system).
QString DecodeEntryName(const QByteArray& raw);

QString CleanEntryName(const QString& raw);

// True when the raw name is already clean (what an outside program would see is
// what we would write).
bool IsCleanEntryName(const QString& raw);

// The absolute path of the cleaned name below root, or empty when the result,
// with the links already on disk resolved, would not lie inside root.
QString TargetInside(const QString& root, const QString& cleanName);

// DOS-style wildcard match without regard to case: "*" and "?" also cross "/";
// "*.*" matches every name.
bool WildcardMatch(const QString& pattern, const QString& name);

} // namespace biv::arc
