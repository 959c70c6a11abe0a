/*
 * Lists the recordings and snapshots found in the cameras' output folders, filters them and plays
 * the selected one in an engine of its own. PrepareToShow resets the filters and starts a worker
 * thread; its result comes back to LoadFinished on the form's thread, is kept whole in FLoaded and
 * reaches the grid through the filter. Filter changes work on FLoaded again and read no folder.
 * The grid's selected row decides what is played, and moving it ends the playback of the file
 * before. Tag is 1 while a file asked for by name is to start by itself, which needs both the
 * finished list and a visible window.
 */
#include "ui/PlayerForm.h"

#include "core/AppContext.h"
#include "media/CameraEngine.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "ui/BusyIndicator.h"
#include "ui/MediaFilesModel.h"
#include "ui/PlayerConfForm.h"
#include "ui/widget/VideoGrabber.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The shapes below use fixed coordinates on a 24 by 24 field, so changing this value alone moves
// the edges of the pixmap but does not scale the drawings.
constexpr int kPictureSize = 24;
constexpr int kButtonSize = kPictureSize + 6;
constexpr int kDatePanelCustom = 80;
constexpr int kDatePanelShort = 47;
// The index in this list is cast to TMediaDateRange and compared with mdrCustom, so the order must
// stay that of the enum. The texts are translated when the combo box is filled.
const char* const kDateRanges[] = {"All time",   "Today",     "Yesterday",   "Last Week",
                                   "Last Month", "Last Year", "Custom Range"};

enum TPicture {
    picStop,
    picPrevious,
    picStepBack,
    picPlay,
    picPause,
    picStepForward,
    picNext,
    picConfigure,
    picFolder
};

// Fills a triangle with the painter's current brush; x is its left edge whichever way it points.
// With x = 7, w = 12 and right set, the upright side stands at 7 and the tip at 19; otherwise the
// two change places. It spans 5 to 19 vertically, with the tip at 12, the middle of the picture.
void Triangle(QPainter& p, qreal x, qreal w, bool right)
{
    QPainterPath path;
    const qreal tip = right ? x + w : x;
    const qreal base = right ? x : x + w;
    path.moveTo(base, 5);
    path.lineTo(tip, 12);
    path.lineTo(base, 19);
    path.closeSubpath();
    p.drawPath(path);
}

// The buttons' pictures, drawn at kPictureSize in one colour.
QPixmap DrawPicture(TPicture picture, const QColor& color)
{
    QPixmap pixmap(kPictureSize, kPictureSize);
    // A new pixmap has undefined content, so it must be cleared before shapes are drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    switch (picture) {
        case picStop:
            p.drawRect(QRectF(6, 6, 12, 12));
            break;
        case picPrevious:
            p.drawRect(QRectF(5, 5, 3, 14));
            Triangle(p, 8, 11, false);
            break;
        case picStepBack:
            Triangle(p, 3, 9, false);
            Triangle(p, 12, 9, false);
            break;
        case picPlay:
            Triangle(p, 7, 12, true);
            break;
        case picPause:
            p.drawRect(QRectF(6, 5, 4, 14));
            p.drawRect(QRectF(14, 5, 4, 14));
            break;
        case picStepForward:
            Triangle(p, 3, 9, true);
            Triangle(p, 12, 9, true);
            break;
        case picNext:
            Triangle(p, 5, 11, true);
            p.drawRect(QRectF(16, 5, 3, 14));
            break;
        case picConfigure: {
            // With the origin in the centre, each turn of 45 degrees places the next tooth, and
            // eight of them make the full circle. The teeth reach inwards to radius 5 and the disc
            // out to 6.5, so they overlap without a gap.
            p.translate(12, 12);
            for (int i = 0; i < 8; ++i) {
                p.drawRect(QRectF(-1.5, -10, 3, 5));
                p.rotate(45);
            }
            p.drawEllipse(QPointF(0, 0), 6.5, 6.5);
            p.setBrush(Qt::transparent);
            // In Clear mode the circle erases what lies under it, which leaves a transparent hole
            // instead of a spot of colour.
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.drawEllipse(QPointF(0, 0), 2.5, 2.5);
            break;
        }
        case picFolder: {
            QPainterPath path;
            path.moveTo(3, 7);
            path.lineTo(9, 7);
            path.lineTo(11, 9);
            path.lineTo(21, 9);
            path.lineTo(21, 19);
            path.lineTo(3, 19);
            path.closeSubpath();
            p.drawPath(path);
            break;
        }
    }
    return pixmap;
}

