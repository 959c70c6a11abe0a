// Recording cost: process CPU per recorded second of a 1280 x 720, 25 fps
// stream through the recorder (MPEG-4 Part 2 tagged XVID, quantiser 4), side by
// side with the ffmpeg program encoding the same frames with the same encoder
// and settings. The counter "ratio" is ours / ffmpeg's; the target is <= 1.2.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "media/Recorder.h"

namespace {
// kDistinct equals kFps, so one pass over the frames is one second of video, and 25 * 8 = 200
// frames make 8 seconds per round.
constexpr int kWidth = 1280, kHeight = 720, kFps = 25, kDistinct = 25, kLoops = 8;

// User plus system time of all threads, so work the recorder does off the calling thread counts
// too. For RUSAGE_CHILDREN the kernel includes only children already waited for.
double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A second of moving picture: a gradient that slides, with a few blocks.
std::vector<TVideoFramePtr> MakeFrames()
{
    std::vector<TVideoFramePtr> frames;
    for (int i = 0; i < kDistinct; ++i) {
        auto f = std::make_shared<TVideoFrame>();
        f->Width = kWidth;
        f->Height = kHeight;
        // No padding between rows: the pixel buffers written back to back are then exactly the raw
        // video ffmpeg is told to read.
        f->Stride = 4 * kWidth;
        f->Pixels.resize(static_cast<size_t>(f->Stride) * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* p = f->Line(y);
            for (int x = 0; x < kWidth; ++x) {
                // The casts wrap at 256, which repeats the ramp; 4 * i shifts it by four pixels a
                // frame.
                p[4 * x] = static_cast<uint8_t>(x + 4 * i);
                p[4 * x + 1] = static_cast<uint8_t>(y + 2 * i);
                // 64-pixel squares alternate between 40 and 168 and swap every five frames.
                p[4 * x + 2] = static_cast<uint8_t>(((x / 64 + y / 64 + i / 5) & 1) * 128 + 40);
                p[4 * x + 3] = 255;
            }
        }
        frames.push_back(f);
    }
    return frames;
}

void BM_RecordingVsFfmpeg(benchmark::State& state)
{
    const std::vector<TVideoFramePtr> frames = MakeFrames();
    QTemporaryDir dir;
    const QString raw = dir.filePath("frames.bgra");
    {
        std::FILE* f = std::fopen(raw.toLocal8Bit().constData(), "wb");
        for (const auto& fr : frames) std::fwrite(fr->Pixels.data(), 1, fr->Pixels.size(), f);
        std::fclose(f);
    }
    const double seconds = kDistinct * kLoops / double(kFps);
    double ours = 0, theirs = 0;
    int rounds = 0;
    for (auto _ : state) {
        // Ours.
        const double before = CpuSeconds(RUSAGE_SELF);
        {
            TFileNamer namer;
            TRecorder rec;
            TRecorderSettings s;
            s.StoragePath = dir.path();
            s.AutoFilePrefix = "Bench_rec_";
            // namer is declared before rec, so it outlives the recorder that holds this pointer.
            s.Namer = &namer;
            s.Codec.Quantizer = 4;
            rec.Start(s);
            for (int i = 0; i < kDistinct * kLoops; ++i) {
                // A new frame object per push, because the time stamp differs on each pass while
                // the source frames are reused.
                auto f = std::make_shared<TVideoFrame>(*frames[i % kDistinct]);
                // Frame 1 gets 40000 us, frame 25 gets 1000000.
                f->PtsUs = i * 1000000LL / kFps;
                while (rec.Stats().FramesEncoded + 10 < i) usleep(500);  // feed no faster than it encodes
                rec.PushVideo(f);
            }
            rec.Stop();
            // A dropped frame costs no encoding and would flatter our figure, so the run is marked
            // as failed.
            if (rec.Stats().FramesDropped) state.SkipWithError("frames dropped");
        }
        // Read after the block closes, so the recorder's destruction is charged as well.
        ours += CpuSeconds(RUSAGE_SELF) - before;

        // ffmpeg on the same frames.
        const double childBefore = CpuSeconds(RUSAGE_CHILDREN);
        const pid_t pid = fork();
        if (pid == 0) {
            const QByteArray in = raw.toLocal8Bit(), out = dir.filePath("ffmpeg.avi").toLocal8Bit();
            const QByteArray size = QByteArray::number(kWidth) + "x" + QByteArray::number(kHeight);
            // -stream_loop counts the repeats after the first pass: 7 gives the same 200 frames.
            const QByteArray loops = QByteArray::number(kLoops - 1);
            execlp("ffmpeg", "ffmpeg", "-v", "error", "-y", "-stream_loop", loops.constData(), "-f",
                   "rawvideo", "-pix_fmt", "bgra", "-s", size.constData(), "-r", "25", "-i", in.constData(),
                   "-c:v", "mpeg4", "-vtag", "XVID", "-q:v", "4", "-g", "50", "-bf", "0", "-threads", "1",
                   "-f", "avi", out.constData(), static_cast<char*>(nullptr));
            // Reached only if exec fails; _exit skips the exit handlers and stdio buffers copied
            // from the parent.
            _exit(127);
        }
        int status = 0;
        // Must precede the second RUSAGE_CHILDREN reading, or ffmpeg's time would be missing from
        // it.
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("ffmpeg failed");
        theirs += CpuSeconds(RUSAGE_CHILDREN) - childBefore;
        ++rounds;
    }
    // For example, 2.4 CPU seconds over 3 rounds of 8 seconds is 100 ms per recorded second.
    state.counters["ours_cpu_ms_per_s"] = 1000 * ours / rounds / seconds;
    state.counters["ffmpeg_cpu_ms_per_s"] = 1000 * theirs / rounds / seconds;
    state.counters["ratio"] = ours / theirs;
    const QFileInfoList files = QDir(dir.path()).entryInfoList({"*.avi"});
    // Names sharing their first six characters share one counter, and the last one listed stays.
    for (const QFileInfo& fi : files)
        state.counters[fi.baseName().left(6).toStdString() + "_bytes"] = fi.size();
}
BENCHMARK(BM_RecordingVsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
