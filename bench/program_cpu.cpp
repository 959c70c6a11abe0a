// program_cpu: the whole program with N cameras on screen, against `ffmpeg -i URL -f null -`
// (the decode-only floor) and, where Debian's `motion` is installed, against motion with
// motion detection on, on the same streams.
//
//   program_cpu [--cameras 1,4,16] [--kind mjpeg|rtsp|both] [--rounds R] [--seconds S]
//               [--monitoring on|off] [--orvanta PATH] [--screenshot DIR]
//
// The real orvanta binary runs under an Xvfb screen of 1920 x 1080 x 24 that this program
// starts and stops, with a fresh HOME and XDG folders for every start (the user's files are
// never touched), its window filling the screen and its camera list given as a .cams file
// written by the program's own camera list writer. MJPEG: 1280 x 720 at 25 fps over HTTP
// (tests/fixtures/mjpeg_server.py); RTSP: H.264 1920 x 1080 at 25 fps (orvanta_rtsp_fixture).
// Once every camera's stream is open (the program's media log, or the peers' own reports),
// each process gets a second to settle, then its CPU (utime + stime from /proc) is taken over
// a window of S seconds and its resident memory (VmRSS) at the end of it. The peers run as
// one ffmpeg per camera (CPU and memory summed) and one motion with a camera per stream.
// Rounds are interleaved (ours, ffmpeg, motion, ours, ...) so that the machine's other load
// falls on all of them; the ratios are taken per round and reported as min / median / max.
//
// --monitoring on switches monitoring on as a user does: once every stream is open, the
// shortcut of "Start Monitoring (All)" (Ctrl+Alt+M) is typed into the program's window
// through XTEST (xdotool), and the window waits until the program's message list has said
// "Monitoring is started on camera <title>" for every camera. A round where it has not
// within kMonitoringTimeoutMs fails; it is never measured without monitoring. The cameras'
// alarm actions are off (no siren, recording, snapshots, e-mail or SMS), so that detection
// and the alert caption are what monitoring adds, as with motion's outputs off.

#include "BenchSupport.h"

#include "core/BinaryStream.h"
#include "core/Camera.h"
#include "core/StoredCameraList.h"
#include "QuietCamera.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <map>

namespace {

using bench::Pump;
using bench::PumpUntil;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kSettleMs = 1000;
constexpr int kReadyTimeoutMs = 60000;
// From the shortcut to every camera's "Monitoring is started": the command starts each camera
// after a delay of a second.
constexpr int kMonitoringTimeoutMs = 10000;

struct TOptions {
    std::vector<int> Cameras{1, 4, 16};
    QStringList Kinds{QStringLiteral("mjpeg"), QStringLiteral("rtsp")};
    int Rounds = 3;
    int Seconds = 10;
    bool Monitoring = false;
    QString Orvanta;
    QString ScreenshotDir;
};

struct TStream {
    QString Kind;  // "mjpeg" or "rtsp"
    QString Url;
    QString Scheme;  // the camera list's prefix
    QString Port;
    QString Path;
    int Width = 0;
    int Height = 0;
};

// One process's figures over the measuring window; Ok is false when it did not get there.
struct TFigures {
    bool Ok = false;
    bool MonitoringFailed = false;  // --monitoring on, and it did not start: the case stops
    double CpuPerCameraSecond = 0;
    double RssPerCameraMb = 0;
};

// --- The screen --------------------------------------------------------------------------

// Xvfb on the first free display; -displayfd prints its number once it accepts clients.
class TXvfb {
public:
    bool Start()
    {
        FProcess.setProgram(QStringLiteral("Xvfb"));
        FProcess.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"),
                               QStringLiteral("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.setStandardErrorFile(QProcess::nullDevice());
        FProcess.start();
        if (!FProcess.waitForStarted(5000)) return false;
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 20000 && FProcess.state() == QProcess::Running) {
            if (FProcess.canReadLine() || FProcess.waitForReadyRead(100)) {
                bool ok = false;
                const int number = FProcess.readLine().trimmed().toInt(&ok);
                if (ok) {
                    FDisplay = QStringLiteral(":%1").arg(number);
                    return true;
                }
            }
        }
        return false;
    }
    QString Display() const { return FDisplay; }
    ~TXvfb() { bench::StopProcess(FProcess); }

private:
    QProcess FProcess;
    QString FDisplay;
};

// The whole screen as a PNG, through ffmpeg's X11 grabber.
bool Screenshot(const QString& display, const QString& path)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("x11grab"),
             QStringLiteral("-video_size"), QStringLiteral("%1x%2").arg(kScreenWidth).arg(kScreenHeight),
             QStringLiteral("-i"), display, QStringLiteral("-frames:v"), QStringLiteral("1"), path});
    if (!p.waitForFinished(20000)) {
        bench::StopProcess(p, SIGKILL);
        return false;
    }
    return p.exitCode() == 0 && QFileInfo::exists(path);
}

