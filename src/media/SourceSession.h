#pragma once
// What the parts of the source thread share: the state its owner and its
// interrupt callback see, and the session interface every kind of source has.

#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>

extern "C" {
#include <libavutil/time.h>
}

#include "media/SourceDecision.h"
#include "media/StreamSource.h"

struct TStreamSource::TShared {
    std::atomic<bool> Stop{false};
    std::atomic<int64_t> DeadlineUs{0};  // 0: none
    // Set when the interrupt callback ended a wait at the deadline. Demuxers report such an
    // interrupt in their own ways (RTSP as the end of the stream), so this, not their error
    // code, tells a time-out.
    std::atomic<bool> DeadlinePassed{false};
    std::mutex EffectsMutex;
    TVideoEffects Effects;
    std::atomic<bool> EffectsDirty{true};
};

namespace orvanta::media {

inline int64_t MonoUs()
{
    return av_gettime_relative();
}

class TSession {
public:
    virtual ~TSession() = default;
    virtual TOpenResult Open(QString& why) = 0;
    virtual TPumpResult Pump(QString& why) = 0;
};

}  // namespace orvanta::media
