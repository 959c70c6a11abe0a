/*
 * Builds the main window and joins its menus, tool bar, tray icon and keys to the grid,
 * monitoring, recording and connection objects it is given. The constructor makes the widgets
 * first, because FormCreate then fills them from the branding, translations, registry, settings
 * and camera list, in that order. The cameras are connected later, when FormShow runs. Keys come
 * in through an event filter on the application and end in HandleKey. Closing passes RunCloseQuery
 * and then RunShutdown; FApp.QuickExit skips both the tray question and the shutdown sequence.
 */
#include "ui/MainForm.h"

#include "monitoring/Monitoring.h"
#include "monitoring/Recording.h"
#include "monitoring/Retention.h"

#include "core/CameraListFile.h"
#include "core/Log.h"
#include "core/SettingsFile.h"
#include "core/Shutdown.h"
#include "platform/Clock.h"
#include "platform/Firewall.h"
#include "platform/Folders.h"
#include "platform/Secrets.h"
#include "platform/Shell.h"
#include "cameras/CameraConnection.h"
#include "media/AviRepair.h"
#include "ui/AboutForm.h"
#include "ui/AdvancedGridPanel.h"
#include "ui/CameraWindow.h"
#include "ui/DevForm.h"
#include "ui/PlayerForm.h"
#include "ui/GenSettingsForm.h"
#include "ui/CodecConfiguration.h"
#include "ui/PTZControl.h"
#include "ui/FormGridLayout.h"
#include "ui/GridController.h"
#include "ui/LoginForm.h"
#include "core/Login.h"
#include "platform/Registry.h"
#include "ui/MessageList.h"
#include "ui/ToolbarPictures.h"
#include "ui/WaitOffUiThread.h"
#include "web/Routing.h"

#include <QApplication>
#include "ui/FileDialogs.h"
#include "ui/FormPosition.h"
#include "ui/widget/VideoGrabber.h"
#include <QCloseEvent>
#include <QFileInfo>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {
const QString kTwoBlanks = QStringLiteral("  ");

// The English text stands in the code and is translated at the moment of the call, so a caption
// set before LoadTranslationFile has run would miss its translation.
QString T(const TProgramServices& services, const char* text)
{
    return services.Translate(QString::fromUtf8(text));
}

// Buttons stand on the bar in the order of these calls. The picture number is used again in
// FormCreate's table when a branded strip replaces the icons, so a number changed here must change
// there too.
QToolButton* MakeToolButton(QToolBar* bar, const char* name, int picture)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(65, 60);
    b->setIconSize(QSize(48, 48));
    b->setIcon(ToolbarPicture(picture));
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
}
}  // namespace

// The order of the steps matters. FormCreate uses the menus, tool bar, message list, tray icon and
// FGrid, so all of them exist before it runs. The camera, player, login and settings windows are
// made after it, so nothing that FormCreate calls may use them. When FormCreate gives up early,
// the rest of this constructor still runs.
TMainForm::TMainForm(TAppContext& app, TCameraConnection& connection, TMonitoringDisplay& display,
                     TMonitoring& monitoring, TRecordingControl& recording, TRetention& retention,
                     const TCommandLine& commandLine, QWidget* parent)
    : QMainWindow(parent),
      FApp(app),
      FConnection(connection),
      FMonitoring(monitoring),
      FRecording(recording),
      FRetention(retention),
      FCommandLine(commandLine)
{
    setObjectName(QStringLiteral("MainForm"));
    FApp.MainForm = this;
    FApp.MessageSink = [this](const QString& text) { AddMessage(text); };
    FApp.CloseMainWindow = [this] { close(); };
    resize(1256, 825);
    BuildMenus();
    BuildToolBar();
    BuildBody();
    BuildTray();
    statusBar()->hide();
    FGrid = new TGridController(*this, FApp, connection, display);
    FPTZ = std::make_unique<TPTZControl>(FApp, *FGrid, connection);
    // Monitoring reaches the window only through these functions. They capture this, so the
    // destructor must empty them before the window goes.
    FMonitoring.Hooks.WindowInTray = [this] { return InTray(); };
    FMonitoring.Hooks.BringWindowUp = [this] { BringUpOnAlarm(); };
    FMonitoring.Hooks.ShowAlartOnBaloonIfNeeded = [this](const QString& text) {
        ShowAlartOnBaloonIfNeeded(text);
    };
    // The window sees keys before its controls (Enter, Escape, the arrows of the pad).
    qApp->installEventFilter(this);
    FormCreate();
    // The camera window next, once for the whole run.
    FCameraWindow = std::make_unique<TCameraWindow>(FApp, this);
    FPlayerForm = std::make_unique<TPlayerForm>(FApp, this);
    // Set here and not in BuildBody beside OnOpenAddress, because the player window exists only
    // from the line above.
    sgMessages->OnOpenFile = [this](const QString& file) { FPlayerForm->ShowPlayer(file); };
    FLoginForm = std::make_unique<TLoginForm>(FApp, this);
    FGenSettingsForm = std::make_unique<TGenSettingsForm>(FApp, this);
    TGenSettingsHooks& settingsHooks = FGenSettingsForm->Hooks;
    settingsHooks.DeleteOldRecordings = [this] { FRetention.DeleteOldRecordings(); };
    settingsHooks.UpdateTitleOverlayOnCameras = [this] { FConnection.UpdateTitleOverlayOnCameras(); };
    settingsHooks.ConfigureCodec = [this] {
        ConfigureCodec(FApp, FMonitoring.AudioPlayer(), FGenSettingsForm.get());
    };
    connect(ToolButton5, &QToolButton::clicked, this, [this] { ToolButton5Click(ToolButton5); });
    connect(ActGeneralSettings, &QAction::triggered, this, [this] { ToolButton5Click(ActGeneralSettings); });
    OpenWebAccessSettings = [this] {
        FGenSettingsForm->PageControl1->setCurrentWidget(FGenSettingsForm->TabWebAccess);
        ToolButton5Click(nullptr);
    };
    connect(ActSwitchUser, &QAction::triggered, this, &TMainForm::SwitchAccount1Click);
    // The grid controller starts the address search, but the camera window's form carries it out.
    // The lambda looks up FCameraWindow when it is called, so it may run only while that window
    // exists.
    FGrid->FindAndUpdateIPsOfCamerasInLAN = [this] {
        FCameraWindow->Form().FindAndUpdateIPsOfCamerasInLAN();
    };
}

// Cuts the links from outside first, so that no alarm, message, close request or key can reach a
// window that is being taken down. FApp.MainForm is cleared only if it still points to this
// window.
TMainForm::~TMainForm()
{
    FMonitoring.Hooks.WindowInTray = nullptr;
    FMonitoring.Hooks.BringWindowUp = nullptr;
    FMonitoring.Hooks.ShowAlartOnBaloonIfNeeded = nullptr;
    qApp->removeEventFilter(this);
    if (FApp.MainForm == this) FApp.MainForm = nullptr;
    FApp.MessageSink = nullptr;
    FApp.CloseMainWindow = nullptr;
    // The windows go in the reverse order of their creation. They were made with this window as
    // parent, so they must be gone before the base class deletes its remaining children.
    FGenSettingsForm.reset();
    FLoginForm.reset();
    FPlayerForm.reset();
    FCameraWindow.reset();
}

