// The schedules: when a task is active, and the once-a-second trigger that
// switches monitoring and recording on the changes of the schedule states.

#include "monitoring/Monitoring.h"
#include "monitoring/Schedule.h"
#include "platform/Clock.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Wait.h"

#include <stdexcept>

namespace {
// 2026-01-04 is a Sunday, 2026-01-05 a Monday.
QDateTime At(int month, int day, int h, int m, int s = 0, int ms = 0)
{
    // The year is fixed, so a month and a day always give the same weekday, and the cases can name
    // weekdays by date: At(1, 5, 8, 0, 1) is Monday 08:00:01. A case in another year has to build
    // its QDateTime itself.
    return QDateTime(QDate(2026, month, day), QTime(h, m, s, ms));
}

// A time of day as a fraction of a day: 08:00 is 28800 / 86400.0, a third. The divisor has to be a
// double, since an integer division would turn any time before midnight into 0.
double Time(int h, int m, int s = 0)
{
    return (h * 3600 + m * 60 + s) / 86400.0;
}

// The date at its midnight, taken through DateTimeToDays so that a one-time task's date is counted
// in the unit the program itself uses.
double Day(int month, int day)
{
    return DateTimeToDays(QDateTime(QDate(2026, month, day), QTime(0, 0)));
}

// The date comes last here so that weekday and daily tasks can leave it out, while the struct
// takes it second, before the start and the finish.
TShedulerTask Task(TShedFrequency f, double start, double finish, double date = 0)
{
    return TShedulerTask{f, date, start, finish};
}
}  // namespace

// Pins both kinds of window. With Begin before End the task is active strictly between them. With
// Begin after End it is active on the matching day itself before End and again after Begin: Sunday
// 23:00 to 01:00 covers Sunday 00:30 and Sunday 23:30, but not Monday 00:30.
TEST(Schedule, WhenATaskIsActive)
{
    const TShedulerTask office = Task(sfEveryDay, Time(8, 0), Time(17, 0));
    const TShedulerTask sundayNight = Task(sfEverySunday, Time(23, 0), Time(1, 0));
    // The same split window on a single date: 10 March is active before 02:00 and after 22:00, and
    // neither neighbouring day is touched.
    const TShedulerTask oneNight = Task(sfOneTime, Time(22, 0), Time(2, 0), Day(3, 10));
    // The window ends half a minute before midnight, so the day's last 30 seconds are outside it,
    // as is the excluded first instant.
    const TShedulerTask defaults = Task(sfEveryDay, Time(0, 0), Time(23, 59, 30));
    const TShedulerTask empty = Task(sfEveryDay, Time(10, 0), Time(10, 0));
    // Equal ends mean never, even at midnight: the noon case shows that 00:00 to 00:00 is not read
    // as a whole day.
    const TShedulerTask emptyAtMidnight = Task(sfEveryDay, 0, 0);
    // As a picker may store it: a date in front, a fraction that is not 8/24 to the last bit.
    const TShedulerTask withDate = Task(sfEveryDay, 46027.0 + 8 / 24.0, 46027.0 + 17 / 24.0);
    // One row of the table; its text is printed on failure, as the task and the time alone would
    // not tell the rows apart.
    struct Case {
        const char* what;
        TShedulerTask task;
        QDateTime now;
        bool active;
    } cases[] = {
        {"08:00 begin excluded", office, At(1, 5, 8, 0, 0), false},
        {"08:00:00.001", office, At(1, 5, 8, 0, 0, 1), true},
        {"08:00:01", office, At(1, 5, 8, 0, 1), true},
        {"16:59:59", office, At(1, 5, 16, 59, 59), true},
        {"17:00 end excluded", office, At(1, 5, 17, 0, 0), false},
        {"07:59:59", office, At(1, 5, 7, 59, 59), false},
        {"begin with a date part", withDate, At(1, 5, 8, 0, 0), false},
        {"after begin with a date part", withDate, At(1, 5, 8, 0, 1), true},
        {"end with a date part", withDate, At(1, 5, 17, 0, 0), false},

        {"Sunday midnight", sundayNight, At(1, 4, 0, 0), true},
        {"Sunday 00:30", sundayNight, At(1, 4, 0, 30), true},
        {"Sunday 01:00 end excluded", sundayNight, At(1, 4, 1, 0), false},
        {"Sunday noon", sundayNight, At(1, 4, 12, 0), false},
        {"Sunday 23:00 begin excluded", sundayNight, At(1, 4, 23, 0), false},
        {"Sunday 23:30", sundayNight, At(1, 4, 23, 30), true},
        {"Sunday last instant", sundayNight, At(1, 4, 23, 59, 59, 999), true},
        {"Monday 00:30 is not carried over", sundayNight, At(1, 5, 0, 30), false},
        {"Saturday 23:30", sundayNight, At(1, 3, 23, 30), false},

        {"one time 01:00", oneNight, At(3, 10, 1, 0), true},
        {"one time 02:00", oneNight, At(3, 10, 2, 0), false},
        {"one time 12:00", oneNight, At(3, 10, 12, 0), false},
        {"one time 22:30", oneNight, At(3, 10, 22, 30), true},
        {"one time next date 01:00", oneNight, At(3, 11, 1, 0), false},
        {"one time day before 23:00", oneNight, At(3, 9, 23, 0), false},
        {"one time a year later", oneNight, QDateTime(QDate(2027, 3, 10), QTime(1, 0)), false},

        {"defaults first instant", defaults, At(1, 5, 0, 0), false},
        {"defaults 00:00:01", defaults, At(1, 5, 0, 0, 1), true},
        {"defaults 23:59:29", defaults, At(1, 5, 23, 59, 29), true},
        {"defaults 23:59:30", defaults, At(1, 5, 23, 59, 30), false},
        {"defaults 23:59:59", defaults, At(1, 5, 23, 59, 59, 999), false},

        {"Begin == End at it", empty, At(1, 5, 10, 0), false},
        {"Begin == End before", empty, At(1, 5, 9, 0), false},
        {"Begin == End after", empty, At(1, 5, 11, 0), false},
        {"00:00 to 00:00", emptyAtMidnight, At(1, 5, 12, 0), false},
    };
    // EXPECT, not ASSERT, so one failing row does not hide those after it.
    for (const Case& c : cases) EXPECT_EQ(IsTaskActiveNow(c.task, c.now), c.active) << c.what;
}

