// The main window's camera grid with real camera components on test sources:
// layouts, moving cameras, selection, full screen and removal.

#include "ui/MainForm.h"

#include "cameras/CameraConnection.h"
#include "monitoring/Monitoring.h"
#include "monitoring/Recording.h"
#include "monitoring/Retention.h"
#include "monitoring/MonitoringDisplay.h"
#include "ui/widget/VideoGrabber.h"
#include "platform/Clock.h"
#include "ui/AdvancedGridPanel.h"
#include "ui/GridController.h"
#include "ui/MessageList.h"

#include "TestHome.h"
#include "Wait.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QThread>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>

namespace {
// The order of the members matters: app comes first because the parts below are built on it, and
// the form comes after them so that it is destroyed earlier. The grid and its controller are
// borrowed from the form, not owned.
struct TWindowFixture : ::testing::Test {
    TTestHome home;
    TAppContext app;
    TCameraConnection connection{app};
    TMonitoringDisplay display{app};
    TMonitoring monitoring{app, display};
    TRecordingControl recording{app, display};
    TRetention retention{app};
    TScriptedDialogs dialogs;
    std::unique_ptr<TMainForm> form;
    TAdvancedGridPanel* grid = nullptr;
    TGridController* ctl = nullptr;

    void SetUp() override
    {
        // Dialogs and camera operations are installed before the form is built, so anything it
        // asks or calls while starting already reaches them.
        app.SetDialogs(&dialogs);
        connection.InstallCameraOperations(app.CameraOps);
        form = std::make_unique<TMainForm>(app, connection, display, monitoring, recording, retention,
                                           TCommandLine{});
        form->resize(1200, 900);
        ctl = form->Grid();
        grid = ctl->CameraGrid;
    }
    void TearDown() override
    {
        // The capture components go while the form, the grid and the cameras still exist; the list
        // is emptied after that because GrabberDelete takes the camera itself.
        for (const auto& c : app.CameraList) connection.GrabberDelete(*c);
        app.CameraList.Clear();
    }
    // Follows the order a new camera needs: entry in the list, defaults, own values over the
    // defaults, a grid that has room, then the capture component. The returned reference belongs
    // to the list.
    TCamera& AddCamera(const QString& title)
    {
        TCamera* c = app.CameraList.AddNew();
        ApplyNewCameraDefaults(*c, app.DefaultOutputFolder, NowDays());
        c->CustomTitle = title;
        c->ipcam_prefix = QStringLiteral("test://");
        // A generated picture of 64 x 48 pixels at 10 frames a second takes the place of a network
        // camera.
        c->ipcam_IP = QStringLiteral("gen?w=64&h=48&fps=10");
        c->ipcam_Port.clear();
        // Makes room before the component looks for a cell. Without this step a second camera
        // finds the 1 x 1 grid full and a dialog comes up.
        grid->RealignGrid(0, 0);
        connection.GrabberCreate(*c, -1, -1);
        return *c;
    }
    // The widget that shows the camera in the grid.
    TAdvancedVideoGrabber* CellWidget(const TCamera& c) const { return grid->CellWidget(c); }
    std::pair<int, int> Cell(TCamera& c)
    {
        // Gives column first, then row. A result of -1, -1 means that CellOf left both values
        // untouched.
        int col = -1, row = -1;
        grid->CellOf(c, col, row);
        return {col, row};
    }
    QAction* Preset(const char* caption)
    {
        // The caption has to match exactly. The tests use the result without checking it, so a
        // caption that is not in the menu would be a null pointer.
        for (QAction* a : form->PopupLayout->actions())
            if (a->text() == QString::fromLatin1(caption)) return a;
        return nullptr;
    }
    int MessagesContaining(const QString& text) const
    {
        // Adds the bool as 0 or 1, so a row counts once even when the text occurs in it twice.
        int n = 0;
        for (int row = 0; row < form->sgMessages->rowCount(); ++row)
            n += form->sgMessages->MessageAt(row).contains(text);
        return n;
    }
};

// While it lives, no file of this process grows past the given size: a write
// beyond fails (EFBIG, SIGXFSZ ignored) as it would on a full disk.
class TFileSizeLimit {
public:
    // The limit applies to the whole process, so an object should live no longer than the write
    // that is meant to fail.
    explicit TFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        // The signal is ignored before the limit is lowered. By default SIGXFSZ ends the process;
        // ignored, it leaves the write to fail with an error code.
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        // Only the soft limit changes, so it can be raised again later. It is capped at the hard
        // limit because setrlimit refuses a soft limit above it.
        limit.rlim_cur = std::min(bytes, FOld.rlim_max);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        // The limit goes back before the handler, so the default handler is never active while the
        // low limit still applies.
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    // A copy would restore the old limit a second time, possibly while another object still needs
    // the low one.
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = SIG_DFL;
};
}  // namespace

