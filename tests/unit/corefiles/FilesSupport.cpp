/*
 * Builds the isolated context and the byte-level fixtures that the camera-list and settings tests
 * run on. The environment points a context at scripted dialogs, a test grid and a temporary data
 * folder, and its hooks record messages and connections instead of reaching a camera. One macro
 * list of stored camera fields drives both copying and comparing, so the two cannot drift apart.
 * The legacy writers send sample values through a small little-endian byte builder and pick fields
 * by version number, and the same UTF-16 helper serves the builder and the tests that search files
 * for texts.
 */
#include "FilesSupport.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cstring>

// The context receives the addresses of Dialogs and Grid, and three of the hooks capture this, so
// the object must stay where it was built; the deleted copy operations keep to that.
TFilesEnv::TFilesEnv()
{
    Context.SetDialogs(&Dialogs);
    Context.Grid = &Grid;
    Context.Branding.AppTitle = QStringLiteral("Orvanta");
    Context.DataFolder = Dir.path() + QStringLiteral("/Orvanta");
    // QTemporaryDir creates only its own folder, so the subfolder has to be made before a test
    // writes a file straight into it.
    QDir().mkpath(Context.DataFolder);
    Context.DefaultOutputFolder = Context.DataFolder + QStringLiteral("/snapshots_video");
    Context.LegacyOutputFolder = QStringLiteral("/legacy/output");
    SetDefaultSettings(Context.Settings, 0);
    Context.MessageSink = [this](const QString& text) { Messages.push_back(text); };
    // The video component exists before the grid is asked for a cell. If the wanted cell is
    // refused, the second call with -1, -1 takes the first free one, so two cameras given the same
    // position do not have to share it.
    Context.CameraOps.GrabberCreate = [this](TCamera& camera, int col, int row) {
        camera.Grabber = std::make_unique<TCameraEngine>();
        if (!Grid.Place(camera, col, row)) Grid.Place(camera, -1, -1);
    };
    // Reports success without opening anything. The counter is how a test sees which cameras the
    // program connected itself: AddCamera does not come through here, so importing two cameras
    // beside an existing one gives 2, not 3.
    Context.CameraOps.GrabberConnect = [this](TCamera&) {
        ++Connects;
        return true;
    };
    Context.CameraOps.GrabberPlay = [](TCamera&) {};
    // The camera leaves the grid first, while its Grabber still exists, and the component is
    // destroyed after that.
    Context.CameraOps.GrabberDelete = [this](TCamera& camera) {
        Grid.Remove(camera);
        camera.Grabber.reset();
    };
}

// The cleanup runs in the body because the delete hook needs Grid, which is destroyed as soon as
// the body ends. Cameras go from the end of the list, so no remaining index shifts, and the loop
// relies on FreeCamera shortening the list by the camera it frees.
TFilesEnv::~TFilesEnv()
{
    while (Context.CameraList.Count() > 0) {
        const int last = Context.CameraList.Count() - 1;
        // A camera without a video component skips the hook and is only freed from the list.
        if (Context.CameraList[last]->Grabber) Context.CameraOps.GrabberDelete(*Context.CameraList[last]);
        FreeCamera(Context.CameraList, last);
    }
}

// The values are copied before the hook runs, so the hook sees a filled camera. The returned
// pointer refers to the entry in the context's list and is not the caller's to delete; it is of no
// use once that entry is freed.
TCamera* TFilesEnv::AddCamera(const TCamera& values, int col, int row)
{
    TCamera* camera = Context.CameraList.AddNew();
    CopyStoredFields(values, *camera);
    Context.CameraOps.GrabberCreate(*camera, col, row);
    return camera;
}

// Compares whole lines, so the text must be complete, including any file path at its end. It
// searches everything collected since the environment was built, not just the latest message.
bool TFilesEnv::ErrorShown(const QString& text) const
{
    for (const QString& m : Messages)
        if (m == QStringLiteral("ERROR: ") + text) return true;
    return false;
}

