// A recording process killed with SIGKILL at random moments, some within the
// first second: every kill leaves a file that decodes to shortly before the cut,
// and the start-up repair gives each file its index and duration back. The
// recorder measures the rate itself, as it does for cameras, at a slow and at
// a usual camera rate.

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <signal.h>

#include "MediaProbe.h"
#include "TestHome.h"
#include "media/AviRepair.h"

namespace {
struct TKillRun {
    int Handed = 0;         // frames handed to the recorder before the kill
    int Decoded = 0;        // frames of the run found in its files
    bool Playable = false;  // at least one file, and every file decodes
    int Files = 0;
    int Repaired = 0;
};

void KillOnce(int fps, int splitMs, int liveMs, TKillRun& run)
{
    QTemporaryDir dir;
    QProcess child;
    child.setProgram(BinDir() + "/orvanta_recording_killee");
    child.setArguments({dir.path(), "Kill_rec_", QString::number(splitMs), QString::number(fps)});
    child.start();
    ASSERT_TRUE(child.waitForStarted(5000));
    QByteArray out;
    // The moment of the kill counts from the first frame handed over, not from the
    // start of the process, which a loaded machine can slow down by seconds.
    QElapsedTimer startup;
    startup.start();
    while (!out.contains('\n') && startup.elapsed() < 15000) {
        child.waitForReadyRead(20);
        out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains('\n')) << "the recording process handed no frame within 15 s";
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < liveMs) {
        child.waitForReadyRead(20);
        out += child.readAllStandardOutput();
    }
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(5000));
    out += child.readAllStandardOutput();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_FALSE(lines.isEmpty());
    const int lastHanded = lines.back().toInt();
    run.Handed = lastHanded + 1;

    const QStringList names = QDir(dir.path()).entryList({"*.avi"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty()) << "handed " << run.Handed << " frames, wrote no file";
    int expectNext = 0;
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        EXPECT_GT(QFileInfo(path).size(), 0) << name.toStdString();
        const TProbe cut = ProbeMedia(path);
        ASSERT_TRUE(cut.Opened) << name.toStdString();
        ASSERT_GT(cut.VideoFrames, 0) << name.toStdString() << " decodes to nothing";
        EXPECT_EQ(cut.Numbers.front(), expectNext) << name.toStdString();
        expectNext = cut.Numbers.back() + 1;
        run.Decoded = expectNext;
        ++run.Files;
    }
    run.Playable = true;
    EXPECT_LE(run.Handed - run.Decoded, fps / 2)
        << "lost more than 0.5 s: handed " << run.Handed << ", decoded " << run.Decoded;

    run.Repaired = RepairUnfinishedRecordings({dir.path()});
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.avi.*"}, QDir::Files).isEmpty()) << "a temporary file is left";
    for (const QString& name : QDir(dir.path()).entryList({"*.avi"}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        EXPECT_EQ(InspectAvi(path), TAviState::Complete) << name.toStdString();
        const TProbe fixed = ProbeMedia(path);
        EXPECT_GT(fixed.DurationSec, 0) << name.toStdString();
        EXPECT_TRUE(fixed.Seekable) << name.toStdString();
        // A file of one frame cannot tell the rate: it may be one frame period off.
        EXPECT_NEAR(fixed.DurationSec, fixed.VideoFrames / double(fps), std::max(0.1, 1.0 / fps))
            << name.toStdString();
    }
}

class RecordingKill : public ::testing::TestWithParam<int> {};

TEST_P(RecordingKill, EveryFileSurvivesAKillAndIsRepaired)
{
    constexpr int kRuns = 20;
    constexpr int kEarlyRuns = 5;  // killed within the first second of the recording
    const int fps = GetParam();
    QRandomGenerator random(20260105);
    std::vector<double> lostSec;
    int playable = 0, files = 0, repaired = 0;
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        // Some runs split every second, so that cuts also fall near a change of file.
        const int splitMs = i % 2 ? 1000 : 0;
        const int liveMs = i < kEarlyRuns ? 100 + 200 * i : 500 + static_cast<int>(random.bounded(2500));
        TKillRun run;
        KillOnce(fps, splitMs, liveMs, run);
        std::printf("%d fps run %d: killed after %d ms, %d frames handed, %d decoded, %d file(s)\n", fps, i,
                    liveMs, run.Handed, run.Decoded, run.Files);
        playable += run.Playable;
        files += run.Files;
        repaired += run.Repaired;
        lostSec.push_back((run.Handed - run.Decoded) / double(fps));
    }
    std::sort(lostSec.begin(), lostSec.end());
    // The figures of this run, for the record.
    std::printf(
        "%d fps: %d kills, %d left a playable file; files %d, repaired %d; "
        "seconds lost min %.2f, median %.2f, max %.2f\n",
        fps, kRuns, playable, files, repaired, lostSec.front(), lostSec[lostSec.size() / 2], lostSec.back());
    EXPECT_EQ(playable, kRuns);
}

INSTANTIATE_TEST_SUITE_P(Rates, RecordingKill, ::testing::Values(5, 25),
                         [](const ::testing::TestParamInfo<int>& rate) {
                             return std::to_string(rate.param) + "fps";
                         });
}  // namespace
