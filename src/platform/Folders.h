#pragma once
// Where the program keeps its files. Every path follows HOME and the XDG
// variables, so tests run in temporary homes.

#include <QString>

// The per-user application-data root: $XDG_DATA_HOME, by default ~/.local/share.
QString UserDataRoot();
// The program's data folder for the given application title (settings.dat, cameras.dat).
QString DataFolderFor(const QString& appTitle);
// "snapshots_video" inside the data folder.
QString DefaultOutputFolderFor(const QString& dataFolder);
// The folder of the running executable.
QString ExecutableFolder();
// A shipped file: beside the executable first, then <prefix>/share/orvanta/.
// Empty when neither exists.
QString FindShippedFile(const QString& name);
