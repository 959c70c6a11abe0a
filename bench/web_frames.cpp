// web_frames: how many answers per second the program's web server gives for /frame.jpg,
// the picture a browser reloads, with one live camera, against Debian's motion serving the
// same stream's current picture (/current on its stream port) as the peer.
//
//   web_frames [--rounds R] [--seconds S] [--connections C] [--threads T] [--orvanta PATH]
//
// Each round starts the real orvanta binary afresh (offscreen platform) in a fresh HOME and XDG
// folders with web access from the LAN on a free port and an administrator with a password
// (settings.dat and the camera list by the program's own writers), one network camera on an
// MJPEG stream of 1280 x 720 at 25 fps over HTTP (tests/fixtures/mjpeg_server.py, a moving
// test picture). Once the camera's stream is open, the camera page is asked for with the
// credentials until it is let in, as a browser opens it (the server challenges the first
// request whatever it carries, and the page chooses the camera that /frame.jpg shows), and
// /frame.jpg is asked for until it is a camera frame rather than the Connecting picture.
// Then a fresh `wrk -tT -cC -dSs` with the Basic credentials on /frame.jpg, and SIGTERM while
// single requests go on until the server has gone (the shutdown stops the frame timer first),
// so that every frame taken is asked for. motion's rounds (a fresh start each, /current
// with its stream's Basic authentication) are interleaved with ours (ours, motion, ours, ...)
// so that the machine's other load falls on both. Reported: answers per second min / median
// / max over the rounds, the answers that were not 2xx, and from the program's line at exit
// the frames the web picture took and its JPEG encodes: each frame taken is encoded once,
// however many ask for it, so the two must be equal (the Connecting picture, encoded at
// start, is neither). Target: >= 1000 answers per second.

#include "BenchSupport.h"

#include "core/AppContext.h"
#include "core/BinaryStream.h"
#include "core/Camera.h"
#include "core/GlobalSettings.h"
#include "core/SettingsFile.h"
#include "core/StoredCameraList.h"
#include "platform/Secrets.h"
#include "QuietCamera.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace {

using bench::PumpUntil;

constexpr double kTargetPerSecond = 1000;
constexpr int kReadyTimeoutMs = 60000;
const QString kUser = QStringLiteral("admin");
const QString kPassword = QStringLiteral("bench-pass");

struct TOptions {
    int Rounds = 3;
    int Seconds = 10;
    int Connections = 50;
    int Threads = 2;
    QString Orvanta;
};

// One wrk run's figures.
struct TWrk {
    bool Ok = false;
    double PerSecond = 0;
    long long Answers = 0;
    long long Non2xx = 0;
    long long SocketErrors = 0;
    QString Transfer;  // wrk's bytes read per second, as it writes them ("2.61GB")
};

struct TSeries {
    std::vector<double> PerSecond;
    long long Answers = 0;
    long long Non2xx = 0;
    long long SocketErrors = 0;
    void Add(const TWrk& w)
    {
        if (!w.Ok) return;
        PerSecond.push_back(w.PerSecond);
        Answers += w.Answers;
        Non2xx += w.Non2xx;
        SocketErrors += w.SocketErrors;
    }
};

int FreePort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0)) return 0;
    return s.serverPort();
}

QByteArray BasicAuthorization()
{
    return "Basic " + (kUser + QLatin1Char(':') + kPassword).toUtf8().toBase64();
}

// The merged output of a started process, kept whole.
class TOutput {
public:
    explicit TOutput(QProcess& p)
        : FProcess(p),
          FConnection(QObject::connect(&p, &QProcess::readyRead, [this] { FText += FProcess.readAll(); }))
    {
    }
    ~TOutput() { QObject::disconnect(FConnection); }
    bool Contains(const QByteArray& text) const { return FText.contains(text); }
    const QByteArray& Text() const { return FText; }
    void Drain() { FText += FProcess.readAll(); }

private:
    QProcess& FProcess;
    QMetaObject::Connection FConnection;
    QByteArray FText;
};

