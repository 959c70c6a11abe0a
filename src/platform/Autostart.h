#pragma once
// Start with the desktop session: a freedesktop autostart entry
// $XDG_CONFIG_HOME/autostart/<title>.desktop whose Exec is the quoted
// executable path, plus " /hide" when the program should start in the tray.

#include <QString>

QString AutostartFilePath(const QString& appTitle);
// Writes (enable) or removes (disable) the entry. Returns false when the file
// could not be written or removed.
bool SetAutostart(const QString& appTitle, bool enable, bool hideToTray, const QString& executablePath);