const QColor kPictureColor(0x1f, 0x4e, 0x8c);
const QColor kDisabledColor(0xa8, 0xa8, 0xa8);
const QColor kTwinColor(0x9c, 0xc3, 0xf0);

// Start of the current local day, in the day count that MediaDateRange takes. It is worked out at
// each call, so a form left open past midnight uses the new day from the next range change on.
double TodayMidnight()
{
    return DateTimeToDays(QDateTime(QDate::currentDate(), QTime(0, 0)));
}
}  // namespace

// ---- TPlayerButton ----

TPlayerButton::TPlayerButton(QWidget* parent) : QToolButton(parent)
{
    setFixedSize(kButtonSize, kButtonSize);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
}

void TPlayerButton::SetPictures(const QPixmap& normal, const QPixmap& disabled)
{
    FNormal = normal;
    FDisabled = disabled;
    // The twin: the same shape in the highlight colour.
    FTwin = QPixmap(normal.size());
    FTwin.fill(Qt::transparent);
    QPainter p(&FTwin);
    p.drawPixmap(0, 0, normal);
    // SourceIn keeps the transparency of what is already drawn and replaces its colour, so the
    // fill colours the shape alone and leaves its surroundings transparent.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(FTwin.rect(), kTwinColor);
    p.end();
    update();
}

// Draws the button entirely by itself: the base class is not called, so no style frame or text
// appears. A disabled button shows its grey picture even under the mouse. With a button of 30 and
// a picture of 24, x is 3 and y is 2.
void TPlayerButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int x = (width() - kPictureSize) / 2;
    const int y = (height() - kPictureSize) / 2 - 1;
    if (!isEnabled()) {
        p.drawPixmap(x, y, FDisabled);
        return;
    }
    if (FHighlight) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xe3, 0xee, 0xfb));
        p.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 4, 4);
        // The twin is painted one pixel lower and before the normal picture, so it lies beneath
        // it.
        p.drawPixmap(x, y + 1, FTwin);
    }
    p.drawPixmap(x, y + PictureOffset(), FNormal);
}

void TPlayerButton::enterEvent(QEnterEvent* event)
{
    QToolButton::enterEvent(event);
    // The flag only takes effect in paintEvent, hence the update call here and in leaveEvent.
    FHighlight = true;
    update();
}

void TPlayerButton::leaveEvent(QEvent* event)
{
    QToolButton::leaveEvent(event);
    FHighlight = false;
    update();
}

// ---- TPlayerForm ----

TPlayerForm::TPlayerForm(TAppContext& app, QWidget* parent)
    : QDialog(parent), FApp(app), FPlayer(std::make_unique<TCameraEngine>())
{
    setObjectName(QStringLiteral("PlayerForm"));
    setWindowTitle(Tr("Media Player"));
    OpenInBrowser = [](const QString& address) { ShellOpen(address); };
    ShowInFolder = [](const QString& path) { ShellShowInFolder(path); };
    // Both faces of the play button are drawn once and kept, because PlayerStateChanged swaps them
    // at each change of state.
    FPlayPicture = DrawPicture(picPlay, kPictureColor);
    FPlayDisabled = DrawPicture(picPlay, kDisabledColor);
    FPausePicture = DrawPicture(picPause, kPictureColor);
    FPauseDisabled = DrawPicture(picPause, kDisabledColor);
    BuildControls();
    ConfForm = new TPlayerConfForm(FApp, *FPlayer, this);
    // Set after BuildControls, since the handler uses btnPlay and VideoGrabber1, which must exist
    // by then.
    FPlayer->OnPlayerStateChanged = [this](TCameraEngine*, TPlayerState, TPlayerState now) {
        PlayerStateChanged(now);
    };
    resize(900, 600);
}

// The order matters. The worker is joined first, so it cannot outlive the form. The state callback
// is removed before the player is closed, so closing does not call into a form being destroyed.
// The grabber is deleted by hand because the base class deletes child widgets only after the
// members, FPlayer among them, are gone.
TPlayerForm::~TPlayerForm()
{
    CancelLoad();
    FPlayer->OnPlayerStateChanged = nullptr;
    FPlayer->ClosePlayer();
    // The cell goes before the engine it shows.
    delete VideoGrabber1;
    VideoGrabber1 = nullptr;
}

