/*
 * Writes and reads the stored camera list as a plain run of values without field names, so the
 * order of the calls is the format. Writing puts out the header and then one record for each
 * camera; TCameraListReader goes the same way with ReadHeader, ReadCamera as often as the header
 * says, and ReadEnd. The version in the header decides which fields a record holds. Secrets pass
 * through optional callbacks in both directions. Data that breaks the format raises
 * TBinaryReadError, which CameraListDecodesWhole turns into a yes or no.
 */
#include "core/StoredCameraList.h"

#include <algorithm>
#include <string>

// WriteCameraRecord and ReadCamera pick these names by index. Changing the order or a name would
// hand the secrets of existing files to the read callback under another name than they were
// written with.
const char* const kCameraSecretFields[4] = {"ipcam_Password", "notification_SMTPPassword",
                                            "notification_PROXYPassword", "notification_SMSAPIKey"};

namespace {
// One schedule entry: frequency byte and three doubles.
constexpr qsizetype kMinScheduleEntry = 1 + 8 + 8 + 8;

QString StoreSecret(const TSecretWriter& secrets, const char* field, const QString& clear)
{
    return secrets ? secrets(QString::fromLatin1(field), clear) : clear;
}

// Writes the count and then the entries, which ReadTasks takes back in the same order. Three tasks
// take 4 + 3 * 25 = 79 bytes.
void WriteTasks(TBinaryWriter& out, const std::vector<TShedulerTask>& tasks)
{
    out.Int32(static_cast<int32_t>(tasks.size()));
    for (const TShedulerTask& t : tasks) {
        out.Byte(static_cast<uint8_t>(t.Frequency));
        out.Double(t.Date);
        out.Double(t.Start);
        out.Double(t.Finish);
    }
}

// Replaces the tasks the vector held. The count goes into reserve as an unsigned number, so this
// relies on Count not returning a negative one.
void ReadTasks(TBinaryReader& in, std::vector<TShedulerTask>& tasks)
{
    const int32_t n = in.Count(kMinScheduleEntry);
    tasks.clear();
    tasks.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        TShedulerTask t;
        // Kept as stored: the schedule evaluation ignores values it does not know.
        t.Frequency = static_cast<TShedFrequency>(in.Byte());
        t.Date = in.Double();
        t.Start = in.Double();
        t.Finish = in.Double();
        tasks.push_back(t);
    }
}
}  // namespace

// cameraCount must equal the number of WriteCameraRecord calls that follow, because the reader
// takes that many records and then expects the end. Two columns and two rows make a header of 12 +
// 32 + 4 = 48 bytes.
void WriteCameraListHeader(TBinaryWriter& out, const std::vector<double>& columnPercents,
                           const std::vector<double>& rowPercents, int32_t cameraCount)
{
    out.Int32(kCameraListVersion);
    out.Int32(static_cast<int32_t>(columnPercents.size()));
    out.Int32(static_cast<int32_t>(rowPercents.size()));
    for (double p : columnPercents) out.Double(p);
    for (double p : rowPercents) out.Double(p);
    out.Int32(cameraCount);
}

