// camera_pipeline: N live cameras in preview with motion detection on, against the
// decode-only floor measured in the same run on the same streams.
//
//   camera_pipeline [--cameras N] [--seconds S] [--rounds R] [--kind mjpeg|rtsp|both] [--motion on|off]
//
// MJPEG: 1280 x 720 at 25 fps over HTTP (our picture server); RTSP: H.264 1920 x 1080
// at 25 fps (our GStreamer server). For each kind it reports the process CPU seconds per
// camera per second of video, for the component and for `ffmpeg -i URL -f null -`,
// and their ratio, as min / median / max over R rounds that alternate between the two.
// The servers run in processes of their own and are not counted.

#include "BenchSupport.h"

#include <QApplication>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <sys/resource.h>

#include "media/CameraEngine.h"

namespace {

using bench::Pump;

double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct TFigures {
    double CpuPerCameraSecond = 0;
    double VideoSeconds = 0;
};

// Our component: N grabbers, detector on at 320 x 240, for `seconds` after all started.
TFigures RunComponent(const QString& url, int cameras, int seconds, bool motion)
{
    std::vector<std::unique_ptr<TCameraEngine>> grabbers;
    std::atomic<int> started{0};
    int motionEvents = 0;
    for (int i = 0; i < cameras; ++i) {
        auto g = std::make_unique<TCameraEngine>();
        g->SetIPCameraURL(url);
        g->SetIPCameraSetting(ips_ConnectionTimeout, 15000);
        g->SetIPCameraSetting(ips_ReceiveTimeout, 30000);
        g->MotionDetector_SetGridSize(320, 240);
        g->MotionDetector_ResetGlobalSensitivity(5);
        g->SetMotionDetector_Enabled(motion);
        g->OnPreviewStarted = [&](TCameraEngine*) { ++started; };
        g->OnMotionDetected = [&](TCameraEngine*, double, int, int, void*, uint32_t, int64_t, int, bool&) {
            ++motionEvents;
        };
        g->OnMotionNotDetected = [&](TCameraEngine*, void*, uint32_t, int64_t, int, bool&) {
            ++motionEvents;
        };
        g->StartPreview();
        grabbers.push_back(std::move(g));
        // One at a time: GStreamer's RTSP server can abort when several clients join a
        // shared stream while it is still being prepared.
        QElapsedTimer wait;
        wait.start();
        while (started <= i && wait.elapsed() < 20000) Pump(50);
    }
    if (started < cameras) {
        std::fprintf(stderr, "only %d of %d cameras started\n", started.load(), cameras);
        return {};
    }
    Pump(1000);  // settle
    // Frame numbers count the decoded pictures; no tap, so nothing but the preview runs.
    auto framesSoFar = [&] {
        uint64_t total = 0;
        for (auto& g : grabbers)
            if (auto f = g->LastFrame()) total += f->FrameNumber;
        return total;
    };
    const uint64_t before = framesSoFar();
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    Pump(seconds * 1000);
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    const uint64_t after = framesSoFar();
    for (auto& g : grabbers) g->Stop();
    TFigures r;
    r.VideoSeconds = (after - before) / 25.0;
    r.CpuPerCameraSecond = r.VideoSeconds > 0 ? cpu / r.VideoSeconds : 0;
    std::fflush(stdout);
    std::printf("    component: %llu frames, %.2f CPU s, %d motion events\n",
                static_cast<unsigned long long>(after - before), cpu, motionEvents);
    return r;
}

// The floor: one `ffmpeg -i URL -f null -` per camera, for the same time.
TFigures RunFfmpeg(const QString& url, int cameras, int seconds, const QString& folder)
{
    bench::TFfmpegClients clients;
    if (!clients.Start(url, cameras, folder)) {
        std::fprintf(stderr, "not every ffmpeg client received the stream\n");
        return {};
    }
    // Same settling as above; the progress file is written every half second.
    Pump(1000 + 1000);
    const uint64_t before = clients.Frames();
    const double cpu0 = clients.CpuSeconds();
    QElapsedTimer t;
    t.start();
    Pump(seconds * 1000);
    const uint64_t after = clients.Frames();
    const double cpu = clients.CpuSeconds() - cpu0;
    const double measured = t.elapsed() / 1000.0;
    clients.Stop();
    TFigures r;
    r.VideoSeconds = (after - before) / 25.0;
    r.CpuPerCameraSecond = r.VideoSeconds > 0 ? cpu / r.VideoSeconds : 0;
    std::printf("    ffmpeg:    %llu frames in %.1f s, %.2f CPU s\n",
                static_cast<unsigned long long>(after - before), measured, cpu);
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    const int cameras = bench::OptionValue(a, "--cameras", "4").toInt();
    const int seconds = bench::OptionValue(a, "--seconds", "15").toInt();
    const int rounds = std::max(1, bench::OptionValue(a, "--rounds", "3").toInt());
    const QString kind = bench::OptionValue(a, "--kind", "both");
    const bool motion = bench::OptionValue(a, "--motion", "on") != "off";
    QTemporaryDir folder;
    int failures = 0;
    // Generous: every round of every kind runs against the same server.
    const int lifetime = 60 + rounds * 2 * (seconds + 30 + cameras * 3);

    // Rounds alternate between the component and the floor, so that a change in the
    // machine's other load falls on both; the ratio is taken per round.
    auto report = [&](const char* name, const QString& url) {
        std::printf("%s, %d cameras, %d s, %d rounds, motion detection %s:\n", name, cameras, seconds, rounds,
                    motion ? "on" : "off");
        std::vector<double> oursCpu, floorCpu, ratios;
        for (int r = 0; r < rounds; ++r) {
            std::printf("  round %d\n", r + 1);
            const TFigures ours = RunComponent(url, cameras, seconds, motion);
            const TFigures floor = RunFfmpeg(url, cameras, seconds, folder.path());
            if (ours.CpuPerCameraSecond <= 0 || floor.CpuPerCameraSecond <= 0) {
                std::printf("    no figures in this round\n");
                continue;
            }
            oursCpu.push_back(ours.CpuPerCameraSecond);
            floorCpu.push_back(floor.CpuPerCameraSecond);
            ratios.push_back(ours.CpuPerCameraSecond / floor.CpuPerCameraSecond);
        }
        if (ratios.empty()) {
            std::printf("  no figures\n");
            ++failures;
            return;
        }
        const bench::TSpread o = bench::Spread(oursCpu), f = bench::Spread(floorCpu),
                             q = bench::Spread(ratios);
        std::printf("  CPU s per camera per second of video, min / median / max of %zu rounds:\n",
                    ratios.size());
        std::printf("    component          %.4f / %.4f / %.4f\n", o.Min, o.Median, o.Max);
        std::printf("    ffmpeg decode-only %.4f / %.4f / %.4f\n", f.Min, f.Median, f.Max);
        std::printf("  ratio component/ffmpeg min %.2f median %.2f max %.2f (target <= 1.5)\n", q.Min,
                    q.Median, q.Max);
        std::fflush(stdout);
    };

    if (kind == "mjpeg" || kind == "both") {
        bench::TServer server;
        if (!bench::StartMjpegServer(server, lifetime)) {
            std::fprintf(stderr, "the MJPEG server did not start\n");
            return 1;
        }
        report("MJPEG 1280x720 25 fps over HTTP", bench::MjpegUrl(server));
    }
    if (kind == "rtsp" || kind == "both") {
        bench::TServer server;
        if (!bench::StartRtspServer(server, lifetime)) {
            std::fprintf(stderr, "the RTSP server did not start (build orvanta_rtsp_fixture)\n");
            return 1;
        }
        report("RTSP H.264 1920x1080 25 fps", bench::RtspUrl(server));
    }
    return failures == 0 ? 0 : 1;
}
