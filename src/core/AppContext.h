#pragma once
// The program-wide state that the behaviour addresses by name (Settings,
// CameraList, the main window's public fields, Translate, AddMessage,
// ShowError). main() builds one context and installs it; tests build their own.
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
    QString MonitoringCaption;   // ToolButton3
    int MonitoringPicture = 3;
    QString RecordingCaption;    // ToolButton11
    int RecordingPicture = 9;
    QString ConnectCaption;      // Edit > Disconnect / Connect
    QString SoundCaption;        // Edit > Turn on / off sound
};

class TAppContext {
public:
    TAppContext();
    ~TAppContext();
    TAppContext(const TAppContext&) = delete;
    TAppContext& operator=(const TAppContext&) = delete;

    TGlobalSettings Settings;
    TCameraList CameraList;
    TBranding Branding;
    TTranslations Translations;
    TMainFormState* MainForm;  // the main window, or the context's own state without one
    TDialogs* Dialogs;         // main() puts the real boxes here, tests a script; unattended by default
    TCameraGrid* Grid = nullptr;  // the main window's camera grid
    TCameraOperations CameraOps;
    TMainWindowHooks MainWindowHooks;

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

private:
    TMainFormState FOwnState;
    std::unique_ptr<TDialogs> FOwnDialogs;
};

// The installed context. Installing nullptr leaves none (a fault to use then).
TAppContext& App();
bool HasApp();
void InstallApp(TAppContext* context);

// Installs a context for a scope and restores the previous one after it.
class TAppScope {
public:
    explicit TAppScope(TAppContext& context);
    ~TAppScope();
    TAppScope(const TAppScope&) = delete;
    TAppScope& operator=(const TAppScope&) = delete;

private:
    TAppContext* FPrevious;
};

// The built-in English text in the current language.
QString Translate(const QString& text);
// A dated line in the message list.
void AddMessage(const QString& text);
// "ERROR: " and the text to the message list, then an error box; with the
// restart offer, Yes closes the main window.
void ShowError(const QString& text, bool offerRestart);
// The selection rule of camera commands: with no camera selected, the only
// camera becomes selected when there is exactly one (chooseFirst is called);
// otherwise the warning "Please select camera." and false.
bool EnsureCameraSelected(const std::function<void()>& chooseFirst);
