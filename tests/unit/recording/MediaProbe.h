#pragma once
// Test helpers: synthetic frames that carry their own number, and a reader
// that decodes a media file completely with libavformat.

#include <QString>
#include <cstdint>
#include <vector>

#include "media/VideoFrame.h"

// A moving picture of w x h with the frame number drawn as 16 black/white
// blocks of 16 x 16 pixels along the top edge.
TVideoFramePtr MakeNumberedFrame(int w, int h, int number, int64_t ptsUs);
// The number drawn by MakeNumberedFrame, or -1 when the blocks are not readable.
int ReadFrameNumber(const TVideoFrame& frame);

struct TProbe {
    bool Opened = false;
    QString VideoCodec;  // FFmpeg codec name
    QString VideoTag;    // four characters
    QString AudioCodec;
    int Width = 0;
    int Height = 0;
    double DurationSec = -1;               // from the container; -1 when it has none
    int VideoFrames = 0;                   // decoded
    int64_t AudioSamples = 0;              // decoded
    double LastFrameSec = -1;              // presentation time of the last decoded frame
    std::vector<int> Numbers;              // ReadFrameNumber of each decoded frame
    TVideoFramePtr FirstFrame, LastFrame;  // BGRA
    bool Seekable = false;                 // the demuxer found an index
};

TProbe ProbeMedia(const QString& path);
