/*
 * Records a short clip with the real recorder, plays it back through the player and checks what
 * the player reports. The recorded frames carry their own number, so a test can tell which frame
 * is on show without comparing pictures. The player works on its own threads: its callbacks fill a
 * mutex-guarded watch, and the tests poll that with WaitFor instead of sleeping. State changes are
 * taken out in batches, so each comparison covers just the commands given since the previous one.
 */
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>

#include "MediaProbe.h"
#include "TestHome.h"
#include "Wait.h"
#include "media/MediaPlayer.h"
#include "media/Recorder.h"
#include "media/Snapshot.h"

namespace {

const char* Name(TPlayerState s)
{
    switch (s) {
        case ps_Closed:
            return "closed";
        case ps_Stopped:
            return "stopped";
        case ps_Paused:
            return "paused";
        case ps_Playing:
            return "playing";
    }
    return "?";
}

// What the player reports, gathered from its threads.
struct TWatch {
    std::mutex Lock;
    std::vector<std::string> States;
    std::vector<int> Numbers;  // numbers of the frames shown
    TVideoFramePtr Last;

    // Attach the watch before Open; the first test expects "stopped" and "playing" from Open
    // itself, and callbacks set later would miss them.
    explicit TWatch(TMediaPlayer& p)
    {
        p.OnStateChanged = [this](TPlayerState, TPlayerState now) {
            std::lock_guard l(Lock);
            States.push_back(Name(now));
        };
        p.OnFrame = [this](const TVideoFramePtr& f) {
            std::lock_guard l(Lock);
            Numbers.push_back(ReadFrameNumber(*f));
            Last = f;
        };
    }
    // Hands out the states gathered so far and empties the list, so the next call starts from
    // here.
    std::vector<std::string> TakeStates()
    {
        std::lock_guard l(Lock);
        return std::exchange(States, {});
    }
    // Gives -2 while no frame was shown, which stays distinct from the -1 that ReadFrameNumber
    // gives for unreadable blocks.
    int LastNumber()
    {
        std::lock_guard l(Lock);
        return Numbers.empty() ? -2 : Numbers.back();
    }
    size_t FrameCount()
    {
        std::lock_guard l(Lock);
        return Numbers.size();
    }
};

// Frame i is stamped i * 40 ms, and 320 samples at 8000 Hz are also 40 ms, so picture and sound
// end together: 50 frames make 2 s.
QString RecordTestFile(const QString& folder, int frames)
{
    TFileNamer namer;
    TRecorder rec;
    TRecorderSettings s;
    s.StoragePath = folder;
    s.AutoFilePrefix = "Play_rec_";
    s.Namer = &namer;
    s.AudioRecording = true;
    s.AudioSampleRate = 8000;
    s.AudioChannels = 1;
    // Pushed in one burst: the queue must hold it all, or a loaded machine drops frames.
    s.QueueFrames = 1000;
    rec.Start(s);
    std::vector<int16_t> tone(320, 1000);
    for (int i = 0; i < frames; ++i) {
        rec.PushVideo(MakeNumberedFrame(320, 240, i, i * 40000LL));
        rec.PushAudio(tone.data(), 320, 8000, 1);
    }
    const QString name = rec.CurrentFileName();
    rec.Stop();
    return name;
}

TEST(MediaPlayer, PlaysPausesSeeksStepsAndRunsAgainOnARecording)
{
    QTemporaryDir dir;
    const QString file = RecordTestFile(dir.path(), 50);  // 2 s
    TMediaPlayer player;
    TWatch watch(player);
    ASSERT_TRUE(player.Open(file));
    EXPECT_EQ(watch.TakeStates(), (std::vector<std::string>{"stopped", "playing"}));
    EXPECT_TRUE(player.HasVideo());
    EXPECT_TRUE(player.HasAudio());
    EXPECT_NEAR(static_cast<double>(player.DurationMs()), 2000, 50);
    // Waiting for frame 5 proves that playback really advances before it is paused.
    ASSERT_TRUE(WaitFor([&] { return watch.LastNumber() >= 5; }));

    player.Pause();
    EXPECT_EQ(player.State(), ps_Paused);
    const int64_t pausedAt = player.PositionMs();
    const int shown = watch.LastNumber();
    // Once its thread waits for a command, a paused player shows nothing more by itself.
    ASSERT_TRUE(WaitFor([&] { return player.Idle(); }));
    EXPECT_EQ(player.PositionMs(), pausedAt);
    EXPECT_EQ(watch.LastNumber(), shown);

    // Seeking while paused shows exactly the frame of that time.
    player.SetPositionMs(1000);
    // Frames last 40 ms, so 1000 ms is the start of frame 25.
    ASSERT_TRUE(WaitFor([&] { return watch.LastNumber() == 25; }))
        << watch.LastNumber() << " at " << player.PositionMs();
    EXPECT_EQ(player.PositionMs(), 1000);
    // Frame 25 covers 1000 to 1039 ms. A seek to its last millisecond must land on the same frame
    // and report that frame's start, 1000.
    player.SetPositionMs(1039);
    ASSERT_TRUE(WaitFor([&] { return player.PositionMs() == 1000 && watch.FrameCount() > 0; }));
    player.StepFrames(1);
    ASSERT_TRUE(WaitFor([&] { return watch.LastNumber() == 26; }));
    // Three back from frame 26 is 23, which also shows that steps count from the frame on show and
    // not from the last seek.
    player.StepFrames(-3);
    ASSERT_TRUE(WaitFor([&] { return watch.LastNumber() == 23; }));
    EXPECT_EQ(player.State(), ps_Paused);

    // Resumes from there, faster, and pauses at the end of the file.
    player.SetSpeedRatio(2.0);
    player.Run();
    ASSERT_TRUE(WaitFor([&] { return player.State() == ps_Paused; }));
    EXPECT_EQ(watch.LastNumber(), 49);
    EXPECT_EQ(player.PositionMs(), player.DurationMs());
    // Seeks and steps while paused add no entry here; the list holds just Pause, Run and the pause
    // at the end of the file.
    EXPECT_EQ(watch.TakeStates(), (std::vector<std::string>{"paused", "playing", "paused"}));

    // Run after the end plays from the start again.
    player.Run();
    // The last number was 49, so one between 1 and 39 can only come from the new round. The lock
    // is taken by hand to judge the whole list in one state; calling LastNumber inside would lock
    // the same non-recursive mutex twice.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard l(watch.Lock);
        return std::find(watch.Numbers.rbegin(), watch.Numbers.rend(), 0) != watch.Numbers.rend() &&
               watch.Numbers.back() > 0 && watch.Numbers.back() < 40;
    }));
    player.Stop();
    EXPECT_EQ(player.State(), ps_Stopped);
    EXPECT_EQ(player.PositionMs(), 0);
    player.Close();
    EXPECT_EQ(watch.TakeStates(), (std::vector<std::string>{"playing", "stopped", "closed"}));
}

