#pragma once
// One decoded picture as it travels through the video component: converted
// once to 32-bit BGRA at the source size, shared read-only by the display, the
// motion detector, snapshots, the web picture and the recorder.
// Frames travel as std::shared_ptr<const TVideoFrame>; never modified after publication.

#include <cstdint>
#include <memory>
#include <vector>

struct AVFrame;

struct TVideoFrame {
    int Width = 0;
    int Height = 0;
    int Stride = 0;               // bytes per line of Pixels (>= 4 * Width)
    std::vector<uint8_t> Pixels;  // BGRA, blue first, Height * Stride bytes
    int64_t PtsUs = 0;            // presentation time in microseconds since the stream started
    int64_t WallClockMs = 0;      // wall-clock time of arrival, milliseconds since the epoch
    uint32_t FrameNumber = 0;     // 1 for the first frame after the source opened
    // The decoder's own picture (its native pixel format), for encoders that
    // should not pay for a second conversion. Null for generated test frames and
    // whenever picture effects are on: then only Pixels shows what the user sees.
    std::shared_ptr<const AVFrame> Native;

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
