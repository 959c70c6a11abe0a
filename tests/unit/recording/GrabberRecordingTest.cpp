// Recording, snapshots and the player through the video component itself, fed by a
// test source whose pictures are known pixel for pixel.

#include "Wait.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>

#include "MediaProbe.h"
#include "media/AviRepair.h"
#include "media/Recorder.h"
#include "media/StreamSource.h"
#include "media/CameraEngine.h"

namespace {

bool OnUiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The recording and capture events of one grabber, with the thread they came on.
struct TRecordingEvents {
    QStringList Log;  // "start:<file>", "done:<file>:ok|failed", "capture:<file>:ok|failed"
    bool AllOnUiThread = true;

    explicit TRecordingEvents(TCameraEngine& g)
    {
        g.OnRecordingStarted = [this](TCameraEngine*, const QString& name) {
            AllOnUiThread = AllOnUiThread && OnUiThread();
            Log << "start:" + QFileInfo(name).fileName();
        };
        g.OnRecordingCompleted = [this](TCameraEngine*, const QString& name, bool ok) {
            AllOnUiThread = AllOnUiThread && OnUiThread();
            Log << "done:" + QFileInfo(name).fileName() + (ok ? ":ok" : ":failed");
        };
        g.OnFrameCaptureCompleted = [this](TCameraEngine*, const QString& name, bool ok) {
            AllOnUiThread = AllOnUiThread && OnUiThread();
            Log << "capture:" + QFileInfo(name).fileName() + (ok ? ":ok" : ":failed");
        };
    }
};

// A grabber previewing test://push/NAME; frames are pushed by the test, and a tap
// of the test's own (called after the recorder's) tells when one has gone through.
class TPushedGrabber {
public:
    explicit TPushedGrabber(const QString& name) : FName(name)
    {
        TTestSourceHub::Reset(name);
        G.SetVideoSource(vs_IPCamera);
        G.SetIPCameraURL("test://push/" + name);
        G.SetIPCameraSetting(ips_ReceiveTimeout, 10000);
        // Frames are pushed in bursts of up to 50; on a loaded machine the encoder can be
        // that far behind, and every test here counts the frames written.
        G.SetRecordingQueueFrames(1000);
    }
    ~TPushedGrabber()
    {
        if (FTap) G.RemoveTap(FTap);
        G.Stop();
        G.ClosePlayer();
        TTestSourceHub::Reset(FName);
    }
    bool Preview(const TVideoFramePtr& first)
    {
        if (!G.StartPreview()) return false;
        TTestSourceHub::Push(FName, first);
        return WaitFor([&] { return G.CurrentState() == cs_Preview && G.LastFrame(); });
    }
    // Pushes the frames and waits until every one has passed the taps.
    bool Feed(const std::vector<TVideoFramePtr>& frames)
    {
        if (frames.empty()) return true;
        if (FTap) G.RemoveTap(FTap);
        const int64_t lastPts = frames.back()->PtsUs;
        FSeen = false;
        FTap = G.AddFrameTap([this, lastPts](const TVideoFramePtr& f) {
            if (f->PtsUs == lastPts) FSeen = true;
        });
        for (const TVideoFramePtr& f : frames) TTestSourceHub::Push(FName, f);
        return WaitFor([&] { return FSeen.load(); }, 15000);
    }

