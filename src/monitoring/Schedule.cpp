/*
 * Decides from a camera's task lists whether monitoring and recording are due, and switches them
 * when the answer changes. Each timer tick reads the clock once, tests both lists against that
 * moment and compares the results with the states stored in the camera. Only a difference leads to
 * action, so a manual change made in the middle of a window stands until the schedule next changes
 * state.
 */
#include "monitoring/Schedule.h"

#include "media/CameraEngine.h"
#include "platform/Clock.h"

#include <QObject>

#include <cmath>

namespace {
constexpr qint64 kMsPerDay = 86400000;
// Day 0 of the stored date-times: the whole part counts days from here, so 45292 is 2024-01-01.
const QDate kEpoch(1899, 12, 30);

bool DayTestPasses(const TShedulerTask& task, const QDate& today)
{
    switch (task.Frequency) {
        case sfEveryMonday:
        case sfEveryTuesday:
        case sfEveryWednesday:
        case sfEveryThursday:
        case sfEveryFriday:
        case sfEverySaturday:
        case sfEverySunday:
            // Monday = 1 .. Sunday = 7 against the position in the list + 1.
            return today.dayOfWeek() == static_cast<int>(task.Frequency) + 1;
        case sfEveryDay:
            return true;
        case sfOneTime:
            return static_cast<qint64>(std::trunc(task.Date)) == kEpoch.daysTo(today);
    }
    return false;
}

// Previewing or recording: anything else (down, playing a file) evaluates nothing.
bool IsUp(const TCamera& camera)
{
    if (!camera.Grabber) return false;
    const TCurrentState s = camera.Grabber->CurrentState();
    return s == cs_Preview || s == cs_Recording;
}
}  // namespace

int TimeOfDayMs(double dateTime)
{
    // Before the epoch the fraction still counts forward from midnight.
    const double fraction = std::fabs(dateTime - std::trunc(dateTime));
    // A fraction just below 1 can round up to 86400000; the remainder turns that into 0, midnight.
    // Example: -1.25 has the fraction 0.25, which gives 21600000, or 06:00.
    return static_cast<int>(std::llround(fraction * static_cast<double>(kMsPerDay)) % kMsPerDay);
}

bool IsTaskActiveNow(const TShedulerTask& task, const QDateTime& now)
{
    if (!DayTestPasses(task, now.date())) return false;
    const int t = now.time().msecsSinceStartOfDay();
    const int s = TimeOfDayMs(task.Start);
    const int f = TimeOfDayMs(task.Finish);
    // With 08:00 to 10:00, 08:00:00.000 is still outside and 08:00:00.001 is inside.
    if (s < f) return s < t && t < f;
    // A Monday task from 22:00 to 06:00 covers Monday before 06:00 and Monday after 22:00, not
    // Tuesday morning. A Finish of midnight is 0, so the window runs to the end of the day.
    if (s > f) return t > s || t < f;
    return false;
}

bool AnyTaskActiveNow(const std::vector<TShedulerTask>& tasks, const QDateTime& now)
{
    for (const TShedulerTask& task : tasks)
        if (IsTaskActiveNow(task, now)) return true;
    return false;
}

bool MonitoringScheduledNow(const TCamera& camera, const QDateTime& now)
{
    return camera.scheduler_MonitoringEnabled && AnyTaskActiveNow(camera.scheduler_MonitoringTasks, now);
}

bool RecordingScheduledNow(const TCamera& camera, const QDateTime& now)
{
    return camera.scheduler_RecordingEnabled && AnyTaskActiveNow(camera.scheduler_RecordingTasks, now);
}

// Call once per camera: each call adds a connection. The timer is also the connection's context,
// so the connection ends with it.
void TScheduler::AttachCamera(TCamera& camera)
{
    if (TCameraTimer* trigger = camera.MonitoringAndRecordingTriggerTimer.get())
        QObject::connect(trigger, &QTimer::timeout, trigger,
                         [this, &camera, trigger] { MonitoringTriggerOnTimer(camera, trigger); });
}

void TScheduler::MonitoringTriggerOnTimer(TCamera& camera, TCameraTimer* Sender)
{
    if (!Sender) Sender = camera.MonitoringAndRecordingTriggerTimer.get();
    RunTimerHandler(Sender, FApp.MainForm->IsClosing, [&] {
        if (!IsUp(camera)) return;
        const QDateTime now = TClock::Current().Now();

        const bool m = MonitoringScheduledNow(camera, now);
        if (m != camera.IsMonitoringScheduledNow) {
            // The new state is stored before the switching calls, which may read it from the
            // camera.
            camera.IsMonitoringScheduledNow = m;
            FDisplay.SwitchMotionDetector(camera, m);
            // The schedule wins over a delayed start the user set going.
            if (camera.MonitoringStarter) camera.MonitoringStarter->SetEnabled(false);
            FDisplay.UpdateDetectionButtonAndPostMessage(camera, true);
        }

        const bool r = RecordingScheduledNow(camera, now);
        if (r != camera.IsRecordingScheduledNow) {
            camera.IsRecordingScheduledNow = r;
            SwitchRecording(camera, r);
        }
    });
}

// Stops first in both directions, so a recording that is already running ends before the scheduled
// one starts. When switching off, the camera goes back to preview.
void TScheduler::SwitchRecording(TCamera& camera, bool on)
{
    // Neither the end of an alert recording nor a reconnection may undo the switch.
    if (camera.Video_Timer) camera.Video_Timer->SetEnabled(false);
    if (camera.TimerReconnect) camera.TimerReconnect->SetEnabled(false);
    if (Hooks.StopRecording)
        Hooks.StopRecording(camera);
    else if (camera.Grabber)
        camera.Grabber->StopRecording();
    if (on) {
        if (Hooks.StartCameraRecording)
            Hooks.StartCameraRecording(camera, QStringLiteral("_rec_"));
        else if (camera.Grabber)
            camera.Grabber->StartRecording();
    } else {
        if (Hooks.StartPreview)
            Hooks.StartPreview(camera);
        else if (camera.Grabber)
            camera.Grabber->StartPreview();
    }
}
