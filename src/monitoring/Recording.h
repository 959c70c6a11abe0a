#pragma once
// A camera's recordings and snapshot series: the one recording start sequence
// (alert, manual and scheduled), the alert recording's end after the quiet
// period, the snapshot series of an alarm, the recording events' lines and the
// tool bar that follows them. TRecordingControl is given the context at
// construction and takes the camera as a parameter.
// Thread: main thread (the camera timers and the component's events).

#include "core/AppContext.h"

#include <QTimer>

#include <functional>
#include <QStringList>

#include <map>

struct TAlarmHooks;
class TMonitoringDisplay;

// The prefixes of a camera's files: its title and one of these.
inline constexpr const char* kAlertKind = "_alert_";
inline constexpr const char* kRecKind = "_rec_";

class TRecordingControl {
public:
    TRecordingControl(TAppContext& app, TMonitoringDisplay& display);
    ~TRecordingControl();
    TRecordingControl(const TRecordingControl&) = delete;
    TRecordingControl& operator=(const TRecordingControl&) = delete;

    // Before a recording file is opened and every minute while one is written:
    // false when the output folder's disk has no room (the check has logged why).
    // Empty: always room.
    std::function<bool(TCamera&)> HasRoomToRecord;

    // The alarm's recording and snapshot steps, and its snapshot list.
    void InstallAlarmHooks(TAlarmHooks& hooks);
    // Connects a camera's fresh component (recording events) and its Video_Timer
    // and Snapshot_Timer.
    void AttachCamera(TCamera& camera);
    // The camera is going away: nothing of it is kept.
    void DetachCamera(TCamera& camera);

    // Kind "_alert_" or "_rec_": prefix, split, sound and folder, then recording
    // (an alarm during a recording goes on into an "_alert_" file).
    void StartCameraRecording(TCamera& camera, const QString& kind);
    // The recording button's work on a camera the caller has chosen: stop with the
    // live sound off, or start a "_rec_" recording.
    void ToggleRecording(TCamera& camera);
    // Stopping as the schedule and the web server do: Video_Timer and TimerReconnect
    // off, the recording stopped; the live sound as it was.
    void StopCameraRecording(TCamera& camera);

    void VideoOnTimer(TCamera& camera, TCameraTimer* Sender);
    void SnapshotOnTimer(TCamera& camera, TCameraTimer* Sender);
    // The full paths of the camera's snapshot files (title + "_*.jpg").
    void UpdateListOfAvailableSnaphots(TCamera& camera, QStringList& List);

    void VGOnRecordingStarted(TCamera& camera, const QString& FileName);
    void VGOnRecordingCompleted(TCamera& camera, const QString& FileName, bool Success);

    // The snapshot files asked for and not yet written (the clean-ups leave them alone).
    QStringList SnapshotsBeingWritten() const;

    // Cameras whose recording waits for disk space, with the kind it resumes with.
    bool WaitsForSpace(const TCamera& camera) const { return FWaitingForSpace.count(&camera) != 0; }
    // The minute's check: recordings that have no room any more stop and wait;
    // those that wait and have room again resume.
    void CheckSpaceOnTimer();

private:
    bool IsSelected(const TCamera& camera) const;
    void UpdateButtons(TCamera& camera);
    // A write error stopped the camera's recording: when the disk is full it waits for room.
    void RecordingFailed(TCamera& camera);
    QString KindOf(const TCamera& camera) const;  // of its last recording start

    TAppContext& FApp;
    TMonitoringDisplay& FDisplay;
    std::map<const TCamera*, QString> FWaitingForSpace;
    std::map<const TCamera*, QString> FKinds;
    std::map<QString, const TCamera*> FPendingSnapshots;
    QTimer FSpaceTimer;
};