    TCameraEngine G;

private:
    QString FName;
    int FTap = 0;
    std::atomic<bool> FSeen{false};
};

std::vector<TVideoFramePtr> NumberedFrames(int first, int count, int w = 320, int h = 240)
{
    std::vector<TVideoFramePtr> frames;
    for (int i = first; i < first + count; ++i) frames.push_back(MakeNumberedFrame(w, h, i, i * 40000LL));
    return frames;
}

TVideoFramePtr SolidAt(int w, int h, uint32_t bgra, int64_t ptsUs)
{
    auto f = MakeSolidFrame(w, h, bgra);
    f->PtsUs = ptsUs;
    return f;
}

// A picture as a frame (Format_RGB32 lies in memory as BGRA).
TVideoFrame FrameOf(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    TVideoFrame f;
    f.Width = rgb.width();
    f.Height = rgb.height();
    f.Stride = 4 * f.Width;
    f.Pixels.resize(static_cast<size_t>(f.Stride) * f.Height);
    for (int y = 0; y < f.Height; ++y) std::memcpy(f.Line(y), rgb.constScanLine(y), f.Stride);
    return f;
}

int ChannelDiff(const TVideoFrame& f, int x, int y, QRgb colour)
{
    const uint8_t* p = f.Line(y) + 4 * x;
    return std::max(
        {std::abs(p[0] - qBlue(colour)), std::abs(p[1] - qGreen(colour)), std::abs(p[2] - qRed(colour))});
}

// Pixels of rect that differ from colour by more than tolerance in some channel.
int CountDiffering(const TVideoFrame& f, QRect rect, QRgb colour, int tolerance)
{
    int n = 0;
    rect &= QRect(0, 0, f.Width, f.Height);
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) n += ChannelDiff(f, x, y, colour) > tolerance;
    return n;
}

// The largest channel difference from colour outside every rectangle of excluded.
int WorstOutside(const TVideoFrame& f, const std::vector<QRect>& excluded, QRgb colour, QPoint* where)
{
    int worst = 0;
    for (int y = 0; y < f.Height; ++y)
        for (int x = 0; x < f.Width; ++x) {
            if (std::any_of(excluded.begin(), excluded.end(),
                            [&](const QRect& r) { return r.contains(x, y); }))
                continue;
            const int d = ChannelDiff(f, x, y, colour);
            if (d > worst) {
                worst = d;
                *where = QPoint(x, y);
            }
        }
    return worst;
}

