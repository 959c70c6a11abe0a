#pragma once
// Camera connection: creating a camera's video component, applying its
// settings, pointing it at its source, and the component's connection events.
// TCameraConnection carries GrabberCreate, GrabberUpdateSettings,
// GrabberConnect, GrabberPlay, GrabberDelete, TimerReconnectOnTimer and the
// VGOn* connection handlers; it is given the context at construction and
// takes the camera as a parameter.
// Thread: main thread.

#include "core/AppContext.h"

#include <QImage>
#include <QString>

// The stream address of a stored network camera.
QString GetCameraStreamURL(const TCamera& camera);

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

class TCameraConnection {
public:
    // The context must outlive the connection, and the connection every
    // component it created (their events and timers call it).
    explicit TCameraConnection(TAppContext& app);
    TCameraConnection(const TCameraConnection&) = delete;
    TCameraConnection& operator=(const TCameraConnection&) = delete;

    // Fills the camera operations (the context's, for the model's readers and
    // the shutdown) with the methods of this connection.
    void InstallCameraOperations(TCameraOperations& ops);

    // Called by GrabberCreate once the camera's component and timers exist, so that the
    // modules beside this one connect their handlers (the motion events, the delayed start).
    std::function<void(TCamera&)> OnGrabberCreated;

    void GrabberCreate(TCamera& camera, int ACol, int ARow);
    void GrabberUpdateSettings(TCamera& camera);
    bool GrabberConnect(TCamera& camera);
    void GrabberPlay(TCamera& camera);
    void GrabberDelete(TCamera& camera);
    void TimerReconnectOnTimer(TCamera& camera, TCameraTimer* Sender);

    // Handlers of the video component's connection events.
    void VGOnDeviceLost(TCamera& camera);
    void VGOnDeviceReconnecting(TCamera& camera);
    void VGOnDeviceReconnected(TCamera& camera);
    void VGOnPreviewStarted(TCamera& camera);
    void VGOnAuthenticationNeeded(TCamera& camera);
    void VGOnKeyPress(TCamera& camera, QChar& Key);
    // A write error (disk full, folder gone) ended the recording into FileName.
    void VGOnRecordingFailed(TCamera& camera, const QString& FileName);

    // The 64 x 64 overlay picture (radar.png, timer.png, rec.png) beside the program;
    // a null picture when it is missing or broken.
    QImage LoadOverlayPicture(const QString& fileName) const;

    // The camera whose engine this is, or nullptr.
    TCamera* CameraOfGrabber(const TCameraEngine* grabber) const;

    // Main-window commands on one camera.
    void RefreshCamera(TCamera& camera);
    // Caption "Disconnect" (translated): stop; any other caption: connect and play.
    void ConnectOrDisconnectCamera(TCamera& camera, const QString& caption);
    // Sound on/off; returns the new caption of the menu item, or the old one when
    // nothing was done (recording, or monitoring scheduled now).
    QString SwitchCameraSound(TCamera& camera, const QString& caption);
    // Text overlay 1 of every camera follows the setting CameraTitleOverlay.
    void UpdateTitleOverlayOnCameras();

private:
    QString Tr(const char* text) const;
    QString WithTitle(const char* format, const QString& title) const;

    TAppContext& FApp;
};