// Comparing the frequency directly with the day offset also holds the enumerators to their values:
// Monday must be 0 and Sunday 6, in order. Inserting or reordering a weekday breaks this test.
TEST(Schedule, EachWeekdayTaskMatchesOnlyItsDay)
{
    // Monday 2026-01-05 .. Sunday 2026-01-11.
    for (int f = sfEveryMonday; f <= sfEverySunday; ++f)
        for (int d = 0; d < 7; ++d)
            EXPECT_EQ(IsTaskActiveNow(Task(static_cast<TShedFrequency>(f), Time(9, 0), Time(10, 0)),
                                      At(1, 5 + d, 9, 30)),
                      f == d)
                << "frequency " << f << ", day " << d;
}

TEST(Schedule, StatesFollowTheSwitchAndAnyTask)
{
    TCamera camera;
    // Two overlapping tasks act as one window 08:00 .. 14:00.
    camera.scheduler_MonitoringTasks = {Task(sfEveryDay, Time(8, 0), Time(12, 0)),
                                        Task(sfEveryDay, Time(10, 0), Time(14, 0))};
    camera.scheduler_RecordingTasks = {Task(sfEveryMonday, Time(1, 0), Time(2, 0))};
    EXPECT_FALSE(MonitoringScheduledNow(camera, At(1, 5, 9, 0))) << "switched off";
    camera.scheduler_MonitoringEnabled = true;
    // 12:00 is the excluded End of the first task but lies inside the second, so the state has no
    // gap there. 14:00 is the End of the second with no other task covering it, so the state
    // drops.
    const struct {
        int h, m;
        bool active;
    } times[] = {{7, 59, false}, {9, 0, true}, {12, 0, true}, {13, 0, true}, {14, 0, false}};
    for (const auto& t : times)
        EXPECT_EQ(MonitoringScheduledNow(camera, At(1, 5, t.h, t.m)), t.active) << t.h << ":" << t.m;
    // The recording schedule has its own switch and list.
    EXPECT_FALSE(RecordingScheduledNow(camera, At(1, 5, 1, 30)));
    camera.scheduler_RecordingEnabled = true;
    EXPECT_TRUE(RecordingScheduledNow(camera, At(1, 5, 1, 30)));
    EXPECT_FALSE(RecordingScheduledNow(camera, At(1, 5, 9, 0)));
    // The switch is still on here: an empty list alone is enough to make the state false.
    camera.scheduler_MonitoringTasks.clear();
    EXPECT_FALSE(MonitoringScheduledNow(camera, At(1, 5, 9, 0)));
}