// The stored fields, in record order, as (field) entries.
// clang-format off
#define STORED_CAMERA_FIELDS(X)                                                                               \
    X(CustomTitle) X(ActualName) X(Kind) X(webcam_resolutionindex) X(ipcam_Authentication) X(ipcam_Username) \
    X(ipcam_Password) X(ipcam_Port) X(ipcam_IP) X(ipcam_StreamURL) X(ipcam_prefix) X(ipcam_UniqueDeviceName) \
    X(ipcam_StreamURLisSetManually) X(scheduler_MonitoringEnabled) X(scheduler_MonitoringTasks)              \
    X(scheduler_RecordingEnabled) X(scheduler_RecordingTasks) X(detector_Sensitivity)                       \
    X(detector_MaskDetectionEnabled) X(detector_ShowMaskArea) X(detector_MaskDetectionGrid)                  \
    X(detector_MaskPrivacyEnabled) X(detector_MaskPrivacyGrid) X(recording_RecordVideo)                      \
    X(recording_ContinueVideoRecordingAfterLastMotion_sec) X(recording_TakeSnapshots)                       \
    X(recording_SnapshotQuality) X(recording_TakeSnapshotsInterval_sec) X(recording_DurationOfCapture_sec)  \
    X(recording_RecordSound) X(recording_OutputFolderForVideosAndSnapshots) X(recording_DisplayTime)        \
    X(recording_DisplayTimeSize) X(recording_DisplayTimeLocation) X(alarm_PlayAudioAlarm) X(alarm_SoundIndex) \
    X(alarm_DurationOfAlarm_sec) X(alarm_Volume) X(alarm_DelayBetweenSoundAlarms_min)                        \
    X(notification_AttachSnapshotsToEmail) X(notification_SendToEmail) X(notification_SMTPAuthentication)   \
    X(notification_PROXYAuthentication) X(notification_SMTPFrom) X(notification_SMTPRecipient)              \
    X(notification_SMTPHost) X(notification_SMTPUsername) X(notification_SMTPPassword)                      \
    X(notification_PROXYHost) X(notification_PROXYUsername) X(notification_PROXYPassword)                   \
    X(notification_SMTPPort) X(notification_SMTPSecurity) X(notification_PROXYType) X(notification_PROXYPort) \
    X(notification_SendSMS) X(notification_SMSUsername) X(notification_SMSAPIKey)                           \
    X(notification_SMSMobilePhoneNumber) X(effects_Brightness) X(effects_Contrast) X(effects_Saturation)     \
    X(effects_Hue) X(effects_Pixellization) X(effects_Other_FlipVertical) X(effects_Other_FlipHorizontal)   \
    X(effects_Other_InvertColors) X(effects_Other_Grayscale) X(effects_Rotation) X(effects_Deinterlacing)
// clang-format on

void CopyStoredFields(const TCamera& from, TCamera& to)
{
// The list puts nothing between its entries, so the macro has to bring its own semicolon. A stored
// field missing from the list would be neither copied nor compared, and the tests would not notice
// its loss.
#define COPY_FIELD(f) to.f = from.f;
    STORED_CAMERA_FIELDS(COPY_FIELD)
#undef COPY_FIELD
}

void ExpectSameStoredFields(const TCamera& expected, const TCamera& actual)
{
// Plain == inside EXPECT_TRUE asks only for an equality operator, and #f puts the field name in
// the failure text. EXPECT does not stop the function, so one run reports all differing fields.
#define EXPECT_FIELD(f) EXPECT_TRUE(expected.f == actual.f) << "field " #f;
    STORED_CAMERA_FIELDS(EXPECT_FIELD)
#undef EXPECT_FIELD
}

void ExpectSameSettings(const TGlobalSettings& e, const TGlobalSettings& a)
{
// clang-format off
#define EXPECT_SETTING(f) EXPECT_TRUE(e.f == a.f) << "setting " #f;
    // This list is kept by hand, so a new setting has to be added here as well as in FullSettings
    // and LegacySettings, or a difference in it passes unseen.
    EXPECT_SETTING(Language) EXPECT_SETTING(AutostartWithWindows) EXPECT_SETTING(HideToTrayOnAutostart)
    EXPECT_SETTING(MaximizeAppOnDetection) EXPECT_SETTING(AutoDeleteOldRecordings)
    EXPECT_SETTING(AutoDeleteOlderThen_Days) EXPECT_SETTING(CameraTitleOverlay) EXPECT_SETTING(ToolbarVisible)
    EXPECT_SETTING(LogVisible) EXPECT_SETTING(MinimumDelayBetweenEmailSMSAndRecording_min)
    EXPECT_SETTING(SMS_ControlEnabled) EXPECT_SETTING(SMS_Username) EXPECT_SETTING(SMS_APIKey)
    EXPECT_SETTING(SMS_Command_DisableDetection) EXPECT_SETTING(SMS_Command_EnableDetection)
    EXPECT_SETTING(SMS_Command_CheckStatus) EXPECT_SETTING(SMS_Command_MakeSnapshot)
    EXPECT_SETTING(WebAccess_AllowAccessFromLAN) EXPECT_SETTING(WebAccess_AllowAccessFromWeb)
    EXPECT_SETTING(WebAccess_Port) EXPECT_SETTING(LimitedUsers) EXPECT_SETTING(AdminUser)
    EXPECT_SETTING(VideoSplit_min)
// clang-format on
#undef EXPECT_SETTING
}