// A fresh home for the program: HOME and the XDG folders, set for this process too while it
// writes settings.dat, whose passwords are protected with the key in XDG_CONFIG_HOME.
struct THome {
    QTemporaryDir Root;
    QString Config() const { return Root.filePath(QStringLiteral("config")); }
    QString Data() const { return Root.filePath(QStringLiteral("data")); }
    QString DataFolder() const { return Data() + QStringLiteral("/Orvanta"); }

    bool Prepare()
    {
        if (!Root.isValid()) return false;
        for (const QString& d : {Config(), DataFolder(), Root.filePath(QStringLiteral("cache")),
                                 Root.filePath(QStringLiteral("runtime"))})
            if (!QDir().mkpath(d)) return false;
        QFile::setPermissions(Root.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("HOME", QFile::encodeName(Root.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(Data()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(Root.filePath(QStringLiteral("cache"))));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Root.filePath(QStringLiteral("runtime"))));
        ResetSecretKeyCache();
        return true;
    }
};

bool WriteSettings(const QString& dataFolder, int port)
{
    TAppContext app;
    app.DataFolder = dataFolder;
    SetDefaultSettings(app.Settings, 0);
    app.Settings.WebAccess_AllowAccessFromLAN = true;
    app.Settings.WebAccess_Port = port;
    app.Settings.AdminUser = {kUser, kPassword};
    return SaveSettings(app);
}

// One network camera on the stream; its alarm does nothing (monitoring stays off).
bool WriteCameraList(const QString& path, const QString& dataFolder, int streamPort)
{
    const TCamera c = QuietStreamCamera(
        QStringLiteral("Bench"), dataFolder + QStringLiteral("/snapshots_video"), QStringLiteral("http://"),
        QString::number(streamPort), QStringLiteral("stream.mjpg"));
    TBinaryWriter out;
    WriteCameraListHeader(out, {100.0}, {100.0}, 1);
    WriteCameraRecord(out, c, TStoredCell{0, 0}, {});
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(out.Data()) == out.Data().size();
}

struct TAnswer {
    int Status = 0;  // 0: no answer
    QByteArray Body;
};

// One GET with the credentials on its own connection, read to its end.
TAnswer Get(int port, const QByteArray& path)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!s.waitForConnected(5000)) return {};
    s.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + BasicAuthorization() +
            "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(5000)) answer += s.readAll();
    answer += s.readAll();
    const qsizetype end = answer.indexOf("\r\n\r\n");
    const QList<QByteArray> status = answer.left(answer.indexOf("\r\n")).split(' ');
    TAnswer a;
    a.Status = status.size() >= 2 ? status[1].toInt() : 0;
    if (end >= 0) a.Body = answer.mid(end + 4);
    return a;
}

// Asks until the server lets the credentials in: the first request is always challenged.
bool LetIn(int port, const QByteArray& path)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int status = Get(port, path).Status;
        if (status == 200) return true;
        if (status != 401) {
            std::fprintf(stderr, "    %s answered %d\n", path.constData(), status);
            return false;
        }
    }
    return false;
}

// Width and height from a JPEG's frame header; 0 x 0 when there is none.
QSize JpegSize(const QByteArray& jpeg)
{
    const auto* b = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const qsizetype n = jpeg.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return {};
    qsizetype i = 2;
    while (i + 9 < n && b[i] == 0xFF) {
        const unsigned char marker = b[i + 1];
        const int length = (b[i + 2] << 8) | b[i + 3];
        if (marker >= 0xC0 && marker <= 0xC3)
            return QSize((b[i + 7] << 8) | b[i + 8], (b[i + 5] << 8) | b[i + 6]);
        i += 2 + length;
    }
    return {};
}

std::optional<long long> NumberAfter(const QString& text, const QString& pattern)
{
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toLongLong();
}