// The items are made without texts, since no translation is loaded yet; TranslateCaptions fills
// them in. Some are connected elsewhere: New Camera and Edit Selected in BuildToolBar, General
// Settings and Switch User in the constructor.
void TMainForm::BuildMenus()
{
    MenuFile = menuBar()->addMenu(QString());
    ActNewCamera = MenuFile->addAction(QString());
    ActImport = MenuFile->addAction(QString());
    ActExport = MenuFile->addAction(QString());
    MenuFile->addSeparator();
    ActSwitchUser = MenuFile->addAction(QString());
    MenuFile->addSeparator();
    ActExit = MenuFile->addAction(QString());

    MenuEdit = menuBar()->addMenu(QString());
    ActRemove = MenuEdit->addAction(QString());
    ActEdit = MenuEdit->addAction(QString());
    MenuEdit->addSeparator();
    ActRefresh = MenuEdit->addAction(QString());
    ActDisconnect = MenuEdit->addAction(QString());
    MenuEdit->addSeparator();
    ActSound = MenuEdit->addAction(QString());
    QAction* hiddenSeparator = MenuEdit->addSeparator();
    hiddenSeparator->setVisible(false);
    ActStartMonitoringSelected = MenuEdit->addAction(QString());
    ActStartMonitoringSelected->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    ActStartMonitoringAll = MenuEdit->addAction(QString());
    ActStartMonitoringAll->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
    ActStopMonitoring = MenuEdit->addAction(QString());
    ActStopMonitoring->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // Qt disables a hidden action and its shortcut. These items stay out of the
    // Edit menu but work: the window takes their shortcuts, and their copies in
    // the camera menu are enabled.
    connect(ActStartMonitoringSelected, &QAction::triggered, this,
            [this] { RightNow1Click(kMonitoringDelays[0]); });
    connect(ActStartMonitoringAll, &QAction::triggered, this,
            [this] { RightNow2Click(kMonitoringDelays[0]); });
    connect(ActStopMonitoring, &QAction::triggered, this, &TMainForm::StopDetectorsTimers1Click);
    // Each item keeps its own shortcut, and a separate QShortcut on the window takes the same key
    // and triggers the item. The shortcuts are kept in FMonitoringKeys so that
    // UpdateControlsAccordingToUserAccount can switch them off for a standard user.
    for (QAction* a : {ActStartMonitoringSelected, ActStartMonitoringAll, ActStopMonitoring}) {
        a->setVisible(false);
        a->setProperty(kEnabledWhileHidden, true);
        auto* key = new QShortcut(a->shortcut(), this);
        connect(key, &QShortcut::activated, a, &QAction::trigger);
        FMonitoringKeys.push_back(key);
    }

    MenuView = menuBar()->addMenu(QString());
    ActGeneralSettings = MenuView->addAction(QString());
    ActGeneralSettings->setVisible(false);
    MenuLanguage = MenuView->addMenu(QString());
    MenuView->addSeparator();
    ActShowToolbar = MenuView->addAction(QString());
    ActShowToolbar->setCheckable(true);
    ActShowToolbar->setChecked(true);
    ActShowMessages = MenuView->addAction(QString());
    ActShowMessages->setCheckable(true);
    ActShowMessages->setChecked(true);
    ActShowOnlyCameras = MenuView->addAction(QString());
    MenuView->addSeparator();
    ActExpandToAllMonitors = MenuView->addAction(QString());
    ActMinimizeToTray = MenuView->addAction(QString());
    ActMinimizeToTray->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    // Added to the window as well as to the View menu, so that Ctrl+T does not depend on that
    // menu, which is hidden for a standard user.
    addAction(ActMinimizeToTray);

    MenuHelp = menuBar()->addMenu(QString());
    ActHomePage = MenuHelp->addAction(QString());
    ActManual = MenuHelp->addAction(QString());
    ActSupport = MenuHelp->addAction(QString());
    MenuHelp->addSeparator();
    ActCheckForUpdate = MenuHelp->addAction(QString());
    MenuHelp->addSeparator();
    ActAbout = MenuHelp->addAction(QString());

    connect(ActExit, &QAction::triggered, this, &TMainForm::ExitProgram);
    // The export asks for its file name through the function passed in, so the dialog and its
    // parent window stay on this side. The import below works the same way, but its function
    // ignores the proposed name, which an open dialog does not need.
    connect(ActExport, &QAction::triggered, this, [this] {
        ExportCameraSettings(FApp,
                             [this](const QString& filter, const QString& suffix, const QString& proposed) {
                                 return DialogSaveFile(this, filter, suffix, proposed);
                             });
    });
    connect(ActImport, &QAction::triggered, this, [this] {
        ImportCameras(FApp, [this](const QString& filter, const QString& suffix, const QString&) {
            return DialogOpenFile(this, filter, suffix);
        });
    });
    connect(ActShowToolbar, &QAction::triggered, this, &TMainForm::ViewShowToolbarClick);
    connect(ActShowMessages, &QAction::triggered, this, &TMainForm::ViewShowMessagesClick);
    connect(ActShowOnlyCameras, &QAction::triggered, this, &TMainForm::ShowOnlyCamerasClick);
    connect(ActExpandToAllMonitors, &QAction::triggered, this, &TMainForm::ExpandToAllMonitorsClick);
    connect(ActMinimizeToTray, &QAction::triggered, this, &TMainForm::MinimizeToTray);
    connect(ActHomePage, &QAction::triggered, this, &TMainForm::HelpHomePageClick);
    connect(ActManual, &QAction::triggered, this, &TMainForm::HelpManualClick);
    connect(ActSupport, &QAction::triggered, this, &TMainForm::HelpSupportClick);
    connect(ActAbout, &QAction::triggered, this, &TMainForm::HelpAboutClick);
}