// Uses the newest layout, in the order in which ReadCamera takes the fields. A new field needs a
// higher kCameraListVersion and a version test in ReadCamera; without them, the values after it
// would be read from the wrong place in existing files.
void WriteCameraRecord(TBinaryWriter& out, const TCamera& c, TStoredCell cell, const TSecretWriter& secrets)
{
    out.String(c.CustomTitle);
    out.String(c.ActualName);
    out.Int32(c.Kind);
    out.Int32(c.webcam_resolutionindex);
    out.Bool(c.ipcam_Authentication);
    out.String(c.ipcam_Username);
    out.String(StoreSecret(secrets, kCameraSecretFields[0], c.ipcam_Password));
    out.String(c.ipcam_Port);
    out.String(c.ipcam_IP);
    out.String(c.ipcam_StreamURL);
    out.String(c.ipcam_prefix);
    out.String(c.ipcam_UniqueDeviceName);
    out.Bool(c.ipcam_StreamURLisSetManually);
    out.Bool(c.scheduler_MonitoringEnabled);
    WriteTasks(out, c.scheduler_MonitoringTasks);
    out.Bool(c.scheduler_RecordingEnabled);
    WriteTasks(out, c.scheduler_RecordingTasks);
    out.Int32(c.detector_Sensitivity);
    out.Bool(c.detector_MaskDetectionEnabled);
    out.Bool(c.detector_ShowMaskArea);
    out.String(c.detector_MaskDetectionGrid);
    out.Bool(c.detector_MaskPrivacyEnabled);
    out.String(c.detector_MaskPrivacyGrid);
    out.Bool(c.recording_RecordVideo);
    out.Int32(c.recording_ContinueVideoRecordingAfterLastMotion_sec);
    out.Bool(c.recording_TakeSnapshots);
    out.Int32(c.recording_SnapshotQuality);
    out.Int32(c.recording_TakeSnapshotsInterval_sec);
    out.Int32(c.recording_DurationOfCapture_sec);
    out.Bool(c.recording_RecordSound);
    out.String(c.recording_OutputFolderForVideosAndSnapshots);
    out.Bool(c.recording_DisplayTime);
    out.Int32(c.recording_DisplayTimeSize);
    out.Int32(c.recording_DisplayTimeLocation);
    out.Bool(c.alarm_PlayAudioAlarm);
    out.Int32(c.alarm_SoundIndex);
    out.Int32(c.alarm_DurationOfAlarm_sec);
    out.Int32(c.alarm_Volume);
    out.Int32(c.alarm_DelayBetweenSoundAlarms_min);
    out.Bool(c.notification_AttachSnapshotsToEmail);
    out.Bool(c.notification_SendToEmail);
    out.Bool(c.notification_SMTPAuthentication);
    out.Bool(c.notification_PROXYAuthentication);
    out.String(c.notification_SMTPFrom);
    out.String(c.notification_SMTPRecipient);
    out.String(c.notification_SMTPHost);
    out.String(c.notification_SMTPUsername);
    out.String(StoreSecret(secrets, kCameraSecretFields[1], c.notification_SMTPPassword));
    out.String(c.notification_PROXYHost);
    out.String(c.notification_PROXYUsername);
    out.String(StoreSecret(secrets, kCameraSecretFields[2], c.notification_PROXYPassword));
    out.Int32(c.notification_SMTPPort);
    out.Int32(c.notification_SMTPSecurity);
    out.Int32(c.notification_PROXYType);
    out.Int32(c.notification_PROXYPort);
    out.Bool(c.notification_SendSMS);
    out.String(c.notification_SMSUsername);
    out.String(StoreSecret(secrets, kCameraSecretFields[3], c.notification_SMSAPIKey));
    out.String(c.notification_SMSMobilePhoneNumber);
    out.Int32(c.effects_Brightness);
    out.Int32(c.effects_Contrast);
    out.Int32(c.effects_Saturation);
    out.Int32(c.effects_Hue);
    out.Int32(c.effects_Pixellization);
    out.Bool(c.effects_Other_FlipVertical);
    out.Bool(c.effects_Other_FlipHorizontal);
    out.Bool(c.effects_Other_InvertColors);
    out.Bool(c.effects_Other_Grayscale);
    out.Int32(static_cast<int32_t>(c.effects_Rotation));
    out.Int32(static_cast<int32_t>(c.effects_Deinterlacing));
    out.Int32(cell.Col);
    out.Int32(cell.Row);
}

// data is a view and owns no bytes, so the caller keeps the buffer alive until reading is done.
TCameraListReader::TCameraListReader(QByteArrayView data, TSecretReader secrets, QString legacyOutputFolder)
    : FIn(data), FSecrets(std::move(secrets)), FLegacyOutputFolder(std::move(legacyOutputFolder))
{
}

