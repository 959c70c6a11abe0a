// The media player window on real recordings and snapshots of two cameras: opening with
// and without a file, the filters, playback through the buttons and the state they show,
// the step rules, the empty list, the speed window and the layout.

#include "ui/PlayerForm.h"

#include "core/AppContext.h"
#include "media/CameraEngine.h"
#include "media/Jpeg.h"
#include "media/Recorder.h"
#include "platform/Clock.h"
#include "ui/BusyIndicator.h"
#include "ui/MediaFilesModel.h"
#include "ui/PlayerConfForm.h"
#include "ui/widget/VideoGrabber.h"

#include "TestHome.h"
#include "Wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Fifty frames at this spacing make up the 2000 ms of a recording, which is why the tests below
// can ask for a duration above 1500 ms and still leave the container some slack.
constexpr int kFrameMs = 40;  // the recordings' 25 frames a second

// Each byte of the picture, the fourth of each pixel included, gets number * 5, so the 50 frames
// of a recording run from 0 to 245 and no two look alike. From number 52 on the value would wrap
// in its byte (260 becomes 4). The time stamp is in microseconds: frame 20 is grey 100 at 800000.
TVideoFramePtr GreyFrame(int number)
{
    auto frame = std::make_shared<TVideoFrame>();
    frame->Width = 160;
    frame->Height = 120;
    frame->Stride = 160 * 4;
    frame->Pixels.assign(static_cast<size_t>(frame->Stride) * 120, static_cast<uint8_t>(number * 5));
    frame->PtsUs = number * kFrameMs * 1000LL;
    return frame;
}

// A two-second MPEG-4 AVI written by the program's recorder.
void Record(const QString& path)
{
    // The settings keep a bare pointer to the namer, so it is declared before the recorder and
    // destroyed after it.
    TFileNamer namer;
    TRecorder recorder;
    TRecorderSettings s;
    s.FileName = path;
    s.Namer = &namer;
    // The 50 frames are pushed in one burst, not at camera pace. A queue of 100 has room for the
    // whole burst even if nothing has been written yet.
    s.QueueFrames = 100;
    recorder.Start(s);
    for (int i = 0; i < 50; ++i) recorder.PushVideo(GreyFrame(i));
    recorder.Stop();
}

void Snapshot(const QString& path)
{
    // The ASSERT macros return from this helper only, which is also why it must be void. A caller
    // goes on after a failure here, though the running test is marked as failed.
    const std::vector<uint8_t> jpeg = EncodeJpeg(*GreyFrame(20), 90);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<qint64>(jpeg.size()));
}

// Sets the modification time, which the expected order and the date ranges rest on. It has to run
// after the content is written, since a later write would move the time to now. ReadWrite is used
// because setFileTime needs an open file, and unlike WriteOnly alone it does not truncate.
void Stamp(const QString& path, const QDateTime& time)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// The cameras' folders, made once: Porch's snapshot of ten days ago, Garage's alert of
// three days ago, its common recording and its alert snapshot of today.
struct TMediaFolders {
    QTemporaryDir Dir;
    QString Garage, Porch;
    QString Alert1, Rec2, Snap3, Snap4;

    TMediaFolders()
    {
        Garage = Dir.path() + QStringLiteral("/garage");
        Porch = Dir.path() + QStringLiteral("/porch");
        QDir().mkpath(Garage);
        QDir().mkpath(Porch);
        // The numbers in the names run against the times given below: 000004 is the oldest file
        // and 000003 the newest. A list sorted by name would therefore not pass for one sorted by
        // time.
        Alert1 = Garage + QStringLiteral("/Garage_alert_000001.avi");
        Rec2 = Garage + QStringLiteral("/Garage_rec_000002.avi");
        Snap3 = Garage + QStringLiteral("/Garage_alert_000003.jpg");
        Snap4 = Porch + QStringLiteral("/Porch_rec_000004.jpg");
        Record(Alert1);
        Record(Rec2);
        Snapshot(Snap3);
        Snapshot(Snap4);
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime midnight(QDate::currentDate(), QTime(0, 0));
        Stamp(Snap4, now.addDays(-10));
        Stamp(Alert1, now.addDays(-3));
        // The lower bound keeps both files in today when the run starts just after midnight. At
        // 00:00:01 two seconds back would be yesterday, so Rec2 gets 00:00:00.100 and Snap3 gets
        // 00:00:00.200. The two bounds differ so that Rec2 stays older than Snap3.
        Stamp(Rec2, std::max(midnight.addMSecs(100), now.addSecs(-2)));
        Stamp(Snap3, std::max(midnight.addMSecs(200), now.addSecs(-1)));
    }
    // Built on first use and kept until the process ends, when QTemporaryDir removes the folder.
    // The windows of all tests here read the same files, so a test that adds one must delete it
    // again.
    static TMediaFolders& Shared()
    {
        static TMediaFolders folders;
        return folders;
    }
};