QString TPlayerForm::Tr(const char* text) const
{
    return FApp.Translate(QString::fromUtf8(text));
}

void TPlayerForm::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->addWidget(BuildLeftPanel());
    Splitter1->addWidget(BuildRightPanel());
    // Extra width goes to the right panel with the picture; the left one keeps its width when the
    // window grows.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({330, 570});
    layout->addWidget(Splitter1, 1);
    // Moving the splitter changes the width of the button panel, so the row is centred again.
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] { CenterButtons(); });

    auto* bottom = new QHBoxLayout;
    btnHelp = new QPushButton(Tr("Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnClose = new QPushButton(Tr("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    bottom->addWidget(btnHelp);
    bottom->addStretch(1);
    bottom->addWidget(btnClose);
    layout->addLayout(bottom);
    connect(btnHelp, &QPushButton::clicked, this, [this] { HelpClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });
}

QWidget* TPlayerForm::BuildLeftPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("LeftPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 4, 0);

    DatePanel = new QWidget(panel);
    DatePanel->setObjectName(QStringLiteral("DatePanel"));
    auto* dates = new QGridLayout(DatePanel);
    dates->setContentsMargins(0, 0, 0, 0);
    dates->addWidget(new QLabel(Tr("Date range:"), DatePanel), 0, 0);
    ComboBox1 = new QComboBox(DatePanel);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    for (const char* range : kDateRanges) ComboBox1->addItem(Tr(range));
    dates->addWidget(ComboBox1, 0, 1, 1, 3);
    const QDateTime created = QDateTime::currentDateTime();
    auto picker = [&](const char* name) {
        auto* edit = new QDateEdit(created.date(), DatePanel);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setCalendarPopup(true);
        return edit;
    };
    DateTimePicker1 = picker("DateTimePicker1");
    DateTimePicker2 = picker("DateTimePicker2");
    auto* from = new QLabel(Tr("From"), DatePanel);
    auto* to = new QLabel(Tr("to"), DatePanel);
    from->setObjectName(QStringLiteral("LabelFrom"));
    to->setObjectName(QStringLiteral("LabelTo"));
    dates->addWidget(from, 1, 0);
    dates->addWidget(DateTimePicker1, 1, 1);
    dates->addWidget(to, 1, 2);
    dates->addWidget(DateTimePicker2, 1, 3);
    DatePanel->setFixedHeight(kDatePanelShort);
    layout->addWidget(DatePanel);
    // The activated signal comes only from a choice of the user, so setting the index in
    // PrepareToShow does not run the filter.
    connect(ComboBox1, &QComboBox::activated, this, [this] { DateRangeChange(); });
    for (QDateEdit* edit : {DateTimePicker1, DateTimePicker2})
        connect(edit, &QDateEdit::dateChanged, this, [this] {
            // The pickers count only for the custom range; under another range a new date must not
            // touch the limits.
            if (ComboBox1->currentIndex() == mdrCustom) DateRangeChange();
        });

    auto box = [&](const char* name, const char* text) {
        auto* check = new QCheckBox(Tr(text), panel);
        check->setObjectName(QString::fromLatin1(name));
        check->setChecked(true);
        // The clicked signal is not sent by setChecked, so ticking the boxes from code filters
        // nothing.
        connect(check, &QCheckBox::clicked, this, [this] { FilterMediaFilesAndShowOnStringGrid(); });
        return check;
    };
    auto* kinds = new QGridLayout;
    kinds->addWidget(new QLabel(Tr("Media Type: "), panel), 0, 0);
    CheckBox1 = box("CheckBox1", "Video files");
    CheckBox2 = box("CheckBox2", "Snapshots");
    kinds->addWidget(CheckBox1, 0, 1);
    kinds->addWidget(CheckBox2, 0, 2);
    kinds->addWidget(new QLabel(Tr("Recordings:"), panel), 1, 0);
    CheckBox3 = box("CheckBox3", "Common");
    CheckBox4 = box("CheckBox4", "Alerts");
    kinds->addWidget(CheckBox3, 1, 1);
    kinds->addWidget(CheckBox4, 1, 2);
    layout->addLayout(kinds);

    layout->addWidget(new QLabel(Tr("Cameras:"), panel));
    CheckListBox1 = new QListWidget(panel);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    CheckListBox1->setMaximumHeight(90);
    layout->addWidget(CheckListBox1);
    connect(CheckListBox1, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { CameraTicked(item); });

    auto* gridCaption = new QHBoxLayout;
    gridCaption->addWidget(new QLabel(Tr("Choose file for playback:"), panel), 1);
    Busy = new TBusyIndicator(panel);
    Busy->setObjectName(QStringLiteral("Busy"));
    Busy->hide();
    gridCaption->addWidget(Busy);
    layout->addLayout(gridCaption);

    Model = new TMediaFilesModel(this);
    Model->Titles = QStringList{Tr("Date"), Tr("Time"), Tr("File Name")};
    StringGrid1 = new QTableView(panel);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setModel(Model);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setDefaultSectionSize(20);
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    StringGrid1->setColumnWidth(0, 81);
    StringGrid1->setColumnWidth(1, 78);
    StringGrid1->setColumnWidth(2, 128);
    // The file name column takes what is left of the grid, and long paths keep their
    // beginning and their file name in view.
    StringGrid1->horizontalHeader()->setStretchLastSection(true);
    StringGrid1->setWordWrap(false);
    StringGrid1->setTextElideMode(Qt::ElideMiddle);
    layout->addWidget(StringGrid1, 1);
    // Connected after setModel, which gives the view a new selection model; a connection made
    // earlier would listen to the old one. An invalid index becomes -1, for which PathOfRow
    // returns an empty path.
    connect(StringGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                UpdatePathToFileOnLabel(current.isValid() ? current.row() : -1);
            });
    return panel;
}

