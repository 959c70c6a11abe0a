#pragma once
// Replacing a data file so that a failed save never damages the previous one:
// the new content goes to a temporary file beside it, is synced, renamed over
// the old one, and the folder is synced so the rename itself survives a crash.
// The previous content, when it was whole, is kept as "<name>.bak" first, for
// the reader to fall back to when the main file cannot be read; when it was
// not whole it is kept as "<name>.damaged" instead, so that a save never
// destroys what a reader could not use.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

QString BackupPathOf(const QString& path);
QString DamagedPathOf(const QString& path);

// The whole file, or nothing when it cannot be opened or read.
std::optional<QByteArray> ReadWholeFile(const QString& path);

// Writes content to path atomically. With isWhole, the file being replaced is
// first kept as its backup when isWhole accepts its content (a damaged file
// never replaces a good backup), else as its damaged copy; a damaged copy that
// cannot be kept fails the save. Returns false, leaving the file as it was,
// when anything fails; *error then says what.
bool ReplaceFileAtomically(const QString& path, const QByteArray& content,
                           const std::function<bool(QByteArrayView)>& isWhole = {}, QString* error = nullptr);

// Keeps content (a file that did not read whole) as the damaged copy of path,
// replacing an older one. True when the copy holds content.
bool KeepDamagedCopy(const QString& path, QByteArrayView content, QString* error = nullptr);

// Removes what an interrupted replacement of one of the named files (or of
// its backup or damaged copy) in folder left: temporary files named
// "<name>.XXXXXX" that have not been written to for some minutes.
void RemoveStaleTemporaryFiles(const QString& folder, const QStringList& names);