// --- Ours --------------------------------------------------------------------------------

int GridSide(int cameras)
{
    return std::max(1, static_cast<int>(std::ceil(std::sqrt(double(cameras)))));
}

// The camera list: N network cameras on the same stream in a square grid, written by the
// program's own writer. The fixtures ask for no password, so none is stored. No monitoring
// schedule: monitoring is switched on by the command, as a user does, and a schedule would
// start it on its own once the program acts on schedules.
QByteArray BuildCameraList(const TStream& stream, int cameras, const QString& outputFolder)
{
    const int side = GridSide(cameras);
    const std::vector<double> percents(static_cast<size_t>(side), 100.0 / side);
    TBinaryWriter out;
    WriteCameraListHeader(out, percents, percents, cameras);
    for (int i = 0; i < cameras; ++i) {
        const TCamera c = QuietStreamCamera(QStringLiteral("Camera %1").arg(i + 1), outputFolder,
                                            stream.Scheme, stream.Port, stream.Path);
        WriteCameraRecord(out, c, TStoredCell{i % side, i / side}, {});
    }
    return out.Data();
}

// A fresh home for one start: XDG folders inside it, and the window's place in the
// program's registry file (the layout TRegistry reads: key "Software\Dravik" is the
// group Software/Dravik with its ".key" marker) so that the window fills the screen.
struct THome {
    QTemporaryDir Root;
    QString Config() const { return Root.filePath(QStringLiteral("config")); }
    QString Data() const { return Root.filePath(QStringLiteral("data")); }
    QString Cache() const { return Root.filePath(QStringLiteral("cache")); }
    QString Runtime() const { return Root.filePath(QStringLiteral("runtime")); }

    bool Prepare()
    {
        if (!Root.isValid()) return false;
        for (const QString& d : {Config() + QStringLiteral("/Dravik"), Data(), Cache(), Runtime()})
            if (!QDir().mkpath(d)) return false;
        QFile::setPermissions(Runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSettings registry(Config() + QStringLiteral("/Dravik/registry.ini"), QSettings::IniFormat);
        registry.beginGroup(QStringLiteral("Software/Dravik"));
        registry.setValue(QStringLiteral(".key"), true);
        registry.setValue(QStringLiteral("formpos_left"), 0);
        registry.setValue(QStringLiteral("formpos_top"), 0);
        registry.setValue(QStringLiteral("formpos_width"), kScreenWidth);
        registry.setValue(QStringLiteral("formpos_height"), kScreenHeight);
        // No window manager under Xvfb would act on "maximized": the geometry fills the screen.
        registry.setValue(QStringLiteral("formpos_maximized"), 0);
        registry.endGroup();
        registry.sync();
        return registry.status() == QSettings::NoError;
    }

    QProcessEnvironment Environment(const QString& display) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), Root.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config());
        env.insert(QStringLiteral("XDG_DATA_HOME"), Data());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), Cache());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime());
        env.insert(QStringLiteral("DISPLAY"), display);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("SESSION_MANAGER"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        return env;
    }
};

