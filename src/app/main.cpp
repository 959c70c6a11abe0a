// Orvanta: the process start. Builds the program-wide context and the camera
// controllers, hands them to the modules, creates the windows once, and runs
// the message loop. Nothing reaches the context but through what it is given.

#include "cameras/CameraConnection.h"
#include "core/AppContext.h"
#include "core/Startup.h"
#include "media/CameraEngine.h"
#include "monitoring/Monitoring.h"
#include "monitoring/MonitoringDisplay.h"
#include "monitoring/Recording.h"
#include "monitoring/Retention.h"
#include "monitoring/Schedule.h"
#include "notify/Email.h"
#include "notify/Sms.h"
#include "notify/SmsCommander.h"
#include "ui/GenSettingsForm.h"
#include "ui/MainForm.h"
#include "ui/QtDialogs.h"
#include "ui/RoutingForm.h"
#include "ui/WebAccessPortChanger.h"
#include "web/Routing.h"
#include "web/WebAccess.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int gSignalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the program by its ordinary shutdown: the handler only
// writes a byte that the event loop reads.
void CatchTerminationSignals(QObject* context, const std::function<void()>& onSignal)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, onSignal] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        onSignal();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANTA_VERSION));
    // The window hides to the tray instead of quitting when it is closed there.
    QApplication::setQuitOnLastWindowClosed(false);

    TAppContext app;
    app.SearchLocalNetwork = true;
    // ORVANTA_UNATTENDED: no box waits for a click; each goes to standard error.
    TUnattendedDialogs unattended;
    TQtDialogs boxes;
    if (qEnvironmentVariableIntValue("ORVANTA_UNATTENDED") == 1)
        app.SetDialogs(&unattended);
    else
        app.SetDialogs(&boxes);
    // The camera controllers: the connection also serves the model's readers and
    // the shutdown through the context's camera operations.
    TCameraConnection connection(app);
    connection.InstallCameraOperations(app.CameraOps);
    TMonitoringDisplay display(app);
    // Monitoring and the alarm: every camera component the connection creates
    // reports its motion to it. The recording and snapshot hooks are the
    // recording controller's; the e-mail and SMS hooks are filled by their
    // modules; the window fills its own.
    TMonitoring monitoring(app, display);
    TRecordingControl recording(app, display);
    recording.InstallAlarmHooks(monitoring.Hooks);
    // Clean-up by age, and the free space every recording checks before it opens a file.
    TRetention retention(app);
    retention.OpenFiles = [&] { return recording.SnapshotsBeingWritten(); };
    recording.HasRoomToRecord = [&](TCamera& c) {
        return retention.EnsureFreeSpace(c) != TFreeSpaceResult::Full;
    };
    // The schedules switch monitoring and the "_rec_" recordings once a second.
    TScheduler scheduler(app, display);
    scheduler.Hooks.StopRecording = [&](TCamera& c) { recording.StopCameraRecording(c); };
    scheduler.Hooks.StartCameraRecording = [&](TCamera& c, const QString& kind) {
        recording.StartCameraRecording(c, kind);
    };
    // The e-mail alerts: one shared sender; the transfer runs off the window's thread.
    TEmailNotifier email(app);
    email.UpdateListOfAvailableSnaphots = [&](TCamera& c, QStringList& list) {
        recording.UpdateListOfAvailableSnaphots(c, list);
    };
    monitoring.Hooks.EmailOnTimer = [&](TCamera& c, TCameraTimer* t) { email.EmailOnTimer(c, t); };
    // The alarm SMS, and the SMS commands polled every 30 seconds once the window is up.
    TSmsNotifier sms(app);
    monitoring.Hooks.SMSOnTimer = [&](TCamera& c, TCameraTimer* t) { sms.SMSOnTimer(c, t); };
    TSmsCommander commander(app, email);
    commander.SwitchMonitoring = [&](TCamera& c, bool on) {
        display.SwitchMotionDetector(c, on);
        if (c.MonitoringStarter) c.MonitoringStarter->SetEnabled(false);
        display.UpdateDetectionButtonAndPostMessage(c, true);
    };
    commander.UpdateListOfAvailableSnaphots = [&](TCamera& c, QStringList& list) {
        recording.UpdateListOfAvailableSnaphots(c, list);
    };
    connection.OnGrabberCreated = [&](TCamera& camera) {
        monitoring.AttachCamera(camera);
        recording.AttachCamera(camera);
        scheduler.AttachCamera(camera);
        email.AttachCamera(camera);
    };
    // The web server: the page and the picture of one camera for a browser; its
    // switches are the window's own.
    TWebAccess web(app);
    web.SwitchMonitoring = [&](TCamera& c) { monitoring.ToggleMonitoring(c); };
    web.SwitchRecording = [&](TCamera& c) {
        if (c.Grabber && c.Grabber->CurrentState() == cs_Recording) {
            recording.StopCameraRecording(c);
            c.Grabber->StartPreview();
        } else {
            recording.StartCameraRecording(c, QString::fromLatin1(kRecKind));
        }
    };
    // The routing checks: the router mapping of the web port and its visibility from outside.
    TRouting routing(app);
    routing.WebServerActive = [&] { return web.Active(); };
    routing.SetWebServerActive = [&](bool on) { return web.SetActive(on); };
    const TCommandLine commandLine = ParseCommandLine(QApplication::arguments().mid(1));

    TMainForm mainForm(app, connection, display, monitoring, recording, retention, commandLine);
    mainForm.StopWebPictureTimer = [&] { web.StopWebPictureTimer(); };
    mainForm.DeactivateWebServer = [&] { web.DeactivateWebServer(); };
    // The settings window switches the server at once and shows it the accounts being typed.
    ConnectSettingsToWebServer(mainForm.GenSettingsForm().Hooks, web);
    TRoutingForm routingForm(app, routing, &mainForm);
    TWebAccessPortChanger portChanger(app, &mainForm);
    ConnectSettingsToRouting(mainForm.GenSettingsForm().Hooks, routing, routingForm, portChanger);
    mainForm.Routing = &routing;
    routing.StatusChanged = [&] {
        if (mainForm.GenSettingsForm().isVisible()) mainForm.GenSettingsForm().UpdateConnectionStatusLabel();
    };
    // The last step of the start-up: the web server, once the settings are read.
    if (!app.QuickExit) web.ApplySettingsAtStart();
    if (!app.QuickExit && app.Settings.WebAccess_AllowAccessFromWeb) routing.StartRoutingTimer();
    CatchTerminationSignals(&mainForm, [&] { mainForm.CloseBySignal(); });
    commander.SMSCommanderTimer.start();
    // Without a notification area the hidden start would leave no way back: the window stays up.
    const bool startHidden = commandLine.Hide && QSystemTrayIcon::isSystemTrayAvailable();
    if (!startHidden && !app.QuickExit) mainForm.show();
    return application.exec();
}