void TMainForm::BuildToolBar()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(48, 48));
    ToolBar1->setContentsMargins(0, 0, 0, 5);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    ToolButton10 = MakeToolButton(ToolBar1, "ToolButton10", 0);
    ToolButton1 = MakeToolButton(ToolBar1, "ToolButton1", 1);
    ToolButton2 = MakeToolButton(ToolBar1, "ToolButton2", 2);
    ToolButton3 = MakeToolButton(ToolBar1, "ToolButton3", 3);
    PopupMonitoring = new QMenu(this);
    PopupMonitoring->setObjectName(QStringLiteral("PopupMenu3"));
    ToolButton3->setMenu(PopupMonitoring);
    ToolButton3->setPopupMode(QToolButton::MenuButtonPopup);
    connect(ToolButton3, &QToolButton::clicked, this, &TMainForm::ToolButton3Click);
    // Two groups of start delays, then stop.
    WithSelectedCamera1 = PopupMonitoring->addMenu(QString());
    WithSelectedCameraRIGHTNOW1 = PopupMonitoring->addMenu(QString());
    // Pointers to the members that receive the items. Slot i gets kMonitoringDelays[i] here and
    // caption i in TranslateCaptions, so these arrays, the delays and the captions must keep one
    // order. Slot 0 is "Right Now", and the hidden Edit items use kMonitoringDelays[0] as well.
    QAction** selected[] = {&RightNow1,           &After30secondsdelay1, &After1minutedelay1,
                            &After5minutesdelay1, &After10minutesdelay1, &After30minutesdelay1};
    QAction** all[] = {&RightNow2,           &After30secondsdelay2, &After1minutedelay2,
                       &After5minutesdelay2, &After10minutesdelay2, &After30minutesdelay2};
    for (int i = 0; i < 6; ++i) {
        const int delay = kMonitoringDelays[i];
        *selected[i] = WithSelectedCamera1->addAction(QString());
        connect(*selected[i], &QAction::triggered, this, [this, delay] { RightNow1Click(delay); });
        *all[i] = WithSelectedCameraRIGHTNOW1->addAction(QString());
        connect(*all[i], &QAction::triggered, this, [this, delay] { RightNow2Click(delay); });
    }
    StopDetectorsTimers1 = PopupMonitoring->addAction(QString());
    // In the window the hidden Edit items take these keys; the drop-down's own
    // apply only while it is open, so that the window's keys are not ambiguous.
    RightNow1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    RightNow2->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
    StopDetectorsTimers1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    for (QAction* a : {RightNow1, RightNow2, StopDetectorsTimers1}) a->setShortcutContext(Qt::WidgetShortcut);
    connect(StopDetectorsTimers1, &QAction::triggered, this, &TMainForm::StopDetectorsTimers1Click);
    ToolButton11 = MakeToolButton(ToolBar1, "ToolButton11", 9);
    connect(ToolButton11, &QToolButton::clicked, this, &TMainForm::ToolButton11Click);

    // The pan/tilt/zoom pad: four arrows and two zoom buttons.
    PanelPTZ = new QWidget(ToolBar1);
    PanelPTZ->setObjectName(QStringLiteral("PanelPTZ"));
    auto* pad = new QGridLayout(PanelPTZ);
    pad->setContentsMargins(4, 0, 4, 0);
    pad->setSpacing(1);
    // One row of a pad's table: the member to fill, the object name, the arrow or text, and the
    // cell. A text takes the place of the arrow, so the arrow buttons leave it null. The object
    // name is more than a label, since sbPTZDownMouseDown reads the direction from it.
    struct TPadButton {
        QToolButton** member;
        const char* name;
        Qt::ArrowType arrow;
        const char* text;
        int row, col;
    };
    const auto makePad = [](QWidget* panel, QGridLayout* grid, const TPadButton& pb, QSize size) {
        auto* b = new QToolButton(panel);
        b->setObjectName(QString::fromLatin1(pb.name));
        b->setFixedSize(size);
        if (pb.text)
            b->setText(QString::fromLatin1(pb.text));
        else
            b->setArrowType(pb.arrow);
        grid->addWidget(b, pb.row, pb.col);
        *pb.member = b;
    };
    // The cells form a cross: up at row 0, column 1; left and right at row 1, columns 0 and 2;
    // down at row 2, column 1. Column 3 holds zoom in at the top and zoom out at the bottom.
    const TPadButton padButtons[] = {{&sbPTZUp, "sbPTZUp", Qt::UpArrow, nullptr, 0, 1},
                                     {&sbPTZLeft, "sbPTZLeft", Qt::LeftArrow, nullptr, 1, 0},
                                     {&sbPTZRight, "sbPTZRight", Qt::RightArrow, nullptr, 1, 2},
                                     {&sbPTZDown, "sbPTZDown", Qt::DownArrow, nullptr, 2, 1},
                                     {&sbPTZIn, "sbPTZIn", Qt::NoArrow, "+", 0, 3},
                                     {&sbPTZOut, "sbPTZOut", Qt::NoArrow, "-", 2, 3}};
    for (const TPadButton& pb : padButtons) makePad(PanelPTZ, pad, pb, QSize(20, 18));
    FPanelPTZAction = ToolBar1->addWidget(PanelPTZ);

    // The branded pad: a logo with six small buttons, 10 pixels lower.
    PanelBrandedPTZ = new QWidget(ToolBar1);
    PanelBrandedPTZ->setObjectName(QStringLiteral("PanelBrandedPTZ"));
    auto* branded = new QGridLayout(PanelBrandedPTZ);
    branded->setContentsMargins(4, 10, 4, 0);
    auto* logo = new QLabel(PanelBrandedPTZ);
    logo->setObjectName(QStringLiteral("ImageLogo"));
    // The logo spans both rows of buttons in column 0. It stays empty until FormCreate finds a
    // branded strip and gives it the program's icon.
    branded->addWidget(logo, 0, 0, 2, 1);
    const TPadButton brandedButtons[] = {{&sbPTZLeft2, "sbPTZLeft2", Qt::LeftArrow, nullptr, 0, 1},
                                         {&sbPTZUp2, "sbPTZUp2", Qt::UpArrow, nullptr, 0, 2},
                                         {&sbPTZRight2, "sbPTZRight2", Qt::RightArrow, nullptr, 0, 3},
                                         {&sbPTZIn2, "sbPTZIn2", Qt::NoArrow, "+", 1, 1},
                                         {&sbPTZDown2, "sbPTZDown2", Qt::DownArrow, nullptr, 1, 2},
                                         {&sbPTZOut2, "sbPTZOut2", Qt::NoArrow, "-", 1, 3}};
    for (const TPadButton& pb : brandedButtons) makePad(PanelBrandedPTZ, branded, pb, QSize(14, 14));
    QAction* brandedAction = ToolBar1->addWidget(PanelBrandedPTZ);
    brandedAction->setVisible(false);
    // The action is kept on the panel because FormCreate needs it later to show this pad: a widget
    // on a tool bar appears and disappears with its action. It is stored as a QObject pointer and
    // cast back with qobject_cast there.
    PanelBrandedPTZ->setProperty("toolbarAction", QVariant::fromValue(static_cast<QObject*>(brandedAction)));
    // The arrows of both pads share one pair of slots. They use pressed and released instead of
    // clicked, so that the pad controller learns both the start and the end of a hold. The zoom
    // buttons below do the same with their own slots.
    for (QToolButton* b :
         {sbPTZUp, sbPTZDown, sbPTZLeft, sbPTZRight, sbPTZUp2, sbPTZDown2, sbPTZLeft2, sbPTZRight2}) {
        connect(b, &QToolButton::pressed, this, &TMainForm::sbPTZDownMouseDown);
        connect(b, &QToolButton::released, this, &TMainForm::sbPTZDownMouseUp);
    }
    for (QToolButton* b : {sbPTZIn, sbPTZIn2}) {
        connect(b, &QToolButton::pressed, this, &TMainForm::sbPTZInMouseDown);
        connect(b, &QToolButton::released, this, &TMainForm::sbPTZInMouseUp);
    }
    for (QToolButton* b : {sbPTZOut, sbPTZOut2}) {
        connect(b, &QToolButton::pressed, this, &TMainForm::sbPTZOutMouseDown);
        connect(b, &QToolButton::released, this, &TMainForm::sbPTZOutMouseUp);
    }

    ToolButton8 = MakeToolButton(ToolBar1, "ToolButton8", 14);
    ToolButton4 = MakeToolButton(ToolBar1, "ToolButton4", 5);
    PopupMonitors = new QMenu(this);
    // Each item carries its monitor index, 0 to 7, as data, while TranslateCaptions counts from 1:
    // the item with data 0 reads "Monitor #1".
    for (int i = 0; i < 8; ++i) PopupMonitors->addAction(QString())->setData(i);
    ToolButton4->setMenu(PopupMonitors);
    ToolButton4->setPopupMode(QToolButton::MenuButtonPopup);
    ToolButton9 = MakeToolButton(ToolBar1, "ToolButton9", 8);
    PopupLayout = new QMenu(this);
    for (const char* preset : {"1 x 1", "2 x 1", "2 x 2", "3 x 2", "3 x 3", "4 x 3", "4 x 4", "5 x 4",
                               "5 x 5", "6 x 5", "6 x 6", "7 x 6", "7 x 7", "8 x 7", "8 x 8"})
        PopupLayout->addAction(QString::fromLatin1(preset))->setCheckable(true);
    PopupLayout->addSeparator();
    // This is the "Other..." item. TranslateCaptions finds it as the last action of the menu, so
    // nothing may be added after it.
    PopupLayout->addAction(QString());
    ToolButton9->setMenu(PopupLayout);
    ToolButton9->setPopupMode(QToolButton::MenuButtonPopup);
    ToolButton7 = MakeToolButton(ToolBar1, "ToolButton7", 12);
    // A tool button and its menu item call the same method, so a command behaves alike from both
    // places.
    connect(ToolButton10, &QToolButton::clicked, this, &TMainForm::AddCameraClick);
    connect(ToolButton2, &QToolButton::clicked, this, &TMainForm::EditCameraClick);
    connect(ActNewCamera, &QAction::triggered, this, &TMainForm::AddCameraClick);
    connect(ActEdit, &QAction::triggered, this, &TMainForm::EditCameraClick);
    connect(ToolButton7, &QToolButton::clicked, this, &TMainForm::ToolButton7Click);
    ToolButton6 = MakeToolButton(ToolBar1, "ToolButton6", 11);
    connect(ToolButton6, &QToolButton::clicked, this, &TMainForm::ToolButton6Click);
    ToolButton5 = MakeToolButton(ToolBar1, "ToolButton5", 6);
    ToolButton14 = MakeToolButton(ToolBar1, "ToolButton14", 7);
    connect(ToolButton14, &QToolButton::clicked, this, &TMainForm::HelpManualClick);
}