// Counts the lines of a process's merged output that hold a pattern.
class TLineCounter {
public:
    explicit TLineCounter(QProcess& p)
        : FProcess(p), FConnection(QObject::connect(&p, &QProcess::readyRead, [this] { Read(); }))
    {
    }
    ~TLineCounter() { QObject::disconnect(FConnection); }
    void Watch(const QByteArray& pattern) { FCounts[pattern] = 0; }
    int Count(const QByteArray& pattern) const { return FCounts.at(pattern); }
    QByteArray LastLines() const { return FTail; }

private:
    void Read()
    {
        FPending += FProcess.readAll();
        qsizetype end;
        while ((end = FPending.indexOf('\n')) >= 0) {
            const QByteArray line = FPending.left(end);
            FPending.remove(0, end + 1);
            for (auto& [pattern, count] : FCounts)
                if (line.contains(pattern)) ++count;
            FTail = (FTail + line + '\n').right(2000);
        }
    }
    QProcess& FProcess;
    QMetaObject::Connection FConnection;
    QByteArray FPending;
    QByteArray FTail;
    std::map<QByteArray, int> FCounts;
};

const QByteArray kOpened = "orvanta.media: opened";
const QByteArray kFailed = "orvanta.media: open failed";
const QByteArray kLost = "orvanta.media: source";  // "source lost", "source stalled", "source ended"
// The message-list line of each camera whose monitoring has started (orvanta.core).
const QByteArray kMonitoringStarted = "Monitoring is started on camera ";

bool XdotoolInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// Runs xdotool on the benchmark's screen: its output, or false when it failed or hung.
bool Xdotool(const QString& display, const QStringList& args, QByteArray* output = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(5000)) {
        bench::StopProcess(p, SIGKILL);
        return false;
    }
    if (output) *output = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The program's main window: the largest visible window of the process (Qt also maps
// small helper windows). 0 when there is none yet.
qulonglong MainWindowOf(const QString& display, qint64 pid)
{
    QByteArray ids;
    if (!Xdotool(display,
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(pid)},
                 &ids))
        return 0;
    qulonglong best = 0;
    long long bestArea = -1;
    for (const QByteArray& id : ids.split('\n')) {
        if (id.trimmed().isEmpty()) continue;
        QByteArray shell;
        if (!Xdotool(display,
                     {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                      QString::fromLatin1(id.trimmed())},
                     &shell))
            continue;
        long long w = 0, h = 0;
        for (const QByteArray& line : shell.split('\n')) {
            if (line.startsWith("WIDTH=")) w = line.mid(6).toLongLong();
            if (line.startsWith("HEIGHT=")) h = line.mid(7).toLongLong();
        }
        if (w * h > bestArea) {
            bestArea = w * h;
            best = id.trimmed().toULongLong();
        }
    }
    return best;
}

