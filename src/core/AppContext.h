#pragma once
// The program-wide state the modules share (Settings, CameraList, the main
// window's public fields, Translate, AddMessage, ShowError). main() builds one
// context and hands it, or the part a module needs, to each module; tests build
// their own. There is no global accessor.
// Thread: main thread.

#include "core/Branding.h"
#include "core/Camera.h"
#include "core/CameraGrid.h"
#include "core/Dialogs.h"
#include "core/GlobalSettings.h"
#include "core/Translate.h"

#include <QString>
#include <functional>
#include <memory>

// The main window's public state fields.
struct TMainFormState {
    virtual ~TMainFormState() = default;
    int SelCamIndex = -1;
    double MinTimeOfNextSoundAlarm = 0;
    double StopCurrentSoundAlarm_Time = 0;
    bool CheckingSMSCommands = false;
    bool CameraIsEditing = false;
    double FPTZSpeedRatio = 0.5;
    int FPTZMoveDurationMs = 300;
    bool IsClosing = false;
};

// The connection operations of a camera, provided by the connection module,
// so that the model's readers and the shutdown can create and release cameras.
struct TCameraOperations {
    std::function<void(TCamera&, int ACol, int ARow)> GrabberCreate;
    std::function<bool(TCamera&)> GrabberConnect;
    std::function<void(TCamera&)> GrabberPlay;
    std::function<void(TCamera&)> GrabberDelete;
};

// The main window's handlers that the camera modules call.
struct TMainWindowHooks {
    // The tool buttons and menu items that follow the selected camera's state.
    std::function<void(const struct TCameraButtons&)> ApplyCameraButtons;
    // A camera's component changed its state by itself (a recording ended by an
    // error): the tool bar follows when it is the selected camera.
    std::function<void(TCamera& Camera)> CameraStateChanged;
};

// What the selected camera's state shows on the tool bar and in the Edit menu.
struct TCameraButtons {
    QString MonitoringCaption;  // ToolButton3
    int MonitoringPicture = 3;
    QString RecordingCaption;  // ToolButton11
    int RecordingPicture = 9;
    QString ConnectCaption;  // Edit > Disconnect / Connect
    QString SoundCaption;    // Edit > Turn on / off sound
};

// The program services most modules need: the current language, the message
// list and the error box.
class TProgramServices {
public:
    virtual ~TProgramServices() = default;
    // The built-in English text in the current language.
    virtual QString Translate(const QString& text) const = 0;
    // A dated line in the message list.
    virtual void AddMessage(const QString& text) = 0;
    // "ERROR: " and the text to the message list, then an error box; with the
    // restart offer, Yes closes the main window.
    virtual void ShowError(const QString& text, bool offerRestart) = 0;
};

class TAppContext : public TProgramServices {
public:
    TAppContext();
    ~TAppContext() override;
    TAppContext(const TAppContext&) = delete;
    TAppContext& operator=(const TAppContext&) = delete;

    TGlobalSettings Settings;
    TCameraList CameraList;
    TBranding Branding;
    TTranslations Translations;
    TMainFormState* MainForm;     // the main window, or the context's own state without one
    TDialogs* Dialogs;            // main() puts the real boxes here, tests a script; unattended by default
    TCameraGrid* Grid = nullptr;  // the main window's camera grid
    TCameraOperations CameraOps;
    TMainWindowHooks MainWindowHooks;

    // The camera window searches the local network (ONVIF, UPnP) only where main() or a
    // test in a private network allows it: other tests never send a probe.
    bool SearchLocalNetwork = false;
    bool QuickExit = false;
    bool AdminMode = true;
    QString AlertText;
    QString PressEscText;
    QString ProgramFolder;  // where the shipped files are looked for: the executable's folder
    QString DataFolder;
    QString DefaultOutputFolder;
    QString LegacyOutputFolder;

    // Where AddMessage lines go (the main window's message list); without a
    // sink they only reach the log.
    std::function<void(const QString&)> MessageSink;
    // Closes the main window by the ordinary close path (the restart offer of ShowError).
    std::function<void()> CloseMainWindow;

    void SetDialogs(TDialogs* dialogs) { Dialogs = dialogs ? dialogs : FOwnDialogs.get(); }

    QString Translate(const QString& text) const override;
    void AddMessage(const QString& text) override;
    void ShowError(const QString& text, bool offerRestart) override;
    // The selection rule of camera commands: with no camera selected, the only
    // camera becomes selected when there is exactly one (chooseFirst is called);
    // otherwise the warning "Please select camera." and false.
    bool EnsureCameraSelected(const std::function<void()>& chooseFirst);

private:
    TMainFormState FOwnState;
    std::unique_ptr<TDialogs> FOwnDialogs;
};