void TMainForm::BuildBody()
{
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(6);
    Splitter1->setChildrenCollapsible(false);

    CameraArea = new QWidget(Splitter1);
    CameraArea->setObjectName(QStringLiteral("CameraArea"));
    // A child widget does not paint its palette's window colour by itself; without this the black
    // set below would not show behind the cameras.
    CameraArea->setAutoFillBackground(true);
    QPalette pal = CameraArea->palette();
    pal.setColor(QPalette::Window, Qt::black);
    CameraArea->setPalette(pal);
    auto* cameraLayout = new QVBoxLayout(CameraArea);
    cameraLayout->setContentsMargins(0, 0, 0, 0);

    PanelMessages = new QWidget(Splitter1);
    PanelMessages->setObjectName(QStringLiteral("PanelMessages"));
    auto* messagesLayout = new QVBoxLayout(PanelMessages);
    messagesLayout->setContentsMargins(0, 0, 0, 10);
    sgMessages = new TMessageList(FApp, PanelMessages);
    messagesLayout->addWidget(sgMessages);
    sgMessages->OnOpenAddress = [](const QString& url) { ShellOpen(url); };

    Splitter1->addWidget(CameraArea);
    Splitter1->addWidget(PanelMessages);
    // With stretch 1 and 0, extra height goes to the cameras when the window grows, and the
    // message list keeps its own. The sizes below give the starting shares, 745 to 80.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({745, 80});
    setCentralWidget(Splitter1);
}

// The icon is made but not shown. FormCreate shows it for a hidden start and MinimizeToTray shows
// it otherwise. Its visibility is also a piece of state: InTray and RunCloseQuery read it, and
// TrayOpenClick leaves it on, so a later close offers the tray.
void TMainForm::BuildTray()
{
    TrayIcon1 = new QSystemTrayIcon(this);
    PopupTray = new QMenu(this);
    ActTrayOpen = PopupTray->addAction(QString());
    PopupTray->addSeparator();
    ActTrayExit = PopupTray->addAction(QString());
    TrayIcon1->setContextMenu(PopupTray);
    connect(ActTrayOpen, &QAction::triggered, this, &TMainForm::TrayOpenClick);
    connect(ActTrayExit, &QAction::triggered, this, &TMainForm::ExitProgram);
    // A double click can arrive as both reasons. That does no harm, as TrayOpenClick on an open
    // window only raises and activates it again.
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) TrayOpenClick();
    });
}

