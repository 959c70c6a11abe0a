// alarm_latency: how soon the alarm follows the first frame that shows motion, with 1 and
// with 16 cameras live at 25 fps.
//
//   alarm_latency [--cameras 1,16] [--trials 20] [--size 1280x720] [--still 40] [--moving 10]
//
// Each camera is a camera engine (TCameraEngine) on a pushed test source (test://push/NAME),
// with motion detection on as the camera connection sets it (grid 320 x 240, sensitivity 5),
// and its events on this program's UI thread. A pusher thread hands every camera a frame
// every 40 ms: a still scene (a grey gradient) for --still frames, then a white block that
// moves across it for --moving frames, then still again; a trial is one such cycle, after a
// warm-up of two seconds. The hand-over time of a frame is taken on a steady clock just
// before the push; the frame's presentation time (its number times 40 ms) comes back with
// OnMotionDetected, so each detection is matched to the frame it is about.
//
// Per camera and trial: detection = from the hand-over of the first moving frame to the
// engine's OnMotionDetected on the UI thread; alarm = to the return of the monitoring
// controller's VGOnMotionDetected (the whole alarm, whose first action is the caption). Reported as min /
// median / max over all cameras and trials, with the frames the detector skipped and any alarm raised on a
// still frame. Target: alarm within two frame intervals (80 ms) at 25 fps, for 1 and for 16 cameras.

#include "BenchSupport.h"

#include <QDir>
#include <QGuiApplication>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/AppContext.h"
#include "core/Camera.h"
#include "media/CameraEngine.h"
#include "media/StreamSource.h"
#include "monitoring/Monitoring.h"
#include "monitoring/MonitoringDisplay.h"
#include "platform/Clock.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFps = 25;
constexpr int64_t kFrameUs = 1000000 / kFps;
constexpr int kWarmupFrames = 2 * kFps;
constexpr int kAlertText = 3;  // the camera's alert caption (text overlay 3)

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct TOptions {
    std::vector<int> Cameras{1, 16};
    int Trials = 20;
    int Width = 1280;
    int Height = 720;
    int StillFrames = 40;   // 1.6 s of still scene before each motion
    int MovingFrames = 10;  // 0.4 s of a moving block
};

// The timeline of the pushed pictures: warm-up, then trials of still scene and motion.
struct TTimeline {
    int StillFrames = 0, MovingFrames = 0, Trials = 0;
    int Period() const { return StillFrames + MovingFrames; }
    int Total() const { return kWarmupFrames + Trials * Period() + StillFrames; }
    int TrialStart(int trial) const { return kWarmupFrames + trial * Period(); }
    int MotionStart(int trial) const { return TrialStart(trial) + StillFrames; }
    // -1 for a still picture, else the block's step.
    int Step(int frame) const
    {
        if (frame < kWarmupFrames) return -1;
        const int inTrial = (frame - kWarmupFrames) % Period();
        const int trial = (frame - kWarmupFrames) / Period();
        return trial < Trials && inTrial >= StillFrames ? inTrial - StillFrames : -1;
    }
    // The trial whose motion this frame shows (the block moving, or going away on the
    // first still frame after it); -1 for a frame that differs in nothing from the one before.
    int TrialOfMotion(int frame) const
    {
        for (int f : {frame, frame - 1})
            if (f >= kWarmupFrames && Step(f) >= 0) return (f - kWarmupFrames) / Period();
        return -1;
    }
};

// The pictures: the still scene, and the scene with the block at each step.
struct TScene {
    std::shared_ptr<TVideoFrame> Still;
    std::vector<std::shared_ptr<TVideoFrame>> Moving;

    TScene(int w, int h, int steps)
    {
        Still = MakeSolidFrame(w, h, 0xff000000);
        for (int y = 0; y < h; ++y) {
            uint8_t* line = Still->Line(y);
            const uint8_t v = static_cast<uint8_t>(64 + (y * 64) / h);
            for (int x = 0; x < w; ++x) line[4 * x] = line[4 * x + 1] = line[4 * x + 2] = v;
        }
        // A block of a sixth of the height, moving a sixteenth of the width per frame.
        const int side = std::max(8, h / 6);
        for (int s = 0; s < steps; ++s) {
            auto f = std::make_shared<TVideoFrame>(*Still);
            const int left = (s * w / 16) % std::max(1, w - side), top = h / 2 - side / 2;
            for (int y = top; y < top + side; ++y)
                std::memset(f->Line(y) + 4 * static_cast<size_t>(left), 0xff, 4 * static_cast<size_t>(side));
            Moving.push_back(std::move(f));
        }
    }
    const TVideoFrame& At(const TTimeline& t, int frame) const
    {
        const int step = t.Step(frame);
        return step < 0 ? *Still : *Moving[static_cast<size_t>(step)];
    }
};

