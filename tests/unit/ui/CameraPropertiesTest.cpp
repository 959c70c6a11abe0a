// The camera properties tabs: every camera field the tabs own in and out
// unchanged, the new-camera values, the schedule grids' buttons through the task
// window, the proxy values through the proxy window, the ports that are not
// numbers, the controls that follow their check boxes, the messages, the help
// pages, the test buttons and the effect signal.

#include "ui/CameraProperties.h"

#include "core/AppContext.h"
#include "platform/Clock.h"
#include "ui/AddTaskForm.h"

#include "DistinctiveCamera.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// Marks every translated text, so that a caption that missed the translation shows.
class TMarkingContext : public TAppContext {
public:
    // The mark is put on once per call, so an expected "~One time 03/05/31" shows that the whole
    // finished text was marked once, while a bare "02:30:00" shows that times are not translated.
    QString Translate(const QString& text) const override { return QStringLiteral("~") + text; }
};

// Local midnight of the date, in the day count that a one-time schedule task carries, so that
// expected tasks can be compared with loaded ones.
double Day(int year, int month, int day)
{
    return DateTimeToDays(QDateTime(QDate(year, month, day), QTime(0, 0)));
}
// Time of day as a fraction of a day: Time(6, 0, 0) is 21600 / 86400.0 = 0.25. The divisor has to
// stay a floating-point number, as integer division would turn every time of day into 0.
double Time(int h, int m, int s)
{
    return (h * 3600 + m * 60 + s) / 86400.0;
}

// Every field the tabs own, compared one by one (named in the failure).
void ExpectOwnedFieldsEqual(const TCamera& a, const TCamera& b)
{
// EXPECT rather than ASSERT, so one run reports every field that differs. A field newly put under
// the tabs needs its own line below; without one, the round-trip and clear tests would not notice
// that it is lost.
#define ORVANTA_FIELD(f) EXPECT_EQ(a.f, b.f) << #f
    ORVANTA_FIELD(detector_Sensitivity);
    ORVANTA_FIELD(detector_MaskDetectionEnabled);
    ORVANTA_FIELD(detector_ShowMaskArea);
    ORVANTA_FIELD(detector_MaskPrivacyEnabled);
    ORVANTA_FIELD(scheduler_MonitoringEnabled);
    ORVANTA_FIELD(scheduler_MonitoringTasks);
    ORVANTA_FIELD(scheduler_RecordingEnabled);
    ORVANTA_FIELD(scheduler_RecordingTasks);
    ORVANTA_FIELD(recording_RecordVideo);
    ORVANTA_FIELD(recording_ContinueVideoRecordingAfterLastMotion_sec);
    ORVANTA_FIELD(recording_TakeSnapshots);
    ORVANTA_FIELD(recording_SnapshotQuality);
    ORVANTA_FIELD(recording_TakeSnapshotsInterval_sec);
    ORVANTA_FIELD(recording_DurationOfCapture_sec);
    ORVANTA_FIELD(recording_RecordSound);
    ORVANTA_FIELD(recording_OutputFolderForVideosAndSnapshots);
    ORVANTA_FIELD(recording_DisplayTime);
    ORVANTA_FIELD(recording_DisplayTimeSize);
    ORVANTA_FIELD(recording_DisplayTimeLocation);
    ORVANTA_FIELD(alarm_PlayAudioAlarm);
    ORVANTA_FIELD(alarm_SoundIndex);
    ORVANTA_FIELD(alarm_DurationOfAlarm_sec);
    ORVANTA_FIELD(alarm_DelayBetweenSoundAlarms_min);
    ORVANTA_FIELD(alarm_Volume);
    ORVANTA_FIELD(notification_SendToEmail);
    ORVANTA_FIELD(notification_AttachSnapshotsToEmail);
    ORVANTA_FIELD(notification_SMTPFrom);
    ORVANTA_FIELD(notification_SMTPRecipient);
    ORVANTA_FIELD(notification_SMTPSecurity);
    ORVANTA_FIELD(notification_SMTPHost);
    ORVANTA_FIELD(notification_SMTPPort);
    ORVANTA_FIELD(notification_SMTPUsername);
    ORVANTA_FIELD(notification_SMTPPassword);
    ORVANTA_FIELD(notification_SMTPAuthentication);
    ORVANTA_FIELD(notification_PROXYType);
    ORVANTA_FIELD(notification_PROXYHost);
    ORVANTA_FIELD(notification_PROXYPort);
    ORVANTA_FIELD(notification_PROXYUsername);
    ORVANTA_FIELD(notification_PROXYPassword);
    ORVANTA_FIELD(notification_PROXYAuthentication);
    ORVANTA_FIELD(notification_SendSMS);
    ORVANTA_FIELD(notification_SMSUsername);
    ORVANTA_FIELD(notification_SMSAPIKey);
    ORVANTA_FIELD(notification_SMSMobilePhoneNumber);
    ORVANTA_FIELD(effects_Brightness);
    ORVANTA_FIELD(effects_Contrast);
    ORVANTA_FIELD(effects_Saturation);
    ORVANTA_FIELD(effects_Hue);
    ORVANTA_FIELD(effects_Rotation);
    ORVANTA_FIELD(effects_Deinterlacing);
    ORVANTA_FIELD(effects_Pixellization);
    ORVANTA_FIELD(effects_Other_FlipVertical);
    ORVANTA_FIELD(effects_Other_FlipHorizontal);
    ORVANTA_FIELD(effects_Other_InvertColors);
    ORVANTA_FIELD(effects_Other_Grayscale);
#undef ORVANTA_FIELD
}

