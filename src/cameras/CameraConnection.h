#pragma once
// Camera connection: creating a camera's video component, applying its
// settings, pointing it at its source, and the component's connection events.
// The TCamera methods GrabberCreate, GrabberUpdateSettings, GrabberConnect,
// GrabberPlay, GrabberDelete, TimerReconnectOnTimer and the VGOn* connection
// handlers are defined here.
// Thread: main thread.

#include "core/AppContext.h"

#include <QImage>
#include <QString>

// The stream address of a stored network camera.
QString GetCameraStreamURL(const TCamera& camera);

// Fills the context's camera operations with the methods of this module.
void InstallCameraOperations(TAppContext& app);

// The overlay slots of a camera's component.
enum {
    ovRadar = 0,
    ovTimer = 1,
    ovRec = 2,
    ovDetectionMask = 3,
    ovPrivacyMask = 4,
    txTitle = 1,
    txTimeStamp = 2,
    txAlert = 3
};
extern const char* const kTimeStampPattern;  // "%sys_time[dd/mm/yy hh:nn:ss]%"

// The 64 x 64 overlay picture (radar.png, timer.png, rec.png) beside the program;
// a null picture when it is missing or broken.
QImage LoadOverlayPicture(const QString& fileName);

// The camera whose engine this is, or nullptr.
TCamera* CameraOfGrabber(const TCameraEngine* grabber);

// Main-window commands on one camera.
void RefreshCamera(TCamera& camera);
// Caption "Disconnect" (translated): stop; any other caption: connect and play.
void ConnectOrDisconnectCamera(TCamera& camera, const QString& caption);
// Sound on/off; returns the new caption of the menu item, or the old one when
// nothing was done (recording, or monitoring scheduled now).
QString SwitchCameraSound(TCamera& camera, const QString& caption);
// Text overlay 1 of every camera follows the setting CameraTitleOverlay.
void UpdateTitleOverlayOnCameras();
