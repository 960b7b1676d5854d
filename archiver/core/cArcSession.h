#pragma once
// One archive as one window works on it: the archive, its folder, the names chosen and its
// kind. Each archive browser window (and each packing run the program starts) has its own,
// so two windows on two archives never act on each other's.
#include <QString>
#include <memory>

struct cArcSession {
    QString ArcFile; // the archive being browsed, or the archive to create
    QString ArcDir;  // the default extraction target, or the folder the names to pack are relative to
    QString ArcList; // names separated by CR LF: to pack, or the entries chosen to extract
    int ArcMode = 0; // the kind value of the archive

    // The name of the queue its writes go through: one archive, one writer at a time.
    QString QueueName() const;
};
using ArcSessionPtr = std::shared_ptr<cArcSession>;