TEST_F(TWindowFixture, LayoutPresetsAndTheLayoutButton)
{
    // Five cameras need more than 2 x 2 = 4 cells, so the grid has grown to 3 x 2 = 6.
    for (int i = 0; i < 5; ++i) AddCamera(QStringLiteral("Cam %1").arg(i));
    EXPECT_EQ(std::make_pair(grid->ColumnCount(), grid->RowCount()), std::make_pair(3, 2));

    // Four cells cannot hold five cameras: the choice is refused with a message and the grid keeps
    // its size.
    Preset("2 x 2")->trigger();
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Text,
              QStringLiteral("The number of cameras is higher than desired size of grid."));
    EXPECT_EQ(std::make_pair(grid->ColumnCount(), grid->RowCount()), std::make_pair(3, 2));

    Preset("3 x 3")->trigger();
    EXPECT_EQ(std::make_pair(grid->ColumnCount(), grid->RowCount()), std::make_pair(3, 3));
    EXPECT_TRUE(Preset("3 x 3")->isChecked());
    EXPECT_FALSE(Preset("3 x 2")->isChecked());
    // Cameras are put back in list order, rows from the top.
    EXPECT_EQ(Cell(*app.CameraList[3]), std::make_pair(0, 1));

    ctl->ToolButton9Click();  // 9 cells: the first preset with more is 4 x 3
    EXPECT_EQ(std::make_pair(grid->ColumnCount(), grid->RowCount()), std::make_pair(4, 3));
    // The largest step before the button starts again from the small layouts.
    Preset("8 x 8")->trigger();
    ctl->ToolButton9Click();  // nothing larger: the smallest that holds all five, 3 x 2
    EXPECT_EQ(std::make_pair(grid->ColumnCount(), grid->RowCount()), std::make_pair(3, 2));
}

TEST_F(TWindowFixture, DropsExchangeCellsAndOutsideGoesToTheFirstCell)
{
    TCamera& a = AddCamera(QStringLiteral("A"));
    TCamera& b = AddCamera(QStringLiteral("B"));
    TCamera& c = AddCamera(QStringLiteral("C"));
    // Three cameras give a 2 x 2 grid, filled by rows: A at 0,0, B at 1,0 and C at 0,1.
    ASSERT_EQ(std::make_pair(grid->ColumnCount(), grid->RowCount()), std::make_pair(2, 2));
    EXPECT_EQ(Cell(b), std::make_pair(1, 0));

    // The target comes first and the dragged widget second. The two cameras exchange cells, and C
    // is not moved.
    ctl->VGOnDragDrop(CellWidget(b), CellWidget(a), 5, 5);  // a dropped on b, same row
    EXPECT_EQ(Cell(a), std::make_pair(1, 0));
    EXPECT_EQ(Cell(b), std::make_pair(0, 0));

    bool accept = false;
    // accept starts as false, so the handler must set it. The second call passes no dragged camera
    // and must set it back.
    ctl->VGDragOver(CellWidget(b), CellWidget(c), 0, 0, accept);
    EXPECT_TRUE(accept);
    ctl->VGDragOver(CellWidget(b), nullptr, 0, 0, accept);
    EXPECT_FALSE(accept);

    // The grid is made small enough for the point 1000, 1000 to lie outside it.
    grid->resize(400, 300);
    ctl->GridDragDrop(CellWidget(c), QPoint(1000, 1000));  // outside every cell
    EXPECT_EQ(Cell(c), std::make_pair(0, 0));
    // B held the first cell after the exchange above, so it moves to the cell that C left.
    EXPECT_EQ(Cell(b), std::make_pair(0, 1));
}

