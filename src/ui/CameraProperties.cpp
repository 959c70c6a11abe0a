/*
 * Builds the tabbed settings page of one camera and moves values between its controls and a camera
 * object. The constructor makes the tabs first, then the dialogs and signal connections, and last
 * loads the defaults of a new camera. CameraToControls fills the page and ControlsToCamera reads
 * it back, so a setting shown here needs a line in both. FLoading is above zero while code sets
 * the controls, which holds back effect notices meant for user changes. While being edited,
 * schedules exist as cell texts in their grids and the proxy settings in FProxy.
 */
#include "ui/CameraProperties.h"

#include "core/AppContext.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "ui/AddTaskForm.h"
#include "ui/ScheduleGrid.h"
#include "ui/TestSms.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace {
// Indexed by the tab constants (tabDetection and so on), so the captions must stand in the order
// of those constants.
const char* const kTabCaptions[] = {"Detection",     "Privacy",   "Recording", "Alarm",
                                    "Notifications", "Scheduler", "Effects"};
// In the order of recording_DisplayTimeLocation.
const char* const kLocations[] = {"Top Left", "Top Right", "Bottom Right", "Bottom Left"};
// The position in this list is what alarm_SoundIndex stores and what PlayAlarmTest receives.
// Moving an entry would change the sound that a stored index stands for.
const char* const kSounds[] = {"Sirene 1", "Sirene 2", "Sirene 3", "Sirene 4", "Sirene 5"};
// In the order of notification_SMTPSecurity.
const char* const kSecurity[] = {"None", "SSL", "TLS"};
// In the order of TVideoRotation: the first four in the left column, the mirrored ones in the right.
const char* const kRotations[] = {"No rotation", "90°",         "180°",        "270°",
                                  "0°  mirror",  "90°  mirror", "180° mirror", "270° mirror"};
// The position becomes the button id and is cast to TVideoDeinterlacing in Effects(), so this
// order must follow that enum.
const char* const kDeinterlacing[] = {"Disabled", "Half-size", "Full size"};
// The schedule grid's columns.
const char* const kScheduleColumns[] = {"Frequency", "Start", "End"};
// One width for each entry of kScheduleColumns. MakeSchedule adds up exactly these three for the
// grid's fixed width: 168 + 125 + 120 = 413, plus the frame on both sides.
const int kScheduleColumnWidths[] = {168, 125, 120};
constexpr int kIndent = 22;  // the controls under a check box

// Selects an entry by a stored index and falls back to the first entry when the index does not fit
// the list: with four entries, 3 is taken as it is, while 4 or -1 selects entry 0.
void SetIndex(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : 0);
}

// A combo box with nothing selected reports -1; this turns it into 0, so a negative index never
// reaches the camera or the alarm test.
int Index(const QComboBox* combo)
{
    return std::max(0, combo->currentIndex());
}

// A cell that was never set, or was emptied by clearContents, has no item at all. It reads as an
// empty text here, the same as a blank item, and the schedule code relies on that to recognise its
// placeholder row.
QString CellText(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// Takes labels together with their fields, so that a caption is greyed along with the control it
// describes.
void SetEnabled(std::initializer_list<QWidget*> widgets, bool on)
{
    for (QWidget* w : widgets) w->setEnabled(on);
}

// A row of widgets under a check box, indented.
QHBoxLayout* IndentedRow(std::initializer_list<QWidget*> widgets)
{
    auto* row = new QHBoxLayout;
    // The spacing is item 0, the widgets follow from item 1 and the stretch comes last. Callers
    // insert further items by index, so a change of this order shifts their positions.
    row->addSpacing(kIndent);
    for (QWidget* w : widgets) row->addWidget(w);
    row->addStretch();
    return row;
}
}  // namespace

// The order of the steps matters: the tab makers create the widgets that the connections below
// use, and the first load at the end needs the controls, the schedule grids and the button groups
// to exist.
TCameraProperties::TCameraProperties(TAppContext& app, QWidget* parent) : QTabWidget(parent), FApp(app)
{
    setObjectName(QStringLiteral("PageControl1"));
    // Dialogs, mail, SMS and opening a target go through replaceable callables. The handlers look
    // them up when they run, so a callable replaced after construction still takes effect.
    OpenUrl = [](const QString& target) { return ShellOpen(target); };
    ChooseFolder = [this](const QString& title, const QString& folder) {
        return QFileDialog::getExistingDirectory(this, title, folder);
    };
    // The form reports acceptance through its Tag: 1 means the task is to be taken. The result of
    // exec() is not used.
    RunAddTaskForm = [](TAddTaskForm& form) {
        form.exec();
        return form.Tag == 1;
    };
    RunProxyForm = [](TProxyForm& form) { form.exec(); };
    MailSend = [](const TMailServer& server, const TMailMessage& message) {
        return SendMail(server, message);
    };
    SmsSend = SendSmsThroughLibrary;

    // Pages must be added in the order of the tab constants, because setCurrentIndex is later
    // called with tabRecording and tabDetection as page positions.
    addTab(MakeDetectionTab(), Tr(kTabCaptions[tabDetection]));
    addTab(MakePrivacyTab(), Tr(kTabCaptions[tabPrivacy]));
    addTab(MakeRecordingTab(), Tr(kTabCaptions[tabRecording]));
    addTab(MakeAlarmTab(), Tr(kTabCaptions[tabAlarm]));
    addTab(MakeNotificationsTab(), Tr(kTabCaptions[tabNotifications]));
    addTab(MakeSchedulerTab(), Tr(kTabCaptions[tabScheduler]));
    addTab(MakeEffectsTab(), Tr(kTabCaptions[tabEffects]));

    // Both dialogs are made once and reused for each click. As children of this widget they are
    // deleted with it.
    FAddTaskForm = new TAddTaskForm(FApp, this);
    FProxyForm = new TProxyForm(FApp, this);

    // Each of these boxes switches a group of other controls. They share one slot that works out
    // every group again, so it does not matter which box sent the signal.
    for (QCheckBox* box : {chRecordVideo, chTakeSnapshots, chPlayAlarm, chDisplayTime, chSendEmail,
                           chSMTPAuthentication, chSendSMS, Monitoring.Enabled, Recording.Enabled})
        connect(box, &QCheckBox::toggled, this, &TCameraProperties::UpdateDependentControls);
    connect(chAttachSnapshots, &QCheckBox::toggled, this, [this](bool on) {
        // The message is meant for a user who turns the box on while snapshots are off. Turning it
        // off, loading a camera, or a change while this page is not visible passes silently. The
        // box itself stays checked.
        if (!on || FLoading > 0 || !isVisible() || chTakeSnapshots->isChecked()) return;
        FApp.Dialogs->Message(
            TDialogKind::Information,
            Tr("Please enable the option \"Take snapshots on motion detection\" at first!"));
        // Brings up the page that holds the snapshot option named in the message.
        setCurrentIndex(tabRecording);
    });
    // Only the user's click warns: loading a camera with SMS on does not.
    connect(chSendSMS, &QCheckBox::clicked, this, [this](bool on) {
        if (!on) return;
        FApp.Dialogs->Message(TDialogKind::Warning, Tr("Please learn how to start sending SMS."));
        OpenUrl(FApp.Branding.ManualURL + QStringLiteral("?sms.html"));
    });
    connect(btnSelectFolder, &QPushButton::clicked, this, &TCameraProperties::SelectFolderClick);
    connect(btnOpenFolder, &QPushButton::clicked, this, [this] { OpenUrl(Edit12->text()); });
    connect(btnTestAlarm, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so the test button does nothing until a player
        // has been assigned.
        if (PlayAlarmTest) PlayAlarmTest(Index(cmbAlarmSound), tbAlarmVolume->value());
    });
    connect(btnSendTestEmail, &QPushButton::clicked, this, &TCameraProperties::SendTestEmailClick);
    connect(lnkProxySettings, &QLabel::linkActivated, this, &TCameraProperties::ProxySettingsClick);
    connect(btnSendTestSMS, &QPushButton::clicked, this, &TCameraProperties::SendTestSmsClick);
    // The lambdas keep a pointer to the Monitoring or Recording member, not a copy. The members
    // live as long as this object, and MakeSchedulerTab has to have filled them before this loop
    // reads their buttons.
    for (TScheduleControls* schedule : {&Monitoring, &Recording}) {
        connect(schedule->Add, &QPushButton::clicked, this,
                [this, schedule] { ScheduleAddClick(*schedule); });
        connect(schedule->Edit, &QPushButton::clicked, this,
                [this, schedule] { ScheduleEditClick(*schedule); });
        connect(schedule->Delete, &QPushButton::clicked, this,
                [this, schedule] { ScheduleDeleteClick(*schedule); });
    }
    connect(btnResetEffects, &QPushButton::clicked, this, &TCameraProperties::ResetEffectsClick);
    for (QSlider* bar : {tbBrightness, tbContrast, tbSaturation, tbHue})
        connect(bar, &QSlider::valueChanged, this, &TCameraProperties::NotifyEffects);
    // Changing a radio choice sends idToggled twice, once for the button going off and once for
    // the one going on. Only the second is passed on, so one change gives one notice.
    for (QButtonGroup* group : {grpRotation, grpDeinterlacing})
        connect(group, &QButtonGroup::idToggled, this, [this](int, bool on) {
            if (on) NotifyEffects();
        });
    for (QCheckBox* box : {chFlipVertical, chFlipHorizontal, chInvertColors, chGreyscale})
        connect(box, &QCheckBox::toggled, this, &TCameraProperties::NotifyEffects);
    connect(sePixellization, &QSpinBox::valueChanged, this, &TCameraProperties::NotifyEffects);

    // Must stay last: it writes to the controls made above, and with the connections in place the
    // dependent controls get their first enabled state.
    ClearCameraControls();
}