QWidget* TPlayerForm::BuildRightPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("RightPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 0, 0, 0);

    auto* pathRow = new QHBoxLayout;
    Label5 = new QLabel(panel);
    Label5->setObjectName(QStringLiteral("Label5"));
    // With the Ignored policy the length of the path has no say in the layout; otherwise a long
    // one would push the panel wider.
    Label5->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Label5->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pathRow->addWidget(Label5, 1);
    btnOpenFolder = new TPlayerButton(panel);
    btnOpenFolder->setObjectName(QStringLiteral("btnOpenFolder"));
    btnOpenFolder->SetPictures(DrawPicture(picFolder, kPictureColor), DrawPicture(picFolder, kDisabledColor));
    btnOpenFolder->setToolTip(Tr("Open output folder"));
    pathRow->addWidget(btnOpenFolder);
    layout->addLayout(pathRow);
    connect(btnOpenFolder, &QToolButton::clicked, this, [this] { OpenFolderClick(); });

    VideoGrabber1 = new TVideoGrabber(*FPlayer, panel);
    VideoGrabber1->setObjectName(QStringLiteral("VideoGrabber1"));
    VideoGrabber1->TranslateText = [this](const QString& text) { return FApp.Translate(text); };
    VideoGrabber1->SetCaption(QString());
    VideoGrabber1->setMinimumSize(160, 120);
    layout->addWidget(VideoGrabber1, 1);

    TrackBar1 = new QSlider(Qt::Horizontal, panel);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    layout->addWidget(TrackBar1);

    ButtonsPanel = new QWidget(panel);
    ButtonsPanel->setObjectName(QStringLiteral("ButtonsPanel"));
    ButtonsPanel->setFixedHeight(kButtonSize + 8);
    // The panel's resize events pass through eventFilter, which centres the row again.
    ButtonsPanel->installEventFilter(this);
    // No layout holds this row: its size comes from adjustSize below and its horizontal place from
    // CenterButtons.
    ButtonsRow = new QWidget(ButtonsPanel);
    ButtonsRow->setObjectName(QStringLiteral("ButtonsRow"));
    auto* row = new QHBoxLayout(ButtonsRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    struct TButtonDef {
        // The address of the form's own pointer, so the loop can fill btnStop, btnPlay and the
        // others as it creates them.
        TPlayerButton** Button;
        const char* Name;
        TPicture Picture;
        const char* Hint;
        void (TPlayerForm::*Click)();
    };
    const TButtonDef defs[] = {
        {&btnStop, "btnStop", picStop, "Stop", &TPlayerForm::StopClick},
        {&btnPrevious, "btnPrevious", picPrevious, "Play Previous File", &TPlayerForm::PreviousClick},
        {&btnStepBack, "btnStepBack", picStepBack, "Step Back", &TPlayerForm::StepBackClick},
        {&btnPlay, "btnPlay", picPlay, "Play", &TPlayerForm::PlayPauseClick},
        {&btnStepForward, "btnStepForward", picStepForward, "Step Forward", &TPlayerForm::StepForwardClick},
        {&btnNext, "btnNext", picNext, "Play Next File", &TPlayerForm::NextClick},
        {&btnConfigure, "btnConfigure", picConfigure, "Configure...", &TPlayerForm::ConfigureClick},
    };
    for (const TButtonDef& def : defs) {
        auto* button = new TPlayerButton(ButtonsRow);
        button->setObjectName(QString::fromLatin1(def.Name));
        button->SetPictures(DrawPicture(def.Picture, kPictureColor),
                            DrawPicture(def.Picture, kDisabledColor));
        button->setToolTip(Tr(def.Hint));
        row->addWidget(button);
        // The method pointer is copied into the lambda, because defs is gone by the time a button
        // is clicked.
        connect(button, &QToolButton::clicked, this, [this, click = def.Click] { (this->*click)(); });
        *def.Button = button;
    }
    // Must follow the loop, as the size depends on the buttons: seven of 30 with six gaps of 4
    // make 234. The 4 in the move below is half of the panel's 8 spare pixels.
    ButtonsRow->adjustSize();
    ButtonsRow->move(0, 4);
    layout->addWidget(ButtonsPanel);
    return panel;
}

// Only watches: the event goes on to the base class and still reaches the panel.
bool TPlayerForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ButtonsPanel && event->type() == QEvent::Resize) CenterButtons();
    return QDialog::eventFilter(watched, event);
}