// Runs once, from the constructor, and each block relies on those before it. It returns early when
// the registry cannot be read or the data folders cannot be prepared. In both cases the camera
// list is not loaded and Timer1 stays unmade, and a close waits for the event loop.
void TMainForm::FormCreate()
{
    // The program's values, then the branding files: the icon and tool-bar pictures they
    // carry replace the built-in ones before the window is shown.
    InitProgramValues(FApp);
    const QString exeFolder = FApp.ProgramFolder;
    FBrandingFiles = ApplyBrandingFiles(FApp, exeFolder);
    QIcon appIcon = ToolbarPicture(13);
    if (!FBrandingFiles.IconPath.isEmpty()) {
        // A broken icon.ico gives no picture: the built-in icon stays.
        const QIcon branded(FBrandingFiles.IconPath);
        if (!branded.pixmap(QSize(48, 48)).isNull()) appIcon = branded;
    }
    setWindowIcon(appIcon);
    TrayIcon1->setIcon(appIcon);
    if (FBrandingFiles.HasToolbarBitmap) {
        // The branded strip replaces every picture; a strip of another size leaves them
        // empty, and picture 14 (Reconnect) is not in a strip.
        const std::pair<QToolButton*, int> buttons[] = {
            {ToolButton10, 0}, {ToolButton1, 1},  {ToolButton2, 2}, {ToolButton3, 3},
            {ToolButton11, 9}, {ToolButton8, 14}, {ToolButton4, 5}, {ToolButton9, 8},
            {ToolButton7, 12}, {ToolButton6, 11}, {ToolButton5, 6}, {ToolButton14, 7}};
        // The numbers in this table repeat those given to MakeToolButton. Picture now reads from
        // the branded strip, because FBrandingFiles is already filled.
        for (const auto& [button, number] : buttons) button->setIcon(Picture(number));
        // A tool bar shows its widgets by their actions: the plain pad's action is hidden.
        FPanelPTZAction->setVisible(false);
        if (auto* a = qobject_cast<QAction*>(PanelBrandedPTZ->property("toolbarAction").value<QObject*>()))
            a->setVisible(true);
        PanelBrandedPTZ->findChild<QLabel*>(QStringLiteral("ImageLogo"))->setPixmap(appIcon.pixmap(48, 48));
    }
    TrayIcon1->setToolTip(FApp.Branding.AppTitle);
    QGuiApplication::setApplicationDisplayName(FApp.Branding.AppTitle);

    // The translation table first, so that every later text and message is translated;
    // a registry that cannot be read ends the start.
    LoadTranslationFile(FApp, exeFolder);
    int registryLanguage = 0;
    if (!ReadRegistryAtStart(FApp, registryLanguage)) {
        // Closed when first activated; the window of a failed start is never shown,
        // so never activated: it closes from the event loop, after the message.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }

    // The data folders must exist before any file is read or written.
    if (!PrepareDataFolders(FApp)) {
        FApp.QuickExit = true;
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }

    // Defaults, then the stored settings over them; a first start writes them at once.
    SetDefaultSettings(FApp.Settings, registryLanguage);
    // False means that no settings were stored, so this is a first start. The firewall exception
    // then uses the default web port, which SetDefaultSettings must have put in place just before.
    if (!LoadSettings(FApp)) {
        AddFirewallException(QStringLiteral("orvanta"), QCoreApplication::applicationFilePath(),
                             FApp.Settings.WebAccess_Port);
        // Written now, so that the next start knows it is not the first one.
        SaveSettings(FApp);
    }
    if (FApp.LegacyOutputFolder.isEmpty()) FApp.LegacyOutputFolder = FApp.DefaultOutputFolder;
    FApp.Branding.DeriveManualURL();

    // The window's texts in the chosen language and its stored place (maximised without one).
    setWindowTitle(FApp.Branding.AppTitle);
    TranslateCaptions();
    BuildLanguageMenu();
    ActCheckForUpdate->setVisible(!FApp.Branding.UpdateURL.isEmpty());
    // A window placed by the stored position is left as it is. Otherwise the maximised flag is
    // added to the present state, and the size from the constructor remains as the one to restore
    // to.
    if (!ReadAndSetFormPosition(this)) setWindowState(windowState() | Qt::WindowMaximized);

    // No selection, the alarm clock from now, an empty grid, the alert texts.
    SelCamIndex = -1;
    MinTimeOfNextSoundAlarm = NowDays();
    FGrid->CameraGrid->ClearGrid();
    FGrid->CameraGrid->RealignGrid(1, 1);
    FApp.AlertText = T(FApp, "Alert! Motion is detected!");
    FApp.PressEscText = T(FApp, "[Press ESC]");

    // The cameras last: they need the settings, the grid and the translated texts.
    LoadCameraList(FApp, TLoadMode::Startup, FCommandLine.CamsFile);
    FConnection.UpdateTitleOverlayOnCameras();
    FGrid->CheckItemOfMenu_Layout();

    // Recordings cut short by a crash get their index back before anything lists them.
    QStringList outputFolders{FApp.DefaultOutputFolder};
    for (const auto& c : FApp.CameraList)
        if (!outputFolders.contains(c->recording_OutputFolderForVideosAndSnapshots))
            outputFolders << c->recording_OutputFolderForVideosAndSnapshots;
    RepairUnfinishedRecordings(outputFolders);
    // Old recordings and snapshots go now and every 5 hours, off the window's thread.
    if (FApp.Settings.AutoDeleteOldRecordings) FRetention.DeleteOldRecordings();
    Timer1 = new QTimer(this);
    // 5 hours x 3600 seconds x 1000 milliseconds. The timer runs whatever the setting says, and
    // the setting is read at each tick, so switching the deletion on or off takes effect without
    // touching the timer.
    Timer1->setInterval(18000000);
    connect(Timer1, &QTimer::timeout, this, [this] {
        if (FApp.Settings.AutoDeleteOldRecordings) FRetention.DeleteOldRecordings();
    });
    Timer1->start();

    // The tray icon of a hidden start, the start message, the view settings.
    if (FCommandLine.Hide) TrayIcon1->setVisible(true);
    AddMessage(T(FApp, "Program is started and configured"));
    ApplyViewSettings();
}

// Sets the texts of the items that the Build methods left empty, so it must run after them and
// after the translations and the language setting are loaded. A new language chosen later is not
// applied here; MenuLanguageClick offers a restart instead.
void TMainForm::TranslateCaptions()
{
    ToolButton10->setToolTip(kTwoBlanks + T(FApp, "Add Camera") + QStringLiteral("..."));
    ToolButton1->setToolTip(kTwoBlanks + T(FApp, "Remove Selected") + kTwoBlanks);
    ToolButton2->setToolTip(kTwoBlanks + T(FApp, "Edit Selected") + QStringLiteral("...") + kTwoBlanks);
    ToolButton3->setToolTip(kTwoBlanks + T(FApp, "Start Monitoring"));
    ToolButton11->setToolTip(kTwoBlanks + T(FApp, "Start Recording") + kTwoBlanks);
    ToolButton6->setToolTip(kTwoBlanks + T(FApp, "Media Player") + QStringLiteral("..."));
    ToolButton4->setToolTip(T(FApp, "Full Screen") + T(FApp, " [ENTER]"));
    ToolButton9->setToolTip(kTwoBlanks + T(FApp, "Camera Layout"));
    ToolButton5->setToolTip(kTwoBlanks + T(FApp, "General Settings") + QStringLiteral("..."));
    ToolButton8->setToolTip(kTwoBlanks + T(FApp, "Reconnect") + kTwoBlanks);
    ToolButton14->setToolTip(kTwoBlanks + T(FApp, "Manual"));
    ToolButton7->setToolTip(kTwoBlanks + T(FApp, "Web Access") + QStringLiteral("..."));

    MenuFile->setTitle(T(FApp, "File"));
    ActNewCamera->setText(T(FApp, "New Camera..."));
    ActImport->setText(T(FApp, "Import Camera(s)..."));
    ActExport->setText(T(FApp, "Export Camera Settings..."));
    ActSwitchUser->setText(T(FApp, "Switch User"));
    ActMinimizeToTray->setText(T(FApp, "Minimize to Tray"));
    ActExit->setText(T(FApp, "Exit"));
    MenuEdit->setTitle(T(FApp, "Edit"));
    ActRemove->setText(T(FApp, "Remove Selected"));
    ActEdit->setText(T(FApp, "Edit Selected"));
    ActRefresh->setText(T(FApp, "Refresh"));
    ActDisconnect->setText(T(FApp, "Disconnect"));
    ActSound->setText(T(FApp, "Turn on sound"));
    ActStartMonitoringSelected->setText(T(FApp, "Start Monitoring (Selected)"));
    ActStartMonitoringAll->setText(T(FApp, "Start Monitoring (All)"));
    ActStopMonitoring->setText(T(FApp, "Stop Monitoring"));
    MenuView->setTitle(T(FApp, "View"));
    ActGeneralSettings->setText(T(FApp, "General Settings"));
    MenuLanguage->setTitle(T(FApp, "Language"));
    ActShowToolbar->setText(T(FApp, "Show Toolbar"));
    ActShowMessages->setText(T(FApp, "Show Messages"));
    ActShowOnlyCameras->setText(T(FApp, "Show Only Cameras"));
    ActExpandToAllMonitors->setText(T(FApp, "Expand to all monitors"));
    MenuHelp->setTitle(T(FApp, "Help"));
    ActManual->setText(T(FApp, "Manual"));
    ActSupport->setText(T(FApp, "Support"));
    ActHomePage->setText(T(FApp, "Home Page"));
    ActCheckForUpdate->setText(T(FApp, "Check for Update"));
    ActAbout->setText(T(FApp, "About..."));

    // The monitoring drop-down: two groups of start delays, then stop.
    WithSelectedCamera1->setTitle(T(FApp, "Start with Selected Camera"));
    WithSelectedCameraRIGHTNOW1->setTitle(T(FApp, "Start with All Cameras"));
    const char* const delays[] = {"Right Now",
                                  "After 30-second delay",
                                  "After 1-minute delay",
                                  "After 5-minute delay",
                                  "After 10-minute delay",
                                  "After 30-minute delay"};
    for (QMenu* group : {WithSelectedCamera1, WithSelectedCameraRIGHTNOW1}) {
        const QList<QAction*> items = group->actions();
        // The limit of 6 is the length of delays. An item added to a group beyond the sixth would
        // stay without a caption until the array grows too.
        for (int i = 0; i < items.size() && i < 6; ++i) items[i]->setText(T(FApp, delays[i]));
    }
    // In a menu text "&&" shows as one ampersand; a single one would underline the next character
    // as an access key.
    StopDetectorsTimers1->setText(T(FApp, "Stop All Detectors && Timers"));

    const QList<QAction*> monitors = PopupMonitors->actions();
    for (int i = 0; i < monitors.size(); ++i)
        monitors[i]->setText(T(FApp, "Monitor") + QStringLiteral(" #%1").arg(i + 1));
    PopupLayout->actions().last()->setText(T(FApp, "Other") + QStringLiteral("..."));
    ActTrayOpen->setText(T(FApp, "Open"));
    ActTrayExit->setText(T(FApp, "Exit"));
    sgMessages->SetColumnTitles(T(FApp, "Date"), T(FApp, "Time"), T(FApp, "Message"));
    FGrid->FormGridLayout->TranslateCaptions();
}

// The index of a language serves as the item's data, as the stored setting and as the argument of
// MenuLanguageClick, so the settings must be loaded before this runs. Clearing first lets the menu
// be rebuilt without doubled items.
void TMainForm::BuildLanguageMenu()
{
    MenuLanguage->clear();
    for (int i = 0; i < FApp.Translations.LanguageCount(); ++i) {
        QAction* item = MenuLanguage->addAction(FApp.Translations.DisplayName(i));
        item->setCheckable(true);
        item->setData(i);
        item->setChecked(i == FApp.Settings.Language);
        connect(item, &QAction::triggered, this, [this, i] { MenuLanguageClick(i); });
    }
}

void TMainForm::MenuLanguageClick(int index)
{
    // The items belong to no action group, so Qt toggles only the one that was clicked. The loop
    // restores the rule of one tick, also when the language already in use is clicked and Qt has
    // just removed its tick.
    for (QAction* a : MenuLanguage->actions()) a->setChecked(a->data().toInt() == index);
    FApp.Settings.Language = index;
    // Saved before the question, so that after a "No" the new language is still used at the next
    // start.
    SaveSettingsNow();
    if (FApp.Dialogs->Ask(TDialogKind::Confirmation,
                          T(FApp, "In order to change the language the program should be restarted.") +
                              QLatin1Char('\n') + T(FApp, "Restart it now?"))) {
        // The new process starts before this one closes. QuickExit then lets close() pass without
        // the tray question and the shutdown sequence.
        ShellStartProgram(QCoreApplication::applicationFilePath());
        FApp.QuickExit = true;
        close();
    }
}

// Makes the panels and the menu ticks follow the settings. LeaveShowOnlyCameras also uses it to
// bring back just what was visible before, which works because ShowOnlyCamerasClick hides the
// panels without changing the settings.
void TMainForm::ApplyViewSettings()
{
    PanelMessages->setVisible(FApp.Settings.LogVisible);
    ActShowMessages->setChecked(FApp.Settings.LogVisible);
    ToolBar1->setVisible(FApp.Settings.ToolbarVisible);
    ActShowToolbar->setChecked(FApp.Settings.ToolbarVisible);
}

void TMainForm::SaveSettingsNow()
{
    SaveSettings(FApp);
}

// The setting decides, not the tick that Qt has already toggled with the click. It is flipped
// first, and ApplyViewSettings then sets both the bar and the tick from it; the messages item
// works the same way.
void TMainForm::ViewShowToolbarClick()
{
    FApp.Settings.ToolbarVisible = !FApp.Settings.ToolbarVisible;
    ApplyViewSettings();
    SaveSettingsNow();
}

void TMainForm::ViewShowMessagesClick()
{
    FApp.Settings.LogVisible = !FApp.Settings.LogVisible;
    ApplyViewSettings();
    SaveSettingsNow();
}

// A passing view: nothing is written to the settings, so the next start shows the usual panels.
// HandleKey leaves it when Escape is released.
void TMainForm::ShowOnlyCamerasClick()
{
    FShowOnlyCameras = true;
    ToolBar1->hide();
    PanelMessages->hide();
    menuBar()->hide();
    SetWindowBorder(false);
}

void TMainForm::LeaveShowOnlyCameras()
{
    FShowOnlyCameras = false;
    ApplyViewSettings();
    menuBar()->show();
    SetWindowBorder(true);
}

void TMainForm::SetWindowBorder(bool sizeable)
{
    // Changing a widget's window flags hides and shows its window again, and the
    // desktop forgets the maximized state of a window that was hidden. The border
    // changes on the window as it stands instead.
    const Qt::WindowFlags flags =
        sizeable ? windowFlags() & ~Qt::FramelessWindowHint : windowFlags() | Qt::FramelessWindowHint;
    // This records the flags in the widget without touching the window; the line below passes them
    // to the real window. Before that window exists there is no handle, and the recorded flags
    // apply when it is created.
    overrideWindowFlags(flags);
    if (QWindow* window = windowHandle()) window->setFlags(flags);
}

void TMainForm::ExpandToAllMonitorsClick()
{
    // A maximised window is tied to one screen, so that state is dropped before the geometry is
    // set. The rectangle is the union of all screens: two of 1920 x 1080 side by side give 3840 x
    // 1080. It starts empty, which united ignores.
    setWindowState(Qt::WindowNoState);
    QRect desktop;
    for (QScreen* s : QGuiApplication::screens()) desktop = desktop.united(s->geometry());
    setGeometry(desktop);
}

void TMainForm::MinimizeToTray()
{
    // Shown before the window hides, so that there is a way back to it. Once the window is hidden,
    // the visible icon also makes InTray true.
    TrayIcon1->setVisible(true);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a notification area a hidden window could not be brought back.
        showMinimized();
        return;
    }
    hide();
    const QString title = FApp.Branding.AppTitle;
    TrayIcon1->showMessage(
        T(FApp, "%s is here").replace(QStringLiteral("%s"), title),
        T(FApp, "%s is running. It's just minimized to tray.").replace(QStringLiteral("%s"), title),
        QSystemTrayIcon::NoIcon, 1000);
}