TCameraProperties::~TCameraProperties() = default;

// Looks up a caption by its English source text. The text is read as UTF-8, which the degree signs
// in kRotations need.
QString TCameraProperties::Tr(const char* text) const
{
    return FApp.Translate(QString::fromUtf8(text));
}

// Makes a "?" button that opens the manual with the given query text added to its address. Both
// parts are joined when the button is clicked, so a later change of ManualURL is respected.
QToolButton* TCameraProperties::MakeHelpButton(QWidget* parent, const char* page)
{
    auto* button = new QToolButton(parent);
    button->setText(QStringLiteral("?"));
    button->setToolTip(Tr("Help"));
    // The lambda keeps its own copy of the text and does not depend on how long the caller's
    // pointer stays valid.
    const QString key = QString::fromUtf8(page);
    connect(button, &QToolButton::clicked, this, [this, key] { OpenUrl(FApp.Branding.ManualURL + key); });
    return button;
}

namespace {
QLabel* MakeLabel(QWidget* parent, const QString& text, bool wrap = false)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(wrap);
    return label;
}

// The range also limits values set by code. A camera with a font size of 3 shows 5 in a box that
// starts at 5, and ControlsToCamera then writes 5 back.
QSpinBox* MakeSpin(QWidget* parent, const char* name, int min, int max)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromUtf8(name));
    spin->setRange(min, max);
    spin->setMinimumWidth(80);
    return spin;
}

// Like a spin box, a slider pulls a loaded value into its range: a sensitivity of 12 on the 0 to 9
// bar becomes 9.
QSlider* MakeSlider(QWidget* parent, const char* name, int min, int max)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QString::fromUtf8(name));
    slider->setRange(min, max);
    return slider;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& text)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromUtf8(name));
    return box;
}

// With password set, the field shows mask characters, while text() still returns what was typed.
QLineEdit* MakeEdit(QWidget* parent, const char* name, bool password = false)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    if (password) edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QComboBox* MakeList(QWidget* parent, const char* name)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromUtf8(name));
    return combo;
}
}  // namespace

// Creates the page and stores its controls in members, which the load and save methods use later.
// The page is a child of this widget, and the controls are children of the page, so Qt deletes
// them all.
QWidget* TCameraProperties::MakeDetectionTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* head = new QHBoxLayout;
    lblSensitivity = MakeLabel(page, Tr("Sensitivity for motion detection:"));
    btnHelpDetection = MakeHelpButton(page, "?detection.html");
    head->addWidget(lblSensitivity);
    head->addStretch();
    head->addWidget(btnHelpDetection);
    layout->addLayout(head);
    auto* bar = new QHBoxLayout;
    lblSensitivityMin = MakeLabel(page, QStringLiteral("0"));
    TrackBar1 = MakeSlider(page, "TrackBar1", 0, 9);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setPageStep(1);
    lblSensitivity->setBuddy(TrackBar1);
    lblSensitivityMax = MakeLabel(page, Tr("Max"));
    bar->addWidget(lblSensitivityMin);
    bar->addWidget(TrackBar1, 1);
    bar->addWidget(lblSensitivityMax);
    layout->addLayout(bar);
    lblDetectionText = MakeLabel(
        page,
        Tr("You can mask an area on the camera frame to avoid false alarms. Program will ignore any movement "
           "in the area that is masked.  Masking the region will not affect quality of video recording or "
           "photos. The entire image is always recorded."),
        true);
    layout->addWidget(lblDetectionText);
    CheckBox8 = MakeCheck(page, "CheckBox8", Tr("Enable masking"));
    layout->addWidget(CheckBox8);
    // Only an empty container is made here. The expanding policy and the stretch of 1 give it the
    // height that the other rows leave over.
    FDetectionMaskArea = new QWidget(page);
    FDetectionMaskArea->setObjectName(QStringLiteral("DetectionMaskArea"));
    FDetectionMaskArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(FDetectionMaskArea, 1);
    chShowMaskArea = MakeCheck(page, "chShowMaskArea", Tr("Show mask area on camera preview"));
    layout->addWidget(chShowMaskArea);
    return page;
}

// Built like the detection page: a text with a help button, a switch, and an empty container that
// takes the remaining height.
QWidget* TCameraProperties::MakePrivacyTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* head = new QHBoxLayout;
    lblPrivacyText =
        MakeLabel(page,
                  Tr("You can hide any area on the video for reasons of privacy. Program will NOT "
                     "ignore movements in this area unless it is masked on the \"Monitoring\" "
                     "tab.  Masked region will be hidden on video recording and photos."),
                  true);
    btnHelpPrivacy = MakeHelpButton(page, "?privacy_mask.html");
    head->addWidget(lblPrivacyText, 1);
    head->addWidget(btnHelpPrivacy, 0, Qt::AlignTop);
    layout->addLayout(head);
    chPrivacyMask = MakeCheck(page, "chPrivacyMask", Tr("Enable privacy mask"));
    layout->addWidget(chPrivacyMask);
    FPrivacyMaskArea = new QWidget(page);
    FPrivacyMaskArea->setObjectName(QStringLiteral("PrivacyMaskArea"));
    FPrivacyMaskArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(FPrivacyMaskArea, 1);
    return page;
}

