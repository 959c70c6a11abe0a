#pragma once
// One decoded picture as it travels through the video component: converted at most
// once to 32-bit BGRA at the source size (when first needed), shared read-only by the
// display, the motion detector, snapshots, the web picture and the recorder.
// Frames travel as std::shared_ptr<const TVideoFrame>; never modified after publication
// except for that one conversion.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "motion/MotionGrid.h"

struct AVFrame;

// A decoded picture may travel unconverted: then Pixels stays empty until the first
// EnsurePixels() (any thread, converted once). Everything that hands frames to the rest of
// the program (the last frame, the frame taps, painting) calls it; the motion detector
// reads the decoder's planes through Yuv instead, so a camera nobody looks at never pays
// for the conversion.
struct TLazyPixels {
    std::once_flag Once;
    std::function<void(std::vector<uint8_t>&)> Make;  // fills Height * Stride bytes
    orvanta::motion::TYuvSource Yuv;                  // the decoder's planes, for the detector
    std::shared_ptr<const AVFrame> Planes;            // keeps them alive
};

struct TVideoFrame {
    TVideoFrame() = default;
    // A copy is a converted frame of its own (moves copy too).
    TVideoFrame(const TVideoFrame& other) { *this = other; }
    TVideoFrame& operator=(const TVideoFrame& other)
    {
        if (this == &other) return *this;
        other.EnsurePixels();
        Width = other.Width;
        Height = other.Height;
        Stride = other.Stride;
        Pixels = other.Pixels;
        PtsUs = other.PtsUs;
        WallClockMs = other.WallClockMs;
        FrameNumber = other.FrameNumber;
        Native = other.Native;
        Lazy.reset();
        return *this;
    }
    // No moves: an unconverted frame's planes know the frame by its address.

    int Width = 0;
    int Height = 0;
    int Stride = 0;  // bytes per line of Pixels (>= 4 * Width)
    // BGRA, blue first, Height * Stride bytes; empty in an unconverted frame until EnsurePixels().
    mutable std::vector<uint8_t> Pixels;
    int64_t PtsUs = 0;         // presentation time in microseconds since the stream started
    int64_t WallClockMs = 0;   // wall-clock time of arrival, milliseconds since the epoch
    uint32_t FrameNumber = 0;  // 1 for the first frame after the source opened
    // The decoder's own picture (its native pixel format), for encoders that
    // should not pay for a second conversion. Null for generated test frames and
    // whenever picture effects are on: then only Pixels shows what the user sees.
    std::shared_ptr<const AVFrame> Native;
    std::shared_ptr<TLazyPixels> Lazy;  // null when Pixels were filled on arrival

    void EnsurePixels() const
    {
        if (Lazy) std::call_once(Lazy->Once, [this] { Lazy->Make(Pixels); });
    }

    const uint8_t* Line(int y) const { return Pixels.data() + static_cast<size_t>(y) * Stride; }
    uint8_t* Line(int y) { return Pixels.data() + static_cast<size_t>(y) * Stride; }
};

using TVideoFramePtr = std::shared_ptr<const TVideoFrame>;

// A piece of the camera's sound, as decoded: interleaved signed 16-bit samples.
struct TAudioChunk {
    int SampleRate = 0;
    int Channels = 0;
    std::vector<int16_t> Samples;  // Channels * frame count values
    int64_t PtsUs = 0;
    std::shared_ptr<const AVFrame> Native;  // the decoder's own frame, for encoders
};

using TAudioChunkPtr = std::shared_ptr<const TAudioChunk>;
