// The masks from the camera window to a live camera: our MJPEG server on loopback (a
// moving 640 x 480 test picture) is the camera. The mask editors paint on its live
// preview; ControlsToCamera gives the grids; a camera with those grids, created and
// connected as the program does, hides the privacy region in what its cell shows and in
// what it records, and its motion detector ignores the detection mask.
// The cells each tool paints, the grid conversions, the overlay drawing into a recording
// and the detector's levels have their unit tests; this is the path between them.

#include "Peer.h"
#include "TestHome.h"
#include "Wait.h"
#include "MediaProbe.h"

#include "cameras/CameraConnection.h"
#include "media/CameraEngine.h"
#include "monitoring/MonitoringDisplay.h"
#include "monitoring/Recording.h"
#include "motion/MotionMasks.h"
#include "platform/Clock.h"
#include "ui/AdvancedGridPanel.h"
#include "ui/CameraProperties.h"
#include "ui/CameraWindow.h"
#include "ui/DevForm.h"
#include "ui/MaskEditor.h"
#include "ui/widget/VideoGrabber.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>

using orvanta::motion::DetectionMaskToGrid;
using orvanta::motion::PrivacyMaskToGrid;
using orvanta::motion::TMaskBitmap;

namespace {

constexpr int kVideoW = 640, kVideoH = 480;
constexpr std::uint32_t kWhite = TMaskBitmap::White;
constexpr std::uint32_t kGrey = TMaskBitmap::PrivacyGrey;
// The privacy rectangle in video pixels, dragged from its top left to its bottom right
// corner: cells 192..287 x 48..167.
const QRect kPrivacyVideo(QPoint(384, 96), QPoint(575, 335));

// Cells x0..x1 by y0..y1, both ends included.
void Fill(TMaskBitmap& m, int x0, int y0, int x1, int y1, std::uint32_t colour)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) m.SetColour(x, y, colour);
}

struct TRegionStats {
    int Pixels = 0;
    int NearGrey = 0;  // within tolerance of RGB(17, 17, 17) on every channel
    double MeanLuma = 0;
};

// Pixels of picture (at any size) inside or outside rect, given in video pixels.
TRegionStats Stats(const QImage& picture, QRect rect, bool inside, int tolerance)
{
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    const double sx = double(img.width()) / kVideoW, sy = double(img.height()) / kVideoH;
    const QRect r(QPoint(int(rect.left() * sx), int(rect.top() * sy)),
                  QPoint(int(rect.right() * sx), int(rect.bottom() * sy)));
    TRegionStats s;
    double luma = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            if (r.contains(x, y) != inside) continue;
            const QRgb p = img.pixel(x, y);
            ++s.Pixels;
            s.NearGrey += std::abs(qRed(p) - 17) <= tolerance && std::abs(qGreen(p) - 17) <= tolerance &&
                          std::abs(qBlue(p) - 17) <= tolerance;
            luma += 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
        }
    s.MeanLuma = s.Pixels ? luma / s.Pixels : 0;
    return s;
}

// The privacy region hidden (a macroblock of margin inside), the picture around it kept:
// as bright as plain's around it.
void ExpectPrivacyRegionHidden(const QImage& picture, const QImage& plain, int tolerance, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_FALSE(picture.isNull());
    const TRegionStats in = Stats(picture, kPrivacyVideo.adjusted(16, 16, -16, -16), true, tolerance);
    const TRegionStats out = Stats(picture, kPrivacyVideo.adjusted(-16, -16, 16, 16), false, tolerance);
    std::printf("%s: masked %d/%d near grey (luma %.1f), outside %d/%d (luma %.1f)\n", what, in.NearGrey,
                in.Pixels, in.MeanLuma, out.NearGrey, out.Pixels, out.MeanLuma);
    EXPECT_EQ(in.NearGrey, in.Pixels);
    EXPECT_LT(out.NearGrey, out.Pixels / 20);
    const TRegionStats plainOut = Stats(plain, kPrivacyVideo.adjusted(-16, -16, 16, 16), false, tolerance);
    EXPECT_NEAR(out.MeanLuma, plainOut.MeanLuma, 15);
    EXPECT_GT(Stats(plain, kPrivacyVideo.adjusted(16, 16, -16, -16), true, tolerance).MeanLuma, 60)
        << "the fixture's picture under the mask is not dark itself";
}