TWrk RunWrk(const TOptions& o, const QString& url)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("wrk"),
            {QStringLiteral("-t%1").arg(o.Threads), QStringLiteral("-c%1").arg(o.Connections),
             QStringLiteral("-d%1s").arg(o.Seconds), QStringLiteral("--timeout"), QStringLiteral("5s"),
             QStringLiteral("-H"),
             QStringLiteral("Authorization: ") + QString::fromLatin1(BasicAuthorization()), url});
    TWrk w;
    if (!p.waitForStarted(5000)) return w;
    if (!p.waitForFinished((o.Seconds + 30) * 1000)) {
        bench::StopProcess(p, SIGINT);
        return w;
    }
    const QString out = QString::fromUtf8(p.readAll());
    const QRegularExpressionMatch rate =
        QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
    if (p.exitCode() != 0 || !rate.hasMatch()) {
        std::fprintf(stderr, "    wrk failed:\n%s\n", qUtf8Printable(out));
        return w;
    }
    w.Ok = true;
    w.PerSecond = rate.captured(1).toDouble();
    w.Answers = NumberAfter(out, QStringLiteral("(\\d+) requests in")).value_or(0);
    const QRegularExpressionMatch transfer =
        QRegularExpression(QStringLiteral("Transfer/sec:\\s+(\\S+)")).match(out);
    if (transfer.hasMatch()) w.Transfer = transfer.captured(1);
    w.Non2xx = NumberAfter(out, QStringLiteral("Non-2xx or 3xx responses: (\\d+)")).value_or(0);
    const QRegularExpressionMatch errors =
        QRegularExpression(
            QStringLiteral("Socket errors: connect (\\d+), read (\\d+), write (\\d+), timeout (\\d+)"))
            .match(out);
    if (errors.hasMatch())
        for (int i = 1; i <= 4; ++i) w.SocketErrors += errors.captured(i).toLongLong();
    return w;
}

// --- motion ------------------------------------------------------------------------------

bool MotionInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("motion")).isEmpty();
}

// One camera on the stream, its current picture on the stream port with Basic
// authentication; detection and every output off, as the program's monitoring is.
QString WriteMotionConfig(const QString& folder, const QString& streamUrl, int port)
{
    QDir().mkpath(folder + QStringLiteral("/out"));
    const QString conf =
        QStringLiteral(
            "daemon off\nsetup_mode off\nlog_level 6\nlog_file %1/motion.log\ntarget_dir %1/out\n"
            "picture_output off\nmovie_output off\nsnapshot_interval 0\nemulate_motion off\n"
            "pause on\nwebcontrol_port 0\nframerate 25\n"
            "netcam_url %2\nwidth 1280\nheight 720\n"
            "stream_port %3\nstream_localhost on\nstream_maxrate 100\nstream_quality 75\n"
            "stream_auth_method 1\nstream_authentication %4:%5\n")
            .arg(folder, streamUrl)
            .arg(port)
            .arg(kUser, kPassword);
    const QString path = folder + QStringLiteral("/motion.conf");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(conf.toUtf8()) < 0) return {};
    return path;
}

// One round of ours: a fresh start of the program, the camera page let in, the first camera
// frame awaited, wrk, then SIGTERM while requests go on until the server has gone, so that
// every frame taken is asked for; the counts come from the program's line at exit.
struct TOursRound {
    TWrk Load;
    bool Counted = false;
    long long Frames = 0;
    long long Encodes = 0;
};