namespace {
// Drives the scheduler by hand on a manual clock. Tick moves the time and calls the trigger's
// handler directly, the handler changes the camera's states, and the hooks write into calls what
// recording work was asked for, while log takes the messages. The members are built in the order
// they stand, so app and display must stay above the objects that are given them.
struct TSchedulerFixture : ::testing::Test {
    // One second before the 08:00 used as Begin in the tests, so the first Tick lands exactly on
    // the excluded instant and the second one inside the window.
    TManualClock clock{At(1, 5, 7, 59, 59)};
    TAppContext app;
    TMonitoringDisplay display{app};
    TMonitoring monitoring{app, display};
    TScheduler scheduler{app, display};
    TCamera camera;
    // Not owned: it points at the timer the camera holds, and is valid only while that timer is
    // not replaced.
    TCameraTimer* trigger = nullptr;
    QStringList log;
    QStringList calls;

    // The camera is not attached to the scheduler here and its trigger is not switched on, so in
    // most tests an evaluation happens only through Tick.
    void SetUp() override
    {
        TClock::Install(&clock);
        app.MessageSink = [this](const QString& t) { log << t; };
        camera.CustomTitle = QStringLiteral("Garage");
        camera.Grabber = std::make_unique<TCameraEngine>();
        camera.Grabber->SetCurrentState(cs_Preview);
        camera.Video_Timer = std::make_unique<TCameraTimer>(1000, false);
        camera.TimerReconnect = std::make_unique<TCameraTimer>(10000, false);
        camera.MonitoringStarter = std::make_unique<TCameraTimer>(1000, false);
        camera.MonitoringAndRecordingTriggerTimer = std::make_unique<TCameraTimer>(1000, false);
        trigger = camera.MonitoringAndRecordingTriggerTimer.get();
        // The recording operations, as the engine state they leave behind.
        scheduler.Hooks.StopRecording = [this](TCamera& c) {
            // The call is noted even when nothing was recording; only the state change depends on
            // it. That lets a test see a stop that had nothing to stop.
            calls << QStringLiteral("stop");
            if (c.Grabber->CurrentState() == cs_Recording) c.Grabber->SetCurrentState(cs_Preview);
        };
        scheduler.Hooks.StartCameraRecording = [this](TCamera& c, const QString& kind) {
            // The kind is kept in the entry, so the tests can check that the scheduler asks for
            // "_rec_".
            calls << QStringLiteral("start ") + kind;
            c.Grabber->SetCurrentState(cs_Recording);
        };
        // Notes the call only; after the stop hook the engine already stands at cs_Preview.
        scheduler.Hooks.StartPreview = [this](TCamera&) { calls << QStringLiteral("preview"); };
    }
    // The installed clock is a member of this fixture, so the pointer must be taken back before
    // the fixture goes.
    void TearDown() override { TClock::Install(nullptr); }

    // One second later, one evaluation.
    void Tick()
    {
        // The clock moves before the evaluation, so after clock.Set the handler sees one second
        // more: set to 16:59:59, it evaluates 17:00:00.
        clock.AdvanceMs(1000);
        scheduler.MonitoringTriggerOnTimer(camera, trigger);
    }
    bool Monitoring() const { return camera.Grabber->MotionDetector_Enabled(); }
};
}  // namespace

TEST_F(TSchedulerFixture, MonitoringWindowCancelsADelayedStartAndActsOnlyOnChanges)
{
    camera.scheduler_MonitoringEnabled = true;
    camera.scheduler_MonitoringTasks = {Task(sfEveryDay, Time(8, 0), Time(17, 0))};
    monitoring.StartMonitoringWithDelay(camera, 30);
    ASSERT_TRUE(camera.MonitoringStarter->isActive());
    // Leaves only the scheduler's own messages to be counted below.
    log.clear();

    Tick();  // 08:00:00, the excluded Begin
    EXPECT_FALSE(camera.IsMonitoringScheduledNow);
    EXPECT_TRUE(camera.MonitoringStarter->isActive());
    EXPECT_TRUE(log.isEmpty());

    Tick();  // 08:00:01
    EXPECT_TRUE(camera.IsMonitoringScheduledNow);
    EXPECT_TRUE(Monitoring());
    EXPECT_FALSE(camera.MonitoringStarter->isActive()) << "the delayed start is cancelled";
    EXPECT_FALSE(camera.Grabber->ImageOverlay(1).Enabled) << "its timer picture goes with it";
    EXPECT_EQ(log, QStringList{QStringLiteral("Monitoring is started on camera Garage")});
    EXPECT_TRUE(calls.isEmpty()) << "the recording schedule is off";
    // The flag is 0 again after a finished evaluation; left at 1, it would block the next one.
    EXPECT_EQ(trigger->Tag, 0);

    // Switched off by hand, it stays off until the schedule's next change.
    display.SwitchMotionDetector(camera, false);
    // The window is still active and the stored state is already true, so there is no change to
    // act on and the manual choice stands.
    Tick();
    EXPECT_FALSE(Monitoring());
    EXPECT_EQ(log.size(), 1);

    // On again by hand, so that the stop at 17:00 has something to switch off.
    display.SwitchMotionDetector(camera, true);
    clock.Set(At(1, 5, 16, 59, 59));
    Tick();  // 17:00:00, the excluded End
    EXPECT_FALSE(Monitoring());
    EXPECT_FALSE(camera.IsMonitoringScheduledNow);
    EXPECT_EQ(log.last(), QStringLiteral("Monitoring is stopped on camera Garage"));

    // Switching scheduling off while a window is active is a change too.
    clock.Set(At(1, 6, 9, 0));
    Tick();
    EXPECT_TRUE(Monitoring());
    camera.scheduler_MonitoringEnabled = false;
    Tick();
    EXPECT_FALSE(Monitoring());
    // Started and stopped on the 5th, started and stopped on the 6th. The two switches by hand
    // added no message.
    EXPECT_EQ(log.size(), 4);
}