struct MaskPath : ::testing::Test {
    TPeer mjpeg;
    TTestHome home;
    TAppContext app;
    TScriptedDialogs dialogs;
    std::unique_ptr<TCameraWindow> window;
    TCameraConnection connection{app};
    std::unique_ptr<TAdvancedGridPanel> panel;

    void TearDown() override
    {
        // The engines go before the grid that shows them.
        for (const auto& c : app.CameraList) connection.GrabberDelete(*c);
        app.CameraList.Clear();
        panel.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(mjpeg.Start(QStringLiteral("python3"),
                                {Fixture(QStringLiteral("mjpeg_server.py")), QStringLiteral("--size"),
                                 QStringLiteral("%1x%2").arg(kVideoW).arg(kVideoH),
                                 QStringLiteral("--lifetime"), QStringLiteral("200")}));
        app.SetDialogs(&dialogs);
        app.DefaultOutputFolder = home.Path() + QStringLiteral("/videos");
        window = std::make_unique<TCameraWindow>(app, nullptr);
    }

    // A camera at the fixture's address with both masks switched on, into the window, which
    // is shown on its properties page as Edit... shows it: the detection preview starts.
    void OpenWindowOnTheFixture()
    {
        TCamera c;
        ApplyNewCameraDefaults(c, app.DefaultOutputFolder, NowDays());
        c.CustomTitle = QStringLiteral("Gate");
        c.ipcam_StreamURLisSetManually = true;
        c.ipcam_prefix = QStringLiteral("http://");
        c.ipcam_IP = QStringLiteral("127.0.0.1");
        c.ipcam_Port = QString::number(mjpeg.Port);
        c.ipcam_StreamURL = QStringLiteral("/stream.mjpg");
        c.detector_MaskDetectionEnabled = true;
        c.detector_MaskPrivacyEnabled = true;
        window->ClearCameraControls();
        window->CameraToControls(c);
        ASSERT_TRUE(window->Properties().CheckBox8->isChecked());
        window->Form().ShowPage(QStringLiteral("5"));
        window->Form().resize(1100, 900);
        window->DetectionMask().PreviewWidget()->setFixedSize(400, 350);
        window->PrivacyMask().PreviewWidget()->setFixedSize(400, 350);
        window->Form().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window->Form()));
        ASSERT_TRUE(WaitForVideo(window->DetectionMask()));
    }

    static bool WaitForVideo(TMaskEditor& editor)
    {
        return WaitFor(
            [&] {
                return editor.Preview().CurrentState() == cs_Preview &&
                       editor.Preview().VideoWidth() == kVideoW && editor.PreviewWidget()->isVisible();
            },
            20000);
    }

    // A drag with the mouse on the editor's preview widget between two video pixels; the
    // widget shows the video at 400 x 300, so each of these pixels has a widget point.
    static void DragOnWidget(TMaskEditor& editor, QPoint from, QPoint to)
    {
        TVideoGrabber* w = editor.PreviewWidget();
        const QRect r = w->VideoRect();
        ASSERT_EQ(r.size(), QSize(400, 300));
        auto at = [&](QPoint v) {
            const QPoint p(r.x() + v.x() * r.width() / kVideoW, r.y() + v.y() * r.height() / kVideoH);
            QPoint mapped;
            EXPECT_TRUE(w->WidgetToVideo(p, mapped));
            EXPECT_EQ(mapped, v) << "the widget point of a video pixel";
            return p;
        };
        QTest::mousePress(w, Qt::LeftButton, {}, at(from));
        QTest::mouseMove(w, at(to));
        QTest::mouseRelease(w, Qt::LeftButton, {}, at(to));
    }

    static void DragVideo(TMaskEditor& editor, std::initializer_list<QPoint> video)
    {
        const QPoint* p = video.begin();
        editor.MouseDownVideo(p->x(), p->y());
        for (++p; p != video.end(); ++p) editor.MouseMoveVideo(p->x(), p->y());
        editor.MouseUpVideo();
    }

    // The privacy rectangle on the privacy tab's preview: going to the tab with its box on
    // starts it (CheckBox10MouseUp), and it takes over from the detection preview.
    void PaintPrivacyRectangle()
    {
        ASSERT_TRUE(window->Properties().chPrivacyMask->isChecked());
        window->Properties().setCurrentIndex(TCameraProperties::tabPrivacy);
        ASSERT_TRUE(WaitForVideo(window->PrivacyMask()));
        EXPECT_FALSE(window->DetectionMask().Preview().IsSourceRunning()) << "one preview at a time";
        DragOnWidget(window->PrivacyMask(), kPrivacyVideo.topLeft(), kPrivacyVideo.bottomRight());
    }
};

}  // namespace