void TPlayerForm::CenterButtons()
{
    // A panel 500 wide with a row of 234 gives 250 - 117 = 133. The vertical place stays as it was
    // set.
    ButtonsRow->move(qRound(ButtonsPanel->width() / 2.0) - qRound(ButtonsRow->width() / 2.0),
                     ButtonsRow->y());
}

// ---- Opening ----

void TPlayerForm::ShowPlayer(const QString& fileName)
{
    if (PrepareToShow(fileName)) exec();
}

// Brings the form back to its starting state and starts the load, without showing anything. An
// empty name means no particular file; a name that does not exist is reported and false returned
// before any control is touched.
bool TPlayerForm::PrepareToShow(const QString& fileName)
{
    if (!fileName.isEmpty() && !QFileInfo::exists(fileName)) {
        FApp.ShowError(Tr("Cannot play: file does not exist:") + QLatin1Char('\n') + fileName, false);
        return false;
    }
    // Setting an item's check state sends itemChanged, which would filter the old list again for
    // each camera. The flag makes the filter return at once until the list is filled.
    FFilling = true;
    ComboBox1->setCurrentIndex(mdrAllTime);
    for (QCheckBox* check : {CheckBox1, CheckBox2, CheckBox3, CheckBox4}) check->setChecked(true);
    CheckListBox1->clear();
    for (const auto& camera : FApp.CameraList) {
        auto* item = new QListWidgetItem(camera->CustomTitle, CheckListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    FFilling = false;
    const double today = TodayMidnight();
    MediaDateRange(mdrAllTime, today, today, today, DateTimeStart, DateTimeEnd);
    DatePanel->setFixedHeight(kDatePanelShort);
    DateTimePicker1->hide();
    DateTimePicker2->hide();
    DatePanel->findChild<QLabel*>(QStringLiteral("LabelFrom"))->hide();
    DatePanel->findChild<QLabel*>(QStringLiteral("LabelTo"))->hide();

    Tag = 0;
    // Set before the load starts, since LoadFinished uses it up through SelectAskedFile.
    FAskedFile = fileName;
    LoadAllMediaFiles();
    return true;
}

// Tells the worker to stop and waits for it, so the calling thread is held until LoadMediaFiles
// returns. Does nothing when no load is under way.
void TPlayerForm::CancelLoad()
{
    if (FCancel) FCancel->store(true);
    if (FLoader.joinable()) FLoader.join();
    FCancel.reset();
}

void TPlayerForm::LoadAllMediaFiles()
{
    // Needed before FLoader is assigned below: assigning to a thread that is still joinable ends
    // the program.
    CancelLoad();
    // The folders are copied here, so the worker never reads the camera list.
    QStringList folders;
    for (const auto& camera : FApp.CameraList) folders << camera->recording_OutputFolderForVideosAndSnapshots;
    // Numbers the loads. A result may already be queued when its load is cancelled; if load 3 has
    // posted and load 4 then starts, LoadFinished sees 3 against 4 and drops it.
    const unsigned generation = ++FGeneration;
    FCancel = std::make_shared<std::atomic<bool>>(false);
    FLoading = true;
    StringGrid1->setEnabled(false);
    Busy->show();
    QPointer<TPlayerForm> self(this);
    // The form joins the thread before it goes, so the queued result always finds it;
    // QPointer still guards the call made after a cancel.
    FLoader = std::thread([self, generation, folders, cancel = FCancel] {
        TMediaFiles files = LoadMediaFiles(folders, cancel.get());
        // A cancelled load posts nothing, as its list may be incomplete.
        if (cancel->load()) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, files = std::move(files)]() mutable {
                if (self) self->LoadFinished(generation, std::move(files));
            },
            Qt::QueuedConnection);
    });
}