// A form over its own context with two cameras, plus shortcuts for driving it. Members are
// destroyed in reverse order, so the form, declared last, goes first, while the context, the
// dialogs and the lists its callbacks write to still exist.
struct TWindow {
    TTestHome home;
    TAppContext app;
    TScriptedDialogs dialogs;
    TMediaFolders& media = TMediaFolders::Shared();
    QStringList opened, shownInFolder;
    std::unique_ptr<TPlayerForm> form;

    TWindow()
    {
        app.SetDialogs(&dialogs);
        app.Branding.ManualURL = QStringLiteral("https://example.invalid/manual/");
        // The order matters: Garage becomes item 0 and Porch item 1 of the form's camera list, and
        // the tests address them by those positions.
        for (const auto& [title, folder] : {std::pair{QStringLiteral("Garage"), media.Garage},
                                            std::pair{QStringLiteral("Porch"), media.Porch}}) {
            TCamera* camera = app.CameraList.AddNew();
            camera->CustomTitle = title;
            camera->recording_OutputFolderForVideosAndSnapshots = folder;
        }
        form = std::make_unique<TPlayerForm>(app);
        // The callbacks record what would have been opened, so a test can compare the address or
        // path and no browser or file manager starts.
        form->OpenInBrowser = [this](const QString& address) { opened << address; };
        form->ShowInFolder = [this](const QString& path) { shownInFolder << path; };
    }

    // Opens the window as ShowPlayer does, without its modal loop, once the list is read.
    bool Open(const QString& fileName = QString())
    {
        // False comes back in two cases: the form refused to open, or the list was still loading
        // when the wait ran out. Callers assert the result, because the rows are not there before
        // loading ends.
        if (!form->PrepareToShow(fileName)) return false;
        form->show();
        return WaitFor([&] { return !form->Loading(); });
    }
    QStringList Shown() const
    {
        QStringList names;
        for (const TMediaFile& f : form->Model->Files()) names << QFileInfo(f.FileName).fileName();
        return names;
    }
    QString Selected() const { return form->PathOfRow(form->SelectedRow()); }
    TPlayerState State() const { return form->Player().PlayerState(); }
    bool WaitState(TPlayerState state) const
    {
        return WaitFor([&] { return State() == state; });
    }
    // click() emits clicked as a user's press does, while setChecked() would only emit toggled. It
    // also flips the box, so a second call restores the first state.
    void Click(QCheckBox* box) { box->click(); }
    void ChooseRange(TMediaDateRange range)
    {
        form->ComboBox1->setCurrentIndex(range);
        // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex,
        // so the signal is sent by hand after the index is in place.
        emit form->ComboBox1->activated(range);
    }
};

// Renders the widget as it would be painted now. Tests compare the resulting images for equality
// to see whether its look changed, without naming colours or icons.
QPixmap PictureOf(QWidget* w)
{
    return w->grab();
}
}  // namespace

TEST(PlayerForm, AMissingFileIsAnErrorAndTheWindowStaysClosed)
{
    TWindow w;
    const QString missing = w.media.Garage + QStringLiteral("/Garage_rec_999999.avi");
    // ShowPlayer is called directly here because it must return before its modal loop. Were the
    // window to open, nothing in this test would close it.
    w.form->ShowPlayer(missing);
    EXPECT_FALSE(w.form->isVisible());
    ASSERT_EQ(w.dialogs.Shown.size(), 1u);
    EXPECT_EQ(w.dialogs.Shown[0].Text, QStringLiteral("Cannot play: file does not exist:\n") + missing);
}

