#include "monitoring/MonitoringDisplay.h"

#include "media/CameraEngine.h"

namespace {
// The overlay slots the display update touches.
constexpr int kRadar = 0, kTimer = 1, kRec = 2, kAlertText = 3;

QString Tr(const char* text) { return Translate(QString::fromUtf8(text)); }
}  // namespace

TCameraButtons CameraButtonsFor(bool monitoring, bool recording, bool preview, bool sound)
{
    TCameraButtons b;
    b.MonitoringCaption = monitoring ? Tr("Stop Monitoring") : Tr("Start Monitoring");
    b.MonitoringPicture = monitoring ? 4 : 3;
    b.RecordingCaption = recording ? Tr("Stop Recording") : Tr("Start Recording");
    b.RecordingPicture = recording ? 10 : 9;
    b.ConnectCaption = preview ? Tr("Disconnect") : Tr("Connect");
    b.SoundCaption = sound ? Tr("Turn off sound") : Tr("Turn on sound");
    return b;
}

void TCamera::SwitchMotionDetector(bool enable)
{
    if (Grabber) Grabber->SetMotionDetector_Enabled(enable);
}

void TCamera::UpdateDetectionButtonAndPostMessage(bool PostMessage)
{
    TAppContext& app = App();
    const bool selected = app.MainForm && app.MainForm->SelCamIndex >= 0 &&
                          app.MainForm->SelCamIndex < app.CameraList.Count() &&
                          app.CameraList[app.MainForm->SelCamIndex] == this;
    const bool monitoring = Grabber && Grabber->MotionDetector_Enabled();
    if (monitoring) {
        if (PostMessage)
            AddMessage(Tr("Monitoring is started on camera %s").replace(QStringLiteral("%s"), CustomTitle));
        if (Grabber) Grabber->SetImageOverlay_Enabled(kRadar, true);
    } else {
        if (PostMessage)
            AddMessage(Tr("Monitoring is stopped on camera %s").replace(QStringLiteral("%s"), CustomTitle));
        if (Grabber) {
            Grabber->SetTextOverlay_Enabled(kAlertText, false);
            Grabber->SetImageOverlay_Enabled(kRadar, false);
        }
    }
    if (Grabber) Grabber->SetImageOverlay_Enabled(kTimer, MonitoringStarter && MonitoringStarter->isActive());
    if (!selected) return;
    const bool recording = Grabber && Grabber->CurrentState() == cs_Recording;
    if (Grabber) Grabber->SetImageOverlay_Enabled(kRec, recording);
    const TCameraButtons buttons =
        CameraButtonsFor(monitoring, recording, Grabber && Grabber->CurrentState() == cs_Preview,
                         Grabber && Grabber->AudioDeviceRendering());
    if (app.MainWindowHooks.ApplyCameraButtons) app.MainWindowHooks.ApplyCameraButtons(buttons);
}
