#pragma once
// The seven tabs of the camera window (Detection, Privacy, Recording, Alarm,
// Notifications, Scheduler, Effects) that hold a camera's settings. The window
// copies a camera into the controls and back; the tabs never touch the camera
// list. The mask editors and the previews belong to the window: the tabs leave
// an empty host widget for each.
// Thread: main thread.

#include "media/Effects.h"
#include "notify/Sms.h"
#include "ui/ProxyForm.h"
#include "ui/TestEmail.h"

#include <QTabWidget>
#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTableWidget;
class QToolButton;
class TAddTaskForm;
class TAppContext;
class TCamera;

class TCameraProperties : public QTabWidget {
    Q_OBJECT
public:
    // The tabs, in their order.
    enum TTab {
        tabDetection,
        tabPrivacy,
        tabRecording,
        tabAlarm,
        tabNotifications,
        tabScheduler,
        tabEffects
    };

    // The context must outlive the tabs.
    explicit TCameraProperties(TAppContext& app, QWidget* parent = nullptr);
    ~TCameraProperties() override;

    // Every control to a new camera's value, the folder to the context's
    // DefaultOutputFolder, both schedules empty, the Detection tab selected.
    void ClearCameraControls();
    // The camera's settings into the controls (not the masks, the title, the
    // kind or the address: those are the window's).
    void CameraToControls(const TCamera& camera);
    // The controls into the camera. A port (e-mail or proxy) whose text is not
    // a whole number keeps the camera's previous port; every other field is
    // stored, so the camera always holds one consistent set of values.
    void ControlsToCamera(TCamera& camera) const;
    // The effects as the camera stores them (brightness, contrast and
    // saturation negated), for the window's preview.
    TVideoEffects Effects() const;
    // The proxy window's values as last confirmed or loaded.
    const TProxyValues& ProxyValues() const { return FProxy; }

    // Empty hosts for the window's mask editors and effects preview.
    QWidget* DetectionMaskArea() const { return FDetectionMaskArea; }
    QWidget* PrivacyMaskArea() const { return FPrivacyMaskArea; }
    QWidget* EffectsPreviewArea() const { return FEffectsPreviewArea; }

    // What the tabs call outside themselves; tests replace them.
    // Alarm "Test": the window plays the siren (sound index 0..4, volume 0..10).
    std::function<void(int soundIndex, int volume)> PlayAlarmTest;
    // Any effect control changed (once per change; once after a load or Reset).
    std::function<void()> EffectsChanged;
    // Opens an address or a folder with the desktop (ShellOpen by default).
    std::function<bool(const QString& target)> OpenUrl;
    // A folder chosen in a dialog with the title, starting at the folder; empty when cancelled.
    std::function<QString(const QString& title, const QString& folder)> ChooseFolder;
    // Shows the schedule task window modally: true after OK (its Tag).
    std::function<bool(TAddTaskForm& form)> RunAddTaskForm;
    // Shows the proxy window modally; its values are taken afterwards.
    std::function<void(TProxyForm& form)> RunProxyForm;
    // The transfers of the test e-mail and the test SMS (the real ones by default).
    TMailSendFn MailSend;
    TSmsNotifier::TSendFn SmsSend;

    // One schedule grid with its box and buttons.
    struct TScheduleControls {
        QCheckBox* Enabled = nullptr;
        QTableWidget* Grid = nullptr;
        QPushButton* Add = nullptr;     // "+"
        QPushButton* Delete = nullptr;  // "-"
        QPushButton* Edit = nullptr;    // "..."
        QToolButton* Help = nullptr;
    };