TEST(PlayerForm, OpensOnEveryFileOldestFirstWithTheFirstSelectedAndFiltersReset)
{
    TWindow w;
    // Two filters are disturbed before opening. Had they survived it, the snapshots and the older
    // files would be missing from the list below.
    w.form->CheckBox2->setChecked(false);
    w.form->ComboBox1->setCurrentIndex(mdrToday);
    ASSERT_TRUE(w.Open());
    EXPECT_EQ(w.Shown(), (QStringList{"Porch_rec_000004.jpg", "Garage_alert_000001.avi",
                                      "Garage_rec_000002.avi", "Garage_alert_000003.jpg"}));
    EXPECT_EQ(w.Selected(), w.media.Snap4);
    EXPECT_EQ(w.form->Label5->text(), w.media.Snap4);
    // Tag is 0 when the window opens without a file and 1 when a file was asked for, as the next
    // test shows. Here the first row is selected but the player stays closed.
    EXPECT_EQ(w.form->Tag, 0);
    EXPECT_EQ(w.form->ComboBox1->currentText(), QStringLiteral("All time"));
    EXPECT_FALSE(w.form->DateTimePicker1->isVisible());
    EXPECT_EQ(w.form->DatePanel->height(), 47);
    ASSERT_EQ(w.form->CheckListBox1->count(), 2);
    EXPECT_EQ(w.form->CheckListBox1->item(0)->text(), QStringLiteral("Garage"));
    EXPECT_EQ(w.form->CheckListBox1->item(1)->checkState(), Qt::Checked);
    // The bounds are day numbers at midnight. The end is tomorrow's midnight, so files of today,
    // stamped seconds ago, still fall inside the range.
    const double today = DateTimeToDays(QDateTime(QDate::currentDate(), QTime(0, 0)));
    EXPECT_DOUBLE_EQ(w.form->DateTimeStart, today - 20000);
    EXPECT_DOUBLE_EQ(w.form->DateTimeEnd, today + 1);
    EXPECT_EQ(w.State(), ps_Closed);
    EXPECT_TRUE(w.form->StringGrid1->isEnabled());
    EXPECT_FALSE(w.form->Busy->isVisible());
    EXPECT_EQ(w.form->Model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("File Name"));
    EXPECT_EQ(w.form->StringGrid1->columnWidth(0), 81);
}

TEST(PlayerForm, OpensOnTheFileAskedForAndPlaysIt)
{
    TWindow w;
    ASSERT_TRUE(w.Open(w.media.Rec2));
    EXPECT_EQ(w.Selected(), w.media.Rec2);
    EXPECT_EQ(w.form->Tag, 1);
    EXPECT_EQ(w.form->Label5->text(), w.media.Rec2);
    ASSERT_TRUE(w.WaitState(ps_Playing));
    EXPECT_EQ(w.form->Player().PlayerFileName(), w.media.Rec2);
    EXPECT_TRUE(w.form->Player().AudioDeviceRendering());
    // The slider's range follows the file's length in milliseconds, about 2000 here. It is waited
    // for because it may be filled in after the state has already become playing.
    ASSERT_TRUE(WaitFor([&] { return w.form->TrackBar1->maximum() > 1500; }));

    // A second opening while shown replaces the first: it selects without playing.
    w.form->hide();
    EXPECT_EQ(w.State(), ps_Closed);
    ASSERT_TRUE(w.Open());
    EXPECT_EQ(w.Selected(), w.media.Snap4);
    EXPECT_EQ(w.State(), ps_Closed);
}

TEST(PlayerForm, ShowPlayerRunsModallyAndClosingEndsPlayback)
{
    TWindow w;
    bool played = false;
    // ShowPlayer blocks in its own event loop, so the checks must run from inside that loop. The
    // timer is started beforehand and looks every 5 ms until the window is visible and playing,
    // notes what it saw, then clicks Close. If playback never began, nothing would end the loop.
    QTimer close;
    close.setInterval(5);
    QObject::connect(&close, &QTimer::timeout, [&] {
        if (w.form->isVisible() && w.State() == ps_Playing) {
            played = w.form->isModal() && w.Selected() == w.media.Rec2;
            w.form->btnClose->click();
        }
    });
    close.start();
    w.form->ShowPlayer(w.media.Rec2);
    close.stop();
    EXPECT_TRUE(played);
    EXPECT_FALSE(w.form->isVisible());
    EXPECT_EQ(w.State(), ps_Closed);
}

