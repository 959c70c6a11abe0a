#pragma once
// The non-window steps of the program's start: command line, branding files,
// translations, registry, data folders. The main window's creation runs them
// in order, with its own window steps between them.
// Thread: main thread.

#include "core/AppContext.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <vector>

struct TCommandLine {
    bool Hide = false;  // "hide" with "/" or "-", any letter case
    QString CamsFile;   // a first parameter whose extension is exactly ".cams"
};
// The arguments without the program name.
TCommandLine ParseCommandLine(const QStringList& arguments);

// Program-wide values before anything is read (title, addresses, PTZ defaults, flags).
void InitProgramValues(TAppContext& app);

// What the branding files beside the executable give the main window.
struct TBrandingFiles {
    QString IconPath;                     // icon.ico when present
    bool HasToolbarBitmap = false;        // toolbar.bmp present: the branded pad is shown
    std::vector<QImage> ToolbarPictures;  // its 13 pictures (empty for another size)
};
// Reads cnd.ini, icon.ico and toolbar.bmp from the folder (the executable's).
TBrandingFiles ApplyBrandingFiles(TAppContext& app, const QString& folder);

// Reads transl.dt from the folder when present.
void LoadTranslationFile(TAppContext& app, const QString& folder);

// Opens the registry key Software\Dravik (made when missing) and reads
// "Language" and "ia". On failure: the error message, QuickExit, false.
bool ReadRegistryAtStart(TAppContext& app, int& registryLanguage);

// Determines and makes the data folder and the default output folder, and
// removes stale temporary files of interrupted saves from the data folder. On
// failure: the error message and false.
bool PrepareDataFolders(TAppContext& app);