    // Detection
    QLabel* lblSensitivity = nullptr;
    QSlider* TrackBar1 = nullptr;  // sensitivity 0..9
    QLabel* lblSensitivityMin = nullptr;
    QLabel* lblSensitivityMax = nullptr;
    QToolButton* btnHelpDetection = nullptr;
    QLabel* lblDetectionText = nullptr;
    QCheckBox* CheckBox8 = nullptr;  // "Enable masking"
    QCheckBox* chShowMaskArea = nullptr;
    // Privacy
    QLabel* lblPrivacyText = nullptr;
    QToolButton* btnHelpPrivacy = nullptr;
    QCheckBox* chPrivacyMask = nullptr;
    // Recording
    QLabel* lblOutputFolder = nullptr;
    QLineEdit* Edit12 = nullptr;  // read-only output folder
    QPushButton* btnSelectFolder = nullptr;
    QPushButton* btnOpenFolder = nullptr;
    QCheckBox* chRecordSound = nullptr;
    QCheckBox* chDisplayTime = nullptr;
    QLabel* lblFontSize = nullptr;
    QSpinBox* seFontSize = nullptr;
    QLabel* lblLocation = nullptr;
    QComboBox* cmbLocation = nullptr;
    QCheckBox* chRecordVideo = nullptr;
    QLabel* lblContinueRecording = nullptr;
    QSpinBox* seContinueRecording = nullptr;
    QLabel* lblContinueSeconds = nullptr;
    QCheckBox* chTakeSnapshots = nullptr;
    QLabel* lblQuality = nullptr;
    QSlider* tbQuality = nullptr;
    QLabel* lblSnapshotEvery = nullptr;
    QSpinBox* seSnapshotInterval = nullptr;
    QLabel* lblSnapshotForNext = nullptr;
    QSpinBox* seSnapshotDuration = nullptr;
    QLabel* lblSnapshotSeconds = nullptr;
    // Alarm
    QCheckBox* chPlayAlarm = nullptr;
    QToolButton* btnHelpAlarm = nullptr;
    QLabel* lblAlarmSound = nullptr;
    QComboBox* cmbAlarmSound = nullptr;
    QLabel* lblAlarmFor = nullptr;
    QSpinBox* seAlarmDuration = nullptr;
    QLabel* lblAlarmSeconds = nullptr;
    QLabel* lblAlarmPause = nullptr;
    QSpinBox* seAlarmPause = nullptr;
    QLabel* lblAlarmMinutes = nullptr;
    QLabel* lblAlarmVolume = nullptr;
    QLabel* lblVolumeMute = nullptr;
    QSlider* tbAlarmVolume = nullptr;
    QLabel* lblVolumeLoud = nullptr;
    QPushButton* btnTestAlarm = nullptr;
    // Notifications: e-mail
    QCheckBox* chSendEmail = nullptr;
    QToolButton* btnHelpEmail = nullptr;
    QLabel* lblSMTPFrom = nullptr;
    QLineEdit* edSMTPFrom = nullptr;
    QLabel* lblSMTPRecipient = nullptr;
    QLineEdit* edSMTPRecipient = nullptr;
    QLabel* lblSMTPHost = nullptr;
    QLineEdit* edSMTPHost = nullptr;
    QLabel* lblSMTPPort = nullptr;
    QLineEdit* edSMTPPort = nullptr;
    QCheckBox* chSMTPAuthentication = nullptr;  // never shown; on for every camera made here
    QLabel* lblSMTPUsername = nullptr;
    QLineEdit* edSMTPUsername = nullptr;
    QLabel* lblSMTPPassword = nullptr;
    QLineEdit* edSMTPPassword = nullptr;
    QLabel* lblSMTPSecurity = nullptr;
    QComboBox* cmbSMTPSecurity = nullptr;
    QPushButton* btnSendTestEmail = nullptr;
    QCheckBox* chAttachSnapshots = nullptr;
    QLabel* lnkProxySettings = nullptr;
    // Notifications: SMS
    QCheckBox* chSendSMS = nullptr;
    QToolButton* btnHelpSMS = nullptr;
    QLabel* lblSMSUsername = nullptr;
    QLineEdit* edSMSUsername = nullptr;
    QLabel* lblSMSAPIKey = nullptr;
    QLineEdit* edSMSAPIKey = nullptr;
    QLabel* lblSMSPhone = nullptr;
    QLineEdit* edSMSPhone = nullptr;
    QPushButton* btnSendTestSMS = nullptr;
    // Scheduler
    TScheduleControls Monitoring;  // grid sgSchedulerTasksMonitoring
    TScheduleControls Recording;   // grid sgSchedulerTasksRecording
    // Effects
    QLabel* lblEffectsText = nullptr;
    QLabel* lblBrightness = nullptr;
    QSlider* tbBrightness = nullptr;  // -128..128, stored negated
    QLabel* lblContrast = nullptr;
    QSlider* tbContrast = nullptr;  // -128..128, stored negated
    QLabel* lblSaturation = nullptr;
    QSlider* tbSaturation = nullptr;  // -64..64, stored negated
    QLabel* lblHue = nullptr;
    QSlider* tbHue = nullptr;  // -180..180
    QPushButton* btnResetEffects = nullptr;
    QButtonGroup* grpRotation = nullptr;  // ids in the order of TVideoRotation
    std::vector<QRadioButton*> rbRotation;
    QButtonGroup* grpDeinterlacing = nullptr;  // ids in the order of TVideoDeinterlacing
    std::vector<QRadioButton*> rbDeinterlacing;
    QCheckBox* chFlipVertical = nullptr;
    QCheckBox* chFlipHorizontal = nullptr;
    QCheckBox* chInvertColors = nullptr;
    QCheckBox* chGreyscale = nullptr;
    QSpinBox* sePixellization = nullptr;  // hidden, at least 1

    // The buttons' handlers.
    void ScheduleAddClick(TScheduleControls& schedule);
    void ScheduleEditClick(TScheduleControls& schedule);
    void ScheduleDeleteClick(TScheduleControls& schedule);
    void ProxySettingsClick();
    void SelectFolderClick();
    void SendTestEmailClick();
    void SendTestSmsClick();
    void ResetEffectsClick();
    // Enables the controls that belong to each check box.
    void UpdateDependentControls();

private:
    QWidget* MakeDetectionTab();
    QWidget* MakePrivacyTab();
    QWidget* MakeRecordingTab();
    QWidget* MakeAlarmTab();
    QWidget* MakeNotificationsTab();
    QWidget* MakeSchedulerTab();
    QWidget* MakeEffectsTab();
    TScheduleControls MakeSchedule(QWidget* parent, const char* caption, const char* gridName,
                                   const char* helpPage);
    QToolButton* MakeHelpButton(QWidget* parent, const char* page);
    QString Tr(const char* text) const;

    void TasksToGrid(QTableWidget* grid, const std::vector<TShedulerTask>& tasks) const;
    std::vector<TShedulerTask> GridToTasks(const QTableWidget* grid) const;
    void SetRow(QTableWidget* grid, int row, const TShedulerTask& task) const;
    // The selected row below the heading that holds an entry, or -1.
    int SelectedEntryRow(const QTableWidget* grid) const;
    void NotifyEffects();

    TAppContext& FApp;
    TAddTaskForm* FAddTaskForm = nullptr;
    TProxyForm* FProxyForm = nullptr;
    TProxyValues FProxy;
    QWidget* FDetectionMaskArea = nullptr;
    QWidget* FPrivacyMaskArea = nullptr;
    QWidget* FEffectsPreviewArea = nullptr;
    int FLoading = 0;  // > 0 while a load or Reset sets the controls: no messages, no effect signals
};