TEST_F(MaskPath, ToolsAndModesOnTheLivePreviewGiveTheCamerasGrids)
{
    OpenWindowOnTheFixture();
    TMaskEditor& detection = window->DetectionMask();
    ASSERT_TRUE(detection.EditingEnabled());

    // Rectangle, Add: video (64, 48) to (320, 240) is cells 32..159 x 24..119.
    DragOnWidget(detection, {64, 48}, {320, 240});
    // Rectangle, Subtract: video (128, 96) to (192, 144) clears cells 64..95 x 48..71.
    detection.SetMode(TMaskMode::Subtract);
    DragOnWidget(detection, {128, 96}, {192, 144});
    // Pencil and Brush, Add, then Subtract along the same moves: the rectangles stay alone.
    for (TMaskTool tool : {TMaskTool::Pencil, TMaskTool::Brush}) {
        detection.SetTool(tool);
        detection.SetMode(TMaskMode::Add);
        DragVideo(detection, {{500, 380}, {500, 380}, {560, 400}});
        EXPECT_EQ(detection.Bitmap().pixel(250, 190), detection.MaskColour());
        EXPECT_EQ(detection.Bitmap().pixel(280, 200), detection.MaskColour());
        detection.SetMode(TMaskMode::Subtract);
        DragVideo(detection, {{500, 380}, {500, 380}, {560, 400}});
    }

    PaintPrivacyRectangle();

    TCamera camera;
    ApplyNewCameraDefaults(camera, app.DefaultOutputFolder, NowDays());
    window->ControlsToCamera(camera);
    TMaskBitmap detectionMask, privacyMask;
    Fill(detectionMask, 32, 24, 159, 119, kWhite);
    Fill(detectionMask, 64, 48, 95, 71, 0);
    Fill(privacyMask, 192, 48, 287, 167, kGrey);
    EXPECT_EQ(camera.detector_MaskDetectionGrid.toStdString(),
              DetectionMaskToGrid(camera.detector_Sensitivity, detectionMask));
    EXPECT_EQ(camera.detector_MaskPrivacyGrid.toStdString(), PrivacyMaskToGrid(privacyMask));
    EXPECT_TRUE(camera.detector_MaskDetectionEnabled);
    EXPECT_TRUE(camera.detector_MaskPrivacyEnabled);
    EXPECT_EQ(GetCameraStreamURL(camera), QStringLiteral("http://127.0.0.1:%1/stream.mjpg").arg(mjpeg.Port));
}

