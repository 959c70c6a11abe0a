#pragma once
// One decoded picture as it travels through the video component: converted
// once to 32-bit BGRA at the source size, shared read-only by the display, the
// motion detector, snapshots, the web picture and the recorder.
// Frames travel as std::shared_ptr<const TVideoFrame>; never modified after publication.

#include <cstdint>
#include <memory>
#include <vector>

struct TVideoFrame {
    int Width = 0;
    int Height = 0;
    int Stride = 0;                 // bytes per line of Pixels (>= 4 * Width)
    std::vector<uint8_t> Pixels;    // BGRA, blue first, Height * Stride bytes
    int64_t PtsUs = 0;              // presentation time in microseconds since the stream started
    int64_t WallClockMs = 0;        // wall-clock time of arrival, milliseconds since the epoch

    const uint8_t* Line(int y) const { return Pixels.data() + static_cast<size_t>(y) * Stride; }
    uint8_t* Line(int y) { return Pixels.data() + static_cast<size_t>(y) * Stride; }
};

using TVideoFramePtr = std::shared_ptr<const TVideoFrame>;
