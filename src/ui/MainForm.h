#pragma once
// The main window: tool bar, menus, pan/tilt/zoom pad, camera area, message
// list and tray icon. Its handlers are named after their control and event
// (ToolButton3Click) and call into the modules that own each command.
// Thread: main thread.

#include "core/AppContext.h"
#include "core/Startup.h"

#include <QIcon>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QAction;
class QToolBar;
class QShortcut;
class QToolButton;
class QSplitter;
class QSystemTrayIcon;
class TMessageList;
class TRouting;
class TGridController;
class TAboutForm;
class TCameraConnection;
class TMonitoringDisplay;
class TMonitoring;
class TRecordingControl;
class TRetention;
class TCameraWindow;
class TPlayerForm;
class TGenSettingsForm;
class TLoginForm;
class TPTZControl;

// Set on an Edit-menu item that is hidden but works (Qt disables hidden actions):
// its copies in the camera menu are enabled.
inline constexpr const char* kEnabledWhileHidden = "enabledWhileHidden";

class TMainForm : public QMainWindow, public TMainFormState {
    Q_OBJECT
public:
    // main() builds the context and the camera controllers and hands them to the window.
    // The window fills the monitoring's window hooks (tray, bring-up, balloon).
    TMainForm(TAppContext& app, TCameraConnection& connection, TMonitoringDisplay& display,
              TMonitoring& monitoring, TRecordingControl& recording, TRetention& retention,
              const TCommandLine& commandLine, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The start-up sequence of the window's creation (run by the constructor).
    void FormCreate();
    // Every time the window becomes visible.
    void FormShow();

    void AddMessage(const QString& text);
    void MinimizeToTray();

    // The monitoring commands: the button toggles the selected camera; the
    // drop-down and the hidden Edit items start after a delay in seconds.
    void ToolButton3Click();
    void RightNow1Click(int delaySec);
    void RightNow2Click(int delaySec);
    void StopDetectorsTimers1Click();
    // The recording button: starts a "_rec_" recording of the selected camera or stops its recording.
    void ToolButton11Click();
    // The window counts as in the tray when it is not showing and the tray icon is visible.
    bool InTray() const;
    // The alarm line in a tray balloon, only while the window is in the tray.
    void ShowAlartOnBaloonIfNeeded(const QString& alarmtxt);
    // The window comes up from the tray on an alarm.
    void BringUpOnAlarm();
    // Sets QuickExit and closes: the Exit commands.
    void ExitProgram();
    // The end of the program asked for from outside (SIGTERM): the shutdown sequence
    // as after a close, without the question about the tray, then quit.
    void CloseBySignal();
    // "Add Camera": the wizard for a new camera, which joins the grid live when it is
    // confirmed. "Edit...": the selected camera's properties; it is reconnected with
    // what the window left, confirmed or not.
    void AddCameraClick();
    void EditCameraClick();
    TCameraWindow& CameraWindow() const { return *FCameraWindow; }
    // The media player, for the whole run: the tool button opens it on every file, an
    // "Output file:" link of the message list on that file.
    TPlayerForm& PlayerForm() const { return *FPlayerForm; }
    // The general settings, for the whole run: the tool button and View > General
    // Settings open it on its first tab; without a sender (the web access question)
    // it opens on the tab already chosen.
    void ToolButton5Click(QObject* sender);
    TGenSettingsForm& GenSettingsForm() const { return *FGenSettingsForm; }
    void ToolButton6Click();
    // The web page in the default browser: on this computer while local-network
    // access is on; otherwise the question whether to open the web settings.
    void ToolButton7Click();
    // File > Switch User: the login window, then ApplyLogin with its Tag.
    void SwitchAccount1Click();
    // Tag 1 the administrator, 2 a standard user, otherwise the mode stays; the mode is
    // kept in the registry value "ia" for the next start, then the commands follow it.
    void ApplyLogin(int tag);
    // The administrator's commands shown in AdminMode and hidden from a standard user.
    void UpdateControlsAccordingToUserAccount();
    TLoginForm& LoginForm() const { return *FLoginForm; }
    // The web side's steps of the shutdown sequence; main() fills them.
    std::function<void()> StopWebPictureTimer;
    std::function<void()> DeactivateWebServer;
    // The routing checks (the external address, the background timer, the router
    // mapping removed at the end); main() sets it, none in tests that need no routing.
    TRouting* Routing = nullptr;
    // The general settings window on its Web Access tab (filled by the window).
    std::function<void()> OpenWebAccessSettings;

    // The pan/tilt/zoom pads: any of the eight arrows (the sender tells which), either "+"
    // and either "-", pressed and released.
    void sbPTZDownMouseDown();
    void sbPTZDownMouseUp();
    void sbPTZInMouseDown();
    void sbPTZInMouseUp();
    void sbPTZOutMouseDown();
    void sbPTZOutMouseUp();
    TPTZControl& PTZ() const { return *FPTZ; }

    // Controls other modules reach by name.
    TMessageList* sgMessages = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton10 = nullptr;  // add camera
    QToolButton* ToolButton1 = nullptr;   // remove camera
    QToolButton* ToolButton2 = nullptr;   // edit camera
    QToolButton* ToolButton3 = nullptr;   // monitoring
    QToolButton* ToolButton11 = nullptr;  // recording
    QTimer* Timer1 = nullptr;             // the clean-up of old recordings, every 5 hours
    QToolButton* ToolButton8 = nullptr;   // reconnect
    QToolButton* ToolButton4 = nullptr;   // full screen
    QToolButton* ToolButton9 = nullptr;   // layout
    QToolButton* ToolButton7 = nullptr;   // web access
    QToolButton* ToolButton6 = nullptr;   // media player
    QToolButton* ToolButton5 = nullptr;   // general settings
    QToolButton* ToolButton14 = nullptr;  // manual
    QWidget* PanelPTZ = nullptr;          // the pan/tilt/zoom pad
    QWidget* PanelBrandedPTZ = nullptr;   // the branded pad over a logo
    QToolButton* sbPTZUp = nullptr;       // the plain pad; the arrow keys press its arrows
    QToolButton* sbPTZDown = nullptr;
    QToolButton* sbPTZLeft = nullptr;
    QToolButton* sbPTZRight = nullptr;
    QToolButton* sbPTZIn = nullptr;   // "+"
    QToolButton* sbPTZOut = nullptr;  // "-"
    QToolButton* sbPTZUp2 = nullptr;  // the branded pad
    QToolButton* sbPTZDown2 = nullptr;
    QToolButton* sbPTZLeft2 = nullptr;
    QToolButton* sbPTZRight2 = nullptr;
    QToolButton* sbPTZIn2 = nullptr;
    QToolButton* sbPTZOut2 = nullptr;
    QWidget* CameraArea = nullptr;
    QWidget* PanelMessages = nullptr;
    QSplitter* Splitter1 = nullptr;
    QSystemTrayIcon* TrayIcon1 = nullptr;

    QMenu* MenuFile = nullptr;
    QMenu* MenuEdit = nullptr;
    QMenu* MenuView = nullptr;
    QMenu* MenuLanguage = nullptr;
    QMenu* MenuHelp = nullptr;
    QMenu* PopupMonitoring = nullptr;              // PopupMenu3
    QMenu* WithSelectedCamera1 = nullptr;          // "Start with Selected Camera"
    QMenu* WithSelectedCameraRIGHTNOW1 = nullptr;  // "Start with All Cameras"
    // The six delays of each group, in the order of kMonitoringDelays.
    QAction* RightNow1 = nullptr;
    QAction* After30secondsdelay1 = nullptr;
    QAction* After1minutedelay1 = nullptr;
    QAction* After5minutesdelay1 = nullptr;
    QAction* After10minutesdelay1 = nullptr;
    QAction* After30minutesdelay1 = nullptr;
    QAction* RightNow2 = nullptr;
    QAction* After30secondsdelay2 = nullptr;
    QAction* After1minutedelay2 = nullptr;
    QAction* After5minutesdelay2 = nullptr;
    QAction* After10minutesdelay2 = nullptr;
    QAction* After30minutesdelay2 = nullptr;
    QAction* StopDetectorsTimers1 = nullptr;
    QMenu* PopupMonitors = nullptr;
    QMenu* PopupLayout = nullptr;
    QMenu* PopupTray = nullptr;
    QAction* ActNewCamera = nullptr;
    QAction* ActImport = nullptr;
    QAction* ActExport = nullptr;
    QAction* ActSwitchUser = nullptr;
    QAction* ActExit = nullptr;
    QAction* ActRemove = nullptr;
    QAction* ActEdit = nullptr;
    QAction* ActRefresh = nullptr;
    QAction* ActDisconnect = nullptr;
    QAction* ActSound = nullptr;
    QAction* ActStartMonitoringSelected = nullptr;
    QAction* ActStartMonitoringAll = nullptr;
    QAction* ActStopMonitoring = nullptr;
    QAction* ActGeneralSettings = nullptr;
    QAction* ActShowToolbar = nullptr;
    QAction* ActShowMessages = nullptr;
    QAction* ActShowOnlyCameras = nullptr;
    QAction* ActExpandToAllMonitors = nullptr;
    QAction* ActMinimizeToTray = nullptr;
    QAction* ActHomePage = nullptr;
    QAction* ActManual = nullptr;
    QAction* ActSupport = nullptr;
    QAction* ActCheckForUpdate = nullptr;
    QAction* ActAbout = nullptr;
    QAction* ActTrayOpen = nullptr;
    QAction* ActTrayExit = nullptr;

    bool StartedHidden() const { return FCommandLine.Hide; }
    TGridController* Grid() const { return FGrid; }
    // Picture number n of the tool-bar image list (the branded strip when there is one).
    QIcon Picture(int number) const;
    const TBrandingFiles& BrandingFiles() const { return FBrandingFiles; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void BuildToolBar();
    void BuildBody();
    void BuildTray();
    void TranslateCaptions();
    void BuildLanguageMenu();
    void ApplyViewSettings();
    void MenuLanguageClick(int index);
    void ViewShowToolbarClick();
    void ViewShowMessagesClick();
    void ShowOnlyCamerasClick();
    void LeaveShowOnlyCameras();
    void SetWindowBorder(bool sizeable);
    void ExpandToAllMonitorsClick();
    void TrayOpenClick();
    void HelpHomePageClick();
    void HelpManualClick();
    void HelpSupportClick();
    void HelpAboutClick();
    void SaveSettingsNow();
    bool RunCloseQuery();
    void RunShutdown();

    bool HandleKey(QKeyEvent* event, bool pressed);

    TAppContext& FApp;
    TCameraConnection& FConnection;
    TMonitoring& FMonitoring;
    TRecordingControl& FRecording;
    TRetention& FRetention;
    TGridController* FGrid = nullptr;
    TCommandLine FCommandLine;
    TBrandingFiles FBrandingFiles;
    QAction* FPanelPTZAction = nullptr;  // the plain pad's place on the tool bar
    std::unique_ptr<TPTZControl> FPTZ;
    TAboutForm* FAboutForm = nullptr;
    bool FWasShown = false;
    bool FWizardOffered = false;  // the first showing offers the wizard on an empty list
    std::unique_ptr<TCameraWindow> FCameraWindow;
    std::unique_ptr<TPlayerForm> FPlayerForm;
    std::unique_ptr<TGenSettingsForm> FGenSettingsForm;
    std::vector<QShortcut*> FMonitoringKeys;  // Ctrl+M, Ctrl+Alt+M, Ctrl+S: administrator only
    std::unique_ptr<TLoginForm> FLoginForm;
    bool FShutdownDone = false;
    bool FShowOnlyCameras = false;
    bool FEscapeEndedFullScreen = false;
};