TEST_F(MaskPath, TheConnectedCameraHidesThePrivacyRegionAndIgnoresMotionUnderTheDetectionMask)
{
    OpenWindowOnTheFixture();
    // The whole picture under the detection mask: the fixture's 25 pictures run in a loop, and
    // the jump from the last to the first changes the picture all over.
    DragVideo(window->DetectionMask(), {{0, 0}, {kVideoW - 1, kVideoH - 1}});
    PaintPrivacyRectangle();

    QTemporaryDir videos;
    panel = std::make_unique<TAdvancedGridPanel>(app.CameraList, app);
    panel->RealignGrid(1, 1);
    panel->resize(kVideoW, kVideoH);
    app.Grid = panel.get();
    connection.InstallCameraOperations(app.CameraOps);
    TMonitoringDisplay display{app};
    TRecordingControl recording{app, display};
    TCamera& cam = *app.CameraList.AddNew();
    ApplyNewCameraDefaults(cam, app.DefaultOutputFolder, NowDays());
    // The detection veil is off, so that the cell shows the plain picture beside the privacy mask.
    window->Properties().chShowMaskArea->setChecked(false);
    window->ControlsToCamera(cam);
    window->Form().hide();
    window->ClearCameraControls();  // the previews stop, as when the window is next opened
    {
        TMaskBitmap all;
        Fill(all, 0, 0, TMaskEditor::CellsX - 1, TMaskEditor::CellsY - 1, kWhite);
        EXPECT_EQ(cam.detector_MaskDetectionGrid.toStdString(),
                  DetectionMaskToGrid(cam.detector_Sensitivity, all));
    }
    cam.recording_OutputFolderForVideosAndSnapshots = videos.path();

    connection.GrabberCreate(cam, -1, -1);
    ASSERT_TRUE(cam.Grabber);
    TCameraEngine& g = *cam.Grabber;
    ASSERT_TRUE(connection.GrabberConnect(cam));
    connection.GrabberPlay(cam);
    ASSERT_TRUE(WaitFor([&] { return g.CurrentState() == cs_Preview && g.VideoWidth() == kVideoW; }, 20000));

    // The picture with the overlays of every output and of the display, and the camera's
    // cell in the grid as it paints.
    const QImage plain = g.GetLastFrameAsTBitmap();
    ExpectPrivacyRegionHidden(g.GetLastFrameAsTBitmap(0, true), plain, 6, "picture with overlays");
    TAdvancedVideoGrabber* cell = panel->CellWidget(cam);
    ASSERT_NE(cell, nullptr);
    ExpectPrivacyRegionHidden(cell->RenderCell(QSize(kVideoW, kVideoH)), plain, 6, "painted cell");

    // A couple of seconds recorded, through the recording commands.
    QString file;
    bool completed = false;
    g.OnRecordingCompleted = [&](TCameraEngine*, const QString& name, bool) {
        file = name;
        completed = true;
    };
    recording.StartCameraRecording(cam, QStringLiteral("_rec"));
    ASSERT_EQ(g.CurrentState(), cs_Recording) << g.LastError().toStdString();
    const uint32_t first = g.LastFrame()->FrameNumber;
    ASSERT_TRUE(WaitFor([&] { return g.LastFrame()->FrameNumber >= first + 50; }, 20000));
    recording.StopCameraRecording(cam);
    ASSERT_TRUE(WaitFor([&] { return completed; }, 20000));
    ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    const TProbe probe = ProbeMedia(file);
    ASSERT_TRUE(probe.Opened);
    ASSERT_GE(probe.VideoFrames, 25);
    ASSERT_TRUE(probe.LastFrame);
    const TVideoFrame& f = *probe.LastFrame;
    ASSERT_EQ(QSize(f.Width, f.Height), QSize(kVideoW, kVideoH));
    const QImage recorded(f.Line(0), f.Width, f.Height, f.Stride, QImage::Format_RGB32);
    ExpectPrivacyRegionHidden(recorded.copy(), plain, 12, "recorded frame");

    // Motion: none reported under the whole-picture mask, some once the mask is off.
    int detected = 0, notDetected = 0;
    g.OnMotionDetected = [&](TCameraEngine*, double, int, int, void*, uint32_t, int64_t, int, bool&) {
        ++detected;
    };
    g.OnMotionNotDetected = [&](TCameraEngine*, void*, uint32_t, int64_t, int, bool&) { ++notDetected; };
    g.SetMotionDetector_Enabled(true);
    ASSERT_TRUE(WaitFor([&] { return notDetected + detected >= 75; }, 30000));
    EXPECT_EQ(detected, 0) << notDetected << " frames without motion";
    cam.detector_MaskDetectionEnabled = false;
    connection.GrabberUpdateSettings(cam);
    detected = notDetected = 0;
    ASSERT_TRUE(WaitFor([&] { return notDetected + detected >= 75; }, 30000));
    EXPECT_GT(detected, 0) << "no motion in " << notDetected << " frames without the mask";
    std::printf("motion without the mask: %d of %d frames\n", detected, detected + notDetected);
}