TEST(MediaPlayer, OpensASnapshotAsAStillPicture)
{
    QTemporaryDir dir;
    const QString jpg = dir.filePath("Door_alert_000001.jpg");
    TSnapshotWriter::Write(MakeNumberedFrame(640, 360, 777, 0), jpg, 90);
    TMediaPlayer player;
    TWatch watch(player);
    ASSERT_TRUE(player.Open(jpg));
    // A still picture ends in the paused state without a Pause call.
    ASSERT_TRUE(WaitFor([&] { return player.State() == ps_Paused; }));
    EXPECT_EQ(watch.LastNumber(), 777);
    EXPECT_EQ(watch.Last->Width, 640);
    EXPECT_FALSE(player.HasAudio());
}

TEST(MediaPlayer, MissingOrBrokenFilesFailWithoutHarm)
{
    QTemporaryDir dir;
    QFile broken(dir.filePath("broken.wav"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The length is given because the text contains zero bytes. The size field says 16, which
    // matches the 24 bytes less the first eight, so the RIFF frame is well formed and just the
    // chunks inside are junk.
    broken.write("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24);
    broken.close();
    TMediaPlayer player;
    TWatch watch(player);
    QString error;
    EXPECT_FALSE(player.Open(dir.filePath("missing.wav"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(player.Open(broken.fileName()));
    EXPECT_EQ(player.State(), ps_Closed);
    // Commands to a closed player must be ignored: no state change and no event.
    player.Run();
    player.Pause();
    player.SetPositionMs(100);
    EXPECT_EQ(player.State(), ps_Closed);
    EXPECT_TRUE(watch.TakeStates().empty());
}

// The alarm loops its siren: opened, it plays; at the end it turns paused;
// told to run, it plays again.
TEST(SoundPlayer, SirensAreShippedAndLoopThroughPausedAtTheEnd)
{
    // Equal files give equal digests and collapse into one entry, so five entries mean five
    // different sounds.
    QSet<QByteArray> digests;
    for (int i = 0; i < 5; ++i) {
        QFile f(BinDir() + QStringLiteral("/%1.wav").arg(i));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        digests.insert(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1));
    }
    EXPECT_EQ(digests.size(), 5) << "the five sirens must differ";

    TMediaPlayer player;
    TWatch watch(player);
    player.SetVolume(32768);
    ASSERT_TRUE(player.Open(BinDir() + "/3.wav"));
    EXPECT_FALSE(player.HasVideo());
    EXPECT_NEAR(static_cast<double>(player.DurationMs()), 3000, 50);
    EXPECT_EQ(player.State(), ps_Playing);
    ASSERT_TRUE(WaitFor([&] { return player.State() == ps_Paused; }));
    player.Run();
    EXPECT_EQ(player.State(), ps_Playing);
    // Of 3000 ms, a position below 500 right after Run shows a restart from the beginning.
    EXPECT_LT(player.PositionMs(), 500);
    ASSERT_TRUE(WaitFor([&] { return player.State() == ps_Paused; }));
    EXPECT_EQ(watch.TakeStates(),
              (std::vector<std::string>{"stopped", "playing", "paused", "playing", "paused"}));
}
}  // namespace