// RequireSelection decides whether the command may go on, and the pointer is still tested before
// use. The recording button and the delayed start for the selected camera follow the same two
// steps.
void TMainForm::ToolButton3Click()
{
    if (!FGrid->RequireSelection()) return;
    if (TCamera* camera = FGrid->SelectedCamera()) FMonitoring.ToggleMonitoring(*camera);
}

void TMainForm::ToolButton11Click()
{
    if (!FGrid->RequireSelection()) return;
    if (TCamera* camera = FGrid->SelectedCamera()) FRecording.ToggleRecording(*camera);
}

void TMainForm::RightNow1Click(int delaySec)
{
    if (!FGrid->RequireSelection()) return;
    if (TCamera* camera = FGrid->SelectedCamera()) FMonitoring.StartMonitoringWithDelay(*camera, delaySec);
}

// Needs no selection, unlike RightNow1Click, since it starts every camera with the same delay.
void TMainForm::RightNow2Click(int delaySec)
{
    FMonitoring.StartAllWithDelay(delaySec);
}

void TMainForm::StopDetectorsTimers1Click()
{
    FMonitoring.StopAll();
}

// Both halves are needed. A window that has not been shown yet is also invisible, but without the
// icon it is not in the tray; a minimised window still counts as visible to Qt.
bool TMainForm::InTray() const
{
    return !isVisible() && TrayIcon1->isVisible();
}

// Monitoring calls this through its hook for an alarm. The balloon stands in for a window that
// cannot be seen, so nothing is shown while the window is open. The time asked for is 10000 ms, 10
// seconds.
void TMainForm::ShowAlartOnBaloonIfNeeded(const QString& alarmtxt)
{
    if (!InTray()) return;
    TrayIcon1->showMessage(T(FApp, "ALARM!!!"), alarmtxt, QSystemTrayIcon::Warning, 10000);
}