struct TBenchCamera {
    QString Name;
    TCamera* Camera = nullptr;  // in the context's camera list; owns its engine
    TCameraEngine* Engine() const { return Camera->Grabber.get(); }
    std::vector<int> AlarmedTrial;  // per trial: 1 once its alarm was raised
};

// ==== The monitoring handler ====================================================
// The alarm: the monitoring controller's handler of the motion event, as the program runs
// it. Its first action shows the camera's alert caption; the other actions are off.
void RaiseAlarm(TMonitoring& monitoring, TBenchCamera& camera, double ratio)
{
    monitoring.VGOnMotionDetected(*camera.Camera, ratio);
}

// Before each trial's still scene: the camera's alarm is over, so that the next motion
// raises a new one (the handler of a frame without motion).
void EndAlarm(TMonitoring& monitoring, TBenchCamera& camera)
{
    monitoring.VGOnMotionNotDetected(*camera.Camera);
}
// ================================================================================

struct TCaseResult {
    std::vector<double> DetectMs, AlarmMs;
    int FramesLate = 0;  // alarms on a later frame than the first moving one
    int StillAlarms = 0;
    int Missed = 0;
    uint64_t Skipped = 0;
};

bool RunCase(const TOptions& o, int cameras, TCaseResult& result)
{
    const TTimeline timeline{o.StillFrames, o.MovingFrames, o.Trials};
    const TScene scene(o.Width, o.Height, o.MovingFrames);
    const int total = timeline.Total();
    // Hand-over times per camera and frame, written by the pusher, read on the UI thread.
    std::vector<std::atomic<int64_t>> handedNs(static_cast<size_t>(cameras) * total);
    std::vector<TBenchCamera> list(static_cast<size_t>(cameras));
    std::atomic<int> started{0};
    QObject ui;  // the pusher's posts to the UI thread
    TAppContext app;
    TMonitoringDisplay display(app);
    TMonitoring monitoring(app, display);
    app.AlertText = QStringLiteral("Alert! Motion is detected!");

    for (int c = 0; c < cameras; ++c) {
        TBenchCamera& cam = list[static_cast<size_t>(c)];
        cam.Name = QStringLiteral("alarm_latency_%1").arg(c);
        cam.AlarmedTrial.assign(static_cast<size_t>(o.Trials), 0);
        TTestSourceHub::Reset(cam.Name);
        cam.Camera = app.CameraList.AddNew();
        TCamera& camera = *cam.Camera;
        ApplyNewCameraDefaults(camera, QDir::tempPath(), NowDays());
        camera.CustomTitle = cam.Name;
        // Only the caption: no siren, recording, snapshots, e-mail or SMS.
        camera.alarm_PlayAudioAlarm = false;
        camera.recording_RecordVideo = false;
        camera.recording_TakeSnapshots = false;
        camera.notification_SendToEmail = false;
        camera.notification_SendSMS = false;
        camera.Grabber = std::make_unique<TCameraEngine>();
        TCameraEngine* g = camera.Grabber.get();
        g->SetIPCameraURL(QStringLiteral("test://push/") + cam.Name);
        TTextOverlay alert;
        alert.String = QStringLiteral("MOTION DETECTED");
        alert.FontName = QStringLiteral("Courier New");
        alert.FontSize = 18;
        alert.Bold = true;
        alert.FontColor = Qt::red;
        alert.Align = ta_Center;
        alert.Position = op_Center;
        g->SetTextOverlay(kAlertText, alert);
        // As the camera connection sets a camera's detector, and monitoring switches it on.
        g->MotionDetector_SetGridSize(320, 240);
        g->MotionDetector_ResetGlobalSensitivity(5);
        g->SetMotionDetector_Enabled(true);
        g->OnPreviewStarted = [&](TCameraEngine*) { ++started; };
        g->OnMotionDetected = [&, c](TCameraEngine*, double ratio, int, int, void*, uint32_t,
                                     int64_t frameTime, int, bool&) {
            const int64_t detected = NowNs();
            const int frame = static_cast<int>(std::llround(frameTime / 10.0 / kFrameUs));
            const int trial = timeline.TrialOfMotion(frame);
            TBenchCamera& me = list[static_cast<size_t>(c)];
            if (trial < 0) {
                ++result.StillAlarms;
                return;
            }
            if (me.AlarmedTrial[static_cast<size_t>(trial)]) return;
            me.AlarmedTrial[static_cast<size_t>(trial)] = 1;
            RaiseAlarm(monitoring, me, ratio);
            const int64_t alarmed = NowNs();
            const int first = timeline.MotionStart(trial);
            const int64_t handed = handedNs[static_cast<size_t>(c) * total + first].load();
            result.DetectMs.push_back((detected - handed) / 1e6);
            result.AlarmMs.push_back((alarmed - handed) / 1e6);
            if (frame != first) ++result.FramesLate;
        };
        if (!g->StartPreview()) {
            std::fprintf(stderr, "camera %d: the test source did not open\n", c + 1);
            return false;
        }
    }

    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        const Clock::time_point begin = Clock::now() + std::chrono::milliseconds(100);
        std::vector<TVideoFramePtr> batch(static_cast<size_t>(cameras));
        for (int f = 0; f < total && !stop; ++f) {
            // Copies first, so that the hand-over times are the pushes themselves.
            for (auto& b : batch) {
                auto copy = std::make_shared<TVideoFrame>(scene.At(timeline, f));
                copy->PtsUs = int64_t(f) * kFrameUs;
                b = std::move(copy);
            }
            std::this_thread::sleep_until(begin + std::chrono::microseconds(int64_t(f) * kFrameUs));
            for (int c = 0; c < cameras; ++c) {
                handedNs[static_cast<size_t>(c) * total + f].store(NowNs());
                TTestSourceHub::Push(list[static_cast<size_t>(c)].Name, batch[static_cast<size_t>(c)]);
            }
            for (int t = 0; t < o.Trials; ++t)
                if (f == timeline.TrialStart(t))
                    QMetaObject::invokeMethod(
                        &ui,
                        [&] {
                            for (auto& cam : list) EndAlarm(monitoring, cam);
                        },
                        Qt::QueuedConnection);
        }
    });
    const int runMs = static_cast<int>(int64_t(total) * kFrameUs / 1000) + 500;
    bench::Pump(runMs);
    stop = true;
    pusher.join();
    bench::Pump(200);  // the last notifications
    for (auto& cam : list) {
        result.Skipped += cam.Engine()->MotionFramesSkipped();
        for (int a : cam.AlarmedTrial) result.Missed += a ? 0 : 1;
        cam.Engine()->Stop();
    }
    if (started < cameras) {
        std::fprintf(stderr, "only %d of %d cameras started\n", started.load(), cameras);
        return false;
    }
    return true;
}

