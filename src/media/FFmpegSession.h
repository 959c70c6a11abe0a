#pragma once
// Network streams (HTTP MJPEG, polled JPEG, RTSP, ONVIF) and capture devices
// through libavformat.

#include <cstdint>
#include <memory>

#include "media/SourceSession.h"

namespace orvanta::media {

class TEmitter;

// The most one picture of an HTTP camera (a part of an MJPEG stream, or a polled JPEG)
// may take. Cameras' 4K JPEGs are 1 to 6 MB, and none comes near the raw size of a
// 3840 x 2160 picture (33 MB in BGRA). A larger part, whatever length it announces,
// ends the stream as broken, and it is re-opened as after any broken stream.
inline constexpr int64_t MaxPicturePartBytes = int64_t{32} * 1024 * 1024;

void InitFFmpegOnce();
std::unique_ptr<TSession> MakeFFmpegSession(const TSourceConfig& config, TStreamSource::TShared& shared,
                                            TEmitter& emitter, const TSourceSink& sink);

}  // namespace orvanta::media