// Both calls come before the event loop runs, so the first load has had no chance to deliver. If
// its result still arrived, Alert1 would be selected and played. The checks at the end want the
// second call's outcome instead: the first row, Tag 0 and a closed player.
TEST(PlayerForm, ASecondLoadCancelsTheFirst)
{
    TWindow w;
    ASSERT_TRUE(w.form->PrepareToShow(w.media.Alert1));
    ASSERT_TRUE(w.form->PrepareToShow(QString()));
    w.form->show();
    // The list arrives through the event loop: until then the grid waits under the wheel.
    EXPECT_TRUE(w.form->Loading());
    EXPECT_FALSE(w.form->StringGrid1->isEnabled());
    EXPECT_TRUE(w.form->Busy->isVisible());
    EXPECT_TRUE(w.form->Busy->Turning());
    ASSERT_TRUE(WaitFor([&] { return !w.form->Loading(); }));
    EXPECT_EQ(w.Selected(), w.media.Snap4);
    EXPECT_EQ(w.form->Tag, 0);
    EXPECT_EQ(w.State(), ps_Closed);
}

TEST(PlayerForm, EveryControlFiltersTheLoadedListAgain)
{
    TWindow w;
    ASSERT_TRUE(w.Open());
    const QString before = w.media.Garage + QStringLiteral("/Garage_rec_000005.jpg");
    Snapshot(before);  // written after the load: the filters never read the folders again
    // One filter change with its undo and the files left in between. The loop checks the full list
    // after each Reset, so a case starts from an unfiltered list and its result does not depend on
    // the cases before it.
    struct TCase {
        const char* Name;
        std::function<void()> Set, Reset;
        QStringList Shown;
    };
    const std::vector<TCase> cases = {
        {"no videos",
         [&] { w.Click(w.form->CheckBox1); },
         [&] { w.Click(w.form->CheckBox1); },
         {"Porch_rec_000004.jpg", "Garage_alert_000003.jpg"}},
        {"no snapshots",
         [&] { w.Click(w.form->CheckBox2); },
         [&] { w.Click(w.form->CheckBox2); },
         {"Garage_alert_000001.avi", "Garage_rec_000002.avi"}},
        {"no common",
         [&] { w.Click(w.form->CheckBox3); },
         [&] { w.Click(w.form->CheckBox3); },
         {"Garage_alert_000001.avi", "Garage_alert_000003.jpg"}},
        {"no alerts",
         [&] { w.Click(w.form->CheckBox4); },
         [&] { w.Click(w.form->CheckBox4); },
         {"Porch_rec_000004.jpg", "Garage_rec_000002.avi"}},
        {"Porch unticked",
         [&] { w.form->CheckListBox1->item(1)->setCheckState(Qt::Unchecked); },
         [&] { w.form->CheckListBox1->item(1)->setCheckState(Qt::Checked); },
         {"Garage_alert_000001.avi", "Garage_rec_000002.avi", "Garage_alert_000003.jpg"}},
        {"today",
         [&] { w.ChooseRange(mdrToday); },
         [&] { w.ChooseRange(mdrAllTime); },
         {"Garage_rec_000002.avi", "Garage_alert_000003.jpg"}},
        {"last week",
         [&] { w.ChooseRange(mdrLastWeek); },
         [&] { w.ChooseRange(mdrAllTime); },
         {"Garage_alert_000001.avi", "Garage_rec_000002.avi", "Garage_alert_000003.jpg"}},
        {"custom, around ten days ago",
         [&] {
             // The range is chosen first because the pickers filter only under the custom range.
             // Days -11 to -9 enclose Porch's snapshot of day -10 and leave out the alert of day
             // -3.
             w.ChooseRange(mdrCustom);
             w.form->DateTimePicker1->setDate(QDate::currentDate().addDays(-11));
             w.form->DateTimePicker2->setDate(QDate::currentDate().addDays(-9));
         },
         [&] { w.ChooseRange(mdrAllTime); },
         {"Porch_rec_000004.jpg"}},
    };
    const QStringList all = w.Shown();
    for (const TCase& c : cases) {
        c.Set();
        EXPECT_EQ(w.Shown(), c.Shown) << c.Name;
        c.Reset();
        EXPECT_EQ(w.Shown(), all) << c.Name;
    }
    // The folders are shared with the other tests, whose expected lists have no such file.
    QFile::remove(before);

    // The grid keeps its row where it can, else takes its last; the label follows.
    w.form->SelectRow(3);
    w.Click(w.form->CheckBox1);
    EXPECT_EQ(w.Selected(), w.media.Snap3);
    EXPECT_EQ(w.form->Label5->text(), w.media.Snap3);
    w.Click(w.form->CheckBox1);
    EXPECT_EQ(w.form->SelectedRow(), 1);
    EXPECT_EQ(w.form->Label5->text(), w.media.Alert1);

    // The custom range shows its pickers on the taller panel; a picker changed under
    // another range filters nothing.
    w.ChooseRange(mdrCustom);
    EXPECT_TRUE(w.form->DateTimePicker1->isVisible());
    EXPECT_TRUE(w.form->DateTimePicker2->isVisible());
    EXPECT_EQ(w.form->DatePanel->height(), 80);
    w.ChooseRange(mdrToday);
    EXPECT_FALSE(w.form->DateTimePicker2->isVisible());
    // Under the custom range a start of tomorrow would shut out today's files, so an unchanged
    // list proves that the picker was ignored.
    w.form->DateTimePicker1->setDate(QDate::currentDate().addDays(1));
    EXPECT_EQ(w.Shown(), (QStringList{"Garage_rec_000002.avi", "Garage_alert_000003.jpg"}));
}