void TMainForm::BringUpOnAlarm()
{
    show();
    // Only the minimised bit is taken out, so a maximised window comes back maximised.
    // TrayOpenClick leaves the state alone.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void TMainForm::TrayOpenClick()
{
    if (!isVisible()) show();
    raise();
    activateWindow();
}

// The flag must be set before close(), because closeEvent reads it. With it set there is no tray
// question and no shutdown sequence, but the window's position is still saved.
void TMainForm::ExitProgram()
{
    FApp.QuickExit = true;
    close();
}

void TMainForm::HelpHomePageClick()
{
    ShellOpen(FApp.Branding.IsBranded ? FApp.Branding.AppPubURLFull : FApp.Branding.HomePageURL);
}

void TMainForm::HelpManualClick()
{
    ShellOpen(FApp.Branding.ManualURL);
}

void TMainForm::HelpSupportClick()
{
    ShellOpen(QStringLiteral("mailto:") + FApp.Branding.SupportEmail);
}

void TMainForm::HelpAboutClick()
{
    // Made at the first use, kept for later calls and owned by this window. The texts and folders
    // are set again each time.
    if (!FAboutForm) FAboutForm = new TAboutForm(this);
    FAboutForm->Prepare(T(FApp, "About..."), FApp.Branding.AppTitle,
                        T(FApp, "Version") + QLatin1Char(' ') + QString::fromLatin1(kProgramVersion),
                        FApp.Branding.PublisherName, windowIcon());
    FAboutForm->SetFolders(T(FApp, "Settings, cameras and recordings:"), FApp.DataFolder,
                           T(FApp, "Window position, language and account:"),
                           QFileInfo(TRegistry::StorePath()).absolutePath(), T(FApp, "Open"));
    FAboutForm->exec();
}

void TMainForm::AddMessage(const QString& text)
{
    sgMessages->AddMessage(text);
}

// Without a branded strip the built-in picture is used. With one, a number outside it gives an
// empty icon: in a strip of 14 pictures, 13 is the last one found and 14 gives none. A negative
// number becomes a huge one in the cast, so it fails the same test.
QIcon TMainForm::Picture(int number) const
{
    if (!FBrandingFiles.HasToolbarBitmap) return ToolbarPicture(number);
    const auto n = static_cast<size_t>(number);
    return n < FBrandingFiles.ToolbarPictures.size()
               ? QIcon(QPixmap::fromImage(FBrandingFiles.ToolbarPictures[n]))
               : QIcon();
}

// Runs at each show that the program itself causes, so also when the window comes back from the
// tray, not just at the start. The rights of the account are applied before the cameras are
// connected.
void TMainForm::FormShow()
{
    UpdateControlsAccordingToUserAccount();
    FGrid->ConnectAllCameras();
    // A first run with no camera: the wizard offers itself once, to someone at the screen.
    if (!FWizardOffered && FApp.CameraList.Count() == 0 && FApp.AdminMode && FApp.Dialogs->Attended() &&
        !FCameraWindow->Form().isVisible())
        QTimer::singleShot(0, this, [this] {
            // The wizard waits for the event loop, so that the show is finished before a modal
            // window opens. By then a camera may have been added or the program may be closing, so
            // both are tested again.
            if (FApp.CameraList.Count() == 0 && !FApp.MainForm->IsClosing) AddCameraClick();
        });
    // Set at the first show whether or not the wizard was offered, so that removing the last
    // camera later does not bring it up.
    FWizardOffered = true;
}

void TMainForm::AddCameraClick()
{
    TCameraWindow& w = *FCameraWindow;
    FGrid->CameraGrid->RealignGrid(0, 0);
    w.ClearCameraControls();
    w.Form().setWindowTitle(T(FApp, "Add Camera"));
    w.Form().SetPageTitle(QStringLiteral("1"),
                          QStringLiteral("This wizard will help you setup your camera with %s"));
    w.Form().exec();
    // Tag 0 means that the wizard was left without finishing. The list is untouched up to here, so
    // nothing has to be undone.
    if (w.Form().Tag == 0) return;
    TCamera& camera = *FApp.CameraList.AddNew();
    // The new camera gets its values from the wizard before its grabber is created and connected,
    // since those steps work on the camera. A failed connection does not drop it: it is announced
    // and saved all the same.
    w.ControlsToCamera(camera);
    FGrid->CameraGrid->RealignGrid(0, 0);
    FConnection.GrabberCreate(camera, -1, -1);
    if (FConnection.GrabberConnect(camera)) FConnection.GrabberPlay(camera);
    FApp.AddMessage(FormatS(T(FApp, "Added new camera %s"), {camera.CustomTitle}));
    SaveCameraList(FApp);
    FConnection.UpdateTitleOverlayOnCameras();
}

// Stops the picture, lets the user edit the settings and then connects the camera again.
// CameraIsEditing is true from before the stop until the end, so a return added in between would
// leave it set.
void TMainForm::EditCameraClick()
{
    if (!FGrid->RequireSelection()) return;
    TCamera* selected = FGrid->SelectedCamera();
    if (!selected) return;
    TCamera& camera = *selected;
    TCameraWindow& w = *FCameraWindow;
    CameraIsEditing = true;
    if (camera.Grabber) camera.Grabber->Stop();
    w.ClearCameraControls();
    w.CameraToControls(camera);
    w.Form().setWindowTitle(T(FApp, "Edit Camera Settings"));
    w.Form().ShowPage(QStringLiteral("5"));
    w.Form().exec();
    // The camera may have gone while the window was open (an SMS or web command does not
    // remove cameras, but the list is looked up again all the same).
    if (FApp.CameraList.IndexOf(&camera) >= 0) {
        if (w.Form().Tag > 0) {
            w.ControlsToCamera(camera);
            FApp.AddMessage(FormatS(T(FApp, "Configured camera %s"), {camera.CustomTitle}));
        }
        // From here on the steps also run after a cancelled edit, because the picture was stopped
        // before the window opened and has to be started again. Only the copying of the controls
        // above depends on Tag.
        if (camera.Grabber) camera.Grabber->Stop();
        FConnection.GrabberUpdateSettings(camera);
        // The camera's timers are switched off before the new connection is made. Each pointer can
        // be null, so each one is tested.
        for (TCameraTimer* t :
             {camera.Snapshot_Timer.get(), camera.Video_Timer.get(), camera.TimerReconnect.get()})
            if (t) t->SetEnabled(false);
        if (FConnection.GrabberConnect(camera)) FConnection.GrabberPlay(camera);
        SaveCameraList(FApp);
    }
    CameraIsEditing = false;
}

// FWasShown lets RunCloseQuery and CloseBySignal know that there is a position worth saving. A
// spontaneous show, such as a restore from the task bar, must not run FormShow, which would
// connect the cameras again.
void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    FWasShown = true;
    if (!event->spontaneous()) FormShow();
}

void TMainForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // When the window becomes active while QuickExit is set, it closes itself. The close is
    // queued, so that Qt finishes handling the activation first.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && FApp.QuickExit)
        QTimer::singleShot(0, this, &QWidget::close);
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The constructor resizes the window before the message list exists, but Qt holds back the
    // event of a window not yet shown, so sgMessages is set by the time this runs.
    sgMessages->FitMessageColumn(width());
}

void TMainForm::keyReleaseEvent(QKeyEvent* event)
{
    if (!HandleKey(event, false)) QMainWindow::keyReleaseEvent(event);
}

// Returns true when the key is used up and must go no further. The event filter calls it for both
// the press and the release. Example: Escape during a full-screen camera in the cameras-only view
// sets FEscapeEndedFullScreen on the press, so the release keeps that view; a second Escape finds
// the flag false and leaves it.
bool TMainForm::HandleKey(QKeyEvent* event, bool pressed)
{
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        // The full-screen display closes itself as the key goes down, so the
        // change of view is noted then; the rest waits for the release.
        if (pressed) {
            // Holding the key repeats the press. A repeat would ask EscapeKey again after the full
            // screen has ended and overwrite the true noted by the first press.
            if (!event->isAutoRepeat()) FEscapeEndedFullScreen = FGrid->EscapeKey();
            return false;  // the display still gets the key and leaves full screen
        }
        if (!FEscapeEndedFullScreen && FShowOnlyCameras) LeaveShowOnlyCameras();
        FEscapeEndedFullScreen = false;
        return true;
    }
    // Enter together with Ctrl, Shift or Alt is not taken. Only the press acts, and the focused
    // control does not get it as well.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && pressed && event->modifiers() == Qt::NoModifier) {
        FGrid->EnterKey();
        return true;
    }
    const std::pair<int, QToolButton*> arrows[] = {{Qt::Key_Up, sbPTZUp},
                                                   {Qt::Key_Down, sbPTZDown},
                                                   {Qt::Key_Left, sbPTZLeft},
                                                   {Qt::Key_Right, sbPTZRight}};
    for (const auto& [arrow, b] : arrows) {
        if (key != arrow) continue;
        // Repeats are swallowed, so that one hold gives one press and one release and the camera
        // is not told to start again and again.
        if (event->isAutoRepeat()) return true;
        // setDown changes only the look and emits nothing, so the signals are sent by hand. They
        // must come from the button, because sbPTZDownMouseDown takes the direction from its
        // sender. The plain pad's buttons serve the keys even while the branded pad is the one
        // shown.
        b->setDown(pressed);
        if (pressed)
            Q_EMIT b->pressed();
        else
            Q_EMIT b->released();
        return true;
    }
    return false;
}

void TMainForm::sbPTZDownMouseDown()
{
    // Eight buttons share this slot, and the object name of the one that sent the signal gives the
    // direction. A name that stands for no arrow moves nothing.
    if (const auto arrow = PTZArrowOfButton(sender() ? sender()->objectName() : QString()))
        FPTZ->ArrowPressed(*arrow);
}

void TMainForm::sbPTZDownMouseUp()
{
    FPTZ->ArrowReleased();
}

void TMainForm::sbPTZInMouseDown()
{
    // True zooms in and false zooms out. ZoomReleased has no argument, as it ends either one.
    FPTZ->ZoomPressed(true);
}

void TMainForm::sbPTZInMouseUp()
{
    FPTZ->ZoomReleased();
}

void TMainForm::sbPTZOutMouseDown()
{
    FPTZ->ZoomPressed(false);
}

