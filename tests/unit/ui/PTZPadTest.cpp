// The pan/tilt/zoom pads of the main window on cameras that are not connected: which
// camera a press acts on, the ONVIF moves and stops of the arrows, the zoom steps of
// "+" and "-", and how a held or just released command keeps the camera's motion from
// raising an alarm.

#include "core/Camera.h"
#include "monitoring/AlarmDecision.h"
#include "platform/Clock.h"
#include "ui/AdvancedGridPanel.h"
#include "ui/GridController.h"
#include "ui/MainForm.h"
#include "ui/PTZControl.h"
#include "ui/widget/VideoGrabber.h"

#include "ProgramParts.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// Builds the window over the program parts with a clock that moves only when told to. Presses and
// releases are sent as button signals, and their effect is read from calls, the camera's flags and
// the zoom of its cell.
struct TPadFixture : ::testing::Test, TProgramParts {
    TManualClock clock;
    std::unique_ptr<TMainForm> form;
    QStringList calls;  // "Start Tilt 1 300 0.5", "Stop Pan"

    void SetUp() override
    {
        // The clock is installed before the window is built, so that everything in the window
        // reads the manual time from the start.
        TClock::Install(&clock);
        form = MakeForm();
        // Replacing the two functions records the moves instead of sending them. An entry reads
        // "Gate: Start Tilt 1 300 0.5": camera, axis, direction as 0 or 1, milliseconds and speed.
        form->PTZ().StartMove = [this](TCamera& c, const QString& type, bool opposite, int ms, double speed) {
            calls << QStringLiteral("%1: Start %2 %3 %4 %5")
                         .arg(c.CustomTitle, type)
                         .arg(int(opposite))
                         .arg(ms)
                         .arg(speed);
        };
        form->PTZ().StopMove = [this](TCamera& c, const QString& type) {
            calls << QStringLiteral("%1: Stop %2").arg(c.CustomTitle, type);
        };
    }
    void TearDown() override
    {
        // Grabbers go first, while their cameras and the window still exist, then the cameras,
        // then the window. The clock is uninstalled last, because the parts before it may still
        // ask for the time.
        for (const auto& c : app.CameraList) connection.GrabberDelete(*c);
        app.CameraList.Clear();
        form.reset();
        TClock::Install(nullptr);
    }
    TCamera& AddCamera(const QString& title)
    {
        TCamera* c = app.CameraList.AddNew();
        ApplyNewCameraDefaults(*c, QDir::tempPath(), NowDays());
        c->CustomTitle = title;
        c->ipcam_prefix = QStringLiteral("test://");
        c->ipcam_IP = QStringLiteral("gen?w=64&h=48&fps=10");
        c->ipcam_Port.clear();
        // The grid is laid out again before the grabber is created, so that the new camera already
        // has a cell to show it.
        form->Grid()->CameraGrid->RealignGrid(0, 0);
        connection.GrabberCreate(*c, -1, -1);
        return *c;
    }
    TAdvancedVideoGrabber& Cell(const TCamera& c) const { return *form->Grid()->CameraGrid->CellWidget(c); }
    // One step of the zoom timer, through its own connection.
    static void Step(TCameraTimer& timer)
    {
        // Calls the signal by name and runs the connected handlers before returning. It works
        // without waiting for the interval, and even when the timer is not running.
        QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection);
    }
    // Whether motion on the camera now would raise the alarm.
    bool Alarms(const TCamera& c) const
    {
        // No steps at all, or a first step that merely hides the caption, count as no alarm.
        const auto steps = DecideAlarm(monitoring.GatherAlarmInputs(c, 0.5, NowDays()), app.AlertText, {});
        return !steps.empty() && steps.front().Step != TAlarmStep::HideCaption;
    }
    std::vector<QToolButton*> Buttons(std::initializer_list<const char*> names) const
    {
        std::vector<QToolButton*> out;
        // findChild gives null for a name that does not exist, so a missing name shows up as a
        // differing pointer in the comparison.
        for (const char* n : names) out.push_back(form->findChild<QToolButton*>(QString::fromLatin1(n)));
        return out;
    }
};

TEST_F(TPadFixture, ButtonsOfBothPadsCarryTheirNames)
{
    EXPECT_EQ(
        Buttons({"sbPTZUp", "sbPTZDown", "sbPTZLeft", "sbPTZRight", "sbPTZIn", "sbPTZOut", "sbPTZUp2",
                 "sbPTZDown2", "sbPTZLeft2", "sbPTZRight2", "sbPTZIn2", "sbPTZOut2"}),
        (std::vector<QToolButton*>{form->sbPTZUp, form->sbPTZDown, form->sbPTZLeft, form->sbPTZRight,
                                   form->sbPTZIn, form->sbPTZOut, form->sbPTZUp2, form->sbPTZDown2,
                                   form->sbPTZLeft2, form->sbPTZRight2, form->sbPTZIn2, form->sbPTZOut2}));
    EXPECT_EQ(form->sbPTZIn2->text(), "+");
    EXPECT_EQ(form->sbPTZOut2->text(), "-");
    EXPECT_EQ(form->sbPTZLeft2->arrowType(), Qt::LeftArrow);
    EXPECT_EQ(form->sbPTZDown2->arrowType(), Qt::DownArrow);
}