TEST(PlayerForm, PlaysPausesStopsAndMovesBetweenFiles)
{
    TWindow w;
    ASSERT_TRUE(w.Open(w.media.Alert1));
    ASSERT_TRUE(w.WaitState(ps_Playing));
    // The button is updated some time after the player's state changes, so the tooltip is waited
    // for before its picture is taken. That picture is compared with the paused one below.
    ASSERT_TRUE(WaitFor([&] { return w.form->btnPlay->toolTip() == QStringLiteral("Pause"); }));
    const QImage pausePicture = PictureOf(w.form->btnPlay).toImage();

    w.form->btnPlay->click();
    ASSERT_TRUE(w.WaitState(ps_Paused));
    ASSERT_TRUE(WaitFor([&] { return w.form->btnPlay->toolTip() == QStringLiteral("Play"); }));
    EXPECT_NE(PictureOf(w.form->btnPlay).toImage(), pausePicture);
    w.form->btnPlay->click();
    ASSERT_TRUE(w.WaitState(ps_Playing));

    w.form->btnStop->click();
    ASSERT_TRUE(w.WaitState(ps_Stopped));
    EXPECT_TRUE(WaitFor([&] { return !w.form->VideoGrabber1->Display_Visible(); }));
    EXPECT_EQ(w.form->btnPlay->toolTip(), QStringLiteral("Play"));
    w.form->btnPlay->click();  // stopped: opens the selected file again
    ASSERT_TRUE(w.WaitState(ps_Playing));
    EXPECT_TRUE(WaitFor([&] { return w.form->VideoGrabber1->Display_Visible(); }));

    // Next plays the following file; at the last one it only stops.
    w.form->btnNext->click();
    EXPECT_EQ(w.Selected(), w.media.Rec2);
    ASSERT_TRUE(w.WaitState(ps_Playing));
    EXPECT_EQ(w.form->Player().PlayerFileName(), w.media.Rec2);
    w.form->btnNext->click();
    EXPECT_EQ(w.Selected(), w.media.Snap3);
    // A snapshot is not held to one particular state: it is enough that the player has taken this
    // file and is not closed. The file name is checked too, since the state alone could still be
    // that of Rec2.
    ASSERT_TRUE(WaitFor(
        [&] { return w.form->Player().PlayerFileName() == w.media.Snap3 && w.State() != ps_Closed; }));
    // The snapshot shows as a picture in the view.
    ASSERT_TRUE(WaitFor([&] { return w.form->Player().LatestFrame() != nullptr; }));
    EXPECT_EQ(w.form->Player().LatestFrame()->Width, 160);
    w.form->btnNext->click();
    EXPECT_EQ(w.Selected(), w.media.Snap3);

    // Previous goes back to the first and no further.
    w.form->btnPrevious->click();
    EXPECT_EQ(w.Selected(), w.media.Rec2);
    ASSERT_TRUE(w.WaitState(ps_Playing));
    // Two clicks without a wait between them go from Rec2 over Alert1 to Snap4, so the second must
    // work while the first file may still be opening.
    w.form->btnPrevious->click();
    w.form->btnPrevious->click();
    EXPECT_EQ(w.Selected(), w.media.Snap4);
    w.form->btnPrevious->click();
    EXPECT_EQ(w.Selected(), w.media.Snap4);

    // Choosing another row while a file plays closes the player.
    w.form->btnNext->click();
    ASSERT_TRUE(w.WaitState(ps_Playing));
    w.form->SelectRow(3);
    EXPECT_EQ(w.form->Label5->text(), w.media.Snap3);
    EXPECT_EQ(w.State(), ps_Closed);

    w.form->btnOpenFolder->click();
    EXPECT_EQ(w.shownInFolder, QStringList{w.media.Snap3});
    w.form->btnHelp->click();
    EXPECT_EQ(w.opened, QStringList{"https://example.invalid/manual/?media-player.html"});
}