QWidget* TCameraProperties::MakeRecordingTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    lblOutputFolder = MakeLabel(page, Tr("Save video and snapshots to directory:"));
    layout->addWidget(lblOutputFolder);
    auto* folder = new QHBoxLayout;
    Edit12 = MakeEdit(page, "Edit12");
    // Read-only stops typing but not setText, so the folder changes only through the folder dialog
    // or when a camera is loaded.
    Edit12->setReadOnly(true);
    lblOutputFolder->setBuddy(Edit12);
    btnSelectFolder = new QPushButton(QStringLiteral("..."), page);
    btnSelectFolder->setObjectName(QStringLiteral("btnSelectFolder"));
    btnSelectFolder->setToolTip(Tr("Select output directory"));
    btnOpenFolder = new QPushButton(page);
    btnOpenFolder->setObjectName(QStringLiteral("btnOpenFolder"));
    btnOpenFolder->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btnOpenFolder->setToolTip(Tr("Open folder"));
    btnOpenFolder->setAccessibleName(Tr("Open folder"));
    folder->addWidget(Edit12, 1);
    folder->addWidget(btnSelectFolder);
    folder->addWidget(btnOpenFolder);
    layout->addLayout(folder);
    layout->addSpacing(6);

    chRecordSound = MakeCheck(page, "chRecordSound", Tr("Record sound in addition to video, if possible"));
    layout->addWidget(chRecordSound);

    chDisplayTime = MakeCheck(page, "chDisplayTime", Tr("Display current time over video"));
    layout->addWidget(chDisplayTime);
    lblFontSize = MakeLabel(page, Tr("Font Size:"));
    seFontSize = MakeSpin(page, "seFontSize", 5, 10000);
    lblFontSize->setBuddy(seFontSize);
    lblLocation = MakeLabel(page, Tr("Location:"));
    cmbLocation = MakeList(page, "cmbLocation");
    for (const char* location : kLocations) cmbLocation->addItem(Tr(location));
    lblLocation->setBuddy(cmbLocation);
    // IndentedRow returns indent 0, label 1, spin box 2 and stretch 3. Inserting at 3, 4 and 5
    // puts the gap, the second label and the list before the stretch, which moves to 6 and still
    // keeps the row to the left.
    auto* time = IndentedRow({lblFontSize, seFontSize});
    time->insertSpacing(3, 16);
    time->insertWidget(4, lblLocation);
    time->insertWidget(5, cmbLocation);
    layout->addLayout(time);
    layout->addSpacing(6);

    chRecordVideo =
        MakeCheck(page, "chRecordVideo", Tr("On motion detection, record videos in AVI / MPEG-4 format"));
    layout->addWidget(chRecordVideo);
    lblContinueRecording = MakeLabel(page, Tr("After last motion event, continue recording for"));
    seContinueRecording = MakeSpin(page, "seContinueRecording", 0, 10000);
    lblContinueRecording->setBuddy(seContinueRecording);
    lblContinueSeconds = MakeLabel(page, Tr("seconds"));
    layout->addLayout(IndentedRow({lblContinueRecording, seContinueRecording, lblContinueSeconds}));
    layout->addSpacing(6);

    chTakeSnapshots =
        MakeCheck(page, "chTakeSnapshots", Tr("On motion detection, take snapshots in JPEG format"));
    layout->addWidget(chTakeSnapshots);
    lblQuality = MakeLabel(page, Tr("Quality:"));
    tbQuality = MakeSlider(page, "tbQuality", 1, 10);
    tbQuality->setTickPosition(QSlider::TicksBelow);
    tbQuality->setPageStep(1);
    tbQuality->setMinimumWidth(220);
    lblQuality->setBuddy(tbQuality);
    layout->addLayout(IndentedRow({lblQuality, tbQuality}));
    lblSnapshotEvery = MakeLabel(page, Tr("Take snapshot every"));
    // Zero is allowed for both snapshot times, and both reach the camera as plain seconds.
    seSnapshotInterval = MakeSpin(page, "seSnapshotInterval", 0, 10000);
    lblSnapshotEvery->setBuddy(seSnapshotInterval);
    lblSnapshotForNext = MakeLabel(page, Tr("seconds for next"));
    seSnapshotDuration = MakeSpin(page, "seSnapshotDuration", 0, 10000);
    lblSnapshotSeconds = MakeLabel(page, Tr("seconds"));
    layout->addLayout(IndentedRow(
        {lblSnapshotEvery, seSnapshotInterval, lblSnapshotForNext, seSnapshotDuration, lblSnapshotSeconds}));
    layout->addStretch();
    return page;
}

QWidget* TCameraProperties::MakeAlarmTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* head = new QHBoxLayout;
    chPlayAlarm = MakeCheck(page, "chPlayAlarm", Tr("Play sound file when motion is detected"));
    btnHelpAlarm = MakeHelpButton(page, "?sirene.html");
    head->addWidget(chPlayAlarm);
    head->addStretch();
    head->addWidget(btnHelpAlarm);
    layout->addLayout(head);

    auto* grid = new QGridLayout;
    // Column 0 holds no widget; it only makes the indent under the check box. The width is reduced
    // by the grid's spacing, so the labels start in column 1.
    grid->setColumnMinimumWidth(0, kIndent - grid->horizontalSpacing());
    lblAlarmSound = MakeLabel(page, Tr("Audio alarm to be played:"));
    cmbAlarmSound = MakeList(page, "cmbAlarmSound");
    // Adding the entries in list order makes the combo index equal to the position in kSounds.
    for (const char* sound : kSounds) cmbAlarmSound->addItem(Tr(sound));
    lblAlarmSound->setBuddy(cmbAlarmSound);
    grid->addWidget(lblAlarmSound, 0, 1);
    grid->addWidget(cmbAlarmSound, 0, 2, Qt::AlignLeft);

    lblAlarmFor = MakeLabel(page, Tr("Play audio alarm for"));
    seAlarmDuration = MakeSpin(page, "seAlarmDuration", 0, 10000);
    lblAlarmFor->setBuddy(seAlarmDuration);
    lblAlarmSeconds = MakeLabel(page, Tr("seconds"));
    auto* duration = new QHBoxLayout;
    duration->addWidget(seAlarmDuration);
    duration->addWidget(lblAlarmSeconds);
    duration->addStretch();
    grid->addWidget(lblAlarmFor, 1, 1);
    grid->addLayout(duration, 1, 2);

    lblAlarmPause = MakeLabel(page, Tr("Pause between sound alerts:"));
    seAlarmPause = MakeSpin(page, "seAlarmPause", 0, 10000);
    lblAlarmPause->setBuddy(seAlarmPause);
    lblAlarmMinutes = MakeLabel(page, Tr("minutes"));
    auto* pause = new QHBoxLayout;
    pause->addWidget(seAlarmPause);
    pause->addWidget(lblAlarmMinutes);
    pause->addStretch();
    grid->addWidget(lblAlarmPause, 2, 1);
    grid->addLayout(pause, 2, 2);

    lblAlarmVolume = MakeLabel(page, Tr("Audio alarm volume"));
    lblVolumeMute = MakeLabel(page, Tr("Mute"));
    // Eleven steps, from 0 beside the "Mute" label to 10 beside "Very Loud". The same number goes
    // to the camera and to the alarm test.
    tbAlarmVolume = MakeSlider(page, "tbAlarmVolume", 0, 10);
    tbAlarmVolume->setTickPosition(QSlider::TicksBelow);
    tbAlarmVolume->setPageStep(1);
    tbAlarmVolume->setMinimumWidth(220);
    lblAlarmVolume->setBuddy(tbAlarmVolume);
    lblVolumeLoud = MakeLabel(page, Tr("Very Loud"));
    auto* volume = new QHBoxLayout;
    volume->addWidget(lblVolumeMute);
    volume->addWidget(tbAlarmVolume);
    volume->addWidget(lblVolumeLoud);
    volume->addStretch();
    grid->addWidget(lblAlarmVolume, 3, 1);
    grid->addLayout(volume, 3, 2);

    btnTestAlarm = new QPushButton(Tr("Test"), page);
    btnTestAlarm->setObjectName(QStringLiteral("btnTestAlarm"));
    grid->addWidget(btnTestAlarm, 4, 2, Qt::AlignLeft);
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);
    layout->addStretch();
    return page;
}