TEST_F(TPadFixture, ArrowsMoveTheSelectedCameraAndTheirReleaseStopsEveryAxis)
{
    AddCamera("Yard");
    TCamera& gate = AddCamera("Gate");
    // Selects the second camera. Each recorded call names its camera, so a move sent to Yard would
    // fail the test.
    form->Grid()->SelectCamera(1);
    const struct {
        QToolButton* button;
        const char* move;
    } cases[] = {
        {form->sbPTZUp, "Tilt 1"},    {form->sbPTZDown, "Tilt 0"}, {form->sbPTZRight, "Pan 1"},
        {form->sbPTZLeft, "Pan 0"},   {form->sbPTZUp2, "Tilt 1"},  {form->sbPTZDown2, "Tilt 0"},
        {form->sbPTZRight2, "Pan 1"}, {form->sbPTZLeft2, "Pan 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        calls.clear();
        // A minute passes before each button, so the time checked at the end must come from this
        // release and not from the previous one.
        clock.AdvanceMs(60000);
        Q_EMIT c.button->pressed();
        EXPECT_TRUE(gate.PTZCommandIsSendingNow);
        EXPECT_EQ(calls, QStringList{QStringLiteral("Gate: Start %1 300 0.5").arg(c.move)});
        Q_EMIT c.button->released();
        // A release stops all three axes, whichever one the button had started.
        EXPECT_EQ(calls, (QStringList{QStringLiteral("Gate: Start %1 300 0.5").arg(c.move), "Gate: Stop Tilt",
                                      "Gate: Stop Pan", "Gate: Stop Zoom"}));
        EXPECT_FALSE(gate.PTZCommandIsSendingNow);
        // Exact equality is possible because the manual clock stands still between the release and
        // this line.
        EXPECT_EQ(gate.PossibleFalseAlertDateTime, NowDays());
    }
    EXPECT_TRUE(dialogs.Shown.empty());
}

TEST_F(TPadFixture, ArrowKeysPressThePlainPad)
{
    TCamera& yard = AddCamera("Yard");
    form->Grid()->SelectCamera(0);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
    // Where the window's keys arrive first.
    QWidget* target = form->focusWidget() ? form->focusWidget() : form.get();
    QApplication::sendEvent(target, &down);
    EXPECT_TRUE(yard.PTZCommandIsSendingNow);
    QApplication::sendEvent(target, &up);
    // The right arrow key has to give the same calls as pressing and releasing the right arrow
    // button.
    EXPECT_EQ(calls, (QStringList{"Yard: Start Pan 1 300 0.5", "Yard: Stop Tilt", "Yard: Stop Pan",
                                  "Yard: Stop Zoom"}));
}

TEST_F(TPadFixture, APressWithoutSelectionTakesTheOnlyCameraOrWarns)
{
    TCamera& yard = AddCamera("Yard");
    Q_EMIT form->sbPTZDown->pressed();
    // With a single camera the press selects it by itself, so the release finds it as well.
    EXPECT_EQ(form->SelCamIndex, 0);
    EXPECT_TRUE(yard.PTZCommandIsSendingNow);
    Q_EMIT form->sbPTZDown->released();
    EXPECT_EQ(calls, (QStringList{"Yard: Start Tilt 0 300 0.5", "Yard: Stop Tilt", "Yard: Stop Pan",
                                  "Yard: Stop Zoom"}));
    EXPECT_TRUE(dialogs.Shown.empty());

    TCamera& gate = AddCamera("Gate");
    // With two cameras and no selection there is no obvious choice, so the press must warn instead
    // of picking one.
    form->SelCamIndex = -1;
    calls.clear();
    for (QToolButton* b : {form->sbPTZLeft, form->sbPTZIn2, form->sbPTZOut}) {
        SCOPED_TRACE(b->objectName().toStdString());
        dialogs.Shown.clear();
        Q_EMIT b->pressed();
        ASSERT_EQ(dialogs.Shown.size(), 1u);
        EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Warning);
        EXPECT_EQ(dialogs.Shown[0].Text, "Please select camera.");
        // The release that follows a refused press must neither warn again nor send a stop.
        Q_EMIT b->released();
        EXPECT_EQ(dialogs.Shown.size(), 1u);
    }
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(form->SelCamIndex, -1);
    for (const TCamera* c : {&yard, &gate}) {
        EXPECT_FALSE(c->PTZCommandIsSendingNow);
        EXPECT_FALSE(c->ZoomTimer->isActive());
    }
}

