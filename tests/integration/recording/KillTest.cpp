// A recording process killed with SIGKILL at random moments: every file it
// leaves decodes to shortly before the cut, and the start-up repair gives each
// its index and duration back.

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>

#include "MediaProbe.h"
#include "TestHome.h"
#include "media/AviRepair.h"

namespace {
TEST(RecordingKill, EveryFileSurvivesAKillAndIsRepaired)
{
    constexpr int kRuns = 20;
    constexpr int kFps = 25;
    QRandomGenerator random(20260105);
    int worstLagFrames = 0;
    int files = 0;
    int repaired = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        QTemporaryDir dir;
        QProcess child;
        child.setProgram(BinDir() + "/orvanta_recording_killee");
        // Some runs split every second, so that cuts also fall near a change of file.
        const int splitMs = run % 2 ? 1000 : 0;
        child.setArguments({dir.path(), "Kill_rec_", QString::number(splitMs)});
        child.start();
        ASSERT_TRUE(child.waitForStarted(5000));
        const int liveMs = 500 + static_cast<int>(random.bounded(2500));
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

        const QStringList names = QDir(dir.path()).entryList({"*.avi"}, QDir::Files, QDir::Name);
        ASSERT_FALSE(names.isEmpty()) << "handed " << lastHanded << " frames, wrote no file";
        int lastDecoded = -1;
        int expectNext = 0;
        for (const QString& name : names) {
            const QString path = dir.filePath(name);
            EXPECT_GT(QFileInfo(path).size(), 0) << name.toStdString();
            const TProbe cut = ProbeMedia(path);
            ASSERT_TRUE(cut.Opened) << name.toStdString();
            ASSERT_GT(cut.VideoFrames, 0) << name.toStdString() << " decodes to nothing";
            EXPECT_EQ(cut.Numbers.front(), expectNext) << name.toStdString();
            expectNext = cut.Numbers.back() + 1;
            lastDecoded = cut.Numbers.back();
            ++files;
        }
        const int lag = lastHanded - lastDecoded;
        std::printf("run %d: %d frames handed, %d decoded, %d file(s)\n", run, lastHanded + 1, lastDecoded + 1,
                    static_cast<int>(names.size()));
        worstLagFrames = std::max(worstLagFrames, lag);
        EXPECT_LE(lag, kFps / 2) << "lost more than 0.5 s: handed " << lastHanded << ", decoded " << lastDecoded;

        repaired += RepairUnfinishedRecordings({dir.path()});
        for (const QString& name : QDir(dir.path()).entryList({"*.avi"}, QDir::Files, QDir::Name)) {
            const QString path = dir.filePath(name);
            EXPECT_EQ(InspectAvi(path), TAviState::Complete) << name.toStdString();
            const TProbe fixed = ProbeMedia(path);
            EXPECT_GT(fixed.DurationSec, 0) << name.toStdString();
            EXPECT_TRUE(fixed.Seekable) << name.toStdString();
            EXPECT_NEAR(fixed.DurationSec, fixed.VideoFrames / double(kFps), 0.1) << name.toStdString();
        }
    }
    // The figures of this run, for the record.
    std::printf("kill runs: %d, files: %d, repaired: %d, worst loss: %d frames (%.2f s)\n", kRuns, files, repaired,
                worstLagFrames, worstLagFrames / double(kFps));
}
}  // namespace