TEST_F(TSchedulerFixture, RecordingWindowStopsWhatRunsThenRecordsAndAtItsEndPreviews)
{
    camera.scheduler_RecordingEnabled = true;
    camera.scheduler_RecordingTasks = {Task(sfEveryDay, Time(8, 0), Time(8, 30))};
    // An alert recording runs, its timer waiting for the quiet period.
    camera.Grabber->SetCurrentState(cs_Recording);
    // Both timers are running beforehand so that the checks below show the window's start
    // switching them off.
    camera.Video_Timer->SetEnabled(true);
    camera.TimerReconnect->SetEnabled(true);

    Tick();  // 08:00:00
    EXPECT_TRUE(calls.isEmpty());
    Tick();
    // The order matters: the running alert recording is ended before the scheduled one begins.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("stop"), QStringLiteral("start _rec_")}));
    EXPECT_TRUE(camera.IsRecordingScheduledNow);
    EXPECT_FALSE(camera.Video_Timer->isActive());
    EXPECT_FALSE(camera.TimerReconnect->isActive());
    EXPECT_FALSE(Monitoring()) << "the monitoring schedule is off";
    EXPECT_TRUE(log.isEmpty());

    calls.clear();
    Tick();
    EXPECT_TRUE(calls.isEmpty()) << "no change, no action";

    clock.Set(At(1, 5, 8, 29, 59));
    Tick();
    // At the end the recording is stopped first, and only then is the preview asked for.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("stop"), QStringLiteral("preview")}));
    EXPECT_FALSE(camera.IsRecordingScheduledNow);
}

TEST_F(TSchedulerFixture, DownCameraKeepsItsStatesAndCatchesUpWhenUp)
{
    camera.scheduler_MonitoringEnabled = camera.scheduler_RecordingEnabled = true;
    camera.scheduler_MonitoringTasks = {Task(sfEveryDay, Time(8, 0), Time(9, 0))};
    camera.scheduler_RecordingTasks = {Task(sfEveryDay, Time(8, 0), Time(9, 0))};
    clock.Set(At(1, 5, 8, 30));
    Tick();
    ASSERT_TRUE(camera.IsMonitoringScheduledNow);
    ASSERT_TRUE(camera.IsRecordingScheduledNow);
    calls.clear();
    log.clear();

    // Lost: the windows end meanwhile, nothing is evaluated.
    camera.Grabber->SetCurrentState(cs_Down);
    clock.Set(At(1, 5, 9, 30));
    Tick();
    // The stored states stay true although 09:30 is past both windows. This is what makes the
    // later catch-up possible: the difference is still there to be found.
    EXPECT_TRUE(camera.IsMonitoringScheduledNow);
    EXPECT_TRUE(camera.IsRecordingScheduledNow);
    EXPECT_TRUE(Monitoring());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(trigger->Tag, 0);

    // Back: the first evaluation switches both off.
    camera.Grabber->SetCurrentState(cs_Preview);
    // Stored true against scheduled false counts as a change for both schedules, so the missed
    // ends are carried out now, half an hour late.
    Tick();
    EXPECT_FALSE(camera.IsMonitoringScheduledNow);
    EXPECT_FALSE(camera.IsRecordingScheduledNow);
    EXPECT_FALSE(Monitoring());
    EXPECT_EQ(log, QStringList{QStringLiteral("Monitoring is stopped on camera Garage")});
    EXPECT_EQ(calls, (QStringList{QStringLiteral("stop"), QStringLiteral("preview")}));
}

