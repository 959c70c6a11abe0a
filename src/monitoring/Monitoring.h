#pragma once
// Monitoring of the cameras: the start and stop commands (at once or after a
// delay), the delayed start, and the alarm of a motion event with its siren.
// TMonitoring carries VGOnMotionDetected, VGOnMotionNotDetected,
// MonitoringOnTimer and AudioPlayerPlayerStateChanged; the display update is
// TMonitoringDisplay's. The alarm's recording, snapshot, e-mail and SMS
// operations and the window's tray and bring-up belong to other modules and
// are given as hooks.
// Thread: main thread.

#include "core/AppContext.h"
#include "monitoring/AlarmDecision.h"
#include "monitoring/MonitoringDisplay.h"

#include <QStringList>

#include <functional>
#include <memory>

// What the alarm calls outside this module; an empty hook does nothing.
struct TAlarmHooks {
    // The one recording start sequence, with "_alert_" or "_rec_".
    std::function<void(TCamera&, const QString& Kind)> StartCameraRecording;
    // The camera timer handlers the alarm calls at once (the timer as sender,
    // so that its busy flag applies).
    std::function<void(TCamera&, TCameraTimer* Sender)> SnapshotOnTimer;
    std::function<void(TCamera&, TCameraTimer* Sender)> EmailOnTimer;
    std::function<void(TCamera&, TCameraTimer* Sender)> SMSOnTimer;
    // The snapshot files of the camera that exist now.
    std::function<void(TCamera&, QStringList& List)> UpdateListOfAvailableSnaphots;
    // The main window: whether it is in the tray, bringing it up, the alarm balloon.
    std::function<bool()> WindowInTray;
    std::function<void()> BringWindowUp;
    std::function<void(const QString& alarmtxt)> ShowAlartOnBaloonIfNeeded;
};

// The delays of the start commands, in seconds.
inline constexpr int kMonitoringDelays[] = {1, 30, 60, 300, 600, 1800};

class TMonitoring {
public:
    // The context and the display must outlive the controller, and the
    // controller every camera it was attached to.
    TMonitoring(TAppContext& app, TMonitoringDisplay& display);
    ~TMonitoring();
    TMonitoring(const TMonitoring&) = delete;
    TMonitoring& operator=(const TMonitoring&) = delete;

    TAlarmHooks Hooks;

    // Connects a camera's fresh component (motion events) and its MonitoringStarter.
    void AttachCamera(TCamera& camera);

    // Handlers of the component's motion events. VGOnMotionDetected lets an
    // error of an action escape: the later actions of that event are skipped.
    void VGOnMotionDetected(TCamera& camera, double GlobalMotionRatio);
    void VGOnMotionNotDetected(TCamera& camera);
    // The delayed start, when MonitoringStarter fires.
    void MonitoringOnTimer(TCamera& camera, TCameraTimer* Sender);

    // The commands; the caller has applied the selection rule where one applies.
    void ToggleMonitoring(TCamera& camera);
    void StartMonitoringWithDelay(TCamera& camera, int delaySec);
    void StartAllWithDelay(int delaySec);
    void StopAll();

    // The invisible component that plays the siren, and its loop.
    TCameraEngine& AudioPlayer() const { return *FAudioPlayer; }
    void AudioPlayerPlayerStateChanged(TPlayerState OldPlayerState, TPlayerState NewPlayerState);
    void AudioPlayerDeviceArrivalOrRemoval() {}

    // The inputs of the alarm decision for a motion event on the camera now.
    TAlarmInputs GatherAlarmInputs(const TCamera& camera, double GlobalMotionRatio, double now) const;

private:
    void Apply(TCamera& camera, const TAlarmAction& action);
    QString Tr(const char* text) const;

    TAppContext& FApp;
    TMonitoringDisplay& FDisplay;
    std::unique_ptr<TCameraEngine> FAudioPlayer;
};
