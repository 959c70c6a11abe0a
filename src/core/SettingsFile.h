#pragma once
// settings.dat in the data folder and the desktop values of the registry key
// Software\Dravik (window position, autostart).
// Thread: main thread.

#include <QString>
#include <optional>

class TAppContext;

// Writes Settings to settings.dat; reports a failure with ShowError. Returns
// whether the file was written.
bool SaveSettings(TAppContext& app);
// Reads settings.dat (or the older set.dat) into Settings and
// LegacyOutputFolder. True when a settings file exists and was opened, also
// when reading it then failed; false on a first start.
bool LoadSettings(TAppContext& app);

// The main window's position in the registry key; a value that is not stored is empty.
struct TStoredFormPosition {
    std::optional<int> Left, Top, Width, Height;
    std::optional<bool> Maximized;
};
// The stored position; empty without the program's registry key. The window applies
// it (ui/FormPosition.h): one was stored when Left is there.
TStoredFormPosition ReadFormPosition();
// Stores the window position when the program's registry key exists.
void SaveFormPosition(const TStoredFormPosition& position);

// The autostart entry after AutostartWithWindows and HideToTrayOnAutostart;
// run when the general settings are confirmed. Reports a failure with ShowError.
void ApplyAutostartSetting(TAppContext& app);

QString SettingsPath(const TAppContext& app);  // settings.dat in the data folder
extern const char* const kProgramRegistryKey;  // "Software\Dravik"