// Must run before ReadCamera, which depends on the version kept in FHeader. The header is built in
// a local and stored only after the checks, so a throw leaves FHeader as it was. The returned
// reference is to that member.
const TCameraListHeader& TCameraListReader::ReadHeader()
{
    TCameraListHeader h;
    h.Version = FIn.Int32();
    if (h.Version < kOldestCameraListVersion)
        throw TBinaryReadError("unknown camera list version " + std::to_string(h.Version));
    // A file of a newer version is not refused but read with the newest layout known here; Version
    // keeps the number from the file.
    h.EffectiveVersion = std::min(h.Version, kCameraListVersion);
    const bool hasPercents = h.EffectiveVersion >= 41;
    const int32_t cols = FIn.Int32();
    const int32_t rows = FIn.Int32();
    if (cols < 0 || rows < 0) throw TBinaryReadError("negative grid size");
    // Checked before the vectors grow: without stored percentages, nothing else would limit how
    // much the else branch below allocates.
    if (cols > kMaxGridSide || rows > kMaxGridSide)
        throw TBinaryReadError("grid of " + std::to_string(cols) + " x " + std::to_string(rows) +
                               " is larger than any layout");
    if (hasPercents) {
        // Each percentage takes 8 bytes. Three columns and two rows need 40; with 39 left, 39 / 8
        // gives 4, which is less than 5, and the header is refused before the loops.
        if (static_cast<qsizetype>(cols) + rows > FIn.Remaining() / 8)
            throw TBinaryReadError("grid size exceeds the data");
        for (int32_t i = 0; i < cols; ++i) h.ColumnPercents.push_back(FIn.Double());
        for (int32_t i = 0; i < rows; ++i) h.RowPercents.push_back(FIn.Double());
    } else {
        // Files before version 41 hold no percentages, so the space is shared out evenly: four
        // columns get 25.0 each. The test for zero avoids a division by zero.
        h.ColumnPercents.assign(static_cast<size_t>(cols), cols ? 100.0 / cols : 0.0);
        h.RowPercents.assign(static_cast<size_t>(rows), rows ? 100.0 / rows : 0.0);
    }
    h.CameraCount = FIn.Int32();
    if (h.CameraCount < 0) throw TBinaryReadError("negative camera count");
    FHeader = std::move(h);
    return FHeader;
}

// The string is taken from the data whether or not there is a callback, so the position moves on
// alike. Without one, the stored text comes back unchanged.
QString TCameraListReader::Secret(const char* field)
{
    const QString stored = FIn.String();
    return FSecrets ? FSecrets(QString::fromLatin1(field), stored) : stored;
}

