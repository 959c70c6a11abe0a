/*
 * Brings a camera's picture overlays and, for the selected camera, the tool-bar buttons into line
 * with what its engine reports. The update reads the monitoring and recording state from the
 * Grabber and keeps no copy of its own, so a caller switches the detector first and updates
 * afterwards. Overlays are set directly on the engine, while the button state is built as a plain
 * value and handed to the ApplyCameraButtons hook. A camera without a Grabber counts as neither
 * monitoring nor recording.
 */
#include "monitoring/MonitoringDisplay.h"

#include "media/CameraEngine.h"

namespace {
// The overlay slots the display update touches.
constexpr int kRadar = 0, kTimer = 1, kRec = 2, kAlertText = 3;

QString Tr(const TProgramServices& services, const char* text)
{
    return services.Translate(QString::fromUtf8(text));
}
}  // namespace

TCameraButtons CameraButtonsFor(const TProgramServices& services, bool monitoring, bool recording,
                                bool preview, bool sound)
{
    // Each caption names what the next click does, so it is the opposite of the state: a camera
    // with monitoring true gets "Stop Monitoring" and picture 4.
    TCameraButtons b;
    b.MonitoringCaption = monitoring ? Tr(services, "Stop Monitoring") : Tr(services, "Start Monitoring");
    b.MonitoringPicture = monitoring ? 4 : 3;
    b.RecordingCaption = recording ? Tr(services, "Stop Recording") : Tr(services, "Start Recording");
    b.RecordingPicture = recording ? 10 : 9;
    b.ConnectCaption = preview ? Tr(services, "Disconnect") : Tr(services, "Connect");
    b.SoundCaption = sound ? Tr(services, "Turn off sound") : Tr(services, "Turn on sound");
    return b;
}

void TMonitoringDisplay::SwitchMotionDetector(TCamera& camera, bool enable)
{
    if (camera.Grabber) camera.Grabber->SetMotionDetector_Enabled(enable);
}

void TMonitoringDisplay::UpdateDetectionButtonAndPostMessage(TCamera& camera, bool PostMessage)
{
    TAppContext& app = FApp;
    const bool selected = app.MainForm && app.MainForm->SelCamIndex >= 0 &&
                          app.MainForm->SelCamIndex < app.CameraList.Count() &&
                          app.CameraList[app.MainForm->SelCamIndex] == &camera;
    const bool monitoring = camera.Grabber && camera.Grabber->MotionDetector_Enabled();
    if (monitoring) {
        if (PostMessage)
            app.AddMessage(Tr(app, "Monitoring is started on camera %s")
                               .replace(QStringLiteral("%s"), camera.CustomTitle));
        if (camera.Grabber) camera.Grabber->SetImageOverlay_Enabled(kRadar, true);
    } else {
        if (PostMessage)
            app.AddMessage(Tr(app, "Monitoring is stopped on camera %s")
                               .replace(QStringLiteral("%s"), camera.CustomTitle));
        if (camera.Grabber) {
            camera.Grabber->SetTextOverlay_Enabled(kAlertText, false);
            camera.Grabber->SetImageOverlay_Enabled(kRadar, false);
        }
    }
    // The timer icon follows MonitoringStarter alone, so it can show whether or not the detector
    // is on.
    if (camera.Grabber)
        camera.Grabber->SetImageOverlay_Enabled(
            kTimer, camera.MonitoringStarter && camera.MonitoringStarter->isActive());
    // What follows is for the selected camera only; without this return another camera's state
    // would overwrite the buttons.
    if (!selected) return;
    const bool recording = camera.Grabber && camera.Grabber->CurrentState() == cs_Recording;
    if (camera.Grabber) camera.Grabber->SetImageOverlay_Enabled(kRec, recording);
    const TCameraButtons buttons = CameraButtonsFor(
        app, monitoring, recording, camera.Grabber && camera.Grabber->CurrentState() == cs_Preview,
        camera.Grabber && camera.Grabber->AudioDeviceRendering());
    if (app.MainWindowHooks.ApplyCameraButtons) app.MainWindowHooks.ApplyCameraButtons(buttons);
}