// The standard luminance table of JPEG, which libjpeg scales by the quality.
constexpr int kLumaTable[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

int ScaledLumaSum(int quality)
{
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    int sum = 0;
    for (int v : kLumaTable) sum += std::clamp((v * scale + 50) / 100, 1, 255);
    return sum;
}

// The sum of the first 8-bit quantisation table of a JPEG file; -1 when there is none.
int FirstQuantTableSum(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray data = file.readAll();
    for (qsizetype i = 2; i + 4 < data.size();) {
        if (static_cast<uint8_t>(data[i]) != 0xFF) return -1;
        const uint8_t marker = static_cast<uint8_t>(data[i + 1]);
        const int length = (static_cast<uint8_t>(data[i + 2]) << 8) | static_cast<uint8_t>(data[i + 3]);
        if (marker == 0xDB && length >= 67 && (static_cast<uint8_t>(data[i + 4]) >> 4) == 0 &&
            i + 4 + 65 <= data.size()) {
            int sum = 0;
            for (int k = 0; k < 64; ++k) sum += static_cast<uint8_t>(data[i + 5 + k]);
            return sum;
        }
        if (marker == 0xDA) return -1;
        i += 2 + length;
    }
    return -1;
}

// ---- overlays in what is written ----

// The overlay slots as a camera cell sets them, on a 640 x 480 picture:
//  image 0-2 icons, image 3 detection mask, image 4 privacy mask;
//  text 1 title, 2 time stamp (placed bottom right here), 3 alert caption.
constexpr QRgb kPlain = qRgb(200, 120, 40);
constexpr QRgb kPrivacyGrey = qRgb(0x11, 0x11, 0x11);  // the colour the mask editor paints
const QRect kPrivacyRect(400, 280, 200, 160);          // video pixels (mask cells 200,140 100x80)
const QRect kDetectionRect(40, 280, 200, 160);
const QRect kTimeStampBand(240, 400, 400, 80);
const QRect kIconTopLeft(0, 0, 64, 64);
const QRect kIconBottomLeft(0, 416, 64, 64);
const QRect kTitleBand(200, 0, 240, 40);
const QRect kAlertBand(120, 210, 400, 60);

void SetCameraOverlays(TCameraEngine& g)
{
    QImage icon(32, 32, QImage::Format_RGB32);
    icon.fill(Qt::white);
    for (int slot = 0; slot < 3; ++slot) {
        TImageOverlay o;
        o.Enabled = true;
        o.Picture = icon;
        o.Position = slot == 2 ? op_LeftTop : op_LeftBottom;
        o.Width = o.Height = 64;
        o.UseTransparentColor = true;
        o.AlphaBlend = true;
        o.AlphaBlendValue = 170;
        o.TargetDisplay = OverlayTarget_LiveOnly;
        g.SetImageOverlay(slot, o);
    }
    QImage detection(320, 240, QImage::Format_RGB32);
    detection.fill(Qt::black);
    for (int y = 140; y < 220; ++y)
        for (int x = 20; x < 120; ++x) detection.setPixel(x, y, qRgb(0, 255, 0));
    TImageOverlay mask;
    mask.Enabled = true;
    mask.Picture = detection;
    mask.StretchToVideoSize = true;
    mask.UseTransparentColor = true;
    mask.TransparentColor = 0;
    mask.AlphaBlend = true;
    mask.AlphaBlendValue = 170;
    mask.TargetDisplay = OverlayTarget_LiveOnly;
    g.SetImageOverlay(3, mask);

    QImage privacy(320, 240, QImage::Format_RGB32);
    privacy.fill(Qt::black);
    for (int y = 140; y < 220; ++y)
        for (int x = 200; x < 300; ++x) privacy.setPixel(x, y, kPrivacyGrey);
    mask.Picture = privacy;
    mask.AlphaBlend = false;
    mask.AlphaBlendValue = 255;
    mask.TargetDisplay = OverlayTarget_Everywhere;
    g.SetImageOverlay(4, mask);

    const auto text = [](const QString& s, int size, QColor colour, TTextAlign align, TOverlayPosition pos,
                         int target) {
        TTextOverlay t;
        t.Enabled = true;
        t.String = s;
        t.FontName = "Courier New";
        t.FontSize = size;
        t.Bold = true;
        t.FontColor = colour;
        t.Shadow = true;
        t.Align = align;
        t.Position = pos;
        t.TargetDisplay = target;
        return t;
    };
    g.SetTextOverlay(1, text("Garage Door", 14, Qt::white, ta_Center, op_CenterTop, OverlayTarget_LiveOnly));
    g.SetTextOverlay(2, text("%sys_time[dd/mm/yy hh:nn:ss]%", 24, Qt::white, ta_Right, op_RightBottom,
                             OverlayTarget_Everywhere));
    g.SetTextOverlay(3, text("MOTION DETECTED", 18, Qt::red, ta_Center, op_Center, OverlayTarget_LiveOnly));
}

// What a written picture must show: the privacy mask and the time stamp, nothing else
// of the overlays. tolerance is what the codec may change of a flat colour.
void ExpectOnlyEveryOutputOverlays(const TVideoFrame& f, int tolerance, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(QSize(f.Width, f.Height), QSize(640, 480));
    // Inside the privacy mask, away from its edges, the mask's grey and nothing of the picture.
    const QRect inner = kPrivacyRect.adjusted(16, 16, -16, -16);
    EXPECT_EQ(CountDiffering(f, inner, kPrivacyGrey, tolerance), 0);
    // The time stamp: white glyphs on their black shadow.
    EXPECT_GT(CountDiffering(f, kTimeStampBand, kPlain, 60), 300);
    // Everywhere else (a macroblock of ringing allowed around those two) the plain picture:
    // the icons, the detection mask, the title and the alert caption are not there.
    QPoint where;
    const int worst =
        WorstOutside(f, {kPrivacyRect.adjusted(-16, -16, 16, 16), kTimeStampBand.adjusted(-16, -16, 0, 0)},
                     kPlain, &where);
    EXPECT_LE(worst, tolerance) << "at " << where.x() << "," << where.y();
    const uint8_t* p = f.Line(inner.center().y()) + 4 * inner.center().x();
    const uint8_t* q = f.Line(kDetectionRect.center().y()) + 4 * kDetectionRect.center().x();
    std::printf("%s: privacy mask %d/%d/%d (R/G/B), detection area %d/%d/%d, worst plain deviation %d\n",
                what, p[2], p[1], p[0], q[2], q[1], q[0], worst);
}

TEST(GrabberRecording, RecordingsAndSnapshotsCarryThePrivacyMaskAndTimeStampOnly)
{
    QTemporaryDir dir;
    TPushedGrabber pushed("overlays");
    TCameraEngine& g = pushed.G;
    SetCameraOverlays(g);
    g.SetStoragePath(dir.path());
    g.SetAutoFilePrefix("Garage_rec_");
    ASSERT_TRUE(pushed.Preview(SolidAt(640, 480, 0xFF000000u | kPlain, 0)));

    // The live picture shows every one of them, so their absence below means something.
    const TVideoFrame live = FrameOf(g.GetLastFrameAsTBitmap(0, true));
    for (const QRect& r : {kIconTopLeft, kIconBottomLeft, kDetectionRect, kTitleBand, kAlertBand})
        EXPECT_GT(CountDiffering(live, r, kPlain, 30), 100) << r.x() << "," << r.y();

    ASSERT_TRUE(g.StartRecording());
    std::vector<TVideoFramePtr> frames;
    for (int i = 1; i <= 25; ++i) frames.push_back(SolidAt(640, 480, 0xFF000000u | kPlain, i * 40000LL));
    ASSERT_TRUE(pushed.Feed(frames));
    const QString recording = g.RecordingFileName();
    ASSERT_TRUE(g.StopRecording());

    const TProbe probe = ProbeMedia(recording);
    ASSERT_TRUE(probe.Opened) << recording.toStdString();
    ASSERT_GT(probe.VideoFrames, 20);
    ExpectOnlyEveryOutputOverlays(*probe.FirstFrame, 12, "first recorded frame");
    ExpectOnlyEveryOutputOverlays(*probe.LastFrame, 12, "last recorded frame");

    const QString snapshot = g.CaptureFrameToAndWait(fc_JpegFile, dir.filePath("snapshot.jpg"));
    const QImage picture(snapshot);
    ASSERT_FALSE(picture.isNull());
    ExpectOnlyEveryOutputOverlays(FrameOf(picture), 12, "snapshot");
}

// ---- recording operations of the component ----

TEST(GrabberRecording, NewFileOnRequestThenStopReturnsToPreviewWithCompleteFiles)
{
    QTemporaryDir dir;
    TPushedGrabber pushed("stop");
    TCameraEngine& g = pushed.G;
    TRecordingEvents events(g);
    g.SetStoragePath(dir.filePath("videos"));  // made by the first recording
    g.SetAutoFilePrefix("Porch_rec_");
    EXPECT_FALSE(g.RecordToNewFileNow(QString(), false));  // not recording
    ASSERT_TRUE(pushed.Preview(MakeNumberedFrame(320, 240, 999, 0)));

    ASSERT_TRUE(g.StartRecording());
    EXPECT_EQ(g.CurrentState(), cs_Recording);
    EXPECT_FALSE(g.StartRecording());  // already recording
    ASSERT_TRUE(pushed.Feed(NumberedFrames(0, 50)));
    const QString first = g.RecordingFileName();
    EXPECT_EQ(QFileInfo(first).dir().path(), dir.filePath("videos"));
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith("Porch_rec_")) << first.toStdString();
    const QString given = dir.filePath("videos/given.avi");
    ASSERT_TRUE(g.RecordToNewFileNow(given, false));
    EXPECT_EQ(g.CurrentState(), cs_Recording);
    ASSERT_TRUE(pushed.Feed(NumberedFrames(50, 10)));

    ASSERT_TRUE(g.StopRecording());
    EXPECT_EQ(g.CurrentState(), cs_Preview);
    EXPECT_TRUE(g.IsSourceRunning());
    // Complete when StopRecording returns: index, every frame once, each file from time 0.
    struct {
        QString File;
        int From, Count;
    } files[] = {{first, 0, 50}, {given, 50, 10}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.File.toStdString());
        EXPECT_EQ(InspectAvi(f.File), TAviState::Complete);
        const TProbe probe = ProbeMedia(f.File);
        EXPECT_EQ(probe.VideoTag, "XVID");
        EXPECT_NEAR(probe.DurationSec, f.Count * 0.04, 0.05);
        EXPECT_NEAR(probe.LastFrameSec, (f.Count - 1) * 0.04, 0.005);
        std::vector<int> expected(f.Count);
        std::iota(expected.begin(), expected.end(), f.From);
        EXPECT_EQ(probe.Numbers, expected);
    }

    // The preview goes on and nothing more is written.
    ASSERT_TRUE(pushed.Feed(NumberedFrames(60, 10)));
    EXPECT_EQ(ReadFrameNumber(*g.LastFrame()), 69);
    EXPECT_FALSE(g.StopRecording());
    // A snapshot's report is posted after every report of the stopped recording, so once it
    // is in, a recording report that was still to come would be in too.
    const QString marker = "capture:" + QFileInfo(g.CaptureFrameTo(fc_JpegFile)).fileName() + ":ok";
    ASSERT_TRUE(WaitFor([&] { return events.Log.contains(marker); }));
    const QString name = QFileInfo(first).fileName();
    EXPECT_EQ(events.Log, QStringList({"start:" + name, "done:" + name + ":ok", "start:given.avi",
                                       "done:given.avi:ok", marker}));
    EXPECT_TRUE(events.AllOnUiThread);
    EXPECT_EQ(QDir(dir.filePath("videos")).entryList({"*.avi"}, QDir::Files).size(), 2);

    // A folder that cannot be written refuses the recording and leaves the preview alone.
    QFile blocker(dir.filePath("plainfile"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    g.SetStoragePath(dir.filePath("plainfile/videos"));
    EXPECT_FALSE(g.StartRecording());
    EXPECT_EQ(g.CurrentState(), cs_Preview);
}

TEST(GrabberRecording, RecordingAgainAfterStopBeginsAFreshFile)
{
    // A camera that is disconnected while recording, then connected again.
    QTemporaryDir dir;
    TPushedGrabber pushed("again");
    TCameraEngine& g = pushed.G;
    TRecordingEvents events(g);
    g.SetStoragePath(dir.filePath("first"));
    ASSERT_TRUE(pushed.Preview(MakeNumberedFrame(320, 240, 999, 0)));
    ASSERT_TRUE(g.StartRecording());
    ASSERT_TRUE(pushed.Feed(NumberedFrames(0, 20)));
    const QString first = g.RecordingFileName();
    g.Stop();
    EXPECT_EQ(g.CurrentState(), cs_Down);

    g.SetStoragePath(dir.filePath("second"));
    ASSERT_TRUE(g.StartRecording());
    EXPECT_EQ(g.CurrentState(), cs_Recording);
    ASSERT_TRUE(WaitFor([&] { return g.IsSourceRunning(); }));
    ASSERT_TRUE(pushed.Feed(NumberedFrames(100, 20)));
    const QString second = g.RecordingFileName();
    EXPECT_EQ(QFileInfo(second).dir().path(), dir.filePath("second"));
    ASSERT_TRUE(g.StopRecording());

    EXPECT_EQ(InspectAvi(first), TAviState::Complete);
    EXPECT_EQ(ProbeMedia(first).Numbers.back(), 19);
    EXPECT_EQ(ProbeMedia(second).Numbers.front(), 100);
    ASSERT_TRUE(WaitFor([&] { return events.Log.size() >= 4; }));
    EXPECT_EQ(events.Log.mid(0, 2), QStringList({"start:" + QFileInfo(first).fileName(),
                                                 "done:" + QFileInfo(first).fileName() + ":ok"}));
}

TEST(GrabberRecording, SnapshotsWithAutomaticNamesAreTheNewestFrameAtTheSetQuality)
{
    QTemporaryDir dir;
    TPushedGrabber pushed("snap");
    TCameraEngine& g = pushed.G;
    TRecordingEvents events(g);
    g.SetStoragePath(dir.path());
    g.SetAutoFilePrefix("Garage_alert_");
    EXPECT_THROW(g.CaptureFrameToAndWait(fc_JpegFile), TRecorderError);  // no frame yet
    ASSERT_TRUE(pushed.Preview(MakeNumberedFrame(640, 360, 0, 0)));
    ASSERT_TRUE(pushed.Feed(NumberedFrames(1, 7, 640, 360)));

    QStringList names;
    for (const int quality : {90, 37, 75}) {
        SCOPED_TRACE(quality);
        g.SetJPEGQuality(quality);
        const QString name = g.CaptureFrameToAndWait(fc_JpegFile);
        ASSERT_TRUE(QFileInfo::exists(name)) << name.toStdString();  // written on return
        EXPECT_EQ(QFileInfo(name).dir().path(), dir.path());
        EXPECT_TRUE(QFileInfo(name).fileName().startsWith("Garage_alert_")) << name.toStdString();
        EXPECT_EQ(QFileInfo(name).suffix(), "jpg");
        EXPECT_FALSE(names.contains(name));
        names << name;
        const QImage picture(name);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), QSize(640, 360));
        EXPECT_EQ(ReadFrameNumber(FrameOf(picture)), 7);
        EXPECT_EQ(FirstQuantTableSum(name), ScaledLumaSum(quality));
    }

    // The background form names the file at once and reports it on the UI thread.
    const QString later = g.CaptureFrameTo(fc_JpegFile);
    EXPECT_FALSE(names.contains(later));
    ASSERT_TRUE(WaitFor([&] { return !events.Log.isEmpty(); }));
    EXPECT_EQ(events.Log, QStringList({"capture:" + QFileInfo(later).fileName() + ":ok"}));
    EXPECT_TRUE(events.AllOnUiThread);
    EXPECT_EQ(ReadFrameNumber(FrameOf(QImage(later))), 7);
}

