#pragma once
// The last stage of every session: effects, conversion to BGRA and numbering of
// pictures, resampling of sound, then the sink. Source thread only.

#include <atomic>
#include <cstdint>
#include <memory>

#include "media/Effects.h"
#include "media/FFmpegHandles.h"
#include "media/SourceSession.h"

namespace orvanta::media {

class TPixelPool;

struct TTurboFreer {
    void operator()(void* h) const;
};

// What every session does with a decoded picture and with decoded sound.
class TEmitter {
public:
    TEmitter(TStreamSource::TShared& shared, const TSourceSink& sink, const std::atomic<bool>& wantAudio,
             const std::atomic<bool>& wantNative);

    uint32_t Delivered() const { return FNumber; }

    void EmitReady(const std::shared_ptr<TVideoFrame>& frame);

    std::shared_ptr<TVideoFrame> NewFrame(int w, int h);

    // Effects, then BGRA at the picture's size.
    void EmitDecoded(const AVFrame* decoded, int64_t ptsUs, bool keepNative = true);

    // A JPEG picture straight to BGRA in one pass (libjpeg-turbo decodes, upsamples and
    // converts colour together) instead of FFmpeg's decoder and then the scaler. Only when
    // nobody wants the decoder's own frame and no effect is set; false leaves the picture
    // to the decoder (damaged data, a layout the library does not convert). Chroma is
    // replicated, not interpolated, as the scaler's direct path did: the same picture,
    // and the merged upsampling pass is the cheapest the library has.
    bool EmitJpeg(const uint8_t* data, int size, int64_t ptsUs);

    // The picture's Y', Cb and Cr planes into a pooled buffer, as an unconverted frame.
    std::shared_ptr<TVideoFrame> DecodeJpegPlanes(const uint8_t* data, int size, int width, int height,
                                                  bool half);

    void EmitAudio(const AVFrame* decoded, int64_t ptsUs);

private:
    std::shared_ptr<TVideoFrame> Convert(const AVFrame* in);

    TStreamSource::TShared& FShared;
    const TSourceSink& FSink;
    const std::atomic<bool>& FWantAudio;
    const std::atomic<bool>& FWantNative;
    std::shared_ptr<TPixelPool> FPool;
    uint32_t FNumber = 0;
    TVideoEffects FEffects;
    TEffectsGraph FGraph;
    TSwsPtr FSws;
    TSwrPtr FSwr;
    std::unique_ptr<void, TTurboFreer> FTurbo;
    TBufferPoolPtr FPlanePool;
    size_t FPlanePoolBytes = 0;
    int FSwrRate = 0, FSwrFormat = -1, FSwrChannels = 0;
};

}  // namespace orvanta::media