TOursRound RunOurs(const TOptions& o, THome& home, const QString& cams)
{
    TOursRound r;
    const int port = FreePort();
    if (port == 0 || !WriteSettings(home.DataFolder(), port)) {
        std::fprintf(stderr, "    ours: settings.dat could not be written\n");
        return r;
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    // The media log tells when the camera's stream is open, the web log when the server listens.
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               QStringLiteral("orvanta.media.debug=true;orvanta.web.info=true"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("SESSION_MANAGER"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home.Root.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    TOutput log(p);
    p.start(o.Orvanta, {cams});
    const QByteArray listening = "orvanta.web: listening on port " + QByteArray::number(port);
    const bool ready = p.waitForStarted(10000) &&
                       PumpUntil(
                           [&] {
                               return (log.Contains(listening) && log.Contains("orvanta.media: opened")) ||
                                      p.state() != QProcess::Running;
                           },
                           kReadyTimeoutMs) &&
                       p.state() == QProcess::Running && LetIn(port, "/camera?id=0");
    // The page chose the camera; its first frame is taken within a tick of the frame timer.
    // Until then /frame.jpg is the Connecting picture, which is not the camera's size.
    bool cameraPicture = false;
    if (ready)
        PumpUntil(
            [&] {
                const TAnswer a = Get(port, "/frame.jpg");
                const QSize size = JpegSize(a.Body);
                if (a.Status == 200 && size == QSize(1280, 720)) return cameraPicture = true;
                return a.Status != 200 || p.state() != QProcess::Running;
            },
            10000, 20);
    if (!cameraPicture) {
        std::fprintf(stderr, "    ours: no camera picture on /frame.jpg; last output:\n%s\n",
                     log.Text().right(3000).constData());
        bench::StopProcess(p);
        return r;
    }
    r.Load = RunWrk(o, QStringLiteral("http://127.0.0.1:%1/frame.jpg").arg(port));
    // The shutdown stops the frame timer before the server: asking on until the server has
    // gone fetches a frame taken after wrk's last request.
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000 && p.state() == QProcess::Running && Get(port, "/frame.jpg").Status == 200) {
    }
    bench::StopProcess(p, SIGTERM, 20000);
    log.Drain();
    const QRegularExpressionMatch counts =
        QRegularExpression(QStringLiteral("web picture: (\\d+) frames taken, (\\d+) JPEG encodes"))
            .match(QString::fromUtf8(log.Text()));
    if (counts.hasMatch()) {
        r.Counted = true;
        r.Frames = counts.captured(1).toLongLong();
        r.Encodes = counts.captured(2).toLongLong();
    } else {
        std::fprintf(stderr, "    ours: no count line at exit (exit code %d); last output:\n%s\n",
                     p.exitCode(), log.Text().right(3000).constData());
    }
    return r;
}

// One round of motion: a fresh start on the same stream, its current picture awaited, wrk.
TWrk RunMotion(const TOptions& o, const QString& streamUrl)
{
    QTemporaryDir folder;
    const int port = FreePort();
    const QString conf = WriteMotionConfig(folder.path(), streamUrl, port);
    if (conf.isEmpty() || port == 0) return {};
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("motion"), {QStringLiteral("-n"), QStringLiteral("-c"), conf});
    // The stream port answers the current picture once the camera has delivered one.
    const bool ready =
        p.waitForStarted(5000) &&
        PumpUntil([&] { return Get(port, "/current").Status == 200 || p.state() != QProcess::Running; },
                  kReadyTimeoutMs, 250) &&
        p.state() == QProcess::Running;
    TWrk w;
    if (ready)
        w = RunWrk(o, QStringLiteral("http://127.0.0.1:%1/current").arg(port));
    else
        std::fprintf(stderr, "    motion did not serve /current (log %s/motion.log)\n",
                     qUtf8Printable(folder.path()));
    bench::StopProcess(p, SIGTERM, 15000);
    return w;
}

bool ParseOptions(const QStringList& a, TOptions& o)
{
    for (int i = 1; i < a.size(); i += 2) {
        if (i + 1 >= a.size()) return false;
        const QString& name = a[i];
        const QString& value = a[i + 1];
        if (name == QStringLiteral("--rounds"))
            o.Rounds = std::max(1, value.toInt());
        else if (name == QStringLiteral("--seconds"))
            o.Seconds = std::max(1, value.toInt());
        else if (name == QStringLiteral("--connections"))
            o.Connections = std::max(1, value.toInt());
        else if (name == QStringLiteral("--threads"))
            o.Threads = std::max(1, value.toInt());
        else if (name == QStringLiteral("--orvanta"))
            o.Orvanta = value;
        else
            return false;
    }
    return o.Threads <= o.Connections;
}

void PrintSeries(const char* name, const TSeries& s)
{
    if (s.PerSecond.empty()) {
        std::printf("  %-7s no figures\n", name);
        return;
    }
    const bench::TSpread r = bench::Spread(s.PerSecond);
    std::printf(
        "  %-7s answers/s min %.0f median %.0f max %.0f; %lld answers, %lld not 2xx, %lld socket errors\n",
        name, r.Min, r.Median, r.Max, s.Answers, s.Non2xx, s.SocketErrors);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TOptions o;
    o.Orvanta = QCoreApplication::applicationDirPath() + QStringLiteral("/orvanta");
    if (!ParseOptions(app.arguments(), o)) {
        std::fprintf(stderr,
                     "usage: web_frames [--rounds R] [--seconds S] [--connections C] [--threads T] "
                     "[--orvanta PATH]\n");
        return 2;
    }
    if (!QFileInfo(o.Orvanta).isExecutable()) {
        std::fprintf(stderr, "no program at %s (build orvanta or give --orvanta)\n",
                     qUtf8Printable(o.Orvanta));
        return 1;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("wrk")).isEmpty()) {
        std::fprintf(stderr, "web_frames needs wrk (tools/install-deps)\n");
        return 1;
    }
    const bool withMotion = MotionInstalled();
    const int lifetime = 120 + 2 * o.Rounds * (o.Seconds + 20);
    bench::TServer stream;
    if (!bench::StartMjpegServer(stream, lifetime)) {
        std::fprintf(stderr, "the MJPEG server did not start\n");
        return 1;
    }
    THome home;
    const QString cams = home.Root.filePath(QStringLiteral("bench.cams"));
    if (!home.Prepare() || !WriteCameraList(cams, home.DataFolder(), stream.Port)) {
        std::fprintf(stderr, "the program's home could not be prepared\n");
        return 1;
    }
    std::printf("web_frames: %s, MJPEG 1280x720 25 fps %s, %d rounds of wrk -t%d -c%d -d%ds on /frame.jpg\n",
                qUtf8Printable(o.Orvanta), qUtf8Printable(bench::MjpegUrl(stream)), o.Rounds, o.Threads,
                o.Connections, o.Seconds);
    std::printf("target: >= %.0f answers per second\n", kTargetPerSecond);
    if (!withMotion) std::printf("motion is not installed (tools/install-deps --bench): without the peer\n");
    std::fflush(stdout);

    TSeries oursSeries, motionSeries;
    std::vector<double> ratios;
    long long frames = 0, encodes = 0;
    bool counted = true;
    for (int r = 0; r < o.Rounds; ++r) {
        const TOursRound a = RunOurs(o, home, cams);
        const TWrk b = withMotion ? RunMotion(o, bench::MjpegUrl(stream)) : TWrk{};
        std::printf("  round %d: ours %.0f answers/s %s/s (%lld not 2xx)", r + 1, a.Load.PerSecond,
                    qUtf8Printable(a.Load.Transfer), a.Load.Non2xx);
        if (a.Counted) std::printf(" [%lld frames taken, %lld JPEG encodes]", a.Frames, a.Encodes);
        if (withMotion)
            std::printf(", motion %.0f answers/s %s/s (%lld not 2xx)", b.PerSecond,
                        qUtf8Printable(b.Transfer), b.Non2xx);
        std::printf("%s\n", a.Load.Ok ? "" : " (ours: no figures)");
        std::fflush(stdout);
        oursSeries.Add(a.Load);
        motionSeries.Add(b);
        if (a.Load.Ok && b.Ok && b.PerSecond > 0) ratios.push_back(a.Load.PerSecond / b.PerSecond);
        counted = counted && a.Counted;
        frames += a.Frames;
        encodes += a.Encodes;
    }

    std::printf("min / median / max of the rounds:\n");
    PrintSeries("ours", oursSeries);
    if (withMotion) PrintSeries("motion", motionSeries);
    if (!ratios.empty()) {
        const bench::TSpread s = bench::Spread(ratios);
        std::printf("  ratio ours/motion min %.2f median %.2f max %.2f\n", s.Min, s.Median, s.Max);
    }
    int failures = 0;
    if (counted) {
        std::printf("  web picture, all rounds: %lld frames taken, %lld JPEG encodes: %s\n", frames, encodes,
                    frames == encodes ? "equal" : "NOT equal: a frame was encoded more than once or never");
        if (frames != encodes) ++failures;
    } else {
        std::printf("  web picture: a round had no count line at exit\n");
        ++failures;
    }
    if (oursSeries.PerSecond.empty()) {
        ++failures;
    } else {
        const double median = bench::Spread(oursSeries.PerSecond).Median;
        std::printf("target >= %.0f answers/s: %s (median %.0f)\n", kTargetPerSecond,
                    median >= kTargetPerSecond ? "met" : "NOT met", median);
    }
    return failures == 0 ? 0 : 1;
}