TEST(PlayerForm, StepsByATwentiethWithinTheFile)
{
    TWindow w;
    ASSERT_TRUE(w.Open(w.media.Rec2));
    ASSERT_TRUE(w.WaitState(ps_Playing));
    // Paused, the position changes only through seeks and steps, so the positions read below can
    // be compared exactly.
    w.form->btnPlay->click();
    ASSERT_TRUE(w.WaitState(ps_Paused));
    TCameraEngine& player = w.form->Player();
    const int64_t duration = player.PlayerDuration();
    ASSERT_GT(duration, 1500);
    // The player shows the frame of a time asked for; a step must land where asking for
    // the stepped time directly lands.
    auto seek = [&](int64_t ms) {
        // The old frame is held for the whole wait, so its memory cannot be reused and a different
        // pointer really means a new frame. The position returned may differ from the one asked
        // for, because the player settles on a frame.
        const TVideoFramePtr shown = player.LatestFrame();
        player.SetPlayerTimePosition(ms);
        EXPECT_TRUE(WaitFor([&] { return player.LatestFrame() != shown; })) << ms;
        return player.PlayerTimePosition();
    };
    struct TCase {
        int64_t From;
        bool Forward;
    };
    // The two cases at 1000 ms have room on both sides. The other two start 60 ms before the end
    // and 40 ms after the start, where a step meets the limits of the file.
    for (const TCase c :
         {TCase{1000, true}, TCase{1000, false}, TCase{duration - 60, true}, TCase{40, false}}) {
        // The step is computed from where the player really stands, not from the time asked for.
        // Seeking to the result shows where it lands, and the player is then put back at the start
        // before the button is clicked. The expected time comes from MediaStepForward and
        // MediaStepBack, so this checks that the buttons follow them.
        const int64_t from = seek(c.From);
        const int64_t expected = c.Forward ? MediaStepForward(from, duration) : MediaStepBack(from, duration);
        const int64_t lands = seek(expected);
        seek(c.From);
        (c.Forward ? w.form->btnStepForward : w.form->btnStepBack)->click();
        EXPECT_TRUE(WaitFor([&] { return player.PlayerTimePosition() == lands; }))
            << c.From << (c.Forward ? " forward: " : " back: ") << player.PlayerTimePosition() << " not "
            << lands;
    }
    EXPECT_EQ(w.State(), ps_Paused);
}

TEST(PlayerForm, AnEmptyListShowsDisabledButtonsThatDoNothing)
{
    TWindow w;
    ASSERT_TRUE(w.Open());
    const QImage active = PictureOf(w.form->btnPlay).toImage();
    // The files are from today, three days ago and ten days ago, so yesterday matches none of
    // them.
    w.ChooseRange(mdrYesterday);
    ASSERT_EQ(w.form->Model->rowCount(), 0);
    EXPECT_FALSE(w.form->ButtonsActive());
    EXPECT_TRUE(w.form->Label5->text().isEmpty());
    EXPECT_NE(PictureOf(w.form->btnPlay).toImage(), active);
    for (TPlayerButton* b : {w.form->btnPlay, w.form->btnNext, w.form->btnConfigure}) b->click();
    // The handlers are called directly as well, so a check made only in the buttons would not be
    // enough to pass.
    w.form->PlayPauseClick();
    w.form->ConfigureClick();
    EXPECT_EQ(w.State(), ps_Closed);
    EXPECT_FALSE(w.form->ConfForm->isVisible());
    w.ChooseRange(mdrAllTime);
    EXPECT_TRUE(w.form->ButtonsActive());
    // The player was closed before and after, so the button must look exactly as it did at first.
    EXPECT_EQ(PictureOf(w.form->btnPlay).toImage(), active);
}