// Members are destroyed in reverse order, so props goes first, while the context it was built on,
// the dialogs and the list its OpenUrl hook writes to still exist. Keep props last.
struct CameraProperties : testing::Test {
    TMarkingContext app;
    TScriptedDialogs dialogs;
    // Every target handed to OpenUrl, in order: help page addresses as well as the output folder.
    QStringList opened;
    std::unique_ptr<TCameraProperties> props;

    void SetUp() override
    {
        // The context is complete before the tabs are built on it. The manual address ends in a
        // slash because the tests expect the page part, such as "?sms.html", to follow it
        // directly.
        app.SetDialogs(&dialogs);
        app.Branding.ManualURL = QStringLiteral("https://manual.example.com/");
        app.DefaultOutputFolder = QStringLiteral("/home/u/Videos/Orvanta");
        props = std::make_unique<TCameraProperties>(app);
        // Records the target instead of starting a browser or file manager, and reports success.
        props->OpenUrl = [this](const QString& target) {
            opened << target;
            return true;
        };
    }
};
}  // namespace

TEST_F(CameraProperties, TabsCaptionsAndMaskedFields)
{
    // The order counts: each caption is compared with the tab at the same index.
    const char* const tabs[] = {"Detection",     "Privacy",   "Recording", "Alarm",
                                "Notifications", "Scheduler", "Effects"};
    ASSERT_EQ(props->count(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(props->tabText(i), QStringLiteral("~") + QString::fromUtf8(tabs[i]));
    EXPECT_EQ(props->chSendSMS->text(), QStringLiteral("~Send SMS if motion is detected"));
    EXPECT_EQ(props->rbRotation[4]->text(), QStringLiteral("~0°  mirror"));
    EXPECT_EQ(props->Monitoring.Grid->horizontalHeaderItem(0)->text(), QStringLiteral("~Frequency"));
    // The lookup goes by object name, not by member, so renaming one of these widgets fails here
    // even when the code still compiles.
    for (const char* name :
         {"TrackBar1", "Edit12", "CheckBox8", "sgSchedulerTasksMonitoring", "sgSchedulerTasksRecording"})
        EXPECT_NE(props->findChild<QWidget*>(QString::fromUtf8(name)), nullptr) << name;
    // Only the secrets typed on the tabs themselves are looked at; the proxy password is edited in
    // the proxy window.
    for (QLineEdit* password : {props->edSMTPPassword, props->edSMSAPIKey})
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(props->Edit12->isReadOnly());
    EXPECT_EQ(props->sePixellization->minimum(), 1);
    // isHidden() tells an explicitly hidden widget apart from the others. isVisible() would be
    // false for every child here, since the tabs are never shown in this test.
    EXPECT_TRUE(props->sePixellization->isHidden());
    EXPECT_TRUE(props->chSMTPAuthentication->isHidden());
    // Both schedules use the same control struct, so both grids must come out with the same column
    // widths and select whole rows.
    for (TCameraProperties::TScheduleControls* s : {&props->Monitoring, &props->Recording}) {
        EXPECT_EQ(s->Grid->columnWidth(0), 168);
        EXPECT_EQ(s->Grid->columnWidth(1), 125);
        EXPECT_EQ(s->Grid->columnWidth(2), 120);
        EXPECT_EQ(s->Grid->selectionBehavior(), QAbstractItemView::SelectRows);
    }
    // ASSERT, because the detection area is dereferenced below and a null pointer would end the
    // whole run rather than fail this test.
    ASSERT_NE(props->DetectionMaskArea(), nullptr);
    ASSERT_NE(props->PrivacyMaskArea(), nullptr);
    ASSERT_NE(props->EffectsPreviewArea(), nullptr);
    EXPECT_TRUE(props->DetectionMaskArea()->children().isEmpty());
}

TEST_F(CameraProperties, EveryOwnedFieldRoundTripsAndTheOthersAreLeftAlone)
{
    TCamera source;
    FillDistinctive(source);
    // Brightness is stored as -40 and shown as 40. The bar is checked on its own because a
    // negation missing in both directions would cancel out and still pass the field comparison.
    // Not every bar is negated: the effects test sets the hue bar to 12 and reads back Hue 12.
    props->CameraToControls(source);
    // The negated track bars hold the opposite of the stored value.
    EXPECT_EQ(props->tbBrightness->value(), 40);
    EXPECT_EQ(props->tbContrast->value(), -128);
    EXPECT_EQ(props->tbSaturation->value(), 64);
    EXPECT_EQ(props->tbHue->value(), -180);
    // Row 1 is the second task of the list. The date reads month first, so 5 March 2031 becomes
    // 03/05/31, and column 2 holds the end time.
    EXPECT_EQ(props->Monitoring.Grid->item(1, 0)->text(), QStringLiteral("~One time 03/05/31"));
    EXPECT_EQ(props->Monitoring.Grid->item(1, 2)->text(), QStringLiteral("02:30:00"));

    TCamera target;
    // These fields have no control on the tabs. They are set beforehand so that saving into an
    // existing camera can be seen to leave them as they were, the two mask grids included,
    // although their check boxes are on the tabs.
    target.CustomTitle = QStringLiteral("Yard");
    target.Kind = TCamera::kWebcam;
    target.ipcam_IP = QStringLiteral("10.0.0.9");
    target.detector_MaskDetectionGrid = QStringLiteral("grid-d");
    target.detector_MaskPrivacyGrid = QStringLiteral("grid-p");
    props->ControlsToCamera(target);
    ExpectOwnedFieldsEqual(target, source);
    EXPECT_EQ(target.CustomTitle, QStringLiteral("Yard"));
    EXPECT_EQ(target.Kind, TCamera::kWebcam);
    EXPECT_EQ(target.ipcam_IP, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(target.detector_MaskDetectionGrid, QStringLiteral("grid-d"));
    EXPECT_EQ(target.detector_MaskPrivacyGrid, QStringLiteral("grid-p"));

    // Flip vertical and flip horizontal go each their own way.
    source.effects_Other_FlipVertical = true;
    // The two flags differ on purpose: with equal values, controls wired crosswise would pass
    // unnoticed.
    source.effects_Other_FlipHorizontal = false;
    props->CameraToControls(source);
    EXPECT_TRUE(props->chFlipVertical->isChecked());
    EXPECT_FALSE(props->chFlipHorizontal->isChecked());
    TCamera flipped;
    props->ControlsToCamera(flipped);
    ExpectOwnedFieldsEqual(flipped, source);
    // Effects() gives the current settings without a camera, and in the stored sign: brightness is
    // -40 here, not the 40 of the bar.
    const TVideoEffects effects = props->Effects();
    EXPECT_EQ(effects.Brightness, -40);
    EXPECT_TRUE(effects.FlipVertical);
    EXPECT_FALSE(effects.FlipHorizontal);
    EXPECT_EQ(effects.Rotation, rt_270_deg_mirror);

    // The spin boxes and track bars bound what they are given.
    source.recording_DisplayTimeSize = 2;
    // Loading and saving alone changes a value that is out of range. 20000 seconds becomes 10000
    // and a font size of 2 becomes 5. Brightness 500 is negated to -500, stops at the bar's end,
    // -128, and is saved as 128.
    source.recording_ContinueVideoRecordingAfterLastMotion_sec = 20000;
    source.effects_Brightness = 500;
    source.effects_Pixellization = 0;
    props->CameraToControls(source);
    TCamera bounded;
    props->ControlsToCamera(bounded);
    EXPECT_EQ(bounded.recording_DisplayTimeSize, 5);
    EXPECT_EQ(bounded.recording_ContinueVideoRecordingAfterLastMotion_sec, 10000);
    EXPECT_EQ(bounded.effects_Brightness, 128);
    EXPECT_EQ(bounded.effects_Pixellization, 1);
}

TEST_F(CameraProperties, ClearGivesTheNewCameraValues)
{
    TCamera dirty;
    FillDistinctive(dirty);
    // Loaded first so that the clearing has real work to do; on freshly built tabs a control that
    // it forgets might already hold the right value. The tab is changed for the same reason.
    props->CameraToControls(dirty);
    props->setCurrentIndex(TCameraProperties::tabEffects);
    props->ClearCameraControls();
    EXPECT_EQ(props->currentIndex(), TCameraProperties::tabDetection);

    // Starts from TCamera's own defaults, and the lines below set the values a new camera is
    // expected to get from the tabs.
    TCamera expected;
    expected.detector_Sensitivity = 5;
    expected.detector_MaskDetectionEnabled = false;
    expected.detector_ShowMaskArea = true;
    expected.detector_MaskPrivacyEnabled = false;
    expected.scheduler_MonitoringEnabled = false;
    expected.scheduler_RecordingEnabled = false;
    expected.recording_RecordVideo = false;
    expected.recording_ContinueVideoRecordingAfterLastMotion_sec = 10;
    expected.recording_TakeSnapshots = false;
    expected.recording_SnapshotQuality = 10;
    expected.recording_TakeSnapshotsInterval_sec = 2;
    expected.recording_DurationOfCapture_sec = 30;
    expected.recording_RecordSound = false;
    // The folder set as the context's default in SetUp, not an empty text.
    expected.recording_OutputFolderForVideosAndSnapshots = QStringLiteral("/home/u/Videos/Orvanta");
    expected.recording_DisplayTime = false;
    expected.recording_DisplayTimeSize = 24;
    expected.recording_DisplayTimeLocation = 0;
    expected.alarm_PlayAudioAlarm = true;
    expected.alarm_SoundIndex = 0;
    expected.alarm_DurationOfAlarm_sec = 20;
    expected.alarm_DelayBetweenSoundAlarms_min = 1;
    expected.alarm_Volume = 10;
    expected.notification_SendToEmail = false;
    expected.notification_AttachSnapshotsToEmail = false;
    expected.notification_SMTPSecurity = 0;
    expected.notification_SMTPPort = 25;
    // Server authentication starts switched on. If it were off, the e-mail user name and password
    // would stay disabled even after e-mail is enabled.
    expected.notification_SMTPAuthentication = true;
    expected.notification_PROXYType = 0;
    expected.notification_PROXYPort = 80;
    expected.notification_PROXYAuthentication = false;
    expected.notification_SendSMS = false;
    expected.effects_Rotation = rt_0_deg;
    expected.effects_Deinterlacing = di_Disabled;
    expected.effects_Pixellization = 1;
    // Every text field, the schedules and the other effects: empty, none, 0 or off (TCamera's own).

    TCamera cleared;
    // Filled with other values first, so a field that ControlsToCamera fails to write keeps its
    // old value and shows up in the comparison.
    FillDistinctive(cleared);
    props->ControlsToCamera(cleared);
    ExpectOwnedFieldsEqual(cleared, expected);
    // The ports are held as text, and the proxy port has no edit on the tabs, so it is read
    // through ProxyValues().
    EXPECT_EQ(props->edSMTPPort->text(), QStringLiteral("25"));
    EXPECT_EQ(props->ProxyValues().PortText, QStringLiteral("80"));
    // An empty schedule is one hidden row, not zero rows. Code that counts rows must therefore
    // also ask whether row 0 is hidden.
    for (QTableWidget* grid : {props->Monitoring.Grid, props->Recording.Grid}) {
        EXPECT_EQ(grid->rowCount(), 1);
        EXPECT_TRUE(grid->isRowHidden(0));
    }
}

TEST_F(CameraProperties, PortsThatAreNotNumbersKeepTheCameraPortsAndTheProxyGoesThroughItsWindow)
{
    TCamera source;
    FillDistinctive(source);
    props->CameraToControls(source);

    // The proxy window shows the loaded values; what it shows when it closes is kept.
    int runs = 0;
    // Takes the place of running the window. The hook returns nothing, so there is no cancel to
    // report: the values left in the form are read back afterwards.
    props->RunProxyForm = [&](TProxyForm& form) {
        ++runs;
        EXPECT_EQ(form.cmbConnectionType->currentIndex(), 2);
        EXPECT_EQ(form.edtProxyHost->text(), QStringLiteral("socks.example.com"));
        EXPECT_EQ(form.edtProxyPort->text(), QStringLiteral("1085"));
        EXPECT_TRUE(form.chtProxyAuthentication->isChecked());
        EXPECT_EQ(form.edtProxyUsername->text(), QStringLiteral("proxyuser"));
        EXPECT_EQ(form.edtProxyPassword->text(), QStringLiteral("proxy-pw"));
        // Only type, host and port are changed; the port gets a blank inside, which makes it no
        // number.
        form.cmbConnectionType->setCurrentIndex(1);
        form.edtProxyHost->setText(QStringLiteral("other.example.com"));
        form.edtProxyPort->setText(QStringLiteral("10 80"));
    };
    props->ProxySettingsClick();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(props->ProxyValues().Host, QStringLiteral("other.example.com"));
    props->edSMTPPort->setText(QStringLiteral("25x"));
    props->edSMTPHost->setText(QStringLiteral("smtp.example.org"));

    TCamera target;
    // Different from the loaded 587 and 1085, so after saving these numbers can only be the
    // target's own.
    target.notification_SMTPPort = 465;
    target.notification_PROXYPort = 3128;
    // A port that does not parse is skipped without stopping the rest: host, proxy type and
    // brightness are still written in the same call.
    props->ControlsToCamera(target);
    EXPECT_EQ(target.notification_SMTPPort, 465);
    EXPECT_EQ(target.notification_PROXYPort, 3128);
    EXPECT_EQ(target.notification_SMTPHost, QStringLiteral("smtp.example.org"));
    EXPECT_EQ(target.notification_PROXYType, 1);
    EXPECT_EQ(target.notification_PROXYHost, QStringLiteral("other.example.com"));
    EXPECT_EQ(target.effects_Brightness, -40);

    // Blanks around a number are allowed.
    props->edSMTPPort->setText(QStringLiteral(" 2525 "));
    // The blanks at both ends are dropped, so " 2525 " is saved as 2525, unlike the blank in the
    // middle of "10 80".
    props->ControlsToCamera(target);
    EXPECT_EQ(target.notification_SMTPPort, 2525);
}

TEST_F(CameraProperties, ScheduleButtonsGoThroughTheTaskWindow)
{
    TCameraProperties::TScheduleControls& s = props->Monitoring;
    // The schedule has to be enabled first: click() on a disabled button does nothing, and the
    // checks below would then fail or pass for the wrong reason.
    props->CameraToControls([] {
        TCamera c;
        c.scheduler_MonitoringEnabled = true;
        return c;
    }());
    // Each opening of the task window: what it was loaded with, then what the user picks (none: Cancel).
    struct TAnswer {
        std::optional<TShedulerTask> Pick;
    };
    std::vector<TShedulerTask> loaded;
    std::vector<TAnswer> answers;
    // The form's task is recorded before the pick replaces it, so loaded holds what the tabs put
    // into the window. True stands for OK and false for Cancel; when no answers are queued, the
    // opening counts as cancelled.
    props->RunAddTaskForm = [&](TAddTaskForm& form) {
        loaded.push_back(form.Task());
        if (answers.empty()) return false;
        const TAnswer answer = answers.front();
        // Answers are used up front to back, one for each opening of the window.
        answers.erase(answers.begin());
        if (!answer.Pick) return false;
        form.LoadTask(*answer.Pick);
        return true;
    };
    // Reads the displayed text of every row, the hidden one included. item() returns null for a
    // cell that was never filled, hence the checks.
    const auto rows = [&] {
        std::vector<QStringList> texts;
        for (int r = 0; r < s.Grid->rowCount(); ++r)
            texts.push_back({s.Grid->item(r, 0) ? s.Grid->item(r, 0)->text() : QString(),
                             s.Grid->item(r, 1) ? s.Grid->item(r, 1)->text() : QString(),
                             s.Grid->item(r, 2) ? s.Grid->item(r, 2)->text() : QString()});
        return texts;
    };
    // Saves into a new camera on each call, so the result is the list that would really be stored,
    // without the hidden row.
    const auto stored = [&] {
        TCamera c;
        props->ControlsToCamera(c);
        return c.scheduler_MonitoringTasks;
    };
    const TShedulerTask tuesday{sfEveryTuesday, 0, Time(6, 0, 0), Time(7, 0, 0)};
    // Ends at 02:30 after starting at 22:00, so it runs past midnight. Such a task must be kept as
    // it is, neither refused nor with its times swapped.
    const TShedulerTask march{sfOneTime, Day(2031, 3, 5), Time(22, 0, 0), Time(2, 30, 0)};
    const TShedulerTask daily{sfEveryDay, 0, Time(1, 0, 0), Time(2, 0, 0)};

    // Empty: one hidden row, an empty list; "-" and "..." do nothing.
    EXPECT_EQ(s.Grid->rowCount(), 1);
    EXPECT_TRUE(s.Grid->isRowHidden(0));
    EXPECT_TRUE(stored().empty());
    // The hidden row is selected on purpose, so the two buttons must notice that it is no task and
    // not merely that nothing is selected.
    s.Grid->selectRow(0);
    s.Edit->click();
    s.Delete->click();
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ(s.Grid->rowCount(), 1);

    // "+" cancelled adds nothing; OK fills the first row, then adds rows.
    s.Add->click();
    EXPECT_TRUE(stored().empty());
    answers = {{tuesday}, {march}};
    // The first OK uses the hidden row and shows it; the second finds a task there and appends,
    // which gives two rows in the order of adding.
    s.Add->click();
    EXPECT_FALSE(s.Grid->isRowHidden(0));
    s.Add->click();
    EXPECT_EQ(rows(), (std::vector<QStringList>{{"~Every Tuesday", "06:00:00", "07:00:00"},
                                                {"~One time 03/05/31", "22:00:00", "02:30:00"}}));
    EXPECT_EQ(stored(), (std::vector<TShedulerTask>{tuesday, march}));

    // "..." loads the selected row and overwrites it on OK only.
    loaded.clear();
    // No answer is queued, so this opening is cancelled. That the task was left alone shows in the
    // later comparison, where march is still second.
    s.Grid->selectRow(1);
    s.Edit->click();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], march);
    answers = {{daily}};
    s.Grid->selectRow(0);
    s.Edit->click();
    EXPECT_EQ(loaded[1].Frequency, sfEveryTuesday);
    EXPECT_EQ(loaded[1].Start, tuesday.Start);
    EXPECT_EQ(stored(), (std::vector<TShedulerTask>{daily, march}));

    // "-" removes the selected row; the last one is emptied and hidden.
    s.Grid->selectRow(0);
    // Row 1 moves up to row 0, so the next removal selects row 0 again.
    s.Delete->click();
    EXPECT_EQ(stored(), (std::vector<TShedulerTask>{march}));
    s.Grid->selectRow(0);
    s.Delete->click();
    EXPECT_EQ(s.Grid->rowCount(), 1);
    EXPECT_TRUE(s.Grid->isRowHidden(0));
    EXPECT_TRUE(stored().empty());
    answers = {{tuesday}};
    // The emptied row is used again, so the count stays at 1; appending here would leave a blank
    // row in front of the task.
    s.Add->click();
    EXPECT_EQ(s.Grid->rowCount(), 1);
    EXPECT_EQ(stored(), (std::vector<TShedulerTask>{tuesday}));
    // The other grid was never touched.
    EXPECT_EQ(props->Recording.Grid->rowCount(), 1);
    EXPECT_TRUE(props->Recording.Grid->isRowHidden(0));
}

TEST_F(CameraProperties, ControlsFollowTheirCheckBoxes)
{
    // Set switches one check box value in a camera, and Dependent lists the controls that must be
    // enabled exactly when that value is on.
    struct TGroup {
        const char* Name;
        std::function<void(TCamera&, bool)> Set;
        std::vector<QWidget*> Dependent;
    };
    auto& p = *props;
    const std::vector<TGroup> groups = {
        {"video",
         [](TCamera& c, bool on) { c.recording_RecordVideo = on; },
         {p.lblContinueRecording, p.seContinueRecording, p.lblContinueSeconds}},
        {"snapshots",
         [](TCamera& c, bool on) { c.recording_TakeSnapshots = on; },
         {p.lblQuality, p.tbQuality, p.seSnapshotInterval, p.seSnapshotDuration, p.lblSnapshotSeconds}},
        {"alarm",
         [](TCamera& c, bool on) { c.alarm_PlayAudioAlarm = on; },
         {p.cmbAlarmSound, p.seAlarmDuration, p.seAlarmPause, p.tbAlarmVolume, p.lblVolumeMute,
          p.btnTestAlarm}},
        {"time",
         [](TCamera& c, bool on) { c.recording_DisplayTime = on; },
         {p.lblFontSize, p.seFontSize, p.cmbLocation}},
        {"mail",
         [](TCamera& c, bool on) { c.notification_SendToEmail = on; },
         {p.edSMTPFrom, p.edSMTPRecipient, p.edSMTPHost, p.edSMTPPort, p.cmbSMTPSecurity, p.btnSendTestEmail,
          p.chAttachSnapshots, p.lnkProxySettings, p.edSMTPUsername, p.lblSMTPPassword, p.edSMTPPassword}},
        {"sms",
         [](TCamera& c, bool on) { c.notification_SendSMS = on; },
         {p.lblSMSUsername, p.edSMSUsername, p.edSMSAPIKey, p.edSMSPhone, p.btnSendTestSMS, p.btnHelpSMS}},
        {"monitoring schedule",
         [](TCamera& c, bool on) { c.scheduler_MonitoringEnabled = on; },
         {p.Monitoring.Grid, p.Monitoring.Add, p.Monitoring.Delete, p.Monitoring.Edit}},
        {"recording schedule",
         [](TCamera& c, bool on) { c.scheduler_RecordingEnabled = on; },
         {p.Recording.Grid, p.Recording.Add, p.Recording.Delete, p.Recording.Edit}},
    };
    // Each group on alone, loaded twice so that a box already in that state is seen too.
    for (const TGroup& on : groups) {
        // Setting a check box to the state it already has emits no signal. On the second pass the
        // controls are right only if loading does not depend on that signal alone.
        for (int pass = 0; pass < 2; ++pass) {
            TCamera c;
            // The e-mail user name and password need this as well as the e-mail box; without it
            // the "mail" group would fail while switched on.
            c.notification_SMTPAuthentication = true;
            // Comparing addresses picks out one group, so each camera has exactly one of the boxes
            // on. A control tied to the wrong box is then enabled in the wrong round.
            for (const TGroup& g : groups) g.Set(c, &g == &on);
            p.CameraToControls(c);
            for (const TGroup& g : groups)
                for (QWidget* w : g.Dependent)
                    EXPECT_EQ(w->isEnabled(), &g == &on)
                        << on.Name << " on: " << w->objectName().toStdString();
        }
    }
    // The help buttons of the tabs stay enabled.
    EXPECT_TRUE(p.btnHelpEmail->isEnabled());
    // The last camera loaded had only the recording schedule on, so these buttons are checked
    // while their own groups are off. The SMS help button is different: it follows its check box.
    EXPECT_TRUE(p.Monitoring.Help->isEnabled());

    // The e-mail user name and password also need the server authentication.
    TCamera c;
    // E-mail on but authentication off: the host can be edited, while the user name and the
    // password label stay disabled.
    c.notification_SendToEmail = true;
    c.notification_SMTPAuthentication = false;
    p.CameraToControls(c);
    EXPECT_TRUE(p.edSMTPHost->isEnabled());
    EXPECT_FALSE(p.edSMTPUsername->isEnabled());
    EXPECT_FALSE(p.lblSMTPPassword->isEnabled());
    // A box changed by the user moves its controls at once.
    p.chRecordVideo->click();
    EXPECT_TRUE(p.seContinueRecording->isEnabled());
    p.chRecordVideo->click();
    EXPECT_FALSE(p.seContinueRecording->isEnabled());
}

TEST_F(CameraProperties, MessagesAndHelpPages)
{
    auto& p = *props;
    TCamera c;
    c.notification_SendToEmail = true;
    c.recording_TakeSnapshots = false;
    c.notification_AttachSnapshotsToEmail = true;
    c.notification_SendSMS = true;
    // Loading a camera with the boxes on asks nothing, shown or not.
    p.show();
    p.CameraToControls(c);
    EXPECT_TRUE(dialogs.Shown.empty());
    EXPECT_TRUE(opened.isEmpty());

    // Attaching snapshots while snapshots are off: the message, the Recording tab, the box stays on.
    p.chAttachSnapshots->click();  // off
    // Moved away from the Recording tab first, so that the jump back to it can be seen.
    p.setCurrentIndex(TCameraProperties::tabNotifications);
    p.chAttachSnapshots->click();  // on
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Text,
              QStringLiteral("~Please enable the option \"Take snapshots on motion detection\" at first!"));
    EXPECT_FALSE(dialogs.Shown[0].Question);
    EXPECT_EQ(p.currentIndex(), TCameraProperties::tabRecording);
    EXPECT_TRUE(p.chAttachSnapshots->isChecked());
    // With snapshots on, or with the tabs hidden, nothing is said.
    p.chTakeSnapshots->setChecked(true);
    // The box is on, so two clicks switch it off and on again; the second is the one that could
    // bring up the message. The same pair is repeated with the tabs hidden.
    p.chAttachSnapshots->click();
    p.chAttachSnapshots->click();
    p.chTakeSnapshots->setChecked(false);
    p.hide();
    p.chAttachSnapshots->click();
    p.chAttachSnapshots->click();
    EXPECT_EQ(dialogs.Shown.size(), 1u);
    dialogs.Shown.clear();

    // SMS switched on by the user: the warning, then its help page; switched off: nothing.
    p.chSendSMS->click();  // off
    EXPECT_TRUE(dialogs.Shown.empty());
    p.chSendSMS->click();  // on
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Warning);
    EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("~Please learn how to start sending SMS."));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://manual.example.com/?sms.html")});
    opened.clear();

    // The SMS help button can be clicked only because the last click above left SMS switched on.
    const std::pair<QToolButton*, const char*> help[] = {
        {p.btnHelpDetection, "?detection.html"},
        {p.btnHelpPrivacy, "?privacy_mask.html"},
        {p.btnHelpAlarm, "?sirene.html"},
        {p.btnHelpEmail, "?delivery-of-notifications.html"},
        {p.btnHelpSMS, "?sms.html"},
        {p.Monitoring.Help, "?scheduler.html"},
        {p.Recording.Help, "?scheduler_2.html"},
    };
    for (const auto& [button, page] : help) {
        // Cleared before each click, so the comparison also catches a button that opens more than
        // one page.
        opened.clear();
        button->click();
        EXPECT_EQ(opened,
                  QStringList{QStringLiteral("https://manual.example.com/") + QString::fromUtf8(page)});
    }
}

