// Recording a live camera: ffmpeg serves MJPEG over HTTP on loopback, each picture
// carrying its number, and ffprobe judges the files the component writes.

#include "Wait.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "MediaProbe.h"
#include "Peer.h"
#include "media/AviRepair.h"
#include "media/CameraEngine.h"

namespace {

// The test picture, the length of a take and each conversion from frames to seconds share this
// rate, so a change here shifts them together. One frame lasts 0.04 s.
constexpr int kFps = 25;
constexpr double kFrameSec = 1.0 / kFps;

// ffmpeg's test picture with the frame number drawn along the top edge in 16 blocks
// of 16 x 16 (white for a one), as MakeNumberedFrame draws it, served at kFps.
QStringList NumberedMjpegPeerArgs(int port)
{
    // Block number floor(X/16) shows that bit of frame number N, lowest bit at the left: frame 5
    // paints blocks 0 and 2 white. Sixteen blocks hold 0 to 65535, after which the number would
    // start again at 0, so a run has to stay well below 43 minutes at 25 fps.
    const QString graph =
        QString(
            "testsrc=size=640x480:rate=%1[a];"
            "nullsrc=size=256x16:rate=%1,format=gray,geq=lum='255*mod(floor(N/pow(2,floor(X/16))),2)'[b];"
            "[a][b]overlay=0:0:shortest=1")
            .arg(kFps);
    // Options ahead of -i belong to the input, so the order matters. With -re ffmpeg paces the
    // pictures in real time instead of producing them as fast as it can, and -listen 1 makes it
    // the HTTP server that the engine connects to.
    return {"-loglevel", "error",    "-re",
            "-f",        "lavfi",    "-i",
            graph,       "-c:v",     "mjpeg",
            "-pix_fmt",  "yuvj420p", "-q:v",
            "5",         "-f",       "mpjpeg",
            "-listen",   "1",        QString("http://127.0.0.1:%1/video.mjpg").arg(port)};
}

// The defaults mark a failed probe: Ok stays false and the times stay at -1, which no good file
// gives.
struct TFfprobe {
    bool Ok = false;
    QString CodecTag;
    int Width = 0, Height = 0;
    double StartSec = -1, DurationSec = -1;
};

TFfprobe Ffprobe(const QString& file)
{
    TFfprobe r;
    QProcess p;
    p.start("ffprobe",
            {"-v", "error", "-select_streams", "v:0", "-show_entries",
             "stream=codec_tag_string,width,height,start_time:format=duration", "-of", "json", file});
    // A missing ffprobe, a run beyond 10 s and a non-zero exit code all end here with Ok still
    // false.
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return r;
    const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    const QJsonArray streams = root["streams"].toArray();
    if (streams.isEmpty()) return r;
    const QJsonObject s = streams[0].toObject();
    r.CodecTag = s["codec_tag_string"].toString();
    r.Width = s["width"].toInt();
    r.Height = s["height"].toInt();
    // ffprobe writes times as JSON strings but width and height as numbers, hence the detour
    // through toString. A missing time becomes -1 and not a plausible 0.
    r.StartSec = s["start_time"].toString("-1").toDouble();
    r.DurationSec = root["format"].toObject()["duration"].toString("-1").toDouble();
    r.Ok = true;
    return r;
}

// Gives -1 while no picture has arrived, so a wait for a number of 0 or more also waits for the
// first picture.
int ShownNumber(const TCameraEngine& g)
{
    const TVideoFramePtr f = g.LastFrame();
    return f ? ReadFrameNumber(*f) : -1;
}

// The recording and its events, as the component reports them.
struct TRecordingWatch {
    QStringList Started, Completed;
    // Both flags can only turn from true to false, so one check at the end of the test covers each
    // event before it.
    bool AllOk = true, AllOnUiThread = true;