void TPlayerForm::LoadFinished(unsigned generation, TMediaFiles files)
{
    if (generation != FGeneration) return;  // a later load replaced this one
    // The worker posts its result as its last step, so this wait is short.
    if (FLoader.joinable()) FLoader.join();
    FCancel.reset();
    FLoaded = std::move(files);
    FLoading = false;
    StringGrid1->setEnabled(true);
    Busy->hide();
    // The order is fixed: the filter fills the model from FLoaded, and SelectAskedFile then
    // searches the rows of that model.
    FilterMediaFilesAndShowOnStringGrid();
    SelectAskedFile();
    // Covers the case where the window was shown before the list was ready. When the list is ready
    // first, showEvent starts the file instead.
    if (Tag == 1 && isVisible()) PlayPauseClick();
}

// Picks the first row after a load. With a file asked for, its row is selected and Tag set to 1,
// so that it plays; the comparison is an exact one of the path text, and the last match wins. If
// it is not in the list, the row chosen by the filter stays and nothing starts. Without a file
// asked for, row 0 is selected but not played.
void TPlayerForm::SelectAskedFile()
{
    Tag = 0;
    int selected = -1;
    if (!FAskedFile.isEmpty()) {
        for (int row = 0; row < Model->rowCount(); ++row)
            if (PathOfRow(row) == FAskedFile) {
                selected = row;
                Tag = 1;
            }
    } else if (Model->rowCount() > 0) {
        selected = 0;
    }
    FAskedFile.clear();
    if (selected >= 0) SelectRow(selected);
    UpdatePathToFileOnLabel(SelectedRow());
}

void TPlayerForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    VideoGrabber1->SetPlayerTrackBar(TrackBar1);
    // A player that is stopped or closed has no picture to show.
    VideoGrabber1->SetDisplay_Visible(FPlayer->PlayerState() != ps_Stopped &&
                                      FPlayer->PlayerState() != ps_Closed);
    FPlayer->SetAudioDeviceRendering(true);
    CenterButtons();
    if (Tag == 1 && !FLoading) PlayPauseClick();
}

void TPlayerForm::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (ConfForm) ConfForm->hide();
    // Nothing plays on behind a closed window.
    FPlayer->ClosePlayer();
    // Keeps the next showing from starting a file by itself. A load still running is not cancelled
    // here; its result fills the grid, but the isVisible test in LoadFinished prevents playback.
    Tag = 0;
}

// ---- Filters and the grid ----

TMediaFilter TPlayerForm::FilterFromControls() const
{
    TMediaFilter filter;
    filter.DateTimeStart = DateTimeStart;
    filter.DateTimeEnd = DateTimeEnd;
    filter.VideoFiles = CheckBox1->isChecked();
    filter.Snapshots = CheckBox2->isChecked();
    filter.Common = CheckBox3->isChecked();
    filter.Alerts = CheckBox4->isChecked();
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        const QListWidgetItem* item = CheckListBox1->item(i);
        // Cameras are passed on by their title, the item's text, so two cameras with the same
        // title cannot be told apart here.
        if (item->checkState() == Qt::Checked) filter.Cameras << item->text();
    }
    return filter;
}