QWidget* TCameraProperties::MakeNotificationsTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* head = new QHBoxLayout;
    chSendEmail = MakeCheck(page, "chSendEmail", Tr("Send email when motion is detected"));
    btnHelpEmail = MakeHelpButton(page, "?delivery-of-notifications.html");
    head->addWidget(chSendEmail);
    head->addStretch();
    head->addWidget(btnHelpEmail);
    layout->addLayout(head);

    auto* mail = new QGridLayout;
    mail->setColumnMinimumWidth(0, kIndent - mail->horizontalSpacing());
    // Places a caption and its field side by side: for column 3 the label goes into column 3 and
    // the field into column 4. The label comes in by reference, so the member itself is set, while
    // the field must already exist when this is called.
    const auto addField = [&](QLabel*& label, const char* caption, QWidget* field, int row, int column) {
        label = MakeLabel(page, Tr(caption));
        label->setBuddy(field);
        mail->addWidget(label, row, column);
        mail->addWidget(field, row, column + 1);
    };
    // Created row by row, so that Tab goes along each row.
    edSMTPFrom = MakeEdit(page, "edSMTPFrom");
    addField(lblSMTPFrom, "From (email):", edSMTPFrom, 0, 1);
    edSMTPRecipient = MakeEdit(page, "edSMTPRecipient");
    addField(lblSMTPRecipient, "To email:", edSMTPRecipient, 0, 3);
    edSMTPHost = MakeEdit(page, "edSMTPHost");
    addField(lblSMTPHost, "SMTP Host:", edSMTPHost, 1, 1);
    edSMTPPort = MakeEdit(page, "edSMTPPort");
    addField(lblSMTPPort, "Port:", edSMTPPort, 1, 3);
    chSMTPAuthentication =
        MakeCheck(page, "chSMTPAuthentication", Tr("Outgoing server requires authentication"));
    // This box is kept out of the layout and hidden, but it still works as storage: it carries the
    // camera's authentication setting from load to save and decides whether the user name and
    // password fields are enabled.
    chSMTPAuthentication->hide();
    edSMTPUsername = MakeEdit(page, "edSMTPUsername");
    addField(lblSMTPUsername, "Username:", edSMTPUsername, 2, 1);
    edSMTPPassword = MakeEdit(page, "edSMTPPassword", true);
    addField(lblSMTPPassword, "Password:", edSMTPPassword, 2, 3);
    cmbSMTPSecurity = MakeList(page, "cmbSMTPSecurity");
    for (const char* security : kSecurity) cmbSMTPSecurity->addItem(Tr(security));
    addField(lblSMTPSecurity, "Security:", cmbSMTPSecurity, 3, 1);
    // Columns 2 and 4 hold the fields; equal stretch shares the spare width between them while the
    // labels keep their own size.
    mail->setColumnStretch(2, 1);
    mail->setColumnStretch(4, 1);
    layout->addLayout(mail);

    btnSendTestEmail = new QPushButton(Tr("Send Test Email"), page);
    btnSendTestEmail->setObjectName(QStringLiteral("btnSendTestEmail"));
    chAttachSnapshots = MakeCheck(page, "chAttachSnapshots", Tr("Attach snapshots to email"));
    lnkProxySettings = new QLabel(page);
    lnkProxySettings->setObjectName(QStringLiteral("lnkProxySettings"));
    // The href is only a marker. QLabel does not open links by itself unless told to, so a click
    // or key press arrives as linkActivated and opens the proxy dialog. Escaping keeps a "<" or
    // "&" in a translation from being read as markup.
    lnkProxySettings->setText(
        QStringLiteral("<a href=\"proxy\">%1</a>").arg(Tr("Proxy Settings...").toHtmlEscaped()));
    lnkProxySettings->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The row starts as indent 0, button 1 and stretch 2. The gap and the check box go in before
    // the stretch, and the link is added after it, which pushes the link to the right edge.
    auto* mailButtons = IndentedRow({btnSendTestEmail});
    mailButtons->insertSpacing(2, 16);
    mailButtons->insertWidget(3, chAttachSnapshots);
    mailButtons->addWidget(lnkProxySettings);
    layout->addLayout(mailButtons);

    auto* line = new QFrame(page);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addSpacing(6);
    layout->addWidget(line);
    layout->addSpacing(6);

    auto* smsHead = new QHBoxLayout;
    chSendSMS = MakeCheck(page, "chSendSMS", Tr("Send SMS if motion is detected"));
    btnHelpSMS = MakeHelpButton(page, "?sms.html");
    smsHead->addWidget(chSendSMS);
    smsHead->addStretch();
    smsHead->addWidget(btnHelpSMS);
    layout->addLayout(smsHead);
    auto* sms = new QGridLayout;
    sms->setColumnMinimumWidth(0, kIndent - sms->horizontalSpacing());
    // The one-column counterpart of addField: the label goes into column 1 and the edit into
    // column 2 of the given row.
    const auto addSmsField = [&](QLabel*& label, const char* caption, QLineEdit* edit, int row) {
        label = MakeLabel(page, Tr(caption));
        label->setBuddy(edit);
        sms->addWidget(label, row, 1);
        sms->addWidget(edit, row, 2);
    };
    edSMSUsername = MakeEdit(page, "edSMSUsername");
    addSmsField(lblSMSUsername, "User name:", edSMSUsername, 0);
    // The key is masked on screen like a password.
    edSMSAPIKey = MakeEdit(page, "edSMSAPIKey", true);
    addSmsField(lblSMSAPIKey, "API Key:", edSMSAPIKey, 1);
    edSMSPhone = MakeEdit(page, "edSMSPhone");
    addSmsField(lblSMSPhone, "Mobile phone number:", edSMSPhone, 2);
    btnSendTestSMS = new QPushButton(Tr("Send Test SMS"), page);
    btnSendTestSMS->setObjectName(QStringLiteral("btnSendTestSMS"));
    sms->addWidget(btnSendTestSMS, 3, 2, Qt::AlignLeft);
    sms->setColumnStretch(2, 1);
    sms->setColumnStretch(3, 1);
    layout->addLayout(sms);
    layout->addStretch();
    return page;
}

