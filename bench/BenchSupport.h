#pragma once
// What the process benchmarks share: CPU and memory of other processes from /proc,
// an event loop that waits without polling, the stream fixtures, `ffmpeg -f null`
// clients (the decode-only floor), and min / median / max of repeated rounds.
// Every process started here is stopped by its PID.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace bench {

// utime + stime of a running process, from /proc (0 once it has gone).
inline double ProcessCpuSeconds(qint64 pid)
{
    if (pid <= 0) return 0;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // After the command name: state is field 3, utime 14 and stime 15 (1-based).
    if (fields.size() < 13) return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Resident memory of a running process in MB (VmRSS from /proc; 0 once it has gone).
inline double ProcessRssMb(qint64 pid)
{
    if (pid <= 0) return 0;
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Lets the event loop run for ms without polling, so the harness adds no CPU of its own.
inline void Pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds, looking every stepMs; false after timeoutMs.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs, int stepMs = 50)
{
    QElapsedTimer wait;
    wait.start();
    while (!done()) {
        if (wait.elapsed() > timeoutMs) return false;
        Pump(stepMs);
    }
    return true;
}

// Stops a started process by its PID: the signal, then SIGKILL when it has not ended in time.
inline void StopProcess(QProcess& p, int signal = SIGTERM, int waitMs = 5000)
{
    // processId() is 0 once a process has gone, and kill(0) would signal our own group.
    const qint64 pid = p.processId();
    if (p.state() == QProcess::NotRunning || pid <= 0) return;
    ::kill(static_cast<pid_t>(pid), signal);
    if (p.waitForFinished(waitMs)) return;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    p.waitForFinished(3000);
}

// A stream fixture in a process of its own: it prints "READY <port>" once it listens.
struct TServer {
    QProcess Process;
    int Port = 0;
    bool Start(const QString& program, const QStringList& args)
    {
        Process.setProgram(program);
        Process.setArguments(args);
        Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process.start();
        if (!Process.waitForStarted(5000)) return false;
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 30000) {
            if (Process.canReadLine() || Process.waitForReadyRead(100)) {
                const QByteArray line = Process.readLine().trimmed();
                if (line.startsWith("READY ")) {
                    Port = line.mid(6).toInt();
                    return true;
                }
            }
            if (Process.state() == QProcess::NotRunning) return false;
        }
        return false;
    }
    ~TServer() { StopProcess(Process); }
};

inline QString SourceDir()
{
    return QString::fromUtf8(ORVANTA_SOURCE_DIR);
}

// MJPEG 1280 x 720 at 25 fps over HTTP, from tests/fixtures/mjpeg_server.py.
inline bool StartMjpegServer(TServer& server, int lifetimeSeconds)
{
    return server.Start(
        QStringLiteral("python3"),
        {SourceDir() + QStringLiteral("/tests/fixtures/mjpeg_server.py"), QStringLiteral("--size"),
         QStringLiteral("1280x720"), QStringLiteral("--fps"), QStringLiteral("25"),
         QStringLiteral("--lifetime"), QString::number(lifetimeSeconds)});
}
inline QString MjpegUrl(const TServer& s)
{
    return QStringLiteral("http://127.0.0.1:%1/stream.mjpg").arg(s.Port);
}

// RTSP H.264 1920 x 1080 at 25 fps, from orvanta_rtsp_fixture beside the benchmark.
inline bool StartRtspServer(TServer& server, int lifetimeSeconds)
{
    return server.Start(QCoreApplication::applicationDirPath() + QStringLiteral("/orvanta_rtsp_fixture"),
                        {QStringLiteral("--codec"), QStringLiteral("h264"), QStringLiteral("--size"),
                         QStringLiteral("1920x1080"), QStringLiteral("--fps"), QStringLiteral("25"),
                         QStringLiteral("--lifetime"), QString::number(lifetimeSeconds)});
}
inline QString RtspUrl(const TServer& s)
{
    return QStringLiteral("rtsp://127.0.0.1:%1/cam").arg(s.Port);
}

// The last frame count in an `ffmpeg -progress` file (0 before the first report).
inline uint64_t ProgressFrames(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->startsWith("frame=")) return it->mid(6).toULongLong();
    return 0;
}

// `ffmpeg -i URL <output>` processes, one per camera, each reporting its frames to a progress file.
class TFfmpegClients {
public:
    // Starts `count` clients one after another, each once the one before has decoded a frame:
    // GStreamer's RTSP server can abort when several clients join a shared stream while it is
    // still being prepared. Output: "-f null -" decodes; "-c copy -f null -" only receives.
    // Their messages are dropped (the null muxer complains of every RTSP time stamp it finds
    // out of order); the progress files tell whether they receive and decode.
    bool Start(const QString& url, int count, const QString& folder,
               const QStringList& output = {QStringLiteral("-f"), QStringLiteral("null"),
                                            QStringLiteral("-")})
    {
        for (int i = 0; i < count; ++i) {
            const QString progress =
                QDir(folder).filePath(QStringLiteral("progress%1.txt").arg(FProgress.size()));
            QFile::remove(progress);
            QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                             QStringLiteral("-progress"), progress};
            if (url.startsWith(QStringLiteral("rtsp")))
                args << QStringLiteral("-rtsp_transport") << QStringLiteral("tcp");
            args << QStringLiteral("-i") << url << output;
            auto p = std::make_unique<QProcess>();
            p->setStandardOutputFile(QProcess::nullDevice());
            p->setStandardErrorFile(QProcess::nullDevice());
            p->start(QStringLiteral("ffmpeg"), args);
            if (!p->waitForStarted(5000)) return false;
            FProcesses.push_back(std::move(p));
            FProgress.push_back(progress);
            if (!PumpUntil([&] { return ProgressFrames(progress) > 0; }, 20000)) return false;
        }
        return true;
    }
    uint64_t Frames() const
    {
        uint64_t total = 0;
        for (const QString& p : FProgress) total += ProgressFrames(p);
        return total;
    }
    double CpuSeconds() const
    {
        double total = 0;
        for (const auto& p : FProcesses) total += ProcessCpuSeconds(p->processId());
        return total;
    }
    double RssMb() const
    {
        double total = 0;
        for (const auto& p : FProcesses) total += ProcessRssMb(p->processId());
        return total;
    }
    bool AllRunning() const
    {
        for (const auto& p : FProcesses)
            if (p->state() != QProcess::Running) return false;
        return true;
    }
    // SIGINT: ffmpeg ends cleanly on it.
    void Stop()
    {
        for (auto& p : FProcesses) StopProcess(*p, SIGINT);
        FProcesses.clear();
        FProgress.clear();
    }
    ~TFfmpegClients() { Stop(); }

private:
    std::vector<std::unique_ptr<QProcess>> FProcesses;
    QStringList FProgress;
};

struct TSpread {
    double Min = 0;
    double Median = 0;
    double Max = 0;
};

inline TSpread Spread(std::vector<double> values)
{
    TSpread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.Min = values.front();
    s.Max = values.back();
    const size_t n = values.size();
    s.Median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return s;
}

// "--name value" options: the value after name, or fallback.
inline QString OptionValue(const QStringList& args, const QString& name, const QString& fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

}  // namespace bench