TEST_F(TSchedulerFixture, KeepsToTheBusyFlagAndTheClosingWindow)
{
    camera.scheduler_MonitoringEnabled = true;
    camera.scheduler_MonitoringTasks = {Task(sfEveryDay, Time(8, 0), Time(9, 0))};
    camera.scheduler_RecordingEnabled = true;
    camera.scheduler_RecordingTasks = {Task(sfEveryDay, Time(8, 0), Time(9, 0))};
    clock.Set(At(1, 5, 8, 30));

    // Stands for a handler already at work: the evaluation must neither run nor reset a flag it
    // did not set.
    trigger->Tag = 1;
    Tick();
    EXPECT_EQ(trigger->Tag, 1) << "left to the handler that runs";
    EXPECT_FALSE(camera.IsMonitoringScheduledNow);

    trigger->Tag = 0;
    app.MainForm->IsClosing = true;
    Tick();
    // The time is inside the window, so only the closing window keeps the state false.
    EXPECT_FALSE(camera.IsMonitoringScheduledNow);
    EXPECT_TRUE(calls.isEmpty());

    // A failing recording start ends that evaluation and still clears the flag.
    app.MainForm->IsClosing = false;
    // Replaces the fixture's hook; the exception must be caught within the evaluation, or it would
    // leave Tick and fail the test.
    scheduler.Hooks.StartCameraRecording = [](TCamera&, const QString&) {
        throw std::runtime_error("disk gone");
    };
    Tick();
    // Both states hold their new values although the start threw: they tell what is scheduled, not
    // what is running.
    EXPECT_TRUE(camera.IsMonitoringScheduledNow);
    EXPECT_TRUE(camera.IsRecordingScheduledNow);
    EXPECT_EQ(trigger->Tag, 0);
}

TEST_F(TSchedulerFixture, AttachedTriggerTimerRunsTheEvaluation)
{
    camera.scheduler_MonitoringEnabled = true;
    camera.scheduler_MonitoringTasks = {Task(sfEveryDay, Time(8, 0), Time(9, 0))};
    clock.Set(At(1, 5, 8, 30));
    scheduler.AttachCamera(camera);
    // A short interval only saves waiting. The manual clock is not moved, so each firing sees
    // 08:30:00.
    trigger->setInterval(1);
    trigger->SetEnabled(true);
    EXPECT_TRUE(WaitFor([&] { return camera.IsMonitoringScheduledNow; }));
    EXPECT_TRUE(Monitoring());
}

TEST_F(TSchedulerFixture, WithoutHooksTheEngineRecordsAndPreviews)
{
    // With no hooks set, the scheduler has to work the engine itself, so this test needs a running
    // source and a real folder.
    scheduler.Hooks = {};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TCameraEngine& g = *camera.Grabber;
    // SetUp only wrote the preview state with no source behind it; the state is set back so that
    // StartPreview begins from a camera that is down.
    g.SetCurrentState(cs_Down);
    g.SetIPCameraURL(QStringLiteral("test://gen?w=64&h=48&fps=25"));
    g.SetStoragePath(dir.path());
    ASSERT_TRUE(g.StartPreview());
    ASSERT_TRUE(WaitFor([&] { return g.CurrentState() == cs_Preview; }));
    camera.scheduler_RecordingEnabled = true;
    camera.scheduler_RecordingTasks = {Task(sfEveryDay, Time(8, 0), Time(8, 30))};

    QString file;
    g.OnRecordingStarted = [&](TCameraEngine*, const QString& name) { file = name; };

    clock.Set(At(1, 5, 8, 10));
    Tick();
    EXPECT_EQ(g.CurrentState(), cs_Recording);
    // The name comes through the callback, and the window must not be ended before it is known,
    // since the size check at the end needs it.
    ASSERT_TRUE(WaitFor([&] { return !file.isEmpty(); }));
    clock.Set(At(1, 5, 8, 40));
    Tick();
    EXPECT_EQ(g.CurrentState(), cs_Preview);
    // The end of the window closes the recording but leaves the source running, so the preview
    // goes on.
    EXPECT_TRUE(g.IsSourceRunning());
    // The engine belongs to the fixture and outlives this test's folder and file name, which its
    // callback holds by reference, so it is stopped while both still exist.
    g.Stop();
    EXPECT_TRUE(QFileInfo(file).size() > 0) << file.toStdString();
}
