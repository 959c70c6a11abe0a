/*
 * Pushes numbered frames and sound into a recorder, then decodes the written files and checks
 * frame numbers, lengths, codecs and names. The fixture supplies one temporary folder, one file
 * namer and common settings; each test changes just the settings it is about. The usual path is
 * Start, a burst of pushes, Stop, then a probe of the finished file, because the encoder works on
 * its own thread and Stop brings the file to its end. The later tests also cut a running file and
 * have it repaired.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>

#include "MediaProbe.h"
#include "Wait.h"
#include "media/AviRepair.h"
#include "media/Recorder.h"

namespace {
// Collects the recorder's events, which arrive on its encoder thread.
struct TEvents {
    std::mutex Lock;
    std::vector<std::string> Log;  // "start:<name>" / "done:<name>:<ok>"
    std::vector<QString> Completed;

    // Attach before Start, or the first start event is lost. The tests read Log and Completed
    // without the lock once Stop has returned, so they rely on no event coming after that.
    void Attach(TRecorder& r)
    {
        r.OnFileStarted = [this](const QString& n) {
            std::lock_guard l(Lock);
            Log.push_back("start:" + QFileInfo(n).fileName().toStdString());
        };
        r.OnFileCompleted = [this](const QString& n, bool ok) {
            std::lock_guard l(Lock);
            Log.push_back("done:" + QFileInfo(n).fileName().toStdString() + (ok ? ":ok" : ":failed"));
            Completed.push_back(n);
        };
    }
};

class RecorderTest : public ::testing::Test {
protected:
    TRecorderSettings Settings(const QString& prefix = "Garage_rec_")
    {
        TRecorderSettings s;
        s.StoragePath = FDir.path();
        s.AutoFilePrefix = prefix;
        // The recorder gets a pointer to the fixture's namer. Recorders are locals of the test
        // bodies and so are destroyed before it.
        s.Namer = &FNamer;
        // The tests push their frames in one burst; on a loaded machine the encoder
        // may lag behind it, and only the test about falling behind wants drops.
        s.QueueFrames = 1000;
        return s;
    }
    // frames 0..count-1 at 25 fps starting with number first
    static void Feed(TRecorder& r, int first, int count, int w = 320, int h = 240, int64_t startUs = 0)
    {
        // The time stamp follows from the frame number, not from the position in this call, so
        // calls with consecutive numbers join up: Feed(0, 30) ends with 1.16 s and Feed(30, 20)
        // goes on at 1.20 s.
        for (int i = 0; i < count; ++i)
            r.PushVideo(MakeNumberedFrame(w, h, first + i, startUs + (first + i) * 40000LL));
    }
    QTemporaryDir FDir;
    TFileNamer FNamer;
};

TEST_F(RecorderTest, RecordsXvidAviWithTheRightSizeAndDuration)
{
    TRecorder rec;
    TEvents ev;
    ev.Attach(rec);
    rec.Start(Settings());
    EXPECT_TRUE(rec.IsRecording());
    // The name is fixed as soon as Start returns, before a frame has been pushed.
    EXPECT_EQ(rec.CurrentFileName(), FDir.filePath("Garage_rec_000001.avi"));
    Feed(rec, 0, 75, 322, 241);  // odd sizes: MPEG-4 keeps whole chroma blocks
    rec.Stop();
    EXPECT_FALSE(rec.IsRecording());

    const TProbe p = ProbeMedia(FDir.filePath("Garage_rec_000001.avi"));
    ASSERT_TRUE(p.Opened);
    EXPECT_EQ(p.VideoCodec, "mpeg4");
    EXPECT_EQ(p.VideoTag, "XVID");
    EXPECT_EQ(p.Width, 322);
    // The odd height 241 loses one row to reach whole 2 x 2 chroma blocks; the width 322 is even
    // and stays.
    EXPECT_EQ(p.Height, 240);
    // 75 frames of 40 ms are 3.0 s.
    EXPECT_NEAR(p.DurationSec, 3.0, 0.05);
    EXPECT_TRUE(p.Seekable);
    ASSERT_EQ(p.VideoFrames, 75);
    for (int i = 0; i < 75; ++i) EXPECT_EQ(p.Numbers[i], i);
    EXPECT_EQ(ev.Log,
              (std::vector<std::string>{"start:Garage_rec_000001.avi", "done:Garage_rec_000001.avi:ok"}));
    EXPECT_EQ(rec.Stats().FramesEncoded, 75);
    EXPECT_EQ(rec.Stats().FramesDropped, 0);
}

TEST_F(RecorderTest, SplitsByIntervalIntoConsecutiveFilesWithoutGaps)
{
    TRecorder rec;
    TEvents ev;
    ev.Attach(rec);
    auto s = Settings();
    // One second holds 25 frames, so 88 frames fill three files and leave 13 for a fourth.
    s.SplitIntervalMs = 1000;
    rec.Start(s);
    Feed(rec, 0, 88);  // 3.52 s
    rec.Stop();
    ASSERT_EQ(ev.Completed.size(), 4u);
    int next = 0;
    double total = 0;
    for (size_t i = 0; i < ev.Completed.size(); ++i) {
        EXPECT_EQ(QFileInfo(ev.Completed[i]).fileName(),
                  QStringLiteral("Garage_rec_%1.avi").arg(i + 1, 6, 10, QChar('0')));
        const TProbe p = ProbeMedia(ev.Completed[i]);
        ASSERT_GT(p.VideoFrames, 0);
        // Each file must begin with the number after the previous file's last one; a lost or
        // doubled frame at a split would show here.
        EXPECT_EQ(p.Numbers.front(), next) << "file " << i << " does not continue the previous one";
        EXPECT_EQ(p.Numbers.back(), next + p.VideoFrames - 1);
        next += p.VideoFrames;
        total += p.DurationSec;
    }
    EXPECT_EQ(next, 88);
    EXPECT_NEAR(total, 3.52, 0.05);
    EXPECT_EQ(ev.Log.front(), "start:Garage_rec_000001.avi");
    // The finished file is reported before the next one starts.
    EXPECT_EQ(ev.Log[1], "done:Garage_rec_000001.avi:ok");
    EXPECT_EQ(ev.Log[2], "start:Garage_rec_000002.avi");
}

TEST_F(RecorderTest, RecordToNewFileNowContinuesInTheNextNameFromTimeZero)
{
    TRecorder rec;
    TEvents ev;
    ev.Attach(rec);
    rec.Start(Settings());
    Feed(rec, 0, 30);
    FNamer.NextFileName(FDir.path(), "Garage_rec_", "avi");  // another component took 000002 meanwhile
    rec.RecordToNewFileNow();
    Feed(rec, 30, 20);
    rec.Stop();
    ASSERT_EQ(ev.Completed.size(), 2u);
    // Number 2 was handed out behind the recorder's back, so the name has to come from the shared
    // namer; counting on from the recorder's own last file would give 000002 again.
    EXPECT_EQ(QFileInfo(ev.Completed[1]).fileName(), "Garage_rec_000003.avi");
    const TProbe second = ProbeMedia(ev.Completed[1]);
    EXPECT_EQ(second.VideoFrames, 20);
    EXPECT_EQ(second.Numbers.front(), 30);
    // Frame 30 carries 1.2 s as its time stamp. The length is still 20 * 40 ms = 0.8 s, so times
    // in the new file are counted from its own first frame.
    EXPECT_NEAR(second.DurationSec, 0.8, 0.05);
}

TEST_F(RecorderTest, UncompressedKeepsThePixelsAndSplitsBelowTheSizeLimit)
{
    TRecorder rec;
    TEvents ev;
    ev.Attach(rec);
    auto s = Settings();
    s.CompressionMode = cm_NoCompression;
    s.MaxFileBytes = 4 * 1024 * 1024;  // 320 x 240 BGRA: about ten frames per file
    rec.Start(s);
    Feed(rec, 0, 30);
    rec.Stop();
    // A frame takes 320 * 240 * 4 = 307,200 bytes, so no more than 13 fit into 4 MiB. Two files
    // would need 15 each, hence at least three for 30 frames.
    ASSERT_GE(ev.Completed.size(), 3u);
    int frames = 0;
    for (const QString& f : ev.Completed) {
        EXPECT_LE(QFileInfo(f).size(), s.MaxFileBytes);
        const TProbe p = ProbeMedia(f);
        EXPECT_EQ(p.VideoCodec, "rawvideo");
        EXPECT_EQ(p.Numbers.front(), frames);
        frames += p.VideoFrames;
    }
    EXPECT_EQ(frames, 30);
    const TProbe first = ProbeMedia(ev.Completed[0]);
    const TVideoFramePtr sent = MakeNumberedFrame(320, 240, 0, 0);
    // Row 100 lies below the number blocks, so this compares the moving picture itself, byte for
    // byte.
    EXPECT_EQ(0, memcmp(first.FirstFrame->Line(100), sent->Line(100), 4 * 320));
}

TEST_F(RecorderTest, SoundGoesIntoTheFileAlongTheVideo)
{
    TRecorder rec;
    auto s = Settings();
    s.AudioRecording = true;
    s.AudioSampleRate = 8000;
    s.AudioChannels = 1;
    rec.Start(s);
    std::vector<int16_t> tone(320);
    // A sawtooth from 0 to 19,500, within 16 bits. Its period of 40 samples goes eight times into
    // the 320, so repeated blocks join without a jump.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i % 40) * 500);
    for (int i = 0; i < 50; ++i) {
        rec.PushVideo(MakeNumberedFrame(320, 240, i, i * 40000LL));
        rec.PushAudio(tone.data(), 320, 8000, 1);  // 40 ms of sound per frame
    }
    rec.Stop();
    const TProbe p = ProbeMedia(FDir.filePath("Garage_rec_000001.avi"));
    EXPECT_EQ(p.AudioCodec, "pcm_s16le");
    EXPECT_EQ(p.AudioSamples, 50 * 320);
    EXPECT_EQ(p.VideoFrames, 50);
}

TEST_F(RecorderTest, AStallOfTheSourceKeepsTheTimeline)
{
    TRecorder rec;
    rec.Start(Settings());
    Feed(rec, 0, 25);
    // The source stalls for two seconds, then goes on.
    for (int i = 0; i < 25; ++i) rec.PushVideo(MakeNumberedFrame(320, 240, 25 + i, 3'000'000 + i * 40000LL));
    // A restart of the source clock is not taken for a gap.
    for (int i = 0; i < 10; ++i) rec.PushVideo(MakeNumberedFrame(320, 240, 50 + i, i * 40000LL));
    // The first 25 frames end at 1.0 s and the next would be due there, but it is stamped 3.0 s.
    // The last ten go back to stamp zero and must be placed after what is already recorded.
    rec.Stop();
    const TProbe p = ProbeMedia(FDir.filePath("Garage_rec_000001.avi"));
    EXPECT_EQ(p.VideoFrames, 60);
    // One second, two seconds of stall, one second, then ten frames of 40 ms: 4.4 s. Without the
    // gap it would be 2.4 s.
    EXPECT_NEAR(p.DurationSec, 4.4, 0.1);
}

TEST_F(RecorderTest, BurnsTheOverlaysItIsGiven)
{
    TRecorder rec;
    auto s = Settings();
    // No compression, so single pixel values can be compared exactly after decoding.
    s.CompressionMode = cm_NoCompression;
    s.BurnOverlays = [](const TVideoFramePtr& f) {
        // Draws on a copy, because the frame passed in is shared with whoever else holds its
        // pointer.
        auto copy = std::make_shared<TVideoFrame>(*f);
        for (int y = 100; y < 140; ++y)
            for (int x = 100; x < 140; ++x) copy->Line(y)[4 * x + 1] = 255;
        return TVideoFramePtr(copy);
    };
    rec.Start(s);
    Feed(rec, 0, 3);
    rec.Stop();
    const TProbe p = ProbeMedia(FDir.filePath("Garage_rec_000001.avi"));
    ASSERT_TRUE(p.LastFrame);
    EXPECT_EQ(p.LastFrame->Line(120)[4 * 120 + 1], 255);
    // Point (20, 20) is outside the marked square and must not have been touched.
    EXPECT_NE(p.LastFrame->Line(20)[4 * 20 + 1], 255);
}

TEST_F(RecorderTest, FallingBehindDropsFramesInsteadOfBlocking)
{
    TRecorder rec;
    auto s = Settings();
    // Room for three full HD frames. The limit of 1000 frames from Settings stays in force, so it
    // is the byte limit that makes the burst of 60 overflow.
    s.QueueBytes = 3 * 1920 * 1080 * 4;
    rec.Start(s);
    const TVideoFramePtr big = MakeNumberedFrame(1920, 1080, 1, 0);
    for (int i = 0; i < 60; ++i) {
        // A copy per push, since each frame needs its own time stamp and the queue may still hold
        // the earlier ones.
        auto f = std::make_shared<TVideoFrame>(*big);
        f->PtsUs = i * 40000LL;
        rec.PushVideo(f);
    }
    rec.Stop();
    const TRecorderStats st = rec.Stats();
    EXPECT_GT(st.FramesDropped, 0);
    // No frame may vanish uncounted: it is either encoded or dropped.
    EXPECT_EQ(st.FramesDropped + st.FramesEncoded, 60);
}

TEST_F(RecorderTest, ClearErrorsForWhatCannotWork)
{
    // A plain file where a folder is needed makes creating the path fail whatever rights the user
    // running the tests has.
    QFile blocker(FDir.filePath("plainfile"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TRecorder rec;
    auto s = Settings();
    s.StoragePath = FDir.filePath("plainfile/videos");
    EXPECT_THROW(rec.Start(s), TRecorderError);
    s = Settings();
    s.EncoderName = "no-such-encoder";
    EXPECT_THROW(rec.Start(s), TRecorderError);
    EXPECT_FALSE(rec.IsRecording());
    // The failed starts must leave the recorder usable, so this Start succeeds; the one after it
    // fails because a recording is running.
    rec.Start(Settings());
    EXPECT_THROW(rec.Start(Settings()), TRecorderError);
    rec.Stop();  // without a frame: no file is made
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath("Garage_rec_000001.avi")));
}

TEST_F(RecorderTest, AFileCutWhileRecordingDecodesAndIsRepaired)
{
    TRecorder rec;
    rec.Start(Settings());
    Feed(rec, 0, 50);
    // Every packet is on disk: a copy taken now is what a kill would leave.
    const QString live = FDir.filePath("Garage_rec_000001.avi");
    const QString cut = FDir.filePath("Cut_rec_000001.avi");
    // Pushing just queues the frames. Without this wait the copy could be taken before the encoder
    // has written them all.
    ASSERT_TRUE(WaitFor([&] { return rec.Stats().FramesEncoded >= 50; }));
    ASSERT_TRUE(QFile::copy(live, cut));
    rec.Stop();
    EXPECT_EQ(InspectAvi(live), TAviState::Complete);
    ASSERT_EQ(InspectAvi(cut), TAviState::Unfinished);
    const TProbe before = ProbeMedia(cut);
    EXPECT_EQ(before.VideoFrames, 50);
    EXPECT_EQ(before.Numbers.back(), 49);
    EXPECT_LT(before.DurationSec, 0.5) << "an unfinished file has no length in its header";

    // A time three days back cannot be mistaken for the moment of the repair, so the check below
    // shows that the old time was put back.
    const QDateTime stamp = QDateTime::currentDateTime().addDays(-3);
    {
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    // The folder is named twice, with and without a slash, yet one repair is counted; the properly
    // finished recording beside the cut file is not counted either.
    EXPECT_EQ(RepairUnfinishedRecordings({FDir.path(), FDir.path() + "/"}), 1);
    EXPECT_EQ(InspectAvi(cut), TAviState::Complete);
    const TProbe after = ProbeMedia(cut);
    EXPECT_EQ(after.VideoFrames, 50);
    EXPECT_EQ(after.VideoTag, "XVID");
    EXPECT_TRUE(after.Seekable);
    EXPECT_NEAR(after.DurationSec, 2.0, 0.05);
    // Compared in whole seconds, as file systems differ in how finely they store times.
    EXPECT_EQ(QFileInfo(cut).lastModified().toSecsSinceEpoch(), stamp.toSecsSinceEpoch());
    EXPECT_FALSE(QFileInfo::exists(cut + ".repair"));
}

TEST_F(RecorderTest, RepairLeavesOtherFilesAlone)
{
    QFile junk(FDir.filePath("notes.avi"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a video");
    junk.close();
    EXPECT_EQ(InspectAvi(junk.fileName()), TAviState::NotAvi);
    // A folder that does not exist is passed over without an error.
    EXPECT_EQ(RepairUnfinishedRecordings({FDir.path(), FDir.filePath("missing")}), 0);
    EXPECT_EQ(QFileInfo(junk.fileName()).size(), 11);
}
}  // namespace

namespace {
TEST_F(RecorderTest, MeasuresTheFrameRateOfTheSourceWhenNoneIsGiven)
{
    TRecorder rec;
    auto s = Settings();
    s.FrameRate = 0;
    s.AudioRecording = true;  // the sound's format is taken from the first sound too
    rec.Start(s);
    std::vector<int16_t> stereo(2 * 441, 100);
    // The samples are interleaved: 441 per channel need 882 values. At 44,100 Hz that is 10 ms of
    // sound.
    for (int i = 0; i < 60; ++i) {
        // Multiplying before dividing keeps the rounding from adding up: frame 3 is at exactly
        // 100,000 us. In slots of 40 ms these 60 frames would have just 50 places, so a wrongly
        // assumed 25 fps would lose some.
        rec.PushVideo(MakeNumberedFrame(320, 240, i, i * 1'000'000LL / 30));
        rec.PushAudio(stereo.data(), 441, 44100, 2);
    }
    rec.Stop();
    const TProbe p = ProbeMedia(FDir.filePath("Garage_rec_000001.avi"));
    EXPECT_EQ(p.VideoFrames, 60) << "no frame may share a slot with another";
    EXPECT_NEAR(p.DurationSec, 2.0, 0.05);
    EXPECT_EQ(p.AudioCodec, "pcm_s16le");
}
}  // namespace
