#pragma once
// The camera model: one TCamera per connected camera, owned by the ordered
// camera list. A camera is addressed everywhere by its index in that list.
// Thread: main thread only (the timers are message-loop timers).
//
// TCamera is data and state only; each behaviour lives in the module that owns
// it, as a controller that takes the camera (TCameraConnection in cameras/,
// TMonitoringDisplay in monitoring/, the mouse handlers on the grid in ui/).

#include "media/CameraEngine.h"
#include "media/Effects.h"  // TVideoRotation, TVideoDeinterlacing

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QObject;

enum TShedFrequency : uint8_t {
    sfEveryMonday,
    sfEveryTuesday,
    sfEveryWednesday,
    sfEveryThursday,
    sfEveryFriday,
    sfEverySaturday,
    sfEverySunday,
    sfEveryDay,
    sfOneTime
};

struct TShedulerTask {
    TShedFrequency Frequency = sfEveryMonday;
    double Date = 0;    // day of a one-time entry (day count)
    double Start = 0;   // fraction of a day
    double Finish = 0;  // fraction of a day
    bool operator==(const TShedulerTask&) const = default;
};

struct TUser {
    QString Username;
    QString Password;
    bool operator==(const TUser&) const = default;
};

enum TEmailType { etAlert, etSnapshot };

// A camera timer: a message-loop timer whose integer tag is its busy flag.
class TCameraTimer : public QTimer {
public:
    explicit TCameraTimer(int intervalMs, bool enabled, QObject* parent = nullptr);
    int Tag = 0;
    // Enabled/Interval in the words the camera code uses.
    bool Enabled() const { return isActive(); }
    void SetEnabled(bool on);
};

class TCamera {
public:
    QString CustomTitle;
    QString ActualName;
    // The kinds of camera, as the camera list file stores them.
    static constexpr int kNetworkCamera = 0;
    static constexpr int kWebcam = 1;
    int Kind = kNetworkCamera;
    // The camera's engine, created by GrabberCreate; the grid owns the cell that shows it.
    std::unique_ptr<TCameraEngine> Grabber;
    std::unique_ptr<TCameraTimer> Snapshot_Timer;
    int Snapshot_SecondsSinceLastDetection = 0;
    int Snapshot_Counter = 0;
    std::unique_ptr<TCameraTimer> Video_Timer;
    std::unique_ptr<TCameraTimer> TimerReconnect;
    bool StartRecordingAfterReconnection = false;
    // A reconnection (the timer's open, or the component's own re-open) is under way and has
    // brought no picture yet: it is left to its connection time-out, and its failure is not a
    // new loss.
    bool ReconnectionUnderWay = false;
    int Video_SecondsSinceLastDetection = 0;
    std::unique_ptr<TCameraTimer> MonitoringAndRecordingTriggerTimer;
    std::unique_ptr<TCameraTimer> Email_Timer;
    double Email_NextMinTimeToSend = 0;
    std::unique_ptr<QStringList> Email_InitialListOfSnapshots;
    std::unique_ptr<TCameraTimer> SMS_Timer;
    double SMS_NextMinTimeToSend = 0;
    std::unique_ptr<TCameraTimer> MonitoringStarter;
    std::unique_ptr<TCameraTimer> ZoomTimer;
    bool ZoomDirectionIsIN = false;
    int webcam_resolutionindex = 0;
    QString ipcam_Username;
    QString ipcam_Password;
    QString ipcam_Port;
    QString ipcam_IP;
    QString ipcam_StreamURL;
    QString ipcam_prefix;
    bool ipcam_Authentication = false;
    QString ipcam_UniqueDeviceName;
    bool ipcam_StreamURLisSetManually = false;
    int detector_Sensitivity = 0;
    QString detector_MaskDetectionGrid;
    bool detector_MaskDetectionEnabled = false;
    bool detector_ShowMaskArea = false;
    std::unique_ptr<QImage> detector_MaskDetectionBitmapOverlay;
    QString detector_MaskPrivacyGrid;
    bool detector_MaskPrivacyEnabled = false;
    std::unique_ptr<QImage> detector_MaskPrivacyBitmapOverlay;
    bool scheduler_MonitoringEnabled = false;
    std::vector<TShedulerTask> scheduler_MonitoringTasks;
    bool scheduler_RecordingEnabled = false;
    std::vector<TShedulerTask> scheduler_RecordingTasks;
    bool IsMonitoringScheduledNow = false;
    bool IsRecordingScheduledNow = false;
    bool recording_RecordVideo = false;
    int recording_ContinueVideoRecordingAfterLastMotion_sec = 0;
    bool recording_TakeSnapshots = false;
    int recording_SnapshotQuality = 0;
    int recording_TakeSnapshotsInterval_sec = 0;
    int recording_DurationOfCapture_sec = 0;
    bool recording_RecordSound = false;
    QString recording_OutputFolderForVideosAndSnapshots;
    bool recording_DisplayTime = false;
    int recording_DisplayTimeSize = 0;
    // Where the time stamp sits on the picture (stored as these numbers).
    static constexpr int kTimeStampLeftTop = 0;
    static constexpr int kTimeStampRightTop = 1;
    static constexpr int kTimeStampRightBottom = 2;
    static constexpr int kTimeStampLeftBottom = 3;
    int recording_DisplayTimeLocation = kTimeStampLeftTop;
    double Recording_NextMinTimeToStartRecording = 0;
    bool alarm_PlayAudioAlarm = false;
    int alarm_SoundIndex = 0;
    int alarm_DurationOfAlarm_sec = 0;
    int alarm_DelayBetweenSoundAlarms_min = 0;
    int alarm_Volume = 0;
    bool notification_SendToEmail = false;
    bool notification_AttachSnapshotsToEmail = false;
    QString notification_SMTPFrom;
    QString notification_SMTPRecipient;
    QString notification_SMTPHost;
    int notification_SMTPPort = 0;
    bool notification_SMTPAuthentication = false;
    QString notification_SMTPUsername;
    QString notification_SMTPPassword;
    int notification_SMTPSecurity = 0;
    QString notification_PROXYHost;
    int notification_PROXYPort = 0;
    int notification_PROXYType = 0;
    bool notification_PROXYAuthentication = false;
    QString notification_PROXYUsername;
    QString notification_PROXYPassword;
    bool notification_SendSMS = false;
    QString notification_SMSUsername;
    QString notification_SMSAPIKey;
    QString notification_SMSMobilePhoneNumber;
    int effects_Brightness = 0;
    int effects_Contrast = 0;
    int effects_Saturation = 0;
    int effects_Hue = 0;
    TVideoRotation effects_Rotation = rt_0_deg;
    TVideoDeinterlacing effects_Deinterlacing = di_Disabled;
    int effects_Pixellization = 0;
    bool effects_Other_FlipVertical = false;
    bool effects_Other_FlipHorizontal = false;
    bool effects_Other_InvertColors = false;
    bool effects_Other_Grayscale = false;
    bool PTZCommandIsSendingNow = false;
    double PossibleFalseAlertDateTime = 0;
    double RecordingStartDateTime = 0;