    // The callbacks keep the address of this object, so it must stay in place for as long as the
    // engine can report to it.
    explicit TRecordingWatch(TCameraEngine& g)
    {
        g.OnRecordingStarted = [this](TCameraEngine*, const QString& name) {
            AllOnUiThread = AllOnUiThread && QThread::currentThread() == qApp->thread();
            Started << name;
        };
        g.OnRecordingCompleted = [this](TCameraEngine*, const QString& name, bool ok) {
            AllOnUiThread = AllOnUiThread && QThread::currentThread() == qApp->thread();
            Completed << name;
            AllOk = AllOk && ok;
        };
    }
    // Empties the name lists only; the two flags keep what earlier recordings did.
    void Clear() { Started.clear(), Completed.clear(); }
};

// One recording of the given length: the numbers shown when it started and stopped,
// and how long it ran.
struct TTake {
    int FirstShown = -1, LastShown = -1;
    double WallSec = 0;
};

TTake Record(TCameraEngine& g, int ms)
{
    TTake t;
    QElapsedTimer clock;
    // Read before the start, as LastShown is read before the stop, so that the two numbers bracket
    // what the files must contain.
    t.FirstShown = ShownNumber(g);
    clock.start();
    EXPECT_TRUE(g.StartRecording());
    EXPECT_EQ(g.CurrentState(), cs_Recording);
    // The take lasts as many of the stream's pictures as ms holds, however fast they come.
    const int frames = ms * kFps / 1000;
    // A take of 3000 ms waits for 75 further pictures, one of 5300 ms for 132 because the division
    // rounds down. The extra 15 s only serve a slow machine.
    EXPECT_TRUE(WaitFor([&] { return ShownNumber(g) >= t.FirstShown + frames; }, ms + 15000));
    t.LastShown = ShownNumber(g);
    EXPECT_TRUE(g.StopRecording());
    // Taken after StopRecording returned, so it includes the time spent starting and stopping;
    // comparisons with file durations need a wide tolerance.
    t.WallSec = clock.elapsed() / 1000.0;
    return t;
}

// Frame numbers of a recording: consecutive inside each file and across files.
struct TCoverage {
    int First = -1, Last = -1;
    // A step of 1 means nothing is missing; 2 means one picture was lost.
    int WorstStepFrames = 0;  // largest step between decoded numbers, files included
    int UnreadableFrames = 0;
    QStringList Spans;  // each file's first and last frame, in seconds of the camera
};

}  // namespace