// Creates the controls of one schedule and returns them without placing them; MakeSchedulerTab
// does the layout. The object names come from gridName: "sgSchedulerTasksMonitoring" gives
// "chSchedulerTasksMonitoring" for the box and "btnAddSchedulerTasksMonitoring" for the add
// button.
TCameraProperties::TScheduleControls TCameraProperties::MakeSchedule(QWidget* parent, const char* caption,
                                                                     const char* gridName,
                                                                     const char* helpPage)
{
    TScheduleControls s;
    s.Enabled = MakeCheck(parent, gridName, Tr(caption));
    // MakeCheck first gave the box the grid's name; this replaces it so that the name belongs to
    // the grid alone. Every "sg" in the text would be replaced, so a grid name may contain it only
    // as its prefix.
    s.Enabled->setObjectName(QString::fromUtf8(gridName).replace(QStringLiteral("sg"), QStringLiteral("ch")));
    s.Help = MakeHelpButton(parent, helpPage);
    // The grid starts with one row and keeps at least one. ScheduleAddClick reads cell 0, 0 of
    // this row to find out whether the schedule is empty.
    s.Grid = new QTableWidget(1, static_cast<int>(std::size(kScheduleColumns)), parent);
    s.Grid->setObjectName(QString::fromUtf8(gridName));
    QStringList headings;
    for (const char* column : kScheduleColumns) headings << Tr(column);
    s.Grid->setHorizontalHeaderLabels(headings);
    for (int i = 0; i < static_cast<int>(std::size(kScheduleColumnWidths)); ++i)
        s.Grid->setColumnWidth(i, kScheduleColumnWidths[i]);
    s.Grid->verticalHeader()->hide();
    // Selecting whole rows is needed by SelectedEntryRow, because selectedRows() lists a row only
    // when all of its cells are selected. Single selection leaves at most one row to edit or
    // delete.
    s.Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    s.Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells cannot be typed into, so their texts come from SetRow or the blanking in
    // ScheduleDeleteClick. GridToTasks depends on this, since it turns the texts back into tasks.
    s.Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // As wide as its columns: the buttons stand right beside it.
    s.Grid->setFixedWidth(kScheduleColumnWidths[0] + kScheduleColumnWidths[1] + kScheduleColumnWidths[2] +
                          2 * s.Grid->frameWidth());
    s.Add = new QPushButton(QStringLiteral("+"), parent);
    s.Delete = new QPushButton(QStringLiteral("-"), parent);
    s.Edit = new QPushButton(QStringLiteral("..."), parent);
    // Drops the two letters "sg", leaving for example "SchedulerTasksRecording" for the button
    // names.
    const QString base = QString::fromUtf8(gridName).mid(2);
    s.Add->setObjectName(QStringLiteral("btnAdd") + base);
    s.Delete->setObjectName(QStringLiteral("btnDelete") + base);
    s.Edit->setObjectName(QStringLiteral("btnEdit") + base);
    s.Add->setToolTip(Tr("Add"));
    s.Delete->setToolTip(Tr("Delete"));
    s.Edit->setToolTip(Tr("Edit"));
    for (QPushButton* b : {s.Add, s.Delete, s.Edit}) b->setFixedWidth(40);
    return s;
}

QWidget* TCameraProperties::MakeSchedulerTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    // Lays out one schedule: the box and its help button on top, the grid with its buttons below.
    // The stretch of 1 on the body makes both schedules share the height equally.
    const auto place = [&](TScheduleControls& s) {
        auto* head = new QHBoxLayout;
        head->addWidget(s.Enabled);
        head->addStretch();
        head->addWidget(s.Help);
        layout->addLayout(head);
        auto* body = new QHBoxLayout;
        body->addWidget(s.Grid);
        auto* buttons = new QVBoxLayout;
        buttons->addWidget(s.Add);
        buttons->addWidget(s.Delete);
        buttons->addWidget(s.Edit);
        buttons->addStretch();
        body->addLayout(buttons);
        body->addStretch();
        layout->addLayout(body, 1);
    };
    // Assigned to the member before anything is connected, because the constructor later takes the
    // buttons from this member.
    Monitoring =
        MakeSchedule(page, "Apply Monitoring schedule:", "sgSchedulerTasksMonitoring", "?scheduler.html");
    place(Monitoring);
    layout->addSpacing(6);
    Recording = MakeSchedule(page, "Apply Video Recording schedule:", "sgSchedulerTasksRecording",
                             "?scheduler_2.html");
    place(Recording);
    return page;
}

// Puts the preview and sliders on the left and the choices on the right. The button ids set here
// double as the stored values for rotation and deinterlacing.
QWidget* TCameraProperties::MakeEffectsTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    lblEffectsText = MakeLabel(page, Tr("You can adjust appearance and set video effects here."), true);
    layout->addWidget(lblEffectsText);
    auto* body = new QHBoxLayout;
    layout->addLayout(body, 1);

    auto* left = new QVBoxLayout;
    FEffectsPreviewArea = new QWidget(page);
    FEffectsPreviewArea->setObjectName(QStringLiteral("EffectsPreviewArea"));
    FEffectsPreviewArea->setMinimumSize(320, 240);
    FEffectsPreviewArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    left->addWidget(FEffectsPreviewArea, 1);
    auto* bars = new QGridLayout;
    // Adds a labelled slider below the previous one; rowCount() grows with each call. The range is
    // symmetric, so 0 is the neutral middle. A page step is an eighth of the limit: 16 for 128, 8
    // for 64 and 22 for 180.
    const auto addBar = [&](QLabel*& label, QSlider*& bar, const char* caption, const char* name, int limit) {
        const int row = bars->rowCount();
        label = MakeLabel(page, Tr(caption));
        bar = MakeSlider(page, name, -limit, limit);
        bar->setPageStep(std::max(1, limit / 8));
        label->setBuddy(bar);
        bars->addWidget(label, row, 0);
        bars->addWidget(bar, row, 1);
    };
    addBar(lblBrightness, tbBrightness, "Bright.", "tbBrightness", 128);
    addBar(lblContrast, tbContrast, "Cont.", "tbContrast", 128);
    addBar(lblSaturation, tbSaturation, "Sat.", "tbSaturation", 64);
    addBar(lblHue, tbHue, "Hue", "tbHue", 180);
    bars->setColumnStretch(1, 1);
    left->addLayout(bars);
    btnResetEffects = new QPushButton(Tr("Reset"), page);
    btnResetEffects->setObjectName(QStringLiteral("btnResetEffects"));
    left->addWidget(btnResetEffects, 0, Qt::AlignRight);
    body->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    auto* rotation = new QGroupBox(Tr("Video Rotation (in degrees)"), page);
    auto* rotationGrid = new QGridLayout(rotation);
    // The group makes the buttons exclusive and maps each to an id; its parent is the whole
    // widget, while the buttons belong to their group box.
    grpRotation = new QButtonGroup(this);
    for (int i = 0; i < static_cast<int>(std::size(kRotations)); ++i) {
        auto* radio = new QRadioButton(Tr(kRotations[i]), rotation);
        radio->setObjectName(QStringLiteral("rbRotation%1").arg(i));
        grpRotation->addButton(radio, i);
        rbRotation.push_back(radio);
        // Fills four rows per column: index 1 goes to row 1, column 0, and index 5, its mirrored
        // partner, to row 1, column 1.
        rotationGrid->addWidget(radio, i % 4, i / 4);
    }
    right->addWidget(rotation);
    auto* deinterlacing = new QGroupBox(Tr("Deinterlacing"), page);
    auto* deinterlacingBox = new QVBoxLayout(deinterlacing);
    grpDeinterlacing = new QButtonGroup(this);
    for (int i = 0; i < static_cast<int>(std::size(kDeinterlacing)); ++i) {
        auto* radio = new QRadioButton(Tr(kDeinterlacing[i]), deinterlacing);
        radio->setObjectName(QStringLiteral("rbDeinterlacing%1").arg(i));
        grpDeinterlacing->addButton(radio, i);
        rbDeinterlacing.push_back(radio);
        deinterlacingBox->addWidget(radio);
    }
    right->addWidget(deinterlacing);
    auto* other = new QGroupBox(Tr("Other"), page);
    auto* otherBox = new QVBoxLayout(other);
    chFlipVertical = MakeCheck(other, "chFlipVertical", Tr("Flip vertical"));
    chFlipHorizontal = MakeCheck(other, "chFlipHorizontal", Tr("Flip horizontal"));
    chInvertColors = MakeCheck(other, "chInvertColors", Tr("Invert colors"));
    chGreyscale = MakeCheck(other, "chGreyscale", Tr("Greyscale"));
    for (QCheckBox* box : {chFlipVertical, chFlipHorizontal, chInvertColors, chGreyscale})
        otherBox->addWidget(box);
    right->addWidget(other);
    // Hidden and not laid out, but still part of load, save and reset, so a camera's value is
    // carried through the page. The smallest value is 1, which is also what a reset sets.
    sePixellization = MakeSpin(page, "sePixellization", 1, 10000);
    sePixellization->hide();
    right->addStretch();
    body->addLayout(right);
    return page;
}