// The number ends up in the title, the address and all four secrets, which lets a test tell whose
// secret it found in a file. A search for smtpSecret1 would also hit smtpSecret10, so single-digit
// numbers keep the cameras apart. Texts such as the SMTP host are the same for every n.
TCamera FullCamera(int n)
{
    const QString s = QString::number(n);
    TCamera c;
    // The ü lies outside ASCII but is a single UTF-16 unit: "Hof Süd 1" has 9 units and takes 18
    // bytes in a file, after its length.
    c.CustomTitle = QStringLiteral("Hof Süd ") + s;
    c.ActualName = QStringLiteral("Brand*Model ") + s;
    c.Kind = 0;  // a webcam is 1; the network kind keeps the ipcam_ fields meaningful
    c.webcam_resolutionindex = 3 + n;
    c.ipcam_Authentication = true;
    c.ipcam_Username = QStringLiteral("camuser") + s;
    c.ipcam_Password = QStringLiteral("camPässwort") + s;
    c.ipcam_Port = QStringLiteral("8554");
    c.ipcam_IP = QStringLiteral("192.168.7.") + s;
    c.ipcam_StreamURL = QStringLiteral("/live/[CHANNEL]");
    c.ipcam_prefix = QStringLiteral("rtsp://");
    c.ipcam_UniqueDeviceName = QStringLiteral("uuid:1234-") + s;
    c.ipcam_StreamURLisSetManually = true;
    c.scheduler_MonitoringEnabled = true;
    // 0.25 and 0.5 would survive a trip through float, but 0.1 and 0.9 have no exact binary form
    // and would come back changed, so a loss of precision shows.
    c.scheduler_MonitoringTasks = {{sfEveryMonday, 0, 0.25, 0.5}, {sfOneTime, 45000.0, 0.1, 0.9}};
    c.scheduler_RecordingEnabled = true;
    c.scheduler_RecordingTasks = {{sfEveryDay, 1.5, 0.75, 0.875}};
    c.detector_Sensitivity = 8;
    c.detector_MaskDetectionEnabled = true;
    c.detector_ShowMaskArea = true;
    c.detector_MaskDetectionGrid = QStringLiteral("0011 1100");
    c.detector_MaskPrivacyEnabled = true;
    // Differs from the detection grid at the same length, so exchanging the two would leave the
    // record size intact but fail the comparison.
    c.detector_MaskPrivacyGrid = QStringLiteral("1010 0101");
    c.recording_RecordVideo = true;
    c.recording_ContinueVideoRecordingAfterLastMotion_sec = 33;
    c.recording_TakeSnapshots = true;
    c.recording_SnapshotQuality = 7;
    c.recording_TakeSnapshotsInterval_sec = 4;
    c.recording_DurationOfCapture_sec = 55;
    c.recording_RecordSound = true;
    c.recording_OutputFolderForVideosAndSnapshots = QStringLiteral("/srv/video/") + s;
    c.recording_DisplayTime = true;
    c.recording_DisplayTimeSize = 31;
    c.recording_DisplayTimeLocation = 2;
    c.alarm_PlayAudioAlarm = true;
    c.alarm_SoundIndex = 3;
    c.alarm_DurationOfAlarm_sec = 41;
    c.alarm_DelayBetweenSoundAlarms_min = 6;
    c.alarm_Volume = 9;
    c.notification_SendToEmail = true;
    c.notification_AttachSnapshotsToEmail = true;
    c.notification_SMTPFrom = QStringLiteral("from@example.org");
    c.notification_SMTPRecipient = QStringLiteral("to@example.org");
    c.notification_SMTPHost = QStringLiteral("smtp.example.org");
    c.notification_SMTPPort = 587;
    c.notification_SMTPAuthentication = true;
    c.notification_SMTPUsername = QStringLiteral("mailer");
    c.notification_SMTPPassword = QStringLiteral("smtpSecret") + s;
    c.notification_SMTPSecurity = 2;
    c.notification_PROXYHost = QStringLiteral("proxy.example.org");
    c.notification_PROXYPort = 1080;
    c.notification_PROXYType = 2;
    c.notification_PROXYAuthentication = true;
    c.notification_PROXYUsername = QStringLiteral("proxyuser");
    c.notification_PROXYPassword = QStringLiteral("proxySecret") + s;
    c.notification_SendSMS = true;
    c.notification_SMSUsername = QStringLiteral("smsuser");
    c.notification_SMSAPIKey = QStringLiteral("smsApiKey") + s;
    c.notification_SMSMobilePhoneNumber = QStringLiteral("+491701234567");
    // Negative values exercise the sign: -20 is stored as the bytes EC FF FF FF.
    c.effects_Brightness = -20;
    c.effects_Contrast = 30;
    c.effects_Saturation = -40;
    c.effects_Hue = 90;
    c.effects_Rotation = rt_270_deg_mirror;
    c.effects_Deinterlacing = di_FullSize;
    c.effects_Pixellization = 4;
    c.effects_Other_FlipVertical = true;
    c.effects_Other_FlipHorizontal = true;
    c.effects_Other_InvertColors = true;
    c.effects_Other_Grayscale = true;
    return c;
}