void TPlayerForm::FilterMediaFilesAndShowOnStringGrid()
{
    if (FFilling) return;
    // The grid keeps its row number where the new list is long enough, else its last row.
    const int row = SelectedRow();
    // The row is read before this call because the new list replaces the rows it refers to.
    Model->SetFiles(FilterMediaFiles(FLoaded, FilterFromControls()));
    const int count = Model->rowCount();
    // Row 7 with 5 files left becomes 4, and -1 for no selection becomes 0. The count test also
    // protects clamp, whose upper bound must not lie below the lower one.
    if (count > 0) SelectRow(std::clamp(row, 0, count - 1));
    SetButtonsActive(count > 0);
    // As this also ends playback when a path is selected, changing a filter stops the file being
    // played.
    UpdatePathToFileOnLabel(SelectedRow());
}

void TPlayerForm::CameraTicked(QListWidgetItem*)
{
    // Which item changed does not matter: FilterFromControls reads all of them again.
    FilterMediaFilesAndShowOnStringGrid();
}

// Shows the date pickers only for the custom range, then sets DateTimeStart and DateTimeEnd, the
// limits that FilterFromControls hands to the filter. The picked dates enter as the midnight that
// begins each day.
void TPlayerForm::DateRangeChange()
{
    const bool custom = ComboBox1->currentIndex() == mdrCustom;
    DatePanel->setFixedHeight(custom ? kDatePanelCustom : kDatePanelShort);
    for (QWidget* w : {static_cast<QWidget*>(DateTimePicker1), static_cast<QWidget*>(DateTimePicker2),
                       static_cast<QWidget*>(DatePanel->findChild<QLabel*>(QStringLiteral("LabelFrom"))),
                       static_cast<QWidget*>(DatePanel->findChild<QLabel*>(QStringLiteral("LabelTo")))})
        w->setVisible(custom);
    const double today = TodayMidnight();
    const double from = DateTimeToDays(QDateTime(DateTimePicker1->date(), QTime(0, 0)));
    const double to = DateTimeToDays(QDateTime(DateTimePicker2->date(), QTime(0, 0)));
    MediaDateRange(static_cast<TMediaDateRange>(ComboBox1->currentIndex()), today, from, to, DateTimeStart,
                   DateTimeEnd);
    FilterMediaFilesAndShowOnStringGrid();
}

int TPlayerForm::SelectedRow() const
{
    const QModelIndex current = StringGrid1->selectionModel()->currentIndex();
    // A view can have a current cell whose row is not selected, so both are required; -1 stands
    // for no selection.
    if (!current.isValid() || !StringGrid1->selectionModel()->isRowSelected(current.row(), {})) return -1;
    return current.row();
}