TEST_F(TWindowFixture, SelectionByDragAndTheMonitorMenu)
{
    TCamera& a = AddCamera(QStringLiteral("A"));
    AddCamera(QStringLiteral("B"));
    // Emitting the signal by hand runs the update that normally precedes the menu, without opening
    // a popup.
    form->PopupMonitors->aboutToShow();
    for (QAction* m : form->PopupMonitors->actions()) EXPECT_FALSE(m->isEnabled());  // nothing selected

    // Starting a drag also selects: the index in the list and the grid's selected component change
    // together.
    ctl->VGOnStartDrag(CellWidget(a));
    EXPECT_EQ(form->SelCamIndex, 0);
    EXPECT_EQ(grid->SelectedComponent(), CellWidget(a));
    Q_EMIT form->PopupMonitors->aboutToShow();
    const QList<QAction*> monitors = form->PopupMonitors->actions();
    EXPECT_TRUE(monitors[0]->isEnabled());
    // Entry i is usable when screen i exists. With one screen, 1 < 1 is false and just the first
    // entry stays enabled.
    for (int i = 1; i < monitors.size(); ++i)
        EXPECT_EQ(monitors[i]->isEnabled(), i < QGuiApplication::screens().size()) << i;
}

TEST_F(TWindowFixture, RightClickOfAStandardUserStartsADrag)
{
    // A real drag waits for the mouse; offscreen it ends at once without a drop.
    if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
        GTEST_SKIP() << "needs the offscreen platform";
    AddCamera(QStringLiteral("A"));
    TCamera& b = AddCamera(QStringLiteral("B"));
    app.AdminMode = false;
    bool started = false, hiddenWhileDragged = false;
    // The original handler is kept because the wrapper below has to call it; it is the part that
    // selects the camera.
    const auto select = CellWidget(b)->OnStartDrag;
    CellWidget(b)->OnStartDrag = [&](TVideoGrabber* s) {
        started = true;
        // Visibility is read during the drag, since the picture is shown again by the time
        // CameraMouseDown returns.
        hiddenWhileDragged = !CellWidget(b)->Display_Visible();
        select(s);
    };
    // Returns after the drag is over, so its effects can be checked straight away.
    ctl->CameraMouseDown(b, Qt::RightButton, QPoint(10, 10));
    EXPECT_TRUE(started);
    EXPECT_TRUE(hiddenWhileDragged);
    EXPECT_EQ(form->SelCamIndex, 1);                        // starting the drag selected it
    EXPECT_TRUE(CellWidget(b)->Display_Visible());          // the drag ended without a drop: shown again
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);  // no camera menu

    app.AdminMode = true;  // the administrator gets the camera menu instead
    started = false;
    ctl->CameraMouseDown(b, Qt::RightButton, QPoint(10, 10));
    EXPECT_FALSE(started);
    // The menu is found by its object name, as a child of the form.
    auto* menu = form->findChild<QMenu*>(QStringLiteral("PopupCamera"));
    ASSERT_NE(menu, nullptr);
    QStringList captions;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) captions << a->text();
    EXPECT_TRUE(captions.contains(QStringLiteral("Remove Selected")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Stop Monitoring")));  // hidden in the Edit menu, shown here
    // An open popup would take the input meant for other windows, so it is closed before the test
    // ends.
    menu->hide();
}

TEST_F(TWindowFixture, RemovingTheMiddleCameraShiftsTheOthersAndWaitsForBusyHandlers)
{
    AddCamera(QStringLiteral("A"));
    TCamera& b = AddCamera(QStringLiteral("B"));
    AddCamera(QStringLiteral("C"));
    ctl->SelectCamera(1);
    // A handler of the camera is still busy (an e-mail going out); it ends 200 ms later.
    b.Email_Timer->Tag = 1;
    QElapsedTimer waited;
    waited.start();
    // The timer can fire only if the removal keeps processing events while it waits. A wait that
    // blocks them would never see Tag return to 0.
    QTimer::singleShot(200, [&b] { b.Email_Timer->Tag = 0; });
    dialogs.Answer(true);
    ctl->ToolButton1Click();
    // The 10 ms below 200 allow for the inaccuracy of the timer.
    EXPECT_GE(waited.elapsed(), 190);
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Remove camera B?"));
    ASSERT_EQ(app.CameraList.Count(), 2);
    // C moves from index 2 to 1. The camera b refers to has been removed, so the checks from here
    // on go through the list.
    EXPECT_EQ(app.CameraList[1]->CustomTitle, QStringLiteral("C"));
    // The selection is cleared and does not pass to the camera that now has index 1.
    EXPECT_EQ(form->SelCamIndex, -1);
    EXPECT_EQ(grid->SelectedComponent(), nullptr);

    // No selection and two cameras: the warning, nothing removed.
    ctl->ToolButton1Click();
    EXPECT_EQ(dialogs.Shown.back().Text, QStringLiteral("Please select camera."));
    EXPECT_EQ(app.CameraList.Count(), 2);
}

TEST_F(TWindowFixture, FullScreenAndBackWithEscapeNoteTheChangeOfView)
{
    TManualClock clock(QDateTime(QDate(2026, 6, 1), QTime(10, 0)));
    // A clock that stands still lets the noted time be compared with Now() exactly.
    TClock::Install(&clock);
    TCamera& a = AddCamera(QStringLiteral("A"));
    ctl->SelectCamera(0);
    form->show();
    ctl->ToolButton4Click();
    EXPECT_TRUE(CellWidget(a)->Display_FullScreen());
    EXPECT_EQ(CellWidget(a)->Display_Monitor(), 0);
    // Entering full screen notes the time, because the change of view could be taken for motion.
    EXPECT_DOUBLE_EQ(a.PossibleFalseAlertDateTime, DateTimeToDays(clock.Now()));

    // One minute later the note made by Escape differs from the first one, so an old value cannot
    // pass the check below.
    clock.AdvanceMs(60000);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QWidget* target = nullptr;
    // Looks for the visible top-level window that fills the screen, since that is the one which
    // has to receive the key.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isFullScreen()) target = w;
    ASSERT_NE(target, nullptr);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    // The time is noted while the key is handled; the return to the grid is checked after the
    // pending events have run.
    EXPECT_DOUBLE_EQ(a.PossibleFalseAlertDateTime, DateTimeToDays(clock.Now()));
    QApplication::processEvents();
    EXPECT_FALSE(CellWidget(a)->Display_FullScreen());
    // The local clock is uninstalled before it goes out of scope, so the program is not left with
    // a pointer to it.
    TClock::Install(nullptr);
}

TEST_F(TWindowFixture, HiddenEditItemsFireByShortcutAndFromTheCameraMenu)
{
    TCamera& a = AddCamera(QStringLiteral("A"));
    form->show();
    form->activateWindow();
    // Qt delivers window shortcuts to the active window, and activation takes effect some time
    // after it was requested.
    ASSERT_TRUE(WaitFor([this] { return form->isActiveWindow(); }));
    // The right click brings up the camera menu. It is then hidden, because an open popup would
    // receive the keys sent to the form.
    ctl->CameraMouseDown(a, Qt::RightButton, QPoint(10, 10));
    auto* menu = form->findChild<QMenu*>(QStringLiteral("PopupCamera"));
    ASSERT_NE(menu, nullptr);
    menu->hide();
    struct Case {
        QAction* item;
        QKeyCombination keys;
    } cases[] = {
        {form->ActStartMonitoringSelected, Qt::CTRL | Qt::Key_M},
        {form->ActStartMonitoringAll, Qt::CTRL | Qt::ALT | Qt::Key_M},
        {form->ActStopMonitoring, Qt::CTRL | Qt::Key_S},
    };
    for (const Case& c : cases) {
        const QString caption = c.item->text();
        EXPECT_FALSE(c.item->isVisible()) << caption.toStdString();  // not shown in the Edit menu
        int fired = 0;
        const QMetaObject::Connection counting =
            QObject::connect(c.item, &QAction::triggered, [&fired] { ++fired; });
        // Hiding an action normally switches off its shortcut in Qt, so this checks that these
        // hidden items still react to their keys.
        QTest::keyClick(form.get(), c.keys.key(), c.keys.keyboardModifiers());
        EXPECT_EQ(fired, 1) << caption.toStdString();

        // The menu entry is a different action with the same caption: it is visible while the
        // original is hidden.
        QAction* copy = nullptr;
        for (QAction* m : menu->actions())
            if (m->text() == caption) copy = m;
        ASSERT_NE(copy, nullptr) << caption.toStdString();
        EXPECT_TRUE(copy->isVisible()) << caption.toStdString();
        EXPECT_TRUE(copy->isEnabled()) << caption.toStdString();
        EXPECT_EQ(copy->shortcut(), QKeySequence(c.keys)) << caption.toStdString();
        copy->trigger();
        // The counter hangs on the original item, so 2 proves that the copy passes its trigger on.
        EXPECT_EQ(fired, 2) << caption.toStdString();
        // The counter ends with this turn of the loop, so the connection that refers to it must go
        // first.
        QObject::disconnect(counting);
    }
}

TEST_F(TWindowFixture, CameraThatFoundTheGridFullIsSelectableAndRemovable)
{
    TCamera& a = AddCamera(QStringLiteral("A"));
    // A second camera into the full 1 x 1 grid, as a camera list whose grid is too small gives it.
    TCamera* b = app.CameraList.AddNew();
    // The same steps as AddCamera, but without RealignGrid, so the grid stays at one cell and A
    // occupies it.
    ApplyNewCameraDefaults(*b, app.DefaultOutputFolder, NowDays());
    b->CustomTitle = QStringLiteral("B");
    b->ipcam_prefix = QStringLiteral("test://");
    b->ipcam_IP = QStringLiteral("gen?w=64&h=48&fps=10");
    b->ipcam_Port.clear();
    dialogs.Answer(false);  // no restart
    connection.GrabberCreate(*b, -1, -1);
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_TRUE(
        dialogs.Shown[0].Text.contains(QStringLiteral("Could not create the Capture component of camera B")));
    // The component exists even though it found no cell, and so the camera can still be placed
    // later.
    ASSERT_NE(b->Grabber, nullptr);
    EXPECT_FALSE(connection.GrabberConnect(*b));  // no cell: it stays disconnected
    // The failed connection adds no second dialog; the user has already been told.
    EXPECT_EQ(dialogs.Shown.size(), 1u);

    // A larger layout finds it a cell; a click selects it and it can be removed.
    Preset("2 x 1")->trigger();
    // Realigning to two columns places the cameras in list order and gives B the cell next to A.
    EXPECT_EQ(Cell(*b), std::make_pair(1, 0));
    EXPECT_EQ(Cell(a), std::make_pair(0, 0));
    // Calling an empty handler on the next line would throw. Its presence shows that B was wired
    // for selection although it joined the grid late.
    ASSERT_TRUE(CellWidget(*b)->OnStartDrag);
    CellWidget(*b)->OnStartDrag(CellWidget(*b));
    EXPECT_EQ(form->SelCamIndex, 1);
    EXPECT_EQ(grid->SelectedComponent(), CellWidget(*b));
    dialogs.Answer(true);
    ctl->ToolButton1Click();
    EXPECT_EQ(dialogs.Shown.back().Text, QStringLiteral("Remove camera B?"));
    ASSERT_EQ(app.CameraList.Count(), 1);
    // The same object as before: removing B leaves A at its address, so the reference stays
    // usable.
    EXPECT_EQ(app.CameraList[0], &a);
}

TEST_F(TWindowFixture, ARecordingEndedByAWriteErrorIsLoggedOnceAndShownStopped)
{
    // Two ways to fail: with the folder gone, making the next file fails; with the size limit, the
    // open file cannot grow.
    enum TBreak { FolderRemoved, DiskFull };
    const struct {
        const char* Name;
        TBreak How;
    } cases[] = {{"folder removed, the next file cannot be made", FolderRemoved},
                 {"disk full, the file cannot grow", DiskFull}};
    TCamera& cam = AddCamera(QStringLiteral("Shed"));
    ctl->SelectCamera(0);
    ASSERT_TRUE(connection.GrabberConnect(cam));
    EXPECT_EQ(CellWidget(cam)->DisplayAspectRatio(), ar_Box);
    connection.GrabberPlay(cam);
    // Recording starts from a running preview, and the state changes some time after GrabberPlay
    // returns.
    ASSERT_TRUE(WaitFor([&] { return cam.Grabber->CurrentState() == cs_Preview; }));
    // The text ends just before the file name, so it counts the errors of both cases and can be
    // joined with one name for an exact match.
    const QString logged =
        QStringLiteral("ERROR: Video recording is stopped on camera Shed, could not write to file ");
    // The message list is shared by both cases, so the number of errors expected so far is carried
    // along.
    int lines = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir out;
        const QString folder = out.filePath(QStringLiteral("videos"));
        cam.Grabber->SetStoragePath(folder);
        cam.Grabber->SetAutoFilePrefix(QStringLiteral("Shed_rec_"));
        ASSERT_TRUE(cam.Grabber->StartRecording());
        display.UpdateDetectionButtonAndPostMessage(cam, false);  // as the start of a recording shows it
        ASSERT_EQ(form->ToolButton11->text(), QStringLiteral("Stop Recording"));
        ASSERT_TRUE(cam.Grabber->ImageOverlay(ovRec).Enabled);
        const QString first = cam.Grabber->RecordingFileName();
        // Waits until data is on disk, because the second case takes this size as its limit.
        ASSERT_TRUE(WaitFor([&] { return QFileInfo(first).size() > 0; }));

        std::unique_ptr<TFileSizeLimit> limit;
        QString failedFile = first;
        if (c.How == FolderRemoved) {
            // On Linux a deleted file can still be written while it is open, so the recorder is
            // told to begin a new one to run into the missing folder.
            ASSERT_TRUE(QDir(folder).removeRecursively());
            ASSERT_TRUE(cam.Grabber->RecordToNewFileNow(QString(), true));
            // The file that could not be made is the second of this recording, hence number 2
            // behind the prefix.
            failedFile = QDir(folder).filePath(QStringLiteral("Shed_rec_000002.avi"));
        } else {
            // The limit is the size the file has now. At 5000 bytes, for example, a write that
            // would extend it past 5000 fails.
            limit = std::make_unique<TFileSizeLimit>(static_cast<rlim_t>(QFileInfo(first).size()));
        }
        ASSERT_TRUE(WaitFor([&] { return MessagesContaining(logged) > lines; }));
        // Lifted as soon as the error is logged, so that other files can grow again. In the first
        // case the pointer is empty and nothing happens.
        limit.reset();
        ++lines;
        // Frames go on arriving in preview; none of them brings another line.
        const TVideoFramePtr seen = cam.Grabber->LastFrame();
        // A different frame proves that the preview is still running after the error. Without new
        // frames the check for repeated messages would prove nothing.
        ASSERT_TRUE(WaitFor([&] { return cam.Grabber->LastFrame() != seen; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(MessagesContaining(logged), lines);
        // Exactly one line names this file, so the message refers to the write that failed and not
        // to the earlier recording.
        EXPECT_EQ(MessagesContaining(logged + failedFile), 1);
        EXPECT_EQ(cam.Grabber->CurrentState(), cs_Preview);
        EXPECT_FALSE(cam.Grabber->ImageOverlay(ovRec).Enabled);
        // Overlay and button must return to the stopped state by themselves, as nobody pressed the
        // button. The next case also relies on this to start a new recording.
        EXPECT_EQ(form->ToolButton11->text(), QStringLiteral("Start Recording"));
    }
}