// Enables each group of controls from the present state of its check box. It reads everything anew
// and keeps no state of its own, so it can be called at any time once the tabs exist. Disabled
// controls keep their values, and ControlsToCamera still saves them.
void TCameraProperties::UpdateDependentControls()
{
    const bool video = chRecordVideo->isChecked();
    SetEnabled({lblContinueRecording, seContinueRecording, lblContinueSeconds}, video);
    const bool snapshots = chTakeSnapshots->isChecked();
    SetEnabled({lblQuality, tbQuality, lblSnapshotEvery, seSnapshotInterval, lblSnapshotForNext,
                seSnapshotDuration, lblSnapshotSeconds},
               snapshots);
    const bool alarm = chPlayAlarm->isChecked();
    SetEnabled({lblAlarmSound, cmbAlarmSound, lblAlarmFor, seAlarmDuration, lblAlarmSeconds, lblAlarmPause,
                seAlarmPause, lblAlarmMinutes, lblAlarmVolume, lblVolumeMute, tbAlarmVolume, lblVolumeLoud,
                btnTestAlarm},
               alarm);
    const bool time = chDisplayTime->isChecked();
    SetEnabled({lblFontSize, seFontSize, lblLocation, cmbLocation}, time);
    const bool mail = chSendEmail->isChecked();
    SetEnabled(
        {lblSMTPFrom, edSMTPFrom, lblSMTPRecipient, edSMTPRecipient, lblSMTPHost, edSMTPHost, lblSMTPPort,
         edSMTPPort, lblSMTPSecurity, cmbSMTPSecurity, btnSendTestEmail, chAttachSnapshots, lnkProxySettings},
        mail);
    // The login fields need both conditions: mail switched on and authentication set, the latter
    // coming from the hidden box.
    SetEnabled({lblSMTPUsername, edSMTPUsername, lblSMTPPassword, edSMTPPassword},
               mail && chSMTPAuthentication->isChecked());
    const bool sms = chSendSMS->isChecked();
    SetEnabled({lblSMSUsername, edSMSUsername, lblSMSAPIKey, edSMSAPIKey, lblSMSPhone, edSMSPhone,
                btnSendTestSMS, btnHelpSMS},
               sms);
    // The box and the help button are left out, so a schedule that is switched off can be switched
    // on again.
    for (TScheduleControls* s : {&Monitoring, &Recording})
        SetEnabled({s->Grid, s->Add, s->Delete, s->Edit}, s->Enabled->isChecked());
}

// Shows the settings of a new camera by loading a temporary one. The defaults stay in
// ApplyNewCameraDefaults, and loading them follows the same path as any other camera. The page
// returns to the first tab.
void TCameraProperties::ClearCameraControls()
{
    TCamera fresh;
    ApplyNewCameraDefaults(fresh, FApp.DefaultOutputFolder, NowDays());
    CameraToControls(fresh);
    setCurrentIndex(tabDetection);
}

void TCameraProperties::CameraToControls(const TCamera& c)
{
    // A counter rather than a flag, so one load inside another would not end the quiet period too
    // early. While it is above zero, NotifyEffects does nothing and the message about snapshots is
    // not shown.
    ++FLoading;
    TrackBar1->setValue(c.detector_Sensitivity);
    CheckBox8->setChecked(c.detector_MaskDetectionEnabled);
    chShowMaskArea->setChecked(c.detector_ShowMaskArea);
    chPrivacyMask->setChecked(c.detector_MaskPrivacyEnabled);
    Monitoring.Enabled->setChecked(c.scheduler_MonitoringEnabled);
    TasksToGrid(Monitoring.Grid, c.scheduler_MonitoringTasks);
    Recording.Enabled->setChecked(c.scheduler_RecordingEnabled);
    TasksToGrid(Recording.Grid, c.scheduler_RecordingTasks);
    chRecordVideo->setChecked(c.recording_RecordVideo);
    seContinueRecording->setValue(c.recording_ContinueVideoRecordingAfterLastMotion_sec);
    chTakeSnapshots->setChecked(c.recording_TakeSnapshots);
    tbQuality->setValue(c.recording_SnapshotQuality);
    seSnapshotInterval->setValue(c.recording_TakeSnapshotsInterval_sec);
    seSnapshotDuration->setValue(c.recording_DurationOfCapture_sec);
    chRecordSound->setChecked(c.recording_RecordSound);
    Edit12->setText(c.recording_OutputFolderForVideosAndSnapshots);
    chDisplayTime->setChecked(c.recording_DisplayTime);
    seFontSize->setValue(c.recording_DisplayTimeSize);
    SetIndex(cmbLocation, c.recording_DisplayTimeLocation);
    chPlayAlarm->setChecked(c.alarm_PlayAudioAlarm);
    SetIndex(cmbAlarmSound, c.alarm_SoundIndex);
    seAlarmDuration->setValue(c.alarm_DurationOfAlarm_sec);
    seAlarmPause->setValue(c.alarm_DelayBetweenSoundAlarms_min);
    tbAlarmVolume->setValue(c.alarm_Volume);
    chSendEmail->setChecked(c.notification_SendToEmail);
    chAttachSnapshots->setChecked(c.notification_AttachSnapshotsToEmail);
    edSMTPFrom->setText(c.notification_SMTPFrom);
    edSMTPRecipient->setText(c.notification_SMTPRecipient);
    SetIndex(cmbSMTPSecurity, c.notification_SMTPSecurity);
    edSMTPHost->setText(c.notification_SMTPHost);
    // The port is edited as text; ControlsToCamera turns it back into a number.
    edSMTPPort->setText(QString::number(c.notification_SMTPPort));
    edSMTPUsername->setText(c.notification_SMTPUsername);
    edSMTPPassword->setText(c.notification_SMTPPassword);
    chSMTPAuthentication->setChecked(c.notification_SMTPAuthentication);
    // The proxy settings have no controls on this page. They wait in FProxy until the dialog
    // changes them or the camera is saved.
    FProxy.Type = c.notification_PROXYType;
    FProxy.Host = c.notification_PROXYHost;
    FProxy.PortText = QString::number(c.notification_PROXYPort);
    FProxy.Username = c.notification_PROXYUsername;
    FProxy.Password = c.notification_PROXYPassword;
    FProxy.Authentication = c.notification_PROXYAuthentication;
    chSendSMS->setChecked(c.notification_SendSMS);
    edSMSUsername->setText(c.notification_SMSUsername);
    edSMSAPIKey->setText(c.notification_SMSAPIKey);
    edSMSPhone->setText(c.notification_SMSMobilePhoneNumber);
    // These three sliders show the negated stored value: a stored brightness of -40 puts the
    // slider at 40. Effects() negates again on the way back, so both places must change together.
    // Hue keeps its sign.
    tbBrightness->setValue(-c.effects_Brightness);
    tbContrast->setValue(-c.effects_Contrast);
    tbSaturation->setValue(-c.effects_Saturation);
    tbHue->setValue(c.effects_Hue);
    const int rotation = c.effects_Rotation;
    // button() returns null for an id it does not know, so a rotation outside the list is replaced
    // by 0 before the result is used.
    grpRotation->button(rotation >= 0 && rotation < static_cast<int>(rbRotation.size()) ? rotation : 0)
        ->setChecked(true);
    const int deinterlacing = c.effects_Deinterlacing;
    grpDeinterlacing
        ->button(deinterlacing >= 0 && deinterlacing < static_cast<int>(rbDeinterlacing.size())
                     ? deinterlacing
                     : 0)
        ->setChecked(true);
    sePixellization->setValue(c.effects_Pixellization);
    chFlipVertical->setChecked(c.effects_Other_FlipVertical);
    chFlipHorizontal->setChecked(c.effects_Other_FlipHorizontal);
    chInvertColors->setChecked(c.effects_Other_InvertColors);
    chGreyscale->setChecked(c.effects_Other_Grayscale);
    // Must come before the notice below, which would otherwise be suppressed. The whole load then
    // gives a single effects notice instead of one for each control.
    --FLoading;
    // A box that already had the loaded state sent no signal.
    UpdateDependentControls();
    NotifyEffects();
}

