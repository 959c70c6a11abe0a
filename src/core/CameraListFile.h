#pragma once
// cameras.dat in the data folder, and the .cams files that carry camera
// settings to another installation.
// Each function takes the context whose camera list, grid, data folder,
// dialogs and messages it works with.
// Thread: main thread.

#include <QString>
#include <QByteArray>
#include <functional>

class TAppContext;

enum class TLoadMode { Startup, Import };

// Writes the whole camera list with the grid's columns and rows to cameras.dat;
// reports a failure with ShowError. Returns whether the file was written.
bool SaveCameraList(TAppContext& app);

// Startup: reads fileName when it ends in ".cams", else cameras.dat (or the
// older cam.dat), rebuilds the grid and creates and connects every camera in
// its stored cell. Import: adds the network cameras of fileName that the user
// confirms. A read error is reported with ShowError; cameras read completely
// before it stay. A cameras.dat that does not read whole is kept as its
// damaged copy at once, since the next save replaces it.
void LoadCameraList(TAppContext& app, TLoadMode mode, const QString& fileName = {});

// Asks for a file name: (filter, default suffix, proposed name) -> the chosen
// path, empty when cancelled. The window passes its file dialog (ui/FileDialogs.h).
using TChooseFile = std::function<QString(const QString&, const QString&, const QString&)>;

// File > "Export Camera Settings...": a .cams copy of the camera list with the
// secret fields in clear.
void ExportCameraSettings(TAppContext& app, const TChooseFile& chooseSaveFile);
// File > "Import Camera(s)...".
void ImportCameras(TAppContext& app, const TChooseFile& chooseOpenFile);

// The content of a camera list file for the current list and grid; secrets
// protected for cameras.dat, in clear for .cams. Throws TStoreError when a
// secret cannot be protected.
QByteArray BuildCameraListContent(const TAppContext& app, bool secretsInClear);

QString CameraListPath(const TAppContext& app);  // cameras.dat in the data folder
