// Records numbered 320 x 240 frames in real time at the given rate, with the
// rate left to the recorder to measure as the camera engine does, and prints
// the number of every frame right after handing it to the recorder, until killed.
// Usage: orvanta_recording_killee <folder> <prefix> <split ms> <fps>

#include <QString>
#include <chrono>
#include <cstdio>
#include <thread>

#include "MediaProbe.h"
#include "media/Recorder.h"

int main(int argc, char** argv)
{
    if (argc != 5) return 2;
    const int fps = std::atoi(argv[4]);
    if (fps <= 0) return 2;
    TRecorder recorder;
    TRecorderSettings s;
    s.StoragePath = QString::fromLocal8Bit(argv[1]);
    s.AutoFilePrefix = QString::fromLocal8Bit(argv[2]);
    s.SplitIntervalMs = std::atoll(argv[3]);
    s.FrameRate = 0;
    recorder.Start(s);
    const auto start = std::chrono::steady_clock::now();
    const int64_t frameUs = 1'000'000 / fps;
    for (int i = 0; i < fps * 60; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(frameUs * i));
        recorder.PushVideo(MakeNumberedFrame(320, 240, i, i * frameUs));
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    recorder.Stop();
    return 0;
}