void TPlayerForm::SelectRow(int row)
{
    // Current cell and selection move together, as SelectedRow needs both. A change of row also
    // runs UpdatePathToFileOnLabel through the signal, which ends playback. The row must exist;
    // callers check that first.
    StringGrid1->selectionModel()->setCurrentIndex(
        Model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QString TPlayerForm::PathOfRow(int row) const
{
    // Accepts any number, including the -1 of SelectedRow; an empty path means that there is no
    // file.
    if (row < 0 || row >= Model->rowCount()) return {};
    return Model->Files()[static_cast<size_t>(row)].FileName;
}

void TPlayerForm::UpdatePathToFileOnLabel(int row)
{
    const QString path = PathOfRow(row);
    if (path.isEmpty()) {
        Label5->clear();
        return;
    }
    Label5->setText(path);
    const TPlayerState state = FPlayer->PlayerState();
    // The old file must not play on under the new path. Once the player is stopped or closed,
    // PlayPauseClick takes its default branch and opens the selected file instead of resuming or
    // pausing the old one.
    if (state == ps_Paused || state == ps_Playing) {
        FPlayer->StopPlayer();
        FPlayer->ClosePlayer();
    }
}

// ---- Playback ----

void TPlayerForm::SetButtonsActive(bool active)
{
    // Kept besides the enabled state of the buttons because PlayPauseClick is also called without
    // a click, from showEvent and LoadFinished, where a disabled button would hold nothing back.
    FButtonsActive = active;
    for (TPlayerButton* button :
         {btnStop, btnPrevious, btnStepBack, btnPlay, btnStepForward, btnNext, btnConfigure})
        button->setEnabled(active);
}

void TPlayerForm::PlayerStateChanged(int newState)
{
    const bool playing = newState == ps_Playing;
    btnPlay->SetPictures(playing ? FPausePicture : FPlayPicture, playing ? FPauseDisabled : FPlayDisabled);
    btnPlay->setToolTip(Tr(playing ? "Pause" : "Play"));
    // A paused player keeps its picture on the display; stopped and closed hide it.
    VideoGrabber1->SetDisplay_Visible(newState != ps_Stopped && newState != ps_Closed);
}

void TPlayerForm::PlaySelected()
{
    const QString path = PathOfRow(SelectedRow());
    if (path.isEmpty()) return;
    // The name must be set before OpenPlayer. A failure is only added to the messages, with no
    // dialog, and the selection stays.
    FPlayer->SetPlayerFileName(path);
    if (!FPlayer->OpenPlayer()) FApp.AddMessage(FPlayer->LastError());
}

void TPlayerForm::PlayPauseClick()
{
    // An empty grid leaves the buttons inactive, so an automatic start ends here too.
    if (!FButtonsActive) return;
    switch (FPlayer->PlayerState()) {
        case ps_Paused:
            FPlayer->RunPlayer();
            break;
        case ps_Playing:
            FPlayer->PausePlayer();
            break;
        default:
            PlaySelected();
            break;
    }
}

void TPlayerForm::StopClick()
{
    if (!FButtonsActive) return;
    FPlayer->StopPlayer();
}

void TPlayerForm::NextClick()
{
    if (!FButtonsActive) return;
    // Stopping comes first because PlayPauseClick would merely pause a player that is still
    // playing. It also happens on the last row, where Next therefore only stops.
    FPlayer->StopPlayer();
    const int row = SelectedRow();
    // With 3 files, row 2 gives 3 >= 3 and ends here. Without a selection, row is -1 and the first
    // file is taken.
    if (row + 1 >= Model->rowCount()) return;
    SelectRow(row + 1);
    PlayPauseClick();
}

void TPlayerForm::PreviousClick()
{
    if (!FButtonsActive) return;
    FPlayer->StopPlayer();
    const int row = SelectedRow();
    // Covers the first row as well as -1 for no selection; the player is stopped all the same.
    if (row <= 0) return;
    SelectRow(row - 1);
    PlayPauseClick();
}

void TPlayerForm::StepForwardClick()
{
    // Without an open file there is no position to move. The new position is worked out from the
    // current one and the duration.
    if (!FButtonsActive || FPlayer->PlayerState() == ps_Closed) return;
    FPlayer->SetPlayerTimePosition(
        MediaStepForward(FPlayer->PlayerTimePosition(), FPlayer->PlayerDuration()));
}

void TPlayerForm::StepBackClick()
{
    if (!FButtonsActive || FPlayer->PlayerState() == ps_Closed) return;
    FPlayer->SetPlayerTimePosition(MediaStepBack(FPlayer->PlayerTimePosition(), FPlayer->PlayerDuration()));
}

void TPlayerForm::ConfigureClick()
{
    if (!FButtonsActive) return;
    // Shown first: the frame's height is known only then.
    ConfForm->show();
    const QPoint corner = btnConfigure->mapToGlobal(QPoint(0, 0));
    // Puts the window's lower edge on the button's upper one: with the button at 700 and a frame
    // 110 high, it goes to 590.
    ConfForm->move(corner.x(), corner.y() - ConfForm->frameGeometry().height());
    ConfForm->raise();
    // The window closes itself when it loses activation, so it has to be active first.
    ConfForm->activateWindow();
}

void TPlayerForm::OpenFolderClick()
{
    const QString path = PathOfRow(SelectedRow());
    // Without a selected row there is no path, and the click does nothing.
    if (!path.isEmpty()) ShowInFolder(path);
}

void TPlayerForm::HelpClick()
{
    // The page name follows a question mark, so ManualURL is expected to come without a query of
    // its own.
    OpenInBrowser(FApp.Branding.ManualURL + QStringLiteral("?media-player.html"));
}