void TMainForm::sbPTZOutMouseUp()
{
    FPTZ->ZoomReleased();
}

// Sits on the whole application, so it sees the events of every object; all but key events are
// passed on at once. Returning true stops a key before the focused control gets it, and false lets
// it go on.
bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QMainWindow::eventFilter(watched, event);
    // Keys meant for this window or for a camera's full-screen display; dialogs keep theirs.
    QWidget* window = QApplication::activeWindow();
    // With no active window reported, the window of the widget that receives the key is used
    // instead.
    if (!window && watched->isWidgetType()) window = static_cast<QWidget*>(watched)->window();
    if (!window || QApplication::activeModalWidget()) return QMainWindow::eventFilter(watched, event);
    const bool ours = window == this || (window->isFullScreen() && !qobject_cast<QDialog*>(window));
    // A key event passes the filter once per object on its way; act where it is delivered first.
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    if (!ours || watched != target) return QMainWindow::eventFilter(watched, event);
    return HandleKey(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress) ||
           QMainWindow::eventFilter(watched, event);
}

// True lets the window close. Ask comes last in the condition, so the question appears only for a
// visible window with a tray icon and no quick exit. "Yes" hides the window and cancels the close;
// "No" goes on to close.
bool TMainForm::RunCloseQuery()
{
    // A window never shown (a failed or hidden start) has no position of its own to keep.
    if (FWasShown) SaveFormPosition(this);
    if (isVisible() && TrayIcon1->isVisible() && !FApp.QuickExit &&
        FApp.Dialogs->Ask(TDialogKind::Confirmation,
                          T(FApp, "Minimize application to tray?") + QLatin1Char('\n') +
                              T(FApp, "Click \"Yes to hide, or \"No\" to close."))) {
        MinimizeToTray();
        return false;
    }
    return true;
}

void TMainForm::RunShutdown()
{
    // The flag is set before any work is done, so a second close request that comes in while the
    // sequence runs returns here.
    if (FShutdownDone) return;
    FShutdownDone = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    hide();
    TShutdownHooks hooks;
    hooks.SaveCameraList = [this] { SaveCameraList(FApp); };
    hooks.StopWebPictureTimer = StopWebPictureTimer;
    hooks.DeactivateWebServer = DeactivateWebServer;
    // Without a routing object these two hooks stay empty, so RunShutdownSequence must accept
    // hooks that are not set.
    if (Routing) {
        hooks.StopRoutingTimer = [this] { Routing->RoutingWizardTimer.stop(); };
        hooks.RemovePortMapping = [this] { Routing->RemoveMappingAtEnd(); };
    }
    // Ends the process on the spot: no destructors and no exit handlers run. Whatever must be kept
    // has to be saved before the sequence calls this hook.
    hooks.TerminateApplication = [] { std::_Exit(0); };
    RunShutdownSequence(FApp, hooks);
    QApplication::restoreOverrideCursor();
}

// Closes without going through RunCloseQuery, so no question can hold it up or refuse it. The
// position is saved here because that step is skipped too.
void TMainForm::CloseBySignal()
{
    if (FWasShown) SaveFormPosition(this);
    if (!FApp.QuickExit) RunShutdown();
    QCoreApplication::quit();
}

void TMainForm::ToolButton6Click()
{
    FPlayerForm->ShowPlayer(QString());
}

void TMainForm::ToolButton5Click(QObject* sender)
{
    // A null sender comes only from OpenWebAccessSettings, which has already chosen the Web Access
    // page. The tool button and the menu item pass themselves, so Execute gets false from them.
    FGenSettingsForm->Execute(sender == nullptr);
}

void TMainForm::ToolButton7Click()
{
    TWaitCursor wait;
    const TGlobalSettings& s = FApp.Settings;
    if (Routing) {
        // The refresh runs off the window's thread, and the status and address are read only after
        // this call.
        RunOffTheUiThread(this, [this] { Routing->RefreshAddresses(); });
        const QString external = Routing->ExternalAddress();
        if (s.WebAccess_AllowAccessFromWeb && Routing->RoutingStatus() == rsConfigured &&
            !external.isEmpty()) {
            ShellOpen(WebAddress(external, s.WebAccess_Port));
            return;
        }
    }
    if (s.WebAccess_AllowAccessFromLAN) {
        ShellOpen(QStringLiteral("http://127.0.0.1:%1").arg(s.WebAccess_Port));
        return;
    }
    // The normal cursor comes back before the question, since the user has to answer it.
    wait.Restore();
    if (FApp.Dialogs->Ask(TDialogKind::Confirmation,
                          T(FApp,
                            "Cannot connect because the server is not started. Would you like to open the "
                            "Web Access settings to start it?")) &&
        OpenWebAccessSettings)
        OpenWebAccessSettings();
}

// A refused close ends here, with the window already in the tray. An accepted one calls quit
// itself, so that the program ends even if another of its windows is still open.
void TMainForm::closeEvent(QCloseEvent* event)
{
    if (!RunCloseQuery()) {
        event->ignore();
        return;
    }
    if (!FApp.QuickExit) RunShutdown();
    event->accept();
    QCoreApplication::quit();
}

void TMainForm::SwitchAccount1Click()
{
    FLoginForm->exec();
    ApplyLogin(FLoginForm->Tag);
}

// Takes the Tag of the login window. Any number other than the two accounts, such as 0, leaves the
// mode as it was.
void TMainForm::ApplyLogin(int tag)
{
    if (tag == static_cast<int>(TLoginAccount::Administrator))
        FApp.AdminMode = true;
    else if (tag == static_cast<int>(TLoginAccount::Standard))
        FApp.AdminMode = false;
    // Written also after an abandoned login, so that the registry holds the mode in use.
    TRegistry reg;
    bool written = reg.OpenKey(QStringLiteral("Software\\Dravik"), true);
    if (written) {
        reg.WriteBool(QStringLiteral("ia"), FApp.AdminMode);
        // The result of CloseKey decides whether the writing counts as done. A key that could not
        // be opened leaves written false and leads to the same message.
        written = reg.CloseKey();
    }
    if (!written) {
        FApp.Dialogs->Message(TDialogKind::Error,
                              T(FApp, "Please make sure you have the rights to access the Registry."));
        return;
    }
    UpdateControlsAccordingToUserAccount();
}

// Runs at each FormShow and after a login, so it must work in both directions, hiding and showing.
// A standard user keeps the reconnect, full screen, layout, player and manual buttons.
void TMainForm::UpdateControlsAccordingToUserAccount()
{
    const bool admin = FApp.AdminMode;
    // A tool bar shows its widgets by their actions.
    const QList<QAction*> barActions = ToolBar1->actions();
    // MakeToolButton does not keep the action that the bar makes for a button, so it is found
    // again here by asking the bar for the widget of each action.
    for (QToolButton* b :
         {ToolButton10, ToolButton1, ToolButton2, ToolButton3, ToolButton11, ToolButton7, ToolButton5})
        for (QAction* a : barActions)
            if (ToolBar1->widgetForAction(a) == b) a->setVisible(admin);
    ActNewCamera->setVisible(admin);
    MenuEdit->menuAction()->setVisible(admin);
    MenuView->menuAction()->setVisible(admin);
    ActHomePage->setVisible(admin);
    ActSupport->setVisible(admin);
    // Being administrator is not enough for this item: without an update address it stays hidden,
    // the same rule as in FormCreate.
    ActCheckForUpdate->setVisible(admin && !FApp.Branding.UpdateURL.isEmpty());
    // The monitoring keys belong to the hidden Edit items: a standard user may not use them.
    for (QShortcut* key : FMonitoringKeys) key->setEnabled(admin);
    // The tool bar hides the widgets of hidden actions only when it lays itself out: now,
    // so that the buttons go at once and the others close up.
    ToolBar1->layout()->invalidate();
    ToolBar1->layout()->activate();
}
