#pragma once
// JPEG encoding and decoding of BGRA frames with libjpeg-turbo.
// Thread: any (each thread keeps its own codec handles).

#include <QString>
#include <cstdint>
#include <vector>

#include "media/VideoFrame.h"

// Baseline JPEG, 4:2:0, quality 1..100 (clamped). Throws TRecorderError.
std::vector<uint8_t> EncodeJpeg(const TVideoFrame& frame, int quality);
// The same of 32-bit pixels (blue first; the fourth byte is ignored), stride in bytes.
std::vector<uint8_t> EncodeJpeg(const uint8_t* bgra, int width, int stride, int height, int quality);
// A BGRA frame from JPEG data. Throws TRecorderError on data that is no JPEG.
TVideoFramePtr DecodeJpeg(const uint8_t* data, size_t size);
TVideoFramePtr DecodeJpegFile(const QString& path);