// Reads one record straight into c, so a throw leaves c partly filled. A field that the file's
// version lacks must not be read at all, otherwise everything after it shifts.
TStoredCell TCameraListReader::ReadCamera(TCamera& c)
{
    const int32_t v = FHeader.EffectiveVersion;
    c.CustomTitle = FIn.String();
    c.ActualName = FIn.String();
    c.Kind = FIn.Int32();
    c.webcam_resolutionindex = FIn.Int32();
    c.ipcam_Authentication = FIn.Bool();
    c.ipcam_Username = FIn.String();
    c.ipcam_Password = Secret(kCameraSecretFields[0]);
    c.ipcam_Port = FIn.String();
    c.ipcam_IP = FIn.String();
    c.ipcam_StreamURL = FIn.String();
    // Only the chosen branch of the conditional runs, so a version below 34 uses up no bytes here
    // and gets the fixed prefix.
    c.ipcam_prefix = v >= 34 ? FIn.String() : QStringLiteral("http://");
    c.ipcam_UniqueDeviceName = FIn.String();
    c.ipcam_StreamURLisSetManually = v >= 35 ? FIn.Bool() : false;
    c.scheduler_MonitoringEnabled = FIn.Bool();
    ReadTasks(FIn, c.scheduler_MonitoringTasks);
    c.scheduler_RecordingEnabled = FIn.Bool();
    ReadTasks(FIn, c.scheduler_RecordingTasks);
    c.detector_Sensitivity = FIn.Int32();
    // This test and the next set no defaults: for older files c keeps the mask values it came
    // with, so pass a fresh camera.
    if (v >= 37) {
        c.detector_MaskDetectionEnabled = FIn.Bool();
        c.detector_ShowMaskArea = FIn.Bool();
        c.detector_MaskDetectionGrid = FIn.String();
    }
    if (v >= 41) {
        c.detector_MaskPrivacyEnabled = FIn.Bool();
        c.detector_MaskPrivacyGrid = FIn.String();
    }
    c.recording_RecordVideo = FIn.Bool();
    c.recording_ContinueVideoRecordingAfterLastMotion_sec = FIn.Int32();
    c.recording_TakeSnapshots = FIn.Bool();
    c.recording_SnapshotQuality = FIn.Int32();
    c.recording_TakeSnapshotsInterval_sec = FIn.Int32();
    c.recording_DurationOfCapture_sec = FIn.Int32();
    c.recording_RecordSound = v >= 46 ? FIn.Bool() : false;
    // Before version 48 a record names no folder of its own, and the one given to the constructor
    // is used instead.
    c.recording_OutputFolderForVideosAndSnapshots = v >= 48 ? FIn.String() : FLegacyOutputFolder;
    if (v >= 49) {
        c.recording_DisplayTime = FIn.Bool();
        c.recording_DisplayTimeSize = FIn.Int32();
        c.recording_DisplayTimeLocation = FIn.Int32();
    } else {
        c.recording_DisplayTime = false;
        c.recording_DisplayTimeSize = 24;
        c.recording_DisplayTimeLocation = TCamera::kTimeStampLeftTop;
    }
    c.alarm_PlayAudioAlarm = FIn.Bool();
    c.alarm_SoundIndex = FIn.Int32();
    c.alarm_DurationOfAlarm_sec = FIn.Int32();
    c.alarm_Volume = FIn.Int32();
    c.alarm_DelayBetweenSoundAlarms_min = FIn.Int32();
    c.notification_AttachSnapshotsToEmail = FIn.Bool();
    c.notification_SendToEmail = FIn.Bool();
    c.notification_SMTPAuthentication = FIn.Bool();
    c.notification_PROXYAuthentication = FIn.Bool();
    c.notification_SMTPFrom = FIn.String();
    c.notification_SMTPRecipient = FIn.String();
    c.notification_SMTPHost = FIn.String();
    c.notification_SMTPUsername = FIn.String();
    c.notification_SMTPPassword = Secret(kCameraSecretFields[1]);
    c.notification_PROXYHost = FIn.String();
    c.notification_PROXYUsername = FIn.String();
    c.notification_PROXYPassword = Secret(kCameraSecretFields[2]);
    c.notification_SMTPPort = FIn.Int32();
    c.notification_SMTPSecurity = FIn.Int32();
    c.notification_PROXYType = FIn.Int32();
    c.notification_PROXYPort = FIn.Int32();
    c.notification_SendSMS = FIn.Bool();
    c.notification_SMSUsername = FIn.String();
    c.notification_SMSAPIKey = Secret(kCameraSecretFields[3]);
    c.notification_SMSMobilePhoneNumber = FIn.String();
    if (v >= 41) {
        c.effects_Brightness = FIn.Int32();
        c.effects_Contrast = FIn.Int32();
        c.effects_Saturation = FIn.Int32();
        c.effects_Hue = FIn.Int32();
        c.effects_Pixellization = FIn.Int32();
        c.effects_Other_FlipVertical = FIn.Bool();
        c.effects_Other_FlipHorizontal = FIn.Bool();
        c.effects_Other_InvertColors = FIn.Bool();
        c.effects_Other_Grayscale = FIn.Bool();
        // A number outside an enumeration cannot be held by it: the default instead.
        const int32_t rotation = FIn.Int32();
        // The number is read before it is judged, so a refused value still moves the position on.
        // An enumerator added after rt_270_deg_mirror needs this bound raised, or it reads back as
        // rt_0_deg.
        c.effects_Rotation = rotation >= rt_0_deg && rotation <= rt_270_deg_mirror
                                 ? static_cast<TVideoRotation>(rotation)
                                 : rt_0_deg;
        const int32_t deinterlacing = FIn.Int32();
        c.effects_Deinterlacing = deinterlacing >= di_Disabled && deinterlacing <= di_FullSize
                                      ? static_cast<TVideoDeinterlacing>(deinterlacing)
                                      : di_Disabled;
    } else {
        c.effects_Brightness = c.effects_Contrast = c.effects_Saturation = c.effects_Hue = 0;
        c.effects_Pixellization = 0;
        c.effects_Other_FlipVertical = c.effects_Other_FlipHorizontal = false;
        c.effects_Other_InvertColors = c.effects_Other_Grayscale = false;
        c.effects_Rotation = rt_0_deg;
        c.effects_Deinterlacing = di_Disabled;
    }
    TStoredCell cell;
    cell.Col = FIn.Int32();
    cell.Row = FIn.Int32();
    return cell;
}

// Call after the last record. Leftover bytes mean that the camera count or the record layout does
// not fit the data, even though each single read succeeded.
void TCameraListReader::ReadEnd()
{
    if (!FIn.AtEnd())
        throw TBinaryReadError(std::to_string(FIn.Remaining()) + " bytes after the last record at offset " +
                               std::to_string(FIn.Position()));
}

// A trial run with the same reader as a real load, but with throwaway cameras and no secret
// callback, so nothing is decrypted and no message is raised. A header with camera count 0 and
// nothing after it passes. Only TBinaryReadError counts as a no; another exception goes on to the
// caller.
bool CameraListDecodesWhole(QByteArrayView data)
{
    try {
        TCameraListReader reader(data, {}, QString());
        const int32_t n = reader.ReadHeader().CameraCount;
        for (int32_t i = 0; i < n; ++i) {
            TCamera scratch;
            reader.ReadCamera(scratch);
        }
        reader.ReadEnd();
        return true;
    } catch (const TBinaryReadError&) {
        return false;
    }
}