TEST_F(CameraProperties, ButtonsHandTheTypedValuesOn)
{
    auto& p = *props;
    TCamera c;
    FillDistinctive(c);
    c.notification_SMTPAuthentication = true;
    p.CameraToControls(c);

    // Folder: the dialog's title and start; a cancelled dialog keeps the folder; open-folder opens it.
    QString title, start, answer = QStringLiteral("/media/disk/cams");
    p.ChooseFolder = [&](const QString& t, const QString& f) {
        title = t;
        start = f;
        return answer;
    };
    p.btnSelectFolder->click();
    EXPECT_EQ(title, QStringLiteral("~Select output directory"));
    EXPECT_EQ(start, QStringLiteral("/srv/cams/yard"));
    EXPECT_EQ(p.Edit12->text(), QStringLiteral("/media/disk/cams"));
    answer.clear();
    p.btnSelectFolder->click();
    EXPECT_EQ(p.Edit12->text(), QStringLiteral("/media/disk/cams"));
    // Opening the folder goes through the same OpenUrl hook as the help pages, with the plain path
    // that was chosen.
    p.btnOpenFolder->click();
    EXPECT_EQ(opened, QStringList{QStringLiteral("/media/disk/cams")});

    // Alarm test: the chosen sound and volume.
    std::vector<std::pair<int, int>> played;
    p.PlayAlarmTest = [&](int sound, int volume) { played.emplace_back(sound, volume); };
    // The test button is disabled while the alarm is off, and a click on it would then play
    // nothing.
    p.chPlayAlarm->setChecked(true);
    p.cmbAlarmSound->setCurrentIndex(2);
    p.tbAlarmVolume->setValue(7);
    p.btnTestAlarm->click();
    EXPECT_EQ(played, (std::vector<std::pair<int, int>>{{2, 7}}));

    // Test e-mail and test SMS with the values as typed, not as stored.
    p.edSMTPHost->setText(QStringLiteral("typed.example.com"));
    TMailServer server;
    TMailMessage message;
    // Copies what would be sent and reports success. The checks follow the click directly, so the
    // hook has to run before click() returns; sending later or on another thread would need a wait
    // here.
    p.MailSend = [&](const TMailServer& s, const TMailMessage& m) {
        server = s;
        message = m;
        TMailResult r;
        r.Ok = true;
        return r;
    };
    p.btnSendTestEmail->click();
    EXPECT_EQ(server.Host, QStringLiteral("typed.example.com"));
    EXPECT_EQ(server.Port, 587);
    EXPECT_EQ(server.Security, 2);
    EXPECT_EQ(server.Username, QStringLiteral("ann"));
    // The proxy window was not opened in this test: these values were kept from loading the
    // camera.
    EXPECT_EQ(server.ProxyType, 2);
    EXPECT_EQ(server.ProxyHost, QStringLiteral("socks.example.com"));
    EXPECT_EQ(server.ProxyPort, 1085);
    EXPECT_EQ(message.Recipients, QStringLiteral("ann@example.com, bob@example.com"));
    EXPECT_EQ(message.FromAddress, QStringLiteral("cam@example.com"));

    QStringList sms;
    // Keeps the user, key and phone; the fourth argument is not checked.
    p.SmsSend = [&](const QString& user, const QString& key, const QString& phone, const QString&) {
        sms = {user, key, phone};
        TSmsResult r;
        r.Ok = true;
        return r;
    };
    p.edSMSPhone->setText(QStringLiteral("+15550199"));
    p.btnSendTestSMS->click();
    EXPECT_EQ(sms, (QStringList{"smsuser", "key-123", "+15550199"}));
    EXPECT_EQ(dialogs.Shown.size(), 2u);  // the two outcome boxes
}

TEST_F(CameraProperties, EffectsSignalOncePerChangeAndReset)
{
    auto& p = *props;
    int changes = 0;
    // Set before the load, so that the load itself is counted.
    p.EffectsChanged = [&] { ++changes; };
    TCamera c;
    FillDistinctive(c);
    p.CameraToControls(c);
    // Loading sets many controls but must signal once, not once per control.
    EXPECT_EQ(changes, 1);
    p.tbHue->setValue(12);
    // Choosing a radio button also switches off the one chosen before, yet the change counts as
    // one. The five changes here bring the count from 1 to 6, provided each differs from the
    // loaded value.
    p.rbRotation[1]->click();
    p.rbDeinterlacing[1]->click();
    p.chFlipVertical->click();
    p.sePixellization->setValue(3);
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(p.Effects().Rotation, rt_90_deg);
    EXPECT_EQ(p.Effects().Hue, 12);

    // The reset moves several controls back and, like a load, adds one signal only: 6 becomes 7.
    p.btnResetEffects->click();
    EXPECT_EQ(changes, 7);
    EXPECT_EQ(p.Effects(), TVideoEffects{});
}
