/*
 * Writes numbered frames as JPEG files, directly and through the writer's queue, and decodes them
 * again to check size and number. The direct call reports trouble by throwing TRecorderError, the
 * queued one through a callback with a success flag.
 */
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>

#include "MediaProbe.h"
#include "media/Jpeg.h"
#include "media/Snapshot.h"

namespace {
TEST(Snapshot, WritesAJpegOfTheFrameAtTheGivenQuality)
{
    QTemporaryDir dir;
    const TVideoFramePtr frame = MakeNumberedFrame(640, 480, 1234, 0);
    // The folder "sub" does not exist yet; the writer has to create it.
    TSnapshotWriter::Write(frame, dir.filePath("sub/Garage_alert_000001.jpg"), 90);
    TSnapshotWriter::Write(frame, dir.filePath("low.jpg"), 10);
    const TVideoFramePtr back = DecodeJpegFile(dir.filePath("sub/Garage_alert_000001.jpg"));
    EXPECT_EQ(back->Width, 640);
    EXPECT_EQ(back->Height, 480);
    EXPECT_EQ(ReadFrameNumber(*back), 1234);
    EXPECT_LT(QFileInfo(dir.filePath("low.jpg")).size(),
              QFileInfo(dir.filePath("sub/Garage_alert_000001.jpg")).size());
}

TEST(Snapshot, ErrorsReachTheCallerAndLeaveNoFile)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("plainfile"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const TVideoFramePtr frame = MakeNumberedFrame(320, 240, 1, 0);
    EXPECT_THROW(TSnapshotWriter::Write(nullptr, dir.filePath("a.jpg"), 90), TRecorderError);
    EXPECT_THROW(TSnapshotWriter::Write(frame, dir.filePath("plainfile/a.jpg"), 90), TRecorderError);
    // A frame without a picture must be refused before a file is created.
    auto empty = std::make_shared<TVideoFrame>();
    EXPECT_THROW(TSnapshotWriter::Write(empty, dir.filePath("b.jpg"), 90), TRecorderError);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("b.jpg")));
    const QByteArray notJpeg = "hello";
    EXPECT_THROW(DecodeJpeg(reinterpret_cast<const uint8_t*>(notJpeg.constData()), 5), TRecorderError);
}

TEST(Snapshot, AsynchronousWritesReportEachOutcome)
{
    QTemporaryDir dir;
    TSnapshotWriter writer;
    // Atomic, because the callbacks may run on the writer's thread while this one is still
    // queueing.
    std::atomic<int> ok{0}, failed{0};
    const auto done = [&](const QString&, bool success, const QString&) { (success ? ok : failed)++; };
    for (int i = 0; i < 5; ++i)
        writer.WriteAsync(MakeNumberedFrame(320, 240, i, 0), dir.filePath(QString("s%1.jpg").arg(i)), 80, {},
                          done);
    // Folders cannot be created under /proc, so this one write fails while the five others
    // succeed.
    writer.WriteAsync(MakeNumberedFrame(320, 240, 9, 0), "/proc/orvanta-denied/x.jpg", 80, {}, done);
    // Must come before the counters are read, and keeps these locals alive until the last callback
    // is done.
    writer.WaitIdle();
    EXPECT_EQ(ok.load(), 5);
    EXPECT_EQ(failed.load(), 1);
    EXPECT_EQ(ReadFrameNumber(*DecodeJpegFile(dir.filePath("s4.jpg"))), 4);
}
}  // namespace