// Assigns each setting that ExpectSameSettings compares, so a value lost on the way through a file
// is not hidden by one that was never set.
TGlobalSettings FullSettings()
{
    TGlobalSettings s;
    s.Language = 3;
    s.AutostartWithWindows = true;
    s.HideToTrayOnAutostart = false;
    s.MaximizeAppOnDetection = true;
    s.AutoDeleteOldRecordings = false;
    s.AutoDeleteOlderThen_Days = 9;
    s.CameraTitleOverlay = true;
    s.ToolbarVisible = false;
    s.LogVisible = false;
    s.MinimumDelayBetweenEmailSMSAndRecording_min = 7;
    s.SMS_ControlEnabled = true;
    s.SMS_Username = QStringLiteral("smsaccount");
    s.SMS_APIKey = QStringLiteral("settingsApiKey");
    s.SMS_Command_DisableDetection = QStringLiteral("AUS");
    s.SMS_Command_EnableDetection = QStringLiteral("AN");
    s.SMS_Command_CheckStatus = QStringLiteral("ZUSTAND");
    s.SMS_Command_MakeSnapshot = QStringLiteral("BILD");
    s.WebAccess_AllowAccessFromLAN = true;
    s.WebAccess_AllowAccessFromWeb = true;
    s.WebAccess_Port = 8123;
    // Two different entries make a reader follow the count and keep the names with their own
    // passwords.
    s.LimitedUsers = {{QStringLiteral("anna"), QStringLiteral("annaPass")},
                      {QStringLiteral("bert"), QStringLiteral("bertPass")}};
    s.AdminUser = {QStringLiteral("boss"), QStringLiteral("bossPass")};
    s.VideoSplit_min = 45;
    return s;
}

namespace {
// Deliberately separate from the program's writer: the fixtures follow the tables.
struct TFixtureBytes {
    // Grows only at the end, so the order of calls is the file layout.
    QByteArray D;
    // Four bytes, lowest first, whatever the host's byte order: 49 becomes 31 00 00 00.
    void I(int32_t v)
    {
        char b[4];
        qToLittleEndian(v, b);
        D.append(b, 4);
    }
    void B(bool v) { D.append(v ? '\1' : '\0'); }
    void Raw(uint8_t v) { D.append(static_cast<char>(v)); }
    // Writes the eight bytes of the double's bit pattern, lowest first. For 0.5 that is six zero
    // bytes, then E0 3F.
    void F(double v)
    {
        uint64_t bits;
        // memcpy reads the bits without breaking the aliasing rules, as a pointer cast would.
        std::memcpy(&bits, &v, 8);
        char b[8];
        qToLittleEndian(bits, b);
        D.append(b, 8);
    }
    // The length counts UTF-16 units, not bytes: "anna" is written as 4 followed by 8 bytes, and
    // an empty text as a zero length alone.
    void S(const QString& v)
    {
        I(static_cast<int32_t>(v.size()));
        D.append(Utf16(v));
    }
    // A count, then 25 bytes per task: one for the frequency and three doubles. The two monitoring
    // tasks of FullCamera take 4 + 50 = 54 bytes.
    void Tasks(const std::vector<TShedulerTask>& t)
    {
        I(static_cast<int32_t>(t.size()));
        for (const auto& e : t) {
            Raw(e.Frequency);
            F(e.Date);
            F(e.Start);
            F(e.Finish);
        }
    }
};
}  // namespace

