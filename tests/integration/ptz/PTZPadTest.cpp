// The pan/tilt/zoom pad of the main window on an ONVIF camera fixture: each arrow, held
// and let go as a user does, reaches the camera as a move of its axis and sign and then
// the stops, in that order; on a camera slow to answer the window keeps running.

#include "core/Camera.h"
#include "media/CameraEngine.h"
#include "platform/Clock.h"
#include "ui/AdvancedGridPanel.h"
#include "ui/GridController.h"
#include "ui/MainForm.h"

#include "Peer.h"
#include "ProgramParts.h"
#include "Wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
const QString kMoveStop = QStringLiteral("Stop profile=Profile_1 pantilt=true zoom=false");
const QString kZoomStop = QStringLiteral("Stop profile=Profile_1 pantilt=false zoom=true");

QString Move(const char* xy)
{
    return QStringLiteral("ContinuousMove profile=Profile_1 %1 zoom=0 timeout=PT0.300S")
        .arg(QLatin1String(xy));
}

struct TPadWorld : TProgramParts {
    TPeer rtsp, device;
    QTemporaryDir dir;
    std::unique_ptr<TMainForm> form;
    TCamera* camera = nullptr;

    QString Log() const { return dir.filePath(QStringLiteral("ptz.log")); }
    QStringList Calls() const
    {
        QFile f(Log());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The camera fixture (answering PTZ calls after delayMs) and the window with its
    // camera open on it, selected and showing pictures.
    bool Start(int delayMs)
    {
        if (!rtsp.Start(RtspFixture(), {"--codec", "h264", "--user", "cam", "--password", "secret"}))
            return false;
        if (!device.Start("python3", {Fixture("onvif_device.py"), "--user", "cam", "--password", "secret",
                                      "--rtsp-url", QStringLiteral("rtsp://127.0.0.1:%1/cam").arg(rtsp.Port),
                                      "--log", Log(), "--delay-ms", QString::number(delayMs)}))
            return false;
        app.ProgramFolder = BinDir();
        form = MakeForm();
        camera = app.CameraList.AddNew();
        ApplyNewCameraDefaults(*camera, dir.path(), NowDays());
        camera->CustomTitle = QStringLiteral("Dome");
        camera->ipcam_prefix = QStringLiteral("onvif://");
        camera->ipcam_IP = QStringLiteral("127.0.0.1");
        camera->ipcam_Port = QString::number(device.Port);
        camera->ipcam_StreamURL.clear();
        camera->ipcam_Username = QStringLiteral("cam");
        camera->ipcam_Password = QStringLiteral("secret");
        camera->ipcam_Authentication = true;
        form->Grid()->CameraGrid->RealignGrid(0, 0);
        connection.GrabberCreate(*camera, -1, -1);
        if (!connection.GrabberConnect(*camera)) return false;
        connection.GrabberPlay(*camera);
        form->resize(1200, 800);
        form->show();
        form->Grid()->SelectCamera(0);
        return WaitFor([&] { return camera->Grabber->LastFrame() && camera->Grabber->ONVIFPTZAvailable(); },
                       20000);
    }
    ~TPadWorld()
    {
        for (const auto& c : app.CameraList) connection.GrabberDelete(*c);
        app.CameraList.Clear();
    }
};

TEST(PTZPad, EachArrowMovesItsAxisAndItsReleaseStopsAfterwards)
{
    TPadWorld w;
    ASSERT_TRUE(w.Start(0));
    TMainForm& f = *w.form;
    ASSERT_TRUE(f.sbPTZUp->isVisible());
    const struct {
        QToolButton* button;
        const char* xy;
    } cases[] = {
        {f.sbPTZUp, "x=0.000 y=0.500"},     {f.sbPTZDown, "x=0.000 y=-0.500"},
        {f.sbPTZRight, "x=0.500 y=0.000"},  {f.sbPTZLeft, "x=-0.500 y=0.000"},
        {f.sbPTZUp2, "x=0.000 y=0.500"},    {f.sbPTZDown2, "x=0.000 y=-0.500"},
        {f.sbPTZRight2, "x=0.500 y=0.000"}, {f.sbPTZLeft2, "x=-0.500 y=0.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        const qsizetype from = w.Calls().size();
        if (c.button->isVisible()) {
            QTest::mousePress(c.button, Qt::LeftButton);
            EXPECT_TRUE(w.camera->PTZCommandIsSendingNow);
            QTest::mouseRelease(c.button, Qt::LeftButton);
        } else {  // the branded pad shows only with a branding
            Q_EMIT c.button->pressed();
            Q_EMIT c.button->released();
        }
        EXPECT_FALSE(w.camera->PTZCommandIsSendingNow);
        ASSERT_TRUE(WaitFor([&] { return w.Calls().size() >= from + 4; }, 20000));
        EXPECT_EQ(w.Calls().mid(from), (QStringList{Move(c.xy), kMoveStop, kMoveStop, kZoomStop}));
    }
}

TEST(PTZPad, TheWindowKeepsRunningWhileASlowCameraAnswers)
{
    TPadWorld w;
    ASSERT_TRUE(w.Start(3000));
    int ticks = 0;
    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start();

    QTest::mousePress(w.form->sbPTZRight, Qt::LeftButton);
    QTest::mouseRelease(w.form->sbPTZRight, Qt::LeftButton);
    const int afterRelease = ticks;
    // Each answer is held back, so the four requests are outstanding for a while: had the
    // window waited for them, every one would have reached the camera before the release
    // returned, with no tick in between.
    int ticksAtFirstStop = -1;
    ASSERT_TRUE(WaitFor(
        [&] {
            const QStringList calls = w.Calls();
            if (ticksAtFirstStop < 0 && calls.size() >= 2) ticksAtFirstStop = ticks;
            return calls.size() >= 4;
        },
        30000));
    EXPECT_EQ(w.Calls(), (QStringList{Move("x=0.500 y=0.000"), kMoveStop, kMoveStop, kZoomStop}));
    EXPECT_GT(ticksAtFirstStop - afterRelease, 5);
    EXPECT_GT(ticks - ticksAtFirstStop, 5);
}
}  // namespace
