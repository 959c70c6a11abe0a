// The alarm of a motion event as a decision: which actions, in which order,
// with which times and texts, from the camera's settings and state.

#include "monitoring/AlarmDecision.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

namespace {
using S = TAlarmStep;

// Each test time is an offset from this fixed moment, and the decision gets its present time
// through the inputs, so no result depends on when the test runs.
const QDateTime kT0(QDate(2026, 3, 2), QTime(14, 30, 0));

// Turns an offset in milliseconds into the day count the inputs use. A negative offset lies before
// kT0: At(-1000) is 14:29:59.
double At(qint64 ms)
{
    return DateTimeToDays(kT0.addMSecs(ms));
}

// A camera with every action switched on, nothing holding any of them back,
// the window showing.
TAlarmInputs Armed()
{
    TAlarmInputs in;
    in.Now = At(0);
    // Twenty times the 0.001 from which a ratio counts as an alarm, so a case that leaves it alone
    // gets past the threshold.
    in.GlobalMotionRatio = 0.02;
    in.CustomTitle = QStringLiteral("Garage");
    in.alarm_PlayAudioAlarm = true;
    in.alarm_SoundIndex = 2;
    // The siren's two times come from here and the next line: it stops at kT0 + 20 s, and the next
    // may start only after kT0 + 60 s.
    in.alarm_DurationOfAlarm_sec = 20;
    in.alarm_DelayBetweenSoundAlarms_min = 1;
    in.alarm_Volume = 5;
    in.recording_RecordVideo = true;
    in.recording_TakeSnapshots = true;
    in.recording_TakeSnapshotsInterval_sec = 2;
    in.notification_SendToEmail = true;
    in.notification_AttachSnapshotsToEmail = true;
    in.notification_SMTPRecipient = QStringLiteral("guard@example.org");
    in.notification_SendSMS = true;
    in.notification_SMSMobilePhoneNumber = QStringLiteral("+4915112345678");
    // The four minimum times lie one second in the past, not at Now, because a minimum time equal
    // to Now still holds a siren or an email back.
    in.Recording_NextMinTimeToStartRecording = At(-1000);
    in.Email_NextMinTimeToSend = At(-1000);
    in.SMS_NextMinTimeToSend = At(-1000);
    in.MinTimeOfNextSoundAlarm = At(-1000);
    // One delay for recording, email and SMS together. The siren has its own, set above.
    in.MinimumDelayBetweenEmailSMSAndRecording_min = 1;
    return in;
}

// Drops times, texts and values, so a comparison covers only which steps there are and their
// order. The payloads have tests of their own further down.
std::vector<S> Steps(const std::vector<TAlarmAction>& actions)
{
    std::vector<S> out;
    for (const auto& a : actions) out.push_back(a.Step);
    return out;
}

// Keeps the order of the actions, so for LogLine index 0 is the siren's line and index 2 the
// email's when everything is switched on.
std::vector<QString> Texts(const std::vector<TAlarmAction>& actions, S step)
{
    std::vector<QString> out;
    for (const auto& a : actions)
        if (a.Step == step) out.push_back(a.Text);
    return out;
}

int Count(const std::vector<TAlarmAction>& actions, S step)
{
    int n = 0;
    for (const auto& a : actions) n += a.Step == step;
    return n;
}

// The pointer leads into the vector passed in and is good only while that lives. With a temporary,
// read the field in the same expression.
const TAlarmAction* Find(const std::vector<TAlarmAction>& actions, S step)
{
    for (const auto& a : actions)
        if (a.Step == step) return &a;
    return nullptr;
}

// Leaves out the translator, so texts come back untranslated. The caption given here is the text
// the ShowCaption step must carry.
std::vector<TAlarmAction> Decide(const TAlarmInputs& in)
{
    return DecideAlarm(in, QStringLiteral("Alert! Motion is detected!"));
}

const std::vector<S> kHide = {S::HideCaption};
// An action's log line stands between its preparing step and the action itself. The two counter
// resets belong to no group, so they stay when DropGroup takes out the siren, the recording, the
// email or the series. The cases below are derived from this list, so a change of order here
// changes nearly all of them.
const std::vector<S> kFull = {S::ShowCaption,    S::PrepareSiren,      S::LogLine,
                              S::PlaySiren,      S::ResetVideoCounter, S::ArmRecording,
                              S::LogLine,        S::StartRecording,    S::ArmEmail,
                              S::LogLine,        S::StartEmailTimer,   S::ResetSnapshotCounter,
                              S::StartSnapshots, S::LogLine,           S::TakeSnapshot,
                              S::ArmSms,         S::LogLine,           S::SendSms};

// kFull with every line followed by its balloon.
std::vector<S> WithBalloons(const std::vector<S>& steps)
{
    // With kFull's five log lines the result has 23 steps instead of 18.
    std::vector<S> out;
    for (S s : steps) {
        out.push_back(s);
        if (s == S::LogLine) out.push_back(S::ShowBalloon);
    }
    return out;
}

struct TCase {
    const char* Name;
    // Applied to a fresh Armed() in each case, so it names just the one circumstance that differs
    // and cases can't affect each other.
    std::function<void(TAlarmInputs&)> Change;
    std::vector<S> Expected;
};

// GoogleTest prints a parameter through this operator. Without it a failing case would show up as
// raw bytes instead of its name.
std::ostream& operator<<(std::ostream& os, const TCase& c)
{
    return os << c.Name;
}

// kFull without one action group (its steps from first to last, its line included).
std::vector<S> DropGroup(std::vector<S> steps, S first, S last)
{
    // The search for the last step begins at the first one, so the erased range can't run
    // backwards. If either step is absent the list comes back unchanged.
    auto b = std::find(steps.begin(), steps.end(), first);
    auto e = std::find(b, steps.end(), last);
    if (b != steps.end() && e != steps.end()) steps.erase(b, e + 1);
    return steps;
}

// Must stay below kHide and kFull, which it copies while the file's globals are initialised in
// order of definition. Several cases sit on both sides of a limit: 0.0009 only hides the caption
// while 0.001 is an alarm, and 5999 ms after a move counts as five whole seconds and is still
// quiet while 6000 ms is not.
const TCase kCases[] = {
    {"RatioBelowThresholdOnlyHidesTheCaption", [](TAlarmInputs& in) { in.GlobalMotionRatio = 0.0009; },
     kHide},
    {"RatioAtThresholdIsAnAlarm", [](TAlarmInputs& in) { in.GlobalMotionRatio = 0.001; }, kFull},
    {"DuringAPanTiltCommandNoAlarm", [](TAlarmInputs& in) { in.PTZCommandIsSendingNow = true; }, kHide},
    {"FiveWholeSecondsAfterAMoveNoAlarm", [](TAlarmInputs& in) { in.PossibleFalseAlertDateTime = At(-5000); },
     kHide},
    {"AlmostSixSecondsAreFiveWholeSeconds",
     [](TAlarmInputs& in) { in.PossibleFalseAlertDateTime = At(-5999); }, kHide},
    {"SixSecondsAfterAMoveAnAlarm", [](TAlarmInputs& in) { in.PossibleFalseAlertDateTime = At(-6000); },
     kFull},
    {"JustAfterAMoveNoAlarm", [](TAlarmInputs& in) { in.PossibleFalseAlertDateTime = At(0); }, kHide},
    {"InTheTrayEveryLineGoesToTheBalloon", [](TAlarmInputs& in) { in.WindowInTray = true; },
     WithBalloons(kFull)},
    {"InTheTrayWithMaximizeTheWindowComesUpAndNoBalloon",
     [](TAlarmInputs& in) {
         in.WindowInTray = true;
         in.MaximizeAppOnDetection = true;
     },
     [] {
         std::vector<S> s = kFull;
         // Position 1 is right behind ShowCaption, so the window comes up before the siren and the
         // first log line.
         s.insert(s.begin() + 1, S::BringWindowUp);
         return s;
     }()},
    {"MaximizeWithTheWindowShowingDoesNothingMore",
     [](TAlarmInputs& in) { in.MaximizeAppOnDetection = true; }, kFull},
    {"SirenAlreadyPlayingNoSecondSiren", [](TAlarmInputs& in) { in.AudioPlayerPlaying = true; },
     DropGroup(kFull, S::PrepareSiren, S::PlaySiren)},
    {"SirenHeldBackUntilItsMinimumTime", [](TAlarmInputs& in) { in.MinTimeOfNextSoundAlarm = At(0); },
     DropGroup(kFull, S::PrepareSiren, S::PlaySiren)},
    {"SirenSwitchedOff", [](TAlarmInputs& in) { in.alarm_PlayAudioAlarm = false; },
     DropGroup(kFull, S::PrepareSiren, S::PlaySiren)},
    {"RecordingUnderWayIsNotStartedAgain", [](TAlarmInputs& in) { in.VideoTimerEnabled = true; },
     DropGroup(kFull, S::ArmRecording, S::StartRecording)},
    {"RecordingHeldBackByTheMinimumInterval",
     [](TAlarmInputs& in) { in.Recording_NextMinTimeToStartRecording = At(1000); },
     DropGroup(kFull, S::ArmRecording, S::StartRecording)},
    {"EmailHeldBackByTheMinimumInterval", [](TAlarmInputs& in) { in.Email_NextMinTimeToSend = At(0); },
     DropGroup(kFull, S::ArmEmail, S::StartEmailTimer)},
    {"EmailWithoutAttachmentsGoesAtOnce",
     [](TAlarmInputs& in) { in.notification_AttachSnapshotsToEmail = false; },
     [] {
         // Only the last step of the email group changes. Its minimum time and its log line are
         // the same whether the mail waits or goes at once.
         std::vector<S> s = kFull;
         *std::find(s.begin(), s.end(), S::StartEmailTimer) = S::SendEmailNow;
         return s;
     }()},
    {"WithoutSnapshotsTheEmailGoesAtOnceAndNoSeries",
     [](TAlarmInputs& in) { in.recording_TakeSnapshots = false; },
     [] {
         // One setting changes two groups: the series goes, and the email has no pictures to wait
         // for although attachments are still switched on. ResetSnapshotCounter lies outside the
         // dropped range and stays.
         std::vector<S> s = DropGroup(kFull, S::StartSnapshots, S::TakeSnapshot);
         *std::find(s.begin(), s.end(), S::StartEmailTimer) = S::SendEmailNow;
         return s;
     }()},
    {"SeriesUnderWayGoesOnWithoutANewStart", [](TAlarmInputs& in) { in.SnapshotTimerEnabled = true; },
     DropGroup(kFull, S::StartSnapshots, S::TakeSnapshot)},
    {"SmsHeldBackByTheMinimumInterval", [](TAlarmInputs& in) { in.SMS_NextMinTimeToSend = At(500); },
     DropGroup(kFull, S::ArmSms, S::SendSms)},
    {"NothingSwitchedOnStillShowsTheCaptionAndResetsTheCounters",
     [](TAlarmInputs& in) {
         // With every action off, what remains is the caption and the two resets, which shows that
         // the resets don't depend on the recording or snapshot settings.
         in.alarm_PlayAudioAlarm = in.recording_RecordVideo = in.recording_TakeSnapshots = false;
         in.notification_SendToEmail = in.notification_SendSMS = false;
     },
     {S::ShowCaption, S::ResetVideoCounter, S::ResetSnapshotCounter}},
};

class TAlarmDecisionCases : public ::testing::TestWithParam<TCase> {};

TEST_P(TAlarmDecisionCases, StepsInOrder)
{
    TAlarmInputs in = Armed();
    GetParam().Change(in);
    // Vector equality also compares the length, so an extra step at the end fails just as a
    // missing or misplaced one does.
    EXPECT_EQ(Steps(Decide(in)), GetParam().Expected);
}

// The case names become part of the test names, so they must be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Alarm, TAlarmDecisionCases, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(AlarmDecision, LinesCaptionAndSirenOfAFullAlarm)
{
    const auto actions = Decide(Armed());
    const std::vector<QString> lines = {
        QStringLiteral("ALARM on camera Garage: Sirene is enabled"),
        QStringLiteral("ALARM on camera Garage: Recording video"),
        QStringLiteral("ALARM on camera Garage: Sending email to guard@example.org"),
        QStringLiteral("ALARM on camera Garage: Capturing snapshots"),
        QStringLiteral("ALARM on camera Garage: Sending sms to +4915112345678"),
    };
    EXPECT_EQ(Texts(actions, S::LogLine), lines);
    EXPECT_EQ(Texts(actions, S::ShowCaption),
              std::vector<QString>{QStringLiteral("Alert! Motion is detected!")});

    const TAlarmAction* siren = Find(actions, S::PrepareSiren);
    // Stops the test here if the step is missing, since the lines below read through the pointer.
    ASSERT_NE(siren, nullptr);
    EXPECT_EQ(siren->SoundIndex, 2);
    // Volume 5 of 10 is half of 65535, 32767.5, which goes to the even neighbour 32768.
    EXPECT_EQ(siren->Value, 32768);
    EXPECT_EQ(DaysToDateTime(siren->Time), kT0.addSecs(60));      // the delay between sirens
    EXPECT_EQ(DaysToDateTime(siren->StopTime), kT0.addSecs(20));  // the duration of the siren
    for (S arm : {S::ArmRecording, S::ArmEmail, S::ArmSms})
        EXPECT_EQ(DaysToDateTime(Find(actions, arm)->Time), kT0.addSecs(60));
    // Two intervals of 2 s plus 300 ms.
    EXPECT_EQ(Find(actions, S::StartEmailTimer)->Value, 4300);
}

TEST(AlarmDecision, TranslatesEveryTextBeforeFillingIt)
{
    const auto actions = DecideAlarm(Armed(), QStringLiteral("caption"), [](const QString& s) {
        return QStringLiteral("<") + s + QStringLiteral(">");
    });
    // The brackets mark what went through the translator: the prefix and the action are two
    // separate texts, and the colon between them is joined on afterwards.
    EXPECT_EQ(Texts(actions, S::LogLine).front(),
              QStringLiteral("<ALARM on camera Garage>: <Sirene is enabled>"));
    EXPECT_EQ(Texts(actions, S::LogLine)[2],
              QStringLiteral("<ALARM on camera Garage>: <Sending email to guard@example.org>"));
}

TEST(AlarmDecision, SirenVolumeRoundsHalvesToEven)
{
    // The expected value is volume * 65535 / 10. Odd volumes end in exactly .5 and go to the even
    // side: 1 gives 6553.5 and so 6554, but 3 gives 19660.5 and so 19660. Rounding halves up would
    // fail at 3 and 7.
    const std::pair<int, int> cases[] = {{0, 0},     {1, 6554},  {3, 19660}, {5, 32768},
                                         {7, 45874}, {9, 58982}, {10, 65535}};
    for (auto [volume, expected] : cases) EXPECT_EQ(SirenVolume(volume), expected) << volume;
}

TEST(AlarmDecision, EmailWaitsForTheFirstSnapshots)
{
    // Up to an interval of 2 s the wait is two intervals plus 300 ms, above that one interval plus
    // 300 ms. That is why 3 s gives 3300, less than the 4300 of 2 s.
    const std::pair<int, int> cases[] = {{0, 300}, {1, 2300}, {2, 4300}, {3, 3300}, {10, 10300}};
    for (auto [interval, expected] : cases) {
        EXPECT_EQ(EmailTimerIntervalMs(interval), expected) << interval;
        TAlarmInputs in = Armed();
        in.recording_TakeSnapshotsInterval_sec = interval;
        EXPECT_EQ(Find(Decide(in), S::StartEmailTimer)->Value, expected) << interval;
    }
}

// What the controller keeps of an alarm for the next one (timers started by the
// alarm stay on; a finished series is represented by switching it off again).
void Keep(TAlarmInputs& in, const std::vector<TAlarmAction>& actions, double& minTimeOfNextSound)
{
    // A step that is absent leaves the earlier time standing, so an alarm that was held back
    // doesn't push the limit further out. The siren's time is kept apart from the inputs because
    // the cameras share it.
    for (const auto& a : actions) {
        if (a.Step == S::PrepareSiren) minTimeOfNextSound = a.Time;
        if (a.Step == S::ArmRecording) in.Recording_NextMinTimeToStartRecording = a.Time;
        if (a.Step == S::ArmEmail) in.Email_NextMinTimeToSend = a.Time;
        if (a.Step == S::ArmSms) in.SMS_NextMinTimeToSend = a.Time;
    }
}

TEST(AlarmDecision, TwoAlarmsWithinTheMinimumIntervalSendOneEmailAndOneSms)
{
    TAlarmInputs in = Armed();
    double minSound = in.MinTimeOfNextSoundAlarm;
    int emails = 0, sms = 0, recordings = 0;
    // The first alarm sets the limits to 60 s, so the second at 30 s falls inside them.
    for (qint64 ms : {0, 30000}) {
        in.Now = At(ms);
        in.MinTimeOfNextSoundAlarm = minSound;
        // The first alarm's series has ended by the second; its recording has too.
        in.SnapshotTimerEnabled = in.VideoTimerEnabled = false;
        const auto actions = Decide(in);
        // Counts ArmEmail because it is there whether the mail waits for snapshots or goes at
        // once.
        emails += Count(actions, S::ArmEmail);
        sms += Count(actions, S::SendSms);
        recordings += Count(actions, S::StartRecording);
        EXPECT_EQ(Count(actions, S::ResetSnapshotCounter), 1);
        EXPECT_EQ(Count(actions, S::ResetVideoCounter), 1);
        EXPECT_EQ(Count(actions, S::StartSnapshots), 1) << "a finished series starts again";
        Keep(in, actions, minSound);
    }
    EXPECT_EQ(emails, 1);
    EXPECT_EQ(sms, 1);
    EXPECT_EQ(recordings, 1);
}

TEST(AlarmDecision, WithoutMinimumIntervalEveryAlarmActs)
{
    TAlarmInputs in = Armed();
    // With no delay each alarm sets the limit to its own time, and the next one, a second later,
    // is already past it. The siren isn't counted here because its own delay of one minute still
    // applies.
    in.MinimumDelayBetweenEmailSMSAndRecording_min = 0;
    double minSound = in.MinTimeOfNextSoundAlarm;
    for (qint64 ms : {0, 1000, 2000}) {
        in.Now = At(ms);
        in.MinTimeOfNextSoundAlarm = minSound;
        const auto actions = Decide(in);
        EXPECT_EQ(Count(actions, S::StartRecording), 1) << ms;
        EXPECT_EQ(Count(actions, S::ArmEmail), 1) << ms;
        EXPECT_EQ(Count(actions, S::SendSms), 1) << ms;
        Keep(in, actions, minSound);
    }
}

TEST(AlarmDecision, OneCamerasSirenHoldsBackTheNextCamerasSiren)
{
    TAlarmInputs first = Armed();
    double minSound = first.MinTimeOfNextSoundAlarm;
    const auto a1 = Decide(first);
    EXPECT_EQ(Count(a1, S::PlaySiren), 1);
    Keep(first, a1, minSound);

    // The second camera, 40 s later: the first siren has played to its end, but
    // the first camera's delay of one minute still holds.
    TAlarmInputs second = Armed();
    second.CustomTitle = QStringLiteral("Yard");
    second.Now = At(40000);
    // Only the siren's limit passes from one camera to the other. The recording, email and SMS
    // limits are those of a fresh Armed().
    second.MinTimeOfNextSoundAlarm = minSound;
    const auto a2 = Decide(second);
    EXPECT_EQ(Count(a2, S::PlaySiren), 0);
    EXPECT_EQ(Count(a2, S::StartRecording), 1) << "the other actions are the camera's own";

    // One second past the limit of 60 s set by the first camera.
    second.Now = At(61000);
    EXPECT_EQ(Count(Decide(second), S::PlaySiren), 1);
}

TEST(AlarmDecision, WholeSecondsAreCountedOnTheMillisecond)
{
    // A second is no exact binary fraction of a day, so a difference can come out a hair under a
    // whole second, and plain truncation would then lose one. Going through 400 values meets such
    // cases, and the extra 999 ms makes sure nothing is rounded up instead.
    for (int s = 0; s < 400; ++s) {
        EXPECT_EQ(WholeSecondsBetween(At(s * 1000), At(0)), s) << s;
        EXPECT_EQ(WholeSecondsBetween(At(s * 1000 + 999), At(0)), s) << s;
    }
}
}  // namespace