// Each version test marks where a field entered the layout, so the statement order is the format
// and must not be tidied. Version 35, for example, has the stream prefix and the manual-URL flag
// but no masks, effects or grid sizes. The Camera pointers must be valid during the call.
QByteArray LegacyCameraList(int v, const std::vector<double>& cols, const std::vector<double>& rows,
                            const std::vector<TFixtureCamera>& cameras)
{
    TFixtureBytes o;
    o.I(v);
    o.I(static_cast<int32_t>(cols.size()));
    o.I(static_cast<int32_t>(rows.size()));
    // Below 41 the two counts are still written but no sizes follow, so the camera count sits at
    // offset 12. From 41 on it sits at 12 + 8 * columns + 8 * rows, which is 44 for a 2 by 2 grid.
    if (v >= 41) {
        for (double p : cols) o.F(p);
        for (double p : rows) o.F(p);
    }
    o.I(static_cast<int32_t>(cameras.size()));
    // Records follow one another without padding or a trailer, so the size of a one-camera list is
    // also the offset of the second record in a longer list with the same grid. A test uses this
    // to damage exactly that record.
    for (const TFixtureCamera& fc : cameras) {
        const TCamera& c = *fc.Camera;
        o.S(c.CustomTitle);
        o.S(c.ActualName);
        o.I(c.Kind);
        o.I(c.webcam_resolutionindex);
        o.B(c.ipcam_Authentication);
        o.S(c.ipcam_Username);
        o.S(c.ipcam_Password);
        o.S(c.ipcam_Port);
        o.S(c.ipcam_IP);
        o.S(c.ipcam_StreamURL);
        if (v >= 34) o.S(c.ipcam_prefix);
        o.S(c.ipcam_UniqueDeviceName);
        if (v >= 35) o.B(c.ipcam_StreamURLisSetManually);
        o.B(c.scheduler_MonitoringEnabled);
        o.Tasks(c.scheduler_MonitoringTasks);
        o.B(c.scheduler_RecordingEnabled);
        o.Tasks(c.scheduler_RecordingTasks);
        o.I(c.detector_Sensitivity);
        if (v >= 37) {
            o.B(c.detector_MaskDetectionEnabled);
            o.B(c.detector_ShowMaskArea);
            o.S(c.detector_MaskDetectionGrid);
        }
        if (v >= 41) {
            o.B(c.detector_MaskPrivacyEnabled);
            o.S(c.detector_MaskPrivacyGrid);
        }
        o.B(c.recording_RecordVideo);
        o.I(c.recording_ContinueVideoRecordingAfterLastMotion_sec);
        o.B(c.recording_TakeSnapshots);
        o.I(c.recording_SnapshotQuality);
        o.I(c.recording_TakeSnapshotsInterval_sec);
        o.I(c.recording_DurationOfCapture_sec);
        // These three steps came at different versions: 47 writes the sound flag but neither the
        // output folder nor the time display.
        if (v >= 46) o.B(c.recording_RecordSound);
        if (v >= 48) o.S(c.recording_OutputFolderForVideosAndSnapshots);
        if (v >= 49) {
            o.B(c.recording_DisplayTime);
            o.I(c.recording_DisplayTimeSize);
            o.I(c.recording_DisplayTimeLocation);
        }
        o.B(c.alarm_PlayAudioAlarm);
        o.I(c.alarm_SoundIndex);
        o.I(c.alarm_DurationOfAlarm_sec);
        // Volume comes before the delay here, unlike the order in which FullCamera assigns them.
        o.I(c.alarm_Volume);
        o.I(c.alarm_DelayBetweenSoundAlarms_min);
        o.B(c.notification_AttachSnapshotsToEmail);
        o.B(c.notification_SendToEmail);
        o.B(c.notification_SMTPAuthentication);
        o.B(c.notification_PROXYAuthentication);
        o.S(c.notification_SMTPFrom);
        o.S(c.notification_SMTPRecipient);
        o.S(c.notification_SMTPHost);
        o.S(c.notification_SMTPUsername);
        o.S(c.notification_SMTPPassword);
        o.S(c.notification_PROXYHost);
        o.S(c.notification_PROXYUsername);
        o.S(c.notification_PROXYPassword);
        o.I(c.notification_SMTPPort);
        o.I(c.notification_SMTPSecurity);
        o.I(c.notification_PROXYType);
        o.I(c.notification_PROXYPort);
        o.B(c.notification_SendSMS);
        o.S(c.notification_SMSUsername);
        o.S(c.notification_SMSAPIKey);
        o.S(c.notification_SMSMobilePhoneNumber);
        // The block adds 32 bytes, seven numbers and four flags, with the flags between
        // Pixellization and Rotation.
        if (v >= 41) {
            o.I(c.effects_Brightness);
            o.I(c.effects_Contrast);
            o.I(c.effects_Saturation);
            o.I(c.effects_Hue);
            o.I(c.effects_Pixellization);
            o.B(c.effects_Other_FlipVertical);
            o.B(c.effects_Other_FlipHorizontal);
            o.B(c.effects_Other_InvertColors);
            o.B(c.effects_Other_Grayscale);
            o.I(c.effects_Rotation);
            o.I(c.effects_Deinterlacing);
        }
        // The cell closes the record and comes from the fixture, not the camera, so one camera can
        // be written at different positions.
        o.I(fc.Col);
        o.I(fc.Row);
    }
    return o.D;
}

