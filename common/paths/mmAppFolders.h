#pragma once
// Where the programs' own files lie. Everything is found from the running program's
// folder, so a build, an installation under any prefix (/usr, /usr/local, $HOME/.local)
// and a staging tree (DESTDIR) all work with no environment variable:
//   build:        build/bin holds the programs, libraries, plug-ins and data files alike;
//   installation: <prefix>/bin holds the programs, <prefix>/lib/bivantrol the libraries
//                 and plug-ins, <prefix>/share/bivantrol the shared data files.
// An installation is recognised by its library folder beside the program folder; a
// program folder without one is a build folder and holds everything itself.
#include <QString>

// The running program's folder (without a trailing separator).
QString ProgramFolder();
// The folder of the libraries and plug-ins that go with a program folder.
QString LibraryFolderOf(const QString& programFolder);
// The folder of the shared data files (sound, licence text) that go with a program folder.
QString DataFolderOf(const QString& programFolder);
// The same for the running program.
QString LibraryFolder();
QString DataFolder();
// A shared data file of the running program ("Email1.wav").
QString DataFilePath(const QString& name);