    // The seven timers that removal disables and waits for (all but ZoomTimer).
    std::vector<TCameraTimer*> RemovalTimers() const;
    // The six timers whose busy flags the shutdown waits for.
    std::vector<TCameraTimer*> ShutdownWaitTimers() const;
    // All eight timers, in declaration order (missing ones skipped).
    std::vector<TCameraTimer*> AllTimers() const;
};

// Puts what the add-camera wizard gives a fresh camera when nothing is changed.
// The grid strings are the wizard's business; they stay as the caller sets them.
void ApplyNewCameraDefaults(TCamera& camera, const QString& defaultOutputFolder, double now);

// Runs a camera timer handler under the busy-flag rule: returns at once when
// the timer's tag is 1 or the program is closing; otherwise sets the tag, runs
// the work, and always clears the tag again, also when the work throws.
// Returns true when the work ran to its end without an error.
bool RunTimerHandler(TCameraTimer* timer, bool isClosing, const std::function<void()>& work);

// The ordered camera list that owns its cameras.
class TCameraList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TCamera* operator[](int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    TCamera* Add(std::unique_ptr<TCamera> camera);
    TCamera* AddNew() { return Add(std::make_unique<TCamera>()); }
    void Delete(int index);
    int IndexOf(const TCamera* camera) const;
    void Clear() { FItems.clear(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<TCamera>> FItems;
};

// Releases what the camera at the index owns, in the fixed order, and deletes
// it from the list. The caller has stopped and freed its video component first.
void FreeCamera(TCameraList& list, int index);

// The title, or the title with " (n)" for the first n >= 2 that no camera but
// the last one carries (compared without regard to case).
QString MakeUniqueTitle(const TCameraList& list, const QString& title);
