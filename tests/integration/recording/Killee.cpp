// Records numbered 320 x 240 frames at 25 fps in real time and prints the
// number of every frame right after handing it to the recorder, until killed.
// Usage: orvanta_recording_killee <folder> <prefix> <split ms>

#include <QString>
#include <chrono>
#include <cstdio>
#include <thread>

#include "MediaProbe.h"
#include "media/Recorder.h"

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    TRecorder recorder;
    TRecorderSettings s;
    s.StoragePath = QString::fromLocal8Bit(argv[1]);
    s.AutoFilePrefix = QString::fromLocal8Bit(argv[2]);
    s.SplitIntervalMs = std::atoll(argv[3]);
    recorder.Start(s);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 25 * 60; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * i));
        recorder.PushVideo(MakeNumberedFrame(320, 240, i, i * 40000LL));
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    recorder.Stop();
    return 0;
}