TEST(LiveRecording, FfmpegCameraRecordsXvidFilesThatCoverTheRecordingAcrossSplits)
{
    TPeer peer;
    ASSERT_TRUE(peer.StartListening("ffmpeg", NumberedMjpegPeerArgs));
    const int port = peer.Port;

    QTemporaryDir dir;
    TCameraEngine g;
    TRecordingWatch watch(g);
    int previews = 0;
    g.OnPreviewStarted = [&](TCameraEngine*) { ++previews; };
    g.SetVideoSource(vs_IPCamera);
    g.SetIPCameraURL(QString("http://127.0.0.1:%1/video.mjpg").arg(port));
    g.SetPlayerForcedCodec("HTTP_TVG");
    g.SetIPCameraSetting(ips_ConnectionTimeout, 5000);
    g.SetIPCameraSetting(ips_ReceiveTimeout, 5000);
    g.SetVideoCompressor(g.VideoCompressorIndex(kXvidCompressorName));
    g.SetCompressionMode(cm_CompressOnTheFly);
    ASSERT_TRUE(g.StartPreview());
    // Ten pictures into the stream, numbers are known to advance before the first take reads one.
    ASSERT_TRUE(WaitFor([&] { return previews > 0 && ShownNumber(g) >= 10; }, 15000))
        << "shown " << ShownNumber(g);

    // The files must come in recording order, since the last number of one is compared with the
    // first of the next. One probe is added for each file, even a failed one.
    const auto coverage = [](const QStringList& files, std::vector<TFfprobe>& probes) {
        TCoverage c;
        for (const QString& file : files) {
            SCOPED_TRACE(QFileInfo(file).fileName().toStdString());
            const TFfprobe p = Ffprobe(file);
            EXPECT_TRUE(p.Ok);
            EXPECT_EQ(p.CodecTag, "XVID");
            EXPECT_EQ(QSize(p.Width, p.Height), QSize(640, 480));
            EXPECT_NEAR(p.StartSec, 0.0, 1e-3);  // each file's time starts at 0
            EXPECT_EQ(InspectAvi(file), TAviState::Complete);
            probes.push_back(p);
            const TProbe decoded = ProbeMedia(file);
            EXPECT_GT(decoded.VideoFrames, 0);
            // Starts from the end of the previous file, so a gap at a split counts like one inside
            // a file: 49 followed by 51 gives a step of 2. For the first file it is -1 and no step
            // is measured.
            int previous = c.Last;
            int fileFirst = -1;
            for (int n : decoded.Numbers) {
                // An unreadable number leaves the previous one in place, so 7, unreadable, 9
                // counts as a step of 2.
                if (n < 0) {
                    ++c.UnreadableFrames;
                    continue;
                }
                if (c.First < 0) c.First = n;
                if (fileFirst < 0) fileFirst = n;
                if (previous >= 0) c.WorstStepFrames = std::max(c.WorstStepFrames, n - previous);
                EXPECT_GT(n, previous) << "frames out of order";
                previous = n;
            }
            // The end is that of the last frame, hence the + 1: frames 50 to 99 read as 2.00-4.00
            // s.
            c.Spans << QString("%1-%2 s")
                           .arg(fileFirst * kFrameSec, 0, 'f', 2)
                           .arg((previous + 1) * kFrameSec, 0, 'f', 2);
            c.Last = previous;
            // The file's length is its frames at the camera's rate.
            EXPECT_NEAR(p.DurationSec, decoded.VideoFrames * kFrameSec, 1.5 * kFrameSec);
        }
        return c;
    };

    // 1. One file: StopRecording returns to the preview.
    {
        g.SetStoragePath(dir.filePath("single"));
        g.SetAutoFilePrefix("Live_rec_");
        const TTake take = Record(g, 3000);
        EXPECT_EQ(g.CurrentState(), cs_Preview);
        const QStringList files = QDir(dir.filePath("single")).entryList({"*.avi"}, QDir::Files, QDir::Name);
        ASSERT_EQ(files.size(), 1);
        const QString file = dir.filePath("single/" + files[0]);
        std::vector<TFfprobe> probes;
        const TCoverage c = coverage({file}, probes);
        ASSERT_EQ(probes.size(), 1u);
        EXPECT_NEAR(probes[0].DurationSec, take.WallSec, 1.0);
        EXPECT_EQ(c.UnreadableFrames, 0);
        EXPECT_LE(c.WorstStepFrames, 2) << "more than one frame interval missing";
        // One-sided: a late first frame fails, while an earlier one gives a negative difference
        // and passes. The next check does the same for the end.
        EXPECT_LE(c.First - take.FirstShown, 2);
        EXPECT_LE(take.LastShown - c.Last, 2);
        // The completion event may take up to 3 s after the stop; the lists are compared only once
        // it is in.
        ASSERT_TRUE(WaitFor([&] { return watch.Completed.size() == 1; }, 3000));
        EXPECT_EQ(watch.Started, QStringList{file});
        EXPECT_EQ(watch.Completed, QStringList{file});
        std::printf(
            "single file: recorded %.2f s, ffprobe duration %.2f s, frames %d..%d (shown %d..%d), "
            "worst step %d frame(s)\n",
            take.WallSec, probes[0].DurationSec, c.First, c.Last, take.FirstShown, take.LastShown,
            c.WorstStepFrames);
        // The preview went on after the recording.
        const int after = ShownNumber(g);
        EXPECT_TRUE(WaitFor([&] { return ShownNumber(g) > after + 5; }, 3000));
    }

    // 2. Split every 2 s: consecutive files that together cover the recording.
    {
        // Without this the names of the first part would spoil the counts and comparisons below.
        watch.Clear();
        g.SetStoragePath(dir.filePath("split"));
        g.SetRecordingTimer(rt_RecordToNewFile);
        g.SetRecordingTimerInterval(2);
        // With files of 2 s this makes 2 + 2 + about 1.3 s. The end lies well away from 4 and 6 s,
        // so a small delay does not change the count of three.
        const TTake take = Record(g, 5300);
        EXPECT_EQ(g.CurrentState(), cs_Preview);
        QStringList files;
        for (const QString& name : QDir(dir.filePath("split")).entryList({"*.avi"}, QDir::Files, QDir::Name))
            files << dir.filePath("split/" + name);
        ASSERT_EQ(files.size(), 3);
        std::vector<TFfprobe> probes;
        const TCoverage c = coverage(files, probes);
        ASSERT_EQ(probes.size(), 3u);
        double total = 0;
        for (size_t i = 0; i < probes.size(); ++i) {
            total += probes[i].DurationSec;
            // The last file is left out because the stop cuts it short. The others may be 0.06 s
            // off.
            if (i + 1 < probes.size()) {
                EXPECT_NEAR(probes[i].DurationSec, 2.0, 1.5 * kFrameSec) << i;
            }
        }
        EXPECT_NEAR(total, take.WallSec, 1.0);
        EXPECT_EQ(c.UnreadableFrames, 0);
        // No gap of more than one frame interval, inside a file or where one file ends.
        EXPECT_LE(c.WorstStepFrames, 2);
        EXPECT_LE(c.First - take.FirstShown, 2);
        EXPECT_LE(take.LastShown - c.Last, 2);
        // Each duration counts the frames present, while the numbers also span lost ones, so
        // losses that add up over the files show here: 10 to 141 is 132 frames, or 5.28 s.
        EXPECT_NEAR((c.Last - c.First + 1) * kFrameSec, total, 2 * kFrameSec);
        ASSERT_TRUE(WaitFor([&] { return watch.Completed.size() == 3; }, 3000));
        // Compares order as well as names: events must follow the files as sorted by name.
        EXPECT_EQ(watch.Started, files);
        EXPECT_EQ(watch.Completed, files);
        std::printf(
            "split files: recorded %.2f s, durations %.2f + %.2f + %.2f = %.2f s, frames %d..%d, "
            "worst step %d frame(s); files span %s\n",
            take.WallSec, probes[0].DurationSec, probes[1].DurationSec, probes[2].DurationSec, total, c.First,
            c.Last, c.WorstStepFrames, qPrintable(c.Spans.join(", ")));
    }
    EXPECT_TRUE(watch.AllOk);
    EXPECT_TRUE(watch.AllOnUiThread);
    // Stops the engine while the watch and the counter its callbacks refer to still exist.
    g.Stop();
}
