// camera_pipeline: N live cameras in preview with motion detection on, against the
// decode-only floor measured in the same run on the same streams.
//
//   camera_pipeline [--cameras N] [--seconds S] [--kind mjpeg|rtsp|both] [--motion on|off]
//
// MJPEG: 1280 x 720 at 25 fps over HTTP (our picture server); RTSP: H.264 1920 x 1080
// at 25 fps (our GStreamer server). For each kind it reports the process CPU seconds per
// camera per second of video, for the component and for `ffmpeg -i URL -f null -`,
// and their ratio. The servers run in processes of their own and are not counted.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "media/widget/VideoGrabber.h"

namespace {

double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// utime + stime of a running process, from /proc.
double ProcessCpuSeconds(qint64 pid)
{
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // After the command name: state is field 3, utime 14 and stime 15 (1-based).
    if (fields.size() < 13) return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Lets the event loop run for ms without polling, so the harness adds no CPU of its own.
void Pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct TServer {
    QProcess Process;
    int Port = 0;
    bool Start(const QString& program, const QStringList& args)
    {
        Process.setProgram(program);
        Process.setArguments(args);
        Process.start();
        if (!Process.waitForStarted(5000)) return false;
        for (int i = 0; i < 300; ++i) {
            if (Process.canReadLine() || Process.waitForReadyRead(100)) {
                const QByteArray line = Process.readLine().trimmed();
                if (line.startsWith("READY ")) {
                    Port = line.mid(6).toInt();
                    return true;
                }
            }
        }
        return false;
    }
    ~TServer()
    {
        if (Process.state() != QProcess::NotRunning && Process.processId() > 0) {
            ::kill(static_cast<pid_t>(Process.processId()), SIGTERM);
            Process.waitForFinished(3000);
        }
    }
};

struct TFigures {
    double CpuPerCameraSecond = 0;
    double VideoSeconds = 0;
};

// Our component: N grabbers, detector on at 320 x 240, for `seconds` after all started.
TFigures RunComponent(const QString& url, int cameras, int seconds, bool motion)
{
    std::vector<std::unique_ptr<TVideoGrabber>> grabbers;
    std::atomic<int> started{0};
    int motionEvents = 0;
    for (int i = 0; i < cameras; ++i) {
        auto g = std::make_unique<TVideoGrabber>();
        g->SetIPCameraURL(url);
        g->SetIPCameraSetting(ips_ConnectionTimeout, 15000);
        g->SetIPCameraSetting(ips_ReceiveTimeout, 30000);
        g->MotionDetector_SetGridSize(320, 240);
        g->MotionDetector_ResetGlobalSensitivity(5);
        g->SetMotionDetector_Enabled(motion);
        g->OnPreviewStarted = [&](TVideoGrabber*) { ++started; };
        g->OnMotionDetected = [&](TVideoGrabber*, double, int, int, void*, uint32_t, int64_t, int, bool&) {
            ++motionEvents;
        };
        g->OnMotionNotDetected = [&](TVideoGrabber*, void*, uint32_t, int64_t, int, bool&) {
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

// The last frame count in an `ffmpeg -progress` file (0 before the first report).
uint64_t ProgressFrames(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->startsWith("frame=")) return it->mid(6).toULongLong();
    return 0;
}

// The floor: one `ffmpeg -i URL -f null -` per camera, for the same time.
TFigures RunFfmpeg(const QString& url, int cameras, int seconds, const QString& folder)
{
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int i = 0; i < cameras; ++i) {
        auto p = std::make_unique<QProcess>();
        const QString progress = QDir(folder).filePath(QString("progress%1.txt").arg(i));
        QFile::remove(progress);
        QStringList args{"-nostdin", "-loglevel", "error", "-progress", progress};
        if (url.startsWith("rtsp"))
            args << "-rtsp_transport"
                 << "tcp";
        args << "-i" << url << "-f"
             << "null"
             << "-";
        p->start("ffmpeg", args);
        p->waitForStarted(5000);
        procs.push_back(std::move(p));
        // One at a time, as above: the next joins once this one has written progress.
        QElapsedTimer wait;
        wait.start();
        while (ProgressFrames(progress) == 0 && wait.elapsed() < 20000) Pump(50);
    }
    auto framesSoFar = [&] {
        uint64_t total = 0;
        for (int i = 0; i < cameras; ++i)
            total += ProgressFrames(QDir(folder).filePath(QString("progress%1.txt").arg(i)));
        return total;
    };
    // Same settling as above; the progress file is written every half second.
    Pump(1000 + 1000);
    auto cpuSoFar = [&] {
        double total = 0;
        for (auto& p : procs) total += ProcessCpuSeconds(p->processId());
        return total;
    };
    const uint64_t before = framesSoFar();
    const double cpu0 = cpuSoFar();
    QElapsedTimer t;
    t.start();
    Pump(seconds * 1000);
    const uint64_t after = framesSoFar();
    const double cpu = cpuSoFar() - cpu0;
    const double measured = t.elapsed() / 1000.0;
    for (auto& p : procs) {
        // processId() is 0 once a process has gone, and kill(0) would signal our own group.
        if (p->processId() > 0) ::kill(static_cast<pid_t>(p->processId()), SIGINT);
        p->waitForFinished(5000);
    }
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
    int cameras = 4, seconds = 15;
    QString kind = "both";
    bool motion = true;
    const QStringList a = app.arguments();
    for (int i = 1; i + 1 < a.size(); ++i) {
        if (a[i] == "--cameras")
            cameras = a[i + 1].toInt();
        else if (a[i] == "--seconds")
            seconds = a[i + 1].toInt();
        else if (a[i] == "--kind")
            kind = a[i + 1];
        else if (a[i] == "--motion")
            motion = a[i + 1] != "off";
    }
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString source = QString::fromUtf8(ORVANTA_SOURCE_DIR);
    QTemporaryDir folder;
    int failures = 0;

    auto report = [&](const char* name, const QString& url) {
        std::printf("%s, %d cameras, %d s, motion detection %s:\n", name, cameras, seconds,
                    motion ? "on" : "off");
        const TFigures ours = RunComponent(url, cameras, seconds, motion);
        const TFigures floor = RunFfmpeg(url, cameras, seconds, folder.path());
        if (ours.CpuPerCameraSecond <= 0 || floor.CpuPerCameraSecond <= 0) {
            std::printf("  no figures\n");
            ++failures;
            return;
        }
        const double ratio = ours.CpuPerCameraSecond / floor.CpuPerCameraSecond;
        std::printf(
            "  CPU s per camera per second of video: component %.4f, ffmpeg decode-only %.4f, ratio %.2f "
            "(target <= 1.5)\n",
            ours.CpuPerCameraSecond, floor.CpuPerCameraSecond, ratio);
    };

    if (kind == "mjpeg" || kind == "both") {
        TServer server;
        if (!server.Start("python3", {source + "/tests/fixtures/mjpeg_server.py", "--size", "1280x720",
                                      "--fps", "25", "--lifetime", "600"})) {
            std::fprintf(stderr, "the MJPEG server did not start\n");
            return 1;
        }
        report("MJPEG 1280x720 25 fps over HTTP",
               QString("http://127.0.0.1:%1/stream.mjpg").arg(server.Port));
    }
    if (kind == "rtsp" || kind == "both") {
        TServer server;
        if (!server.Start(binDir + "/orvanta_rtsp_fixture",
                          {"--codec", "h264", "--size", "1920x1080", "--fps", "25", "--lifetime", "600"})) {
            std::fprintf(stderr, "the RTSP server did not start (build orvanta_rtsp_fixture)\n");
            return 1;
        }
        report("RTSP H.264 1920x1080 25 fps", QString("rtsp://127.0.0.1:%1/cam").arg(server.Port));
    }
    return failures == 0 ? 0 : 1;
}