TEST(PlayerForm, ButtonsHighlightOnHoverAndSinkWhilePressed)
{
    TWindow w;
    ASSERT_TRUE(w.Open());
    TPlayerButton* b = w.form->btnStop;
    const QImage plain = PictureOf(b).toImage();
    EXPECT_FALSE(b->HighlightShown());
    // The enter and leave events are sent by hand, so the result does not depend on where the real
    // pointer is. sendEvent delivers at once and takes no ownership, which lets the events live on
    // the stack.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(b, &enter);
    EXPECT_TRUE(b->HighlightShown());
    const QImage lit = PictureOf(b).toImage();
    EXPECT_NE(lit, plain);
    QTest::mousePress(b, Qt::LeftButton);
    EXPECT_EQ(b->PictureOffset(), 1);
    // Compared with the highlighted picture, not the plain one, so the difference comes from the
    // press and not from the highlight.
    EXPECT_NE(PictureOf(b).toImage(), lit);
    QTest::mouseRelease(b, Qt::LeftButton);
    EXPECT_EQ(b->PictureOffset(), 0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    EXPECT_FALSE(b->HighlightShown());
    EXPECT_EQ(PictureOf(b).toImage(), plain);
}

TEST(PlayerForm, TheSpeedWindowSitsOnTheConfigureButtonSetsTheSpeedAndClosesWhenLeft)
{
    TWindow w;
    ASSERT_TRUE(w.Open(w.media.Rec2));
    ASSERT_TRUE(w.WaitState(ps_Playing));
    w.form->btnConfigure->click();
    TPlayerConfForm* conf = w.form->ConfForm;
    ASSERT_TRUE(conf->isVisible());
    EXPECT_EQ(conf->windowTitle(), QStringLiteral("Configuration"));
    EXPECT_TRUE(conf->windowFlags() & Qt::WindowStaysOnTopHint);
    const QPoint corner = w.form->btnConfigure->mapToGlobal(QPoint(0, 0));
    // QRect's bottom is top + height - 1, the last row inside the frame. One more pixel down gives
    // the edge itself, which must meet the button's top left corner.
    EXPECT_EQ(conf->frameGeometry().bottomLeft() + QPoint(0, 1), corner);
    EXPECT_EQ(conf->TrackBar1->value(), 5);
    // The speed is 0.5 + position / 10: 0 gives 0.5, 10 gives 1.5 and 15 gives 2.0. The initial
    // position 5 is thus normal speed.
    for (const auto& [position, speed] : {std::pair{0, 0.5}, std::pair{10, 1.5}, std::pair{15, 2.0}}) {
        conf->TrackBar1->setValue(position);
        EXPECT_DOUBLE_EQ(w.form->Player().PlayerSpeedRatio(), speed) << position;
    }
    // The window closes when it loses activation, so it must have been active first. Activating
    // the main window too early would leave nothing to lose.
    ASSERT_TRUE(WaitFor([&] { return conf->isActiveWindow(); }));
    w.form->activateWindow();
    EXPECT_TRUE(WaitFor([&] { return !conf->isVisible(); }));
}

TEST(PlayerForm, ThePlaybackButtonsStayCentred)
{
    TWindow w;
    ASSERT_TRUE(w.Open());
    auto centred = [&] {
        const int panel = w.form->ButtonsPanel->width();
        const int row = w.form->ButtonsRow->width();
        // Each half is rounded on its own. With a panel of 601 and a row of 300 this gives 301 -
        // 150 = 151, where halving the difference in integers would give 150.
        return w.form->ButtonsRow->x() == qRound(panel / 2.0) - qRound(row / 2.0);
    };
    for (const QSize size : {QSize(1000, 640), QSize(760, 520)}) {
        w.form->resize(size);
        ASSERT_TRUE(WaitFor([&] { return w.form->size() == size; }));
        EXPECT_TRUE(centred()) << size.width();
    }
    const int before = w.form->ButtonsPanel->width();
    w.form->Splitter1->setSizes({200, w.form->Splitter1->width() - 200});
    // The old layout is already centred, so the wait also asks for a changed panel width.
    // Otherwise it could succeed before the splitter has moved anything.
    EXPECT_TRUE(WaitFor([&] { return w.form->ButtonsPanel->width() != before && centred(); }));
    // A row wider than its panel could pass as centred with a negative position; this makes sure
    // that it fits.
    EXPECT_GT(w.form->ButtonsRow->x(), 0);
}