void PrintSpread(const char* name, const std::vector<double>& v)
{
    const bench::TSpread s = bench::Spread(v);
    std::printf("    %-9s min %.2f ms  median %.2f ms  max %.2f ms  (%zu alarms)\n", name, s.Min, s.Median,
                s.Max, v.size());
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const QStringList a = app.arguments();
    TOptions o;
    o.Cameras.clear();
    for (const QString& n :
         bench::OptionValue(a, "--cameras", "1,16").split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (n.toInt() > 0) o.Cameras.push_back(n.toInt());
    o.Trials = std::max(1, bench::OptionValue(a, "--trials", "20").toInt());
    const QStringList size = bench::OptionValue(a, "--size", "1280x720").split(QLatin1Char('x'));
    if (size.size() == 2 && size[0].toInt() >= 64 && size[1].toInt() >= 48) {
        o.Width = size[0].toInt();
        o.Height = size[1].toInt();
    }
    o.StillFrames = std::max(5, bench::OptionValue(a, "--still", "40").toInt());
    o.MovingFrames = std::max(1, bench::OptionValue(a, "--moving", "10").toInt());
    if (o.Cameras.empty()) {
        std::fprintf(stderr,
                     "usage: alarm_latency [--cameras 1,16] [--trials 20] [--size 1280x720] [--still 40] "
                     "[--moving 10]\n");
        return 2;
    }
    int failures = 0;
    for (int n : o.Cameras) {
        std::printf("%d camera(s), %dx%d at %d fps, %d trials (%d still frames, then %d moving)\n", n,
                    o.Width, o.Height, kFps, o.Trials, o.StillFrames, o.MovingFrames);
        std::fflush(stdout);
        TCaseResult r;
        if (!RunCase(o, n, r)) {
            ++failures;
            continue;
        }
        std::printf("  from the hand-over of the first moving frame, over %d camera(s) x %d trials:\n", n,
                    o.Trials);
        PrintSpread("detection", r.DetectMs);
        PrintSpread("alarm", r.AlarmMs);
        std::printf(
            "    alarms on a later frame than the first moving one: %d; missed trials: %d; "
            "alarms on a still frame: %d; frames the detectors skipped: %llu\n",
            r.FramesLate, r.Missed, r.StillAlarms, static_cast<unsigned long long>(r.Skipped));
        const bench::TSpread s = bench::Spread(r.AlarmMs);
        std::printf("latency N=%d alarm min %.2f median %.2f max %.2f ms (target <= %d ms)%s\n", n, s.Min,
                    s.Median, s.Max, 2 * 1000 / kFps, r.Missed ? " (trials missed)" : "");
        std::fflush(stdout);
        if (r.AlarmMs.empty() || r.Missed) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
