#pragma once
// settings.dat in the data folder and the desktop values of the registry key
// Software\Dravik (window position, autostart).
// Thread: main thread.

#include <QString>

class QWidget;

// Writes Settings to settings.dat; reports a failure with ShowError. Returns
// whether the file was written.
bool SaveSettings();
// Reads settings.dat (or the older set.dat) into Settings and
// LegacyOutputFolder. True when a settings file exists and was opened, also
// when reading it then failed; false on a first start.
bool LoadSettings();

// Applies the stored window position; true when one was stored ("formpos_left").
bool ReadAndSetFormPosition(QWidget* form);
// Stores the window position when the program's registry key exists.
void SaveFormPosition(const QWidget* form);

// The autostart entry after AutostartWithWindows and HideToTrayOnAutostart;
// run when the general settings are confirmed. Reports a failure with ShowError.
void ApplyAutostartSetting();

QString SettingsPath();  // settings.dat in the data folder
extern const char* const kProgramRegistryKey;  // "Software\Dravik"
