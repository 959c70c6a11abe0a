#pragma once
// The camera schedules: weekly, daily and one-time windows during which a
// camera monitors or records continuously. The evaluation is pure (a task, a
// camera and a date-time in, a Boolean out); TScheduler carries the
// once-a-second MonitoringTriggerOnTimer that switches monitoring and
// recording when a schedule state changes. The recording operations belong to
// the recording module and are given as hooks.
// Thread: main thread.

#include "core/AppContext.h"
#include "monitoring/MonitoringDisplay.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

// The time of day of a stored date-time (its fraction) in whole milliseconds,
// 0 .. 86399999. Times are compared at this resolution, so that a stored
// 08:00:00 and the clock's 08:00:00 are equal whatever the double's last bits.
int TimeOfDayMs(double dateTime);

// Whether one task is active at the given moment: the day test on the moment's
// own date, then the time test with both ends excluded. A window across
// midnight covers the task's day from midnight to End and from Begin to
// midnight; Begin == End is never active.
bool IsTaskActiveNow(const TShedulerTask& task, const QDateTime& now);
// Whether any task of the list is active (the order does not matter).
bool AnyTaskActiveNow(const std::vector<TShedulerTask>& tasks, const QDateTime& now);

// The schedule states: false while the schedule is switched off.
bool MonitoringScheduledNow(const TCamera& camera, const QDateTime& now);
bool RecordingScheduledNow(const TCamera& camera, const QDateTime& now);

// What the recording schedule calls outside this module. An empty hook falls
// back to the camera's engine (StopRecording, StartRecording, StartPreview).
struct TScheduleHooks {
    // Stops whatever recording runs (alert, manual or scheduled).
    std::function<void(TCamera&)> StopRecording;
    // The one recording start sequence; the schedule starts "_rec_".
    std::function<void(TCamera&, const QString& Kind)> StartCameraRecording;
    std::function<void(TCamera&)> StartPreview;
};

class TScheduler {
public:
    // The context and the display must outlive the scheduler, and the
    // scheduler every camera it was attached to.
    TScheduler(TAppContext& app, TMonitoringDisplay& display) : FApp(app), FDisplay(display) {}
    TScheduler(const TScheduler&) = delete;
    TScheduler& operator=(const TScheduler&) = delete;

    TScheduleHooks Hooks;

    // Connects the camera's MonitoringAndRecordingTriggerTimer (made with its
    // component) to MonitoringTriggerOnTimer.
    void AttachCamera(TCamera& camera);

    // The once-a-second evaluation under the timer's busy flag. A camera that
    // is down evaluates nothing and keeps its stored states, so its first
    // evaluation after it is up again catches up.
    void MonitoringTriggerOnTimer(TCamera& camera, TCameraTimer* Sender);

private:
    void SwitchRecording(TCamera& camera, bool on);

    TAppContext& FApp;
    TMonitoringDisplay& FDisplay;
};