// Switches monitoring on as a user does: the main window gets the input focus (no window
// manager runs, so XSetInputFocus itself activates it for Qt), then Ctrl+Alt+M goes in
// through XTEST like a key on the keyboard. False, with why, when it could not be typed.
bool TypeStartMonitoringAll(const QString& display, qint64 pid, QString& why)
{
    qulonglong window = 0;
    PumpUntil([&] { return (window = MainWindowOf(display, pid)) != 0; }, 10000, 200);
    if (!window) {
        why = QStringLiteral("no visible window of the program");
        return false;
    }
    const QString id = QString::number(window);
    if (!Xdotool(display, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), id})) {
        why = QStringLiteral("the window did not take the focus");
        return false;
    }
    Pump(200);  // lets the program see its window activated before the key
    if (!Xdotool(display,
                 {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+alt+m")})) {
        why = QStringLiteral("xdotool could not type the key");
        return false;
    }
    return true;
}

// Measures one started process: settle, then CPU over the window and memory at its end.
TFigures MeasureProcess(qint64 pid, int cameras, int seconds)
{
    Pump(kSettleMs);
    const double cpu0 = bench::ProcessCpuSeconds(pid);
    QElapsedTimer t;
    t.start();
    Pump(seconds * 1000);
    const double cpu = bench::ProcessCpuSeconds(pid) - cpu0;
    const double wall = t.elapsed() / 1000.0;
    TFigures r;
    r.RssPerCameraMb = bench::ProcessRssMb(pid) / cameras;
    r.CpuPerCameraSecond = cpu / (cameras * wall);
    r.Ok = r.RssPerCameraMb > 0;
    return r;
}

TFigures RunOurs(const TOptions& o, const TStream& stream, int cameras, const QString& display,
                 const QString& screenshotPath)
{
    THome home;
    if (!home.Prepare()) {
        std::fprintf(stderr, "    ours: the temporary home could not be prepared\n");
        return {};
    }
    const QString cams = home.Root.filePath(QStringLiteral("bench.cams"));
    {
        QFile f(cams);
        const QString output = home.Data() + QStringLiteral("/Orvanta/snapshots_video");
        if (!f.open(QIODevice::WriteOnly) || f.write(BuildCameraList(stream, cameras, output)) < 0) return {};
    }
    QProcess p;
    QProcessEnvironment env = home.Environment(display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The media log tells when each camera's stream is open; the core log carries the message
    // list, which tells when monitoring has started on a camera.
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               QStringLiteral("orvanta.media.debug=true;orvanta.core.info=true"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home.Root.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    TLineCounter log(p);
    for (const QByteArray& pattern : {kOpened, kFailed, kLost, kMonitoringStarted}) log.Watch(pattern);
    p.start(o.Orvanta, {cams});
    if (!p.waitForStarted(10000)) {
        std::fprintf(stderr, "    ours: %s did not start\n", qUtf8Printable(o.Orvanta));
        return {};
    }
    const bool ready = PumpUntil(
        [&] { return log.Count(kOpened) >= cameras || p.state() != QProcess::Running; }, kReadyTimeoutMs);
    TFigures r;
    bool monitoring = !o.Monitoring;
    if (ready && p.state() == QProcess::Running && o.Monitoring) {
        QString why;
        if (!TypeStartMonitoringAll(display, p.processId(), why)) {
            std::fprintf(stderr, "    ours: Ctrl+Alt+M could not be sent: %s\n", qUtf8Printable(why));
        } else {
            PumpUntil(
                [&] { return log.Count(kMonitoringStarted) >= cameras || p.state() != QProcess::Running; },
                kMonitoringTimeoutMs);
            monitoring = log.Count(kMonitoringStarted) >= cameras;
            if (!monitoring)
                std::fprintf(stderr, "    ours: monitoring did not start on %d cameras within %d s\n",
                             cameras - log.Count(kMonitoringStarted), kMonitoringTimeoutMs / 1000);
        }
        r.MonitoringFailed = !monitoring;
    }
    if (ready && p.state() == QProcess::Running && monitoring) {
        const int troubles = log.Count(kFailed) + log.Count(kLost);
        r = MeasureProcess(p.processId(), cameras, o.Seconds);
        if (log.Count(kFailed) + log.Count(kLost) != troubles) {
            std::fprintf(stderr, "    ours: a stream failed while measuring; round dropped\n");
            r.Ok = false;
        }
        if (!screenshotPath.isEmpty()) {
            if (Screenshot(display, screenshotPath))
                std::printf("    screenshot: %s\n", qUtf8Printable(screenshotPath));
            else
                std::fprintf(stderr, "    screenshot failed\n");
        }
    }
    if (!r.Ok)
        std::fprintf(stderr, "    ours: %d of %d streams open; last output:\n%s\n", log.Count(kOpened),
                     cameras, log.LastLines().constData());
    bench::StopProcess(p);
    return r;
}

// --- The peers ---------------------------------------------------------------------------

TFigures RunFfmpeg(const TOptions& o, const TStream& stream, int cameras, const QString& folder)
{
    bench::TFfmpegClients clients;
    if (!clients.Start(stream.Url, cameras, folder)) {
        std::fprintf(stderr, "    ffmpeg: not every client received the stream\n");
        return {};
    }
    // The progress files give the frames: a check that the floor keeps up with 25 fps.
    const uint64_t frames0 = clients.Frames();
    Pump(kSettleMs);
    const double cpu0 = clients.CpuSeconds();
    QElapsedTimer t;
    t.start();
    Pump(o.Seconds * 1000);
    const double cpu = clients.CpuSeconds() - cpu0;
    const double wall = t.elapsed() / 1000.0;
    TFigures r;
    r.RssPerCameraMb = clients.RssMb() / cameras;
    r.CpuPerCameraSecond = cpu / (cameras * wall);
    r.Ok = clients.AllRunning() && r.RssPerCameraMb > 0;
    const double fps = (clients.Frames() - frames0) / (cameras * (wall + kSettleMs / 1000.0));
    if (fps < 20) std::fprintf(stderr, "    ffmpeg: only %.1f frames per second per camera\n", fps);
    clients.Stop();
    return r;
}

bool MotionInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("motion")).isEmpty();
}

// motion.conf with one camera file per stream; detection on, every output off.
QString WriteMotionConfig(const QString& folder, const TStream& stream, int cameras)
{
    QDir().mkpath(folder + QStringLiteral("/out"));
    QString conf = QStringLiteral(
                       "daemon off\nsetup_mode off\nlog_level 6\nlog_file %1/motion.log\ntarget_dir %1/out\n"
                       "picture_output off\nmovie_output off\nsnapshot_interval 0\n"
                       "webcontrol_port 0\nstream_port 0\nframerate 25\nemulate_motion off\n")
                       .arg(folder);
    for (int i = 0; i < cameras; ++i) {
        const QString camera = QStringLiteral("%1/camera%2.conf").arg(folder).arg(i + 1);
        QFile f(camera);
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write(QStringLiteral("camera_id %1\ncamera_name cam%1\nnetcam_url %2\nwidth %3\nheight %4\n")
                    .arg(i + 1)
                    .arg(stream.Url)
                    .arg(stream.Width)
                    .arg(stream.Height)
                    .toUtf8());
        conf += QStringLiteral("camera %1\n").arg(camera);
    }
    const QString path = folder + QStringLiteral("/motion.conf");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(conf.toUtf8());
    return path;
}

int CountInFile(const QString& path, const QByteArray& pattern)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(f.readAll().count(pattern));
}

