#pragma once
// Network streams (HTTP MJPEG, polled JPEG, RTSP, ONVIF) and capture devices
// through libavformat.

#include <memory>

#include "media/SourceSession.h"

namespace orvanta::media {

class TEmitter;

void InitFFmpegOnce();
std::unique_ptr<TSession> MakeFFmpegSession(const TSourceConfig& config, TStreamSource::TShared& shared,
                                            TEmitter& emitter, const TSourceSink& sink);

}  // namespace orvanta::media
