#pragma once
// The type texts of the names in an archive ("File Type"), as the MIME database gives them by
// name alone. Sorting a large folder by type asks for every name, and a lookup costs several
// microseconds; most names share the part from their first dot on, which alone decides every
// glob that starts with "*.", so one lookup per such tail serves them all. A name that a glob of another
// form could match (a whole name such as CMakeLists.txt, a prefix such as README*, "*~") is
// looked up by itself.
#include <QHash>
#include <QString>

class cTypeNames {
public:
    // The same text as Lookup(name).
    QString TypeOf(const QString& name);
    // One lookup in the MIME database, by the name's globs only.
    static QString Lookup(const QString& name);
    // True when a glob that does not start with "*." could match the file name (the part after
    // the last '/'): such names are not kept by their tail.
    static bool NeedsWholeName(QStringView fileName);

private:
    QHash<QString, QString> m_byTail;
};
