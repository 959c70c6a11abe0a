#pragma once
// Recordings cut short (a crash, a kill, a power cut) end without the AVI
// index and without their sizes filled in. They still decode, but players
// cannot seek in them and show no duration. A stream copy rebuilds both.
// Thread: any (file work only); run at start-up before anything lists the folders.

#include <QString>
#include <QStringList>

enum class TAviState { Complete, Unfinished, NotAvi };

// Complete when the RIFF size in the header covers a whole file.
TAviState InspectAvi(const QString& path);

// Rewrites an unfinished AVI in place (through a file beside it), keeping its
// modification time. A file that holds no frame at all is removed. Returns
// false with error set when the file is left as it was.
bool RepairAvi(const QString& path, QString* error = nullptr);

// Repairs every unfinished *.avi directly in the folders and removes the
// temporary files that a cut recording or repair left; returns how many were repaired.
int RepairUnfinishedRecordings(const QStringList& folders);