TFigures RunMotion(const TOptions& o, const TStream& stream, int cameras)
{
    QTemporaryDir folder;
    const QString conf = WriteMotionConfig(folder.path(), stream, cameras);
    if (conf.isEmpty()) return {};
    const QString log = folder.filePath(QStringLiteral("motion.log"));
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("motion"), {QStringLiteral("-n"), QStringLiteral("-c"), conf});
    if (!p.waitForStarted(5000)) return {};
    // Each camera thread reports "Camera (camN) connected" once its stream is open.
    const QByteArray connected = ") connected";
    const bool ready =
        PumpUntil([&] { return CountInFile(log, connected) >= cameras || p.state() != QProcess::Running; },
                  kReadyTimeoutMs, 100);
    TFigures r;
    if (ready && p.state() == QProcess::Running) r = MeasureProcess(p.processId(), cameras, o.Seconds);
    if (!r.Ok)
        std::fprintf(stderr, "    motion: %d of %d cameras connected (log %s)\n", CountInFile(log, connected),
                     cameras, qUtf8Printable(log));
    bench::StopProcess(p, SIGTERM, 15000);
    return r;
}

// --- The report --------------------------------------------------------------------------

struct TSeries {
    std::vector<double> Cpu;
    std::vector<double> Rss;
};

void PrintSeries(const char* name, const TSeries& s)
{
    if (s.Cpu.empty()) {
        std::printf("    %-7s no figures\n", name);
        return;
    }
    const bench::TSpread c = bench::Spread(s.Cpu), m = bench::Spread(s.Rss);
    std::printf(
        "    %-7s CPU s per camera-second %.4f / %.4f / %.4f   RSS MB per camera %.1f / %.1f / %.1f\n", name,
        c.Min, c.Median, c.Max, m.Min, m.Median, m.Max);
}

void PrintRatio(const QString& kind, int cameras, const char* name, const std::vector<double>& ratios)
{
    if (ratios.empty()) {
        std::printf("ratio %s N=%d %s: no figures\n", qUtf8Printable(kind), cameras, name);
        return;
    }
    const bench::TSpread s = bench::Spread(ratios);
    std::printf("ratio %s N=%d %s min %.2f median %.2f max %.2f\n", qUtf8Printable(kind), cameras, name,
                s.Min, s.Median, s.Max);
}