TEST_F(TPadFixture, ZoomButtonsStepTheCellWhileHeld)
{
    TCamera& yard = AddCamera("Yard");
    form->Grid()->SelectCamera(0);
    TCameraTimer& timer = *yard.ZoomTimer;
    EXPECT_EQ(timer.interval(), 200);
    EXPECT_FALSE(timer.isActive());

    Q_EMIT form->sbPTZIn->pressed();
    EXPECT_TRUE(yard.PTZCommandIsSendingNow);
    EXPECT_TRUE(yard.ZoomDirectionIsIN);
    EXPECT_TRUE(timer.isActive());
    // Each step adds 100 to the zoom, and 1000 is the whole picture, so five steps give 1500.
    for (int i = 0; i < 5; ++i) Step(timer);
    EXPECT_EQ(Cell(yard).ZoomCoeff(), 1500);
    // A step of this timer under way, or the window closing: the next one does nothing.
    timer.Tag = 1;
    Step(timer);
    timer.Tag = 0;
    form->IsClosing = true;
    Step(timer);
    form->IsClosing = false;
    EXPECT_EQ(Cell(yard).ZoomCoeff(), 1500);
    Q_EMIT form->sbPTZIn->released();
    EXPECT_FALSE(yard.PTZCommandIsSendingNow);
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(timer.Tag, 0);
    EXPECT_TRUE(calls.isEmpty());  // the zoom is the cell's own

    // "-" never goes below the whole picture.
    const struct {
        // A step out takes 100 off only if the result stays at 1000 or more: 1100 becomes 1000,
        // but 1099 would become 999 and is left as it is, not rounded to 1000.
        int from, to;
    } out[] = {{1500, 1400}, {1100, 1000}, {1099, 1099}, {1000, 1000}, {1050, 1050}};
    for (const auto& c : out) {
        Cell(yard).SetZoomCoeff(c.from);
        Q_EMIT form->sbPTZOut2->pressed();
        EXPECT_FALSE(yard.ZoomDirectionIsIN);
        Step(timer);
        EXPECT_EQ(Cell(yard).ZoomCoeff(), c.to) << c.from;
        Q_EMIT form->sbPTZOut2->released();
    }
}

TEST_F(TPadFixture, MotionJustAfterAnArrowRaisesNoAlarmAfterAZoomItDoes)
{
    TCamera& yard = AddCamera("Yard");
    form->Grid()->SelectCamera(0);
    // Shows that motion raises the alarm when nothing was pressed; without this the negative
    // checks below would prove nothing.
    EXPECT_TRUE(Alarms(yard));

    Q_EMIT form->sbPTZUp->pressed();
    EXPECT_FALSE(Alarms(yard));  // while held
    Q_EMIT form->sbPTZUp->released();
    // After an arrow the alarm is still held back at 3 seconds and is back at 6, so the limit lies
    // between the two.
    clock.AdvanceMs(3000);
    EXPECT_FALSE(Alarms(yard));
    clock.AdvanceMs(3000);
    EXPECT_TRUE(Alarms(yard));

    Q_EMIT form->sbPTZIn->pressed();
    EXPECT_FALSE(Alarms(yard));
    Q_EMIT form->sbPTZIn->released();
    clock.AdvanceMs(3000);
    // Only an arrow leaves a waiting time behind. After a zoom the alarm is back at the same 3
    // seconds at which the arrow still blocked it.
    EXPECT_TRUE(Alarms(yard));
}
}  // namespace

namespace {
// As main() joins the modules before the window exists: the window keeps their handler
// and connects the zoom step of every camera created afterwards, with no press needed.
TEST_F(TPadFixture, ZoomTimerOfEveryNewCameraStepsItsCell)
{
    // The window from SetUp has to go first, so that the handler is in place before the new window
    // is built and adds its own work to it.
    form.reset();
    QStringList attached;
    connection.OnGrabberCreated = [&](TCamera& c) { attached << c.CustomTitle; };
    form = MakeForm();
    TCamera& yard = AddCamera("Yard");
    EXPECT_EQ(attached, QStringList{"Yard"});
    yard.ZoomDirectionIsIN = true;
    // The timer was never started and no button pressed, so going from 1000 to 1100 shows that
    // creating the camera made the connection.
    Step(*yard.ZoomTimer);
    EXPECT_EQ(Cell(yard).ZoomCoeff(), 1100);
    // Pressing connects nothing twice.
    form->Grid()->SelectCamera(0);
    Q_EMIT form->sbPTZIn->pressed();
    Step(*yard.ZoomTimer);
    // One step must give exactly 1200; a second connection made by the press would give 1300.
    EXPECT_EQ(Cell(yard).ZoomCoeff(), 1200);
    Q_EMIT form->sbPTZIn->released();
    // A window that is gone leaves the chain working.
    connection.GrabberDelete(yard);
    app.CameraList.Clear();
    form.reset();
    // This camera is set up by hand because AddCamera needs the window's grid. TearDown removes it
    // again, and its form.reset() does nothing on the empty pointer.
    TCamera* gate = app.CameraList.AddNew();
    gate->CustomTitle = QStringLiteral("Gate");
    connection.GrabberCreate(*gate, -1, -1);  // no grid now: only the component
    EXPECT_EQ(attached, (QStringList{"Yard", "Gate"}));
}
}  // namespace