// As in the camera list, the statement order is the layout. The folder and the old account are
// parameters because they are not taken from TGlobalSettings.
QByteArray LegacySettings(int v, const TGlobalSettings& s, const QString& legacyFolder,
                          const QString& oldName, const QString& oldPassword)
{
    TFixtureBytes o;
    o.I(v);
    o.I(s.Language);
    o.B(s.AutostartWithWindows);
    o.B(s.HideToTrayOnAutostart);
    o.B(s.MaximizeAppOnDetection);
    o.Raw(7);  // ignored byte, any value
    o.B(s.AutoDeleteOldRecordings);
    o.I(99);  // ignored number
    o.I(s.AutoDeleteOlderThen_Days);
    o.S(legacyFolder);
    // Present up to version 48 only; from 49 on the title overlay flag directly follows the
    // folder.
    if (v <= 48) o.Raw(1);
    o.B(s.CameraTitleOverlay);
    o.I(s.MinimumDelayBetweenEmailSMSAndRecording_min);
    o.B(s.SMS_ControlEnabled);
    o.S(s.SMS_Username);
    o.S(s.SMS_APIKey);
    o.S(s.SMS_Command_DisableDetection);
    o.S(s.SMS_Command_EnableDetection);
    o.S(s.SMS_Command_CheckStatus);
    o.S(s.SMS_Command_MakeSnapshot);
    o.B(s.WebAccess_AllowAccessFromLAN);
    o.B(s.WebAccess_AllowAccessFromWeb);
    // Version 40 carries both this account and the user list below; 39 has only the account and 41
    // only the list.
    if (v <= 40) {
        o.S(oldName);
        o.S(oldPassword);
    }
    if (v >= 36) o.I(s.WebAccess_Port);
    if (v >= 40) {
        o.I(static_cast<int32_t>(s.LimitedUsers.size()));
        for (const TUser& u : s.LimitedUsers) {
            o.S(u.Username);
            o.S(u.Password);
        }
        o.S(s.AdminUser.Username);
        o.S(s.AdminUser.Password);
        o.I(s.VideoSplit_min);
    }
    // The last two flags exist from 46 on, so an older file ends with VideoSplit_min, or earlier
    // still below 40.
    if (v >= 46) {
        o.B(s.ToolbarVisible);
        o.B(s.LogVisible);
    }
    return o.D;
}

// An existing but empty file gives the same result as a missing one, so a test that cares about
// the difference has to check for existence.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT leaves only this function, and the calling test goes on. Truncating drops the
// tail of a longer older file, and the QFile destructor flushes and closes, so the data can be
// read back after the call.
void WriteBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(f.write(data), data.size());
}

// Low byte first, with no byte order mark or length: ü becomes FC 00. That matches how texts lie
// in the files, so a test can search the raw bytes for the result.
QByteArray Utf16(const QString& text)
{
    QByteArray out;
    for (QChar c : text) {
        out.append(static_cast<char>(c.unicode() & 0xff));
        out.append(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

// The offset needs no alignment, but all four bytes from it on must lie inside the data, as
// nothing here checks the range.
int32_t Int32At(const QByteArray& data, qsizetype offset)
{
    return qFromLittleEndian<int32_t>(data.constData() + offset);
}