// Writes the page into the camera and leaves the camera's other fields alone. Settings of disabled
// groups are written as well, so switching an option off does not lose its details.
void TCameraProperties::ControlsToCamera(TCamera& c) const
{
    c.detector_Sensitivity = TrackBar1->value();
    c.detector_MaskDetectionEnabled = CheckBox8->isChecked();
    c.detector_ShowMaskArea = chShowMaskArea->isChecked();
    c.detector_MaskPrivacyEnabled = chPrivacyMask->isChecked();
    c.scheduler_MonitoringEnabled = Monitoring.Enabled->isChecked();
    // The tasks are rebuilt from the texts in the grid; no other copy of them is kept here.
    c.scheduler_MonitoringTasks = GridToTasks(Monitoring.Grid);
    c.scheduler_RecordingEnabled = Recording.Enabled->isChecked();
    c.scheduler_RecordingTasks = GridToTasks(Recording.Grid);
    c.recording_RecordVideo = chRecordVideo->isChecked();
    c.recording_ContinueVideoRecordingAfterLastMotion_sec = seContinueRecording->value();
    c.recording_TakeSnapshots = chTakeSnapshots->isChecked();
    c.recording_SnapshotQuality = tbQuality->value();
    c.recording_TakeSnapshotsInterval_sec = seSnapshotInterval->value();
    c.recording_DurationOfCapture_sec = seSnapshotDuration->value();
    c.recording_RecordSound = chRecordSound->isChecked();
    c.recording_OutputFolderForVideosAndSnapshots = Edit12->text();
    c.recording_DisplayTime = chDisplayTime->isChecked();
    c.recording_DisplayTimeSize = seFontSize->value();
    c.recording_DisplayTimeLocation = Index(cmbLocation);
    c.alarm_PlayAudioAlarm = chPlayAlarm->isChecked();
    c.alarm_SoundIndex = Index(cmbAlarmSound);
    c.alarm_DurationOfAlarm_sec = seAlarmDuration->value();
    c.alarm_DelayBetweenSoundAlarms_min = seAlarmPause->value();
    c.alarm_Volume = tbAlarmVolume->value();
    c.notification_SendToEmail = chSendEmail->isChecked();
    c.notification_AttachSnapshotsToEmail = chAttachSnapshots->isChecked();
    c.notification_SMTPFrom = edSMTPFrom->text();
    c.notification_SMTPRecipient = edSMTPRecipient->text();
    c.notification_SMTPSecurity = Index(cmbSMTPSecurity);
    c.notification_SMTPHost = edSMTPHost->text();
    // The port is written only if the text gives a number. Otherwise the camera keeps the port it
    // had: with 25 stored and an unusable text in the field, it stays 25.
    if (const std::optional<int> port = TextToInt(edSMTPPort->text())) c.notification_SMTPPort = *port;
    c.notification_SMTPUsername = edSMTPUsername->text();
    c.notification_SMTPPassword = edSMTPPassword->text();
    c.notification_SMTPAuthentication = chSMTPAuthentication->isChecked();
    c.notification_PROXYType = FProxy.Type;
    c.notification_PROXYHost = FProxy.Host;
    // Same rule as for the mail port: a text without a number leaves the stored proxy port
    // unchanged.
    if (const std::optional<int> port = TextToInt(FProxy.PortText)) c.notification_PROXYPort = *port;
    c.notification_PROXYUsername = FProxy.Username;
    c.notification_PROXYPassword = FProxy.Password;
    c.notification_PROXYAuthentication = FProxy.Authentication;
    c.notification_SendSMS = chSendSMS->isChecked();
    c.notification_SMSUsername = edSMSUsername->text();
    c.notification_SMSAPIKey = edSMSAPIKey->text();
    c.notification_SMSMobilePhoneNumber = edSMSPhone->text();
    // Taken from Effects() rather than from the controls, so saved values and those read after an
    // effects notice follow the same sign and fallback rules.
    const TVideoEffects effects = Effects();
    c.effects_Brightness = effects.Brightness;
    c.effects_Contrast = effects.Contrast;
    c.effects_Saturation = effects.Saturation;
    c.effects_Hue = effects.Hue;
    c.effects_Rotation = effects.Rotation;
    c.effects_Deinterlacing = effects.Deinterlacing;
    c.effects_Pixellization = effects.Pixellization;
    c.effects_Other_FlipVertical = effects.FlipVertical;
    c.effects_Other_FlipHorizontal = effects.FlipHorizontal;
    c.effects_Other_InvertColors = effects.InvertColors;
    c.effects_Other_Grayscale = effects.GrayScale;
}

// Collects the effects now set on the page without changing anything. It can be called at any time
// after construction, including from an EffectsChanged handler.
TVideoEffects TCameraProperties::Effects() const
{
    TVideoEffects e;
    // Reverses the negation made in CameraToControls: a slider at 40 gives -40.
    e.Brightness = -tbBrightness->value();
    e.Contrast = -tbContrast->value();
    e.Saturation = -tbSaturation->value();
    e.Hue = tbHue->value();
    // checkedId() is -1 when no button is checked; max turns that into 0, the first choice, before
    // the cast to the enum.
    e.Rotation = static_cast<TVideoRotation>(std::max(0, grpRotation->checkedId()));
    e.Deinterlacing = static_cast<TVideoDeinterlacing>(std::max(0, grpDeinterlacing->checkedId()));
    e.Pixellization = sePixellization->value();
    e.FlipVertical = chFlipVertical->isChecked();
    e.FlipHorizontal = chFlipHorizontal->isChecked();
    e.InvertColors = chInvertColors->isChecked();
    e.GrayScale = chGreyscale->isChecked();
    return e;
}

// The notice carries no values; Effects() supplies them. Nothing is sent while controls are being
// set by code or when no handler is assigned.
void TCameraProperties::NotifyEffects()
{
    if (FLoading == 0 && EffectsChanged) EffectsChanged();
}

// Sets every effect to its neutral value. Up to eleven controls may change here, so the single
// notices are held back and one is sent at the end, even when everything was neutral already.
void TCameraProperties::ResetEffectsClick()
{
    ++FLoading;
    // The button groups are exclusive, so checking the first button also clears the one chosen
    // before.
    rbRotation.front()->setChecked(true);
    rbDeinterlacing.front()->setChecked(true);
    for (QSlider* bar : {tbBrightness, tbContrast, tbSaturation, tbHue}) bar->setValue(0);
    for (QCheckBox* box : {chFlipVertical, chFlipHorizontal, chInvertColors, chGreyscale})
        box->setChecked(false);
    sePixellization->setValue(1);
    --FLoading;
    NotifyEffects();
}