bool ParseOptions(const QStringList& a, TOptions& o)
{
    for (int i = 1; i < a.size(); i += 2) {
        const QString& name = a[i];
        if (i + 1 >= a.size()) {
            std::fprintf(stderr, "%s needs a value\n", qUtf8Printable(name));
            return false;
        }
        const QString& value = a[i + 1];
        if (name == QStringLiteral("--cameras")) {
            o.Cameras.clear();
            for (const QString& n : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
                if (n.toInt() > 0) o.Cameras.push_back(n.toInt());
            if (o.Cameras.empty()) return false;
        } else if (name == QStringLiteral("--kind")) {
            if (value == QStringLiteral("both"))
                o.Kinds = {QStringLiteral("mjpeg"), QStringLiteral("rtsp")};
            else if (value == QStringLiteral("mjpeg") || value == QStringLiteral("rtsp"))
                o.Kinds = {value};
            else
                return false;
        } else if (name == QStringLiteral("--rounds")) {
            o.Rounds = std::max(1, value.toInt());
        } else if (name == QStringLiteral("--seconds")) {
            o.Seconds = std::max(1, value.toInt());
        } else if (name == QStringLiteral("--monitoring")) {
            o.Monitoring = value == QStringLiteral("on");
        } else if (name == QStringLiteral("--orvanta")) {
            o.Orvanta = value;
        } else if (name == QStringLiteral("--screenshot")) {
            o.ScreenshotDir = value;
        } else {
            std::fprintf(stderr, "unknown option %s\n", qUtf8Printable(name));
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TOptions o;
    o.Orvanta = QCoreApplication::applicationDirPath() + QStringLiteral("/orvanta");
    if (!ParseOptions(app.arguments(), o)) {
        std::fprintf(
            stderr,
            "usage: program_cpu [--cameras 1,4,16] [--kind mjpeg|rtsp|both] [--rounds R] [--seconds S]\n"
            "                   [--monitoring on|off] [--orvanta PATH] [--screenshot DIR]\n");
        return 2;
    }
    if (!QFileInfo(o.Orvanta).isExecutable()) {
        std::fprintf(stderr, "no program at %s (build orvanta or give --orvanta)\n",
                     qUtf8Printable(o.Orvanta));
        return 1;
    }
    if (o.Monitoring && !XdotoolInstalled()) {
        std::fprintf(stderr, "--monitoring on needs xdotool (tools/install-deps --bench)\n");
        return 1;
    }
    const bool withMotion = MotionInstalled();
    if (!withMotion)
        std::printf("motion is not installed (tools/install-deps --bench): compared with ffmpeg only\n");
    TXvfb screen;
    if (!screen.Start()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    QTemporaryDir folder;
    const int largest = *std::max_element(o.Cameras.begin(), o.Cameras.end());
    int perRound = 0;
    for (int n : o.Cameras) perRound += 3 * (o.Seconds + 10 + n);
    const int lifetime = 120 + o.Rounds * perRound;
    std::printf("program_cpu: %s, screen %s %dx%d, %d rounds of %d s, monitoring %s\n",
                qUtf8Printable(o.Orvanta), qUtf8Printable(screen.Display()), kScreenWidth, kScreenHeight,
                o.Rounds, o.Seconds, o.Monitoring ? "on (Ctrl+Alt+M once the streams are open)" : "off");
    std::fflush(stdout);

    int failures = 0;
    for (const QString& kind : o.Kinds) {
        bench::TServer server;
        TStream stream;
        stream.Kind = kind;
        // Keeps the shared RTSP stream prepared, so that the cameras that join at once
        // (the program connects all its cameras at start, motion too) find it ready. It
        // only receives; its CPU is not counted.
        bench::TFfmpegClients primer;
        if (kind == QStringLiteral("mjpeg")) {
            if (!bench::StartMjpegServer(server, lifetime)) {
                std::fprintf(stderr, "the MJPEG server did not start\n");
                return 1;
            }
            stream = {kind,
                      bench::MjpegUrl(server),
                      QStringLiteral("http://"),
                      QString::number(server.Port),
                      QStringLiteral("stream.mjpg"),
                      1280,
                      720};
        } else {
            if (!bench::StartRtspServer(server, lifetime)) {
                std::fprintf(stderr, "the RTSP server did not start (build orvanta_rtsp_fixture)\n");
                return 1;
            }
            stream = {kind,
                      bench::RtspUrl(server),
                      QStringLiteral("rtsp://"),
                      QString::number(server.Port),
                      QStringLiteral("cam"),
                      1920,
                      1080};
            if (!primer.Start(stream.Url, 1, folder.path(),
                              {QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-c"),
                               QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("null"),
                               QStringLiteral("-")})) {
                std::fprintf(stderr, "the RTSP stream did not come\n");
                return 1;
            }
        }
        for (int n : o.Cameras) {
            std::printf(
                "%s, %d camera(s), %s\n",
                kind == QStringLiteral("mjpeg") ? "MJPEG 1280x720 25 fps" : "RTSP H.264 1920x1080 25 fps", n,
                qUtf8Printable(stream.Url));
            std::fflush(stdout);
            TSeries ours, floor, motion;
            std::vector<double> vsFfmpeg, vsMotion;
            for (int r = 0; r < o.Rounds; ++r) {
                const QString shot =
                    !o.ScreenshotDir.isEmpty() && n == largest && r == 0
                        ? QDir(o.ScreenshotDir)
                              .filePath(QStringLiteral("program_cpu_%1_%2.png").arg(kind).arg(n))
                        : QString();
                if (!shot.isEmpty()) QDir().mkpath(o.ScreenshotDir);
                const TFigures a = RunOurs(o, stream, n, screen.Display(), shot);
                // Figures without monitoring would answer another question: the case ends here.
                if (a.MonitoringFailed) {
                    std::printf("  round %d: ours failed: monitoring did not start\n", r + 1);
                    break;
                }
                const TFigures b = RunFfmpeg(o, stream, n, folder.path());
                const TFigures c = withMotion ? RunMotion(o, stream, n) : TFigures{};
                std::printf("  round %d: ours %.4f CPU s/camera-s %.1f MB/camera", r + 1,
                            a.CpuPerCameraSecond, a.RssPerCameraMb);
                std::printf(", ffmpeg %.4f %.1f MB", b.CpuPerCameraSecond, b.RssPerCameraMb);
                if (withMotion) std::printf(", motion %.4f %.1f MB", c.CpuPerCameraSecond, c.RssPerCameraMb);
                std::printf("%s\n", a.Ok ? "" : " (ours: no figures)");
                std::fflush(stdout);
                if (a.Ok) ours.Cpu.push_back(a.CpuPerCameraSecond), ours.Rss.push_back(a.RssPerCameraMb);
                if (b.Ok) floor.Cpu.push_back(b.CpuPerCameraSecond), floor.Rss.push_back(b.RssPerCameraMb);
                if (c.Ok) motion.Cpu.push_back(c.CpuPerCameraSecond), motion.Rss.push_back(c.RssPerCameraMb);
                if (a.Ok && b.Ok) vsFfmpeg.push_back(a.CpuPerCameraSecond / b.CpuPerCameraSecond);
                if (a.Ok && c.Ok) vsMotion.push_back(a.CpuPerCameraSecond / c.CpuPerCameraSecond);
            }
            std::printf("  min / median / max of the rounds:\n");
            PrintSeries("ours", ours);
            PrintSeries("ffmpeg", floor);
            if (withMotion) PrintSeries("motion", motion);
            PrintRatio(kind, n, "ours/ffmpeg", vsFfmpeg);
            if (withMotion) PrintRatio(kind, n, "ours/motion", vsMotion);
            std::fflush(stdout);
            if (vsFfmpeg.empty()) ++failures;
        }
        primer.Stop();
    }
    return failures == 0 ? 0 : 1;
}