TEST(GrabberRecording, PlayerTakesOverFromARecordingAndPausesAtTheEndOfTheFile)
{
    QTemporaryDir dir;
    TPushedGrabber pushed("player");
    TCameraEngine& g = pushed.G;
    TRecordingEvents events(g);
    QStringList states;
    bool statesOnUiThread = true;
    g.OnPlayerStateChanged = [&](TCameraEngine*, TPlayerState, TPlayerState now) {
        statesOnUiThread = statesOnUiThread && OnUiThread();
        const char* names[] = {"closed", "stopped", "paused", "playing"};
        states << names[now];
    };
    g.SetStoragePath(dir.path());
    g.SetAutoFilePrefix("Yard_rec_");
    ASSERT_TRUE(pushed.Preview(MakeNumberedFrame(320, 240, 999, 0)));
    ASSERT_TRUE(g.StartRecording());
    ASSERT_TRUE(pushed.Feed(NumberedFrames(0, 25)));
    const QString file = g.RecordingFileName();

    // Opening the player ends the recording (its file complete) and the live source.
    g.SetPlayerFileName(file);
    ASSERT_TRUE(g.OpenPlayer());
    EXPECT_EQ(g.CurrentState(), cs_Playback);
    EXPECT_FALSE(g.IsSourceRunning());
    EXPECT_EQ(InspectAvi(file), TAviState::Complete);
    EXPECT_NEAR(static_cast<double>(g.PlayerDuration()), 1000, 50);

    ASSERT_TRUE(WaitFor([&] { return g.PlayerState() == ps_Paused; }, 5000));
    ASSERT_TRUE(WaitFor([&] { return states.size() >= 3; }));
    EXPECT_EQ(states, QStringList({"stopped", "playing", "paused"}));
    EXPECT_EQ(ReadFrameNumber(*g.LastFrame()), 24);  // the component shows the file's last frame
    EXPECT_EQ(g.PlayerTimePosition(), g.PlayerDuration());
    EXPECT_EQ(events.Log, QStringList({"start:" + QFileInfo(file).fileName(),
                                       "done:" + QFileInfo(file).fileName() + ":ok"}));

    ASSERT_TRUE(g.ClosePlayer());
    EXPECT_EQ(g.CurrentState(), cs_Down);
    EXPECT_EQ(g.PlayerState(), ps_Closed);
    ASSERT_TRUE(WaitFor([&] { return states.size() >= 4; }));
    EXPECT_EQ(states.back(), "closed");
    EXPECT_TRUE(statesOnUiThread);
    EXPECT_TRUE(events.AllOnUiThread);
}

}  // namespace