// Writes a task into an existing row as three texts. The grid takes ownership of the new items and
// deletes those they replace, so the same call serves for adding and for editing.
void TCameraProperties::SetRow(QTableWidget* grid, int row, const TShedulerTask& task) const
{
    const TScheduleRowTexts texts = ScheduleTaskToRow(FApp, task);
    grid->setItem(row, 0, new QTableWidgetItem(texts.Frequency));
    grid->setItem(row, 1, new QTableWidgetItem(texts.Start));
    grid->setItem(row, 2, new QTableWidgetItem(texts.End));
}

// Replaces the whole content of a schedule grid. The caller's tasks are turned into texts, and row
// n shows task n.
void TCameraProperties::TasksToGrid(QTableWidget* grid, const std::vector<TShedulerTask>& tasks) const
{
    // Removes the items but keeps the rows. Without it an empty schedule would leave the old first
    // task in row 0, and GridToTasks would read it back.
    grid->clearContents();
    grid->clearSelection();
    if (tasks.empty()) {
        // An empty schedule keeps one hidden row with empty cells.
        grid->setRowCount(1);
        grid->setRowHidden(0, true);
        return;
    }
    grid->setRowCount(static_cast<int>(tasks.size()));
    // Row 0 may still be hidden from an earlier empty schedule, and changing the row count does
    // not show it again.
    grid->setRowHidden(0, false);
    for (int row = 0; row < grid->rowCount(); ++row) SetRow(grid, row, tasks[static_cast<size_t>(row)]);
}

// Reads the tasks back in row order. An empty first cell means the placeholder row, so the result
// is an empty list and not one blank task.
std::vector<TShedulerTask> TCameraProperties::GridToTasks(const QTableWidget* grid) const
{
    std::vector<TShedulerTask> tasks;
    if (grid->rowCount() == 0 || CellText(grid, 0, 0).isEmpty()) return tasks;
    for (int row = 0; row < grid->rowCount(); ++row)
        tasks.push_back(
            ScheduleRowToTask(FApp, CellText(grid, row, 0), CellText(grid, row, 1), CellText(grid, row, 2)));
    return tasks;
}

// Returns the selected row, or -1 when nothing is selected or the row is the empty placeholder.
// Edit and delete both stop on -1.
int TCameraProperties::SelectedEntryRow(const QTableWidget* grid) const
{
    const QModelIndexList rows = grid->selectionModel()->selectedRows();
    if (rows.isEmpty()) return -1;
    const int row = rows.constFirst().row();
    return CellText(grid, row, 0).isEmpty() ? -1 : row;
}

// Appends the task from the dialog; a cancelled dialog leaves the grid as it was.
void TCameraProperties::ScheduleAddClick(TScheduleControls& s)
{
    if (!RunAddTaskForm(*FAddTaskForm)) return;
    // A filled first cell means real tasks, so a row is added: with two tasks, insertRow(2) makes
    // a third and the task goes into row 2. With only the placeholder no row is added, and the
    // task goes into row 0.
    if (!CellText(s.Grid, 0, 0).isEmpty()) s.Grid->insertRow(s.Grid->rowCount());
    // The placeholder is hidden and has to be shown once it holds a task.
    s.Grid->setRowHidden(0, false);
    SetRow(s.Grid, s.Grid->rowCount() - 1, FAddTaskForm->Task());
}

// Fills the dialog from the row's texts and, if accepted, writes the result over the same row, so
// the order of the tasks stays the same.
void TCameraProperties::ScheduleEditClick(TScheduleControls& s)
{
    const int row = SelectedEntryRow(s.Grid);
    if (row < 0) return;
    // A weekly task carries no date: the picker shows today.
    FAddTaskForm->DateTimePicker1->setDate(TClock::Current().Now().date());
    FAddTaskForm->LoadTask(ScheduleRowToTask(FApp, CellText(s.Grid, row, 0), CellText(s.Grid, row, 1),
                                             CellText(s.Grid, row, 2)));
    // The row is written only after acceptance, so cancelling needs no undo.
    if (!RunAddTaskForm(*FAddTaskForm)) return;
    SetRow(s.Grid, row, FAddTaskForm->Task());
}

// Deletes the selected task without asking first. The last task is blanked instead of removed,
// because the grid must keep one row as its placeholder.
void TCameraProperties::ScheduleDeleteClick(TScheduleControls& s)
{
    const int row = SelectedEntryRow(s.Grid);
    if (row < 0) return;
    if (s.Grid->rowCount() > 1) {
        s.Grid->removeRow(row);
        return;
    }
    // Blank texts make GridToTasks and ScheduleAddClick see an empty schedule, and hiding the row
    // makes the grid look empty as well.
    for (int column = 0; column < s.Grid->columnCount(); ++column)
        s.Grid->setItem(0, column, new QTableWidgetItem);
    s.Grid->setRowHidden(0, true);
    s.Grid->clearSelection();
}

// Copies FProxy into the dialog, runs it and copies the result back. The camera gets the new
// settings only when ControlsToCamera runs.
void TCameraProperties::ProxySettingsClick()
{
    TProxyForm& form = *FProxyForm;
    // A stored type that the list does not have is shown as the first entry, and that entry is
    // then taken over when the dialog closes.
    form.cmbConnectionType->setCurrentIndex(
        FProxy.Type >= 0 && FProxy.Type < form.cmbConnectionType->count() ? FProxy.Type : 0);
    form.edtProxyHost->setText(FProxy.Host);
    form.edtProxyPort->setText(FProxy.PortText);
    form.chtProxyAuthentication->setChecked(FProxy.Authentication);
    form.edtProxyUsername->setText(FProxy.Username);
    form.edtProxyPassword->setText(FProxy.Password);
    // Called after the fields are filled, so that the dialog's controls match the values just set
    // before it is shown.
    form.UpdateControls();
    RunProxyForm(form);
    // The window has OK only: whatever it shows when it closes is taken.
    FProxy = form.Values();
}

void TCameraProperties::SelectFolderClick()
{
    const QString folder = ChooseFolder(Tr("Select output directory"), Edit12->text());
    // The folder dialog returns an empty text when it is cancelled; the former folder then stays.
    if (!folder.isEmpty()) Edit12->setText(folder);
}

// Tests what is in the fields now, whether or not it has been saved to a camera. The port is
// passed on as typed, and the proxy comes from FProxy. MailSend does the sending, so a replaced
// callable is used here too.
void TCameraProperties::SendTestEmailClick()
{
    TTestEmailInput input;
    input.Host = edSMTPHost->text();
    input.PortText = edSMTPPort->text();
    input.Username = edSMTPUsername->text();
    input.Password = edSMTPPassword->text();
    input.Security = Index(cmbSMTPSecurity);
    input.Authentication = chSMTPAuthentication->isChecked();
    input.Recipient = edSMTPRecipient->text();
    input.Sender = edSMTPFrom->text();
    input.Proxy = FProxy;
    SendTestEmail(FApp, input, this, MailSend);
}

// Works on the typed values in the same way, with SmsSend as the sender.
void TCameraProperties::SendTestSmsClick()
{
    SendTestSms(FApp, edSMSUsername->text(), edSMSAPIKey->text(), edSMSPhone->text(), this, SmsSend);
}
