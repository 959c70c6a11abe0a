/*
 * Turns decoded pictures into numbered frames and decoded sound into interleaved 16-bit chunks,
 * and hands both to the sink. A picture goes through EmitDecoded, which refreshes the effects and
 * filters when they change anything, then through Convert and EmitReady. The effects graph, scaler
 * and resampler are kept from call to call without a lock, so calls must stay on one thread. Other
 * threads reach this code through the atomic switches and the mutex-guarded effects.
 */
#include "media/SourceEmitter.h"

#include <QDateTime>
#include <algorithm>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "media/PixelPool.h"

namespace orvanta::media {

TEmitter::TEmitter(TStreamSource::TShared& shared, const TSourceSink& sink,
                   const std::atomic<bool>& wantAudio, const std::atomic<bool>& wantNative)
    : FShared(shared),
      FSink(sink),
      FWantAudio(wantAudio),
      FWantNative(wantNative),
      FPool(std::make_shared<TPixelPool>())
{
}

void TEmitter::EmitReady(const std::shared_ptr<TVideoFrame>& frame)
{
    // The first frame gets number 1 and Delivered() returns the last number given. It goes up even
    // without a Frame callback, and TStreamSource::Run compares it before and after a pump to see
    // whether pictures came.
    frame->FrameNumber = ++FNumber;
    frame->WallClockMs = QDateTime::currentMSecsSinceEpoch();
    if (FSink.Frame) FSink.Frame(frame);
}

std::shared_ptr<TVideoFrame> TEmitter::NewFrame(int w, int h)
{
    return FPool->Make(w, h);
}

void TEmitter::EmitDecoded(const AVFrame* decoded, int64_t ptsUs, bool keepNative)
{
    // The flag is cleared before the effects are copied. A SetEffects in between raises it again
    // and costs at worst a second copy, whereas clearing it after the copy could lose that change.
    // It starts as true, so the first picture loads the effects given to the constructor.
    if (FShared.EffectsDirty.exchange(false)) {
        std::lock_guard lock(FShared.EffectsMutex);
        FEffects = FShared.Effects;
        FGraph.SetEffects(FEffects);
    }
    std::shared_ptr<TVideoFrame> out;
    if (FEffects.IsIdentity()) {
        out = Convert(decoded);
        if (out && keepNative && FWantNative.load() && out->Lazy) {
            out->Native = out->Lazy->Planes;  // the same picture, already held
        } else if (out && keepNative && FWantNative.load()) {
            // The clone is a further reference to the decoder's picture, freed with the last owner
            // of Native. If cloning fails, the frame still goes out without Native.
            AVFrame* ref = av_frame_clone(decoded);
            if (ref)
                out->Native = std::shared_ptr<const AVFrame>(ref, [](const AVFrame* f) {
                    AVFrame* m = const_cast<AVFrame*>(f);
                    av_frame_free(&m);
                });
        }
    } else {
        // With effects set, Native stays empty, since the decoder's frame would not show them. A
        // null from the filter drops the picture without using up a frame number.
        TFramePtr filtered(FGraph.Filter(decoded));
        if (filtered) out = Convert(filtered.get());
    }
    if (!out) return;
    out->PtsUs = ptsUs;
    EmitReady(out);
}

void TEmitter::EmitAudio(const AVFrame* decoded, int64_t ptsUs)
{
    if (!FWantAudio.load() || !FSink.Audio) return;
    // Mono stays mono and anything wider is mixed down to stereo, so 6 channels come out as 2. The
    // sample rate is kept.
    const int channels = std::min(2, decoded->ch_layout.nb_channels);
    if (channels <= 0 || decoded->sample_rate <= 0) return;
    if (!FSwr || FSwrRate != decoded->sample_rate || FSwrFormat != decoded->format ||
        FSwrChannels != decoded->ch_layout.nb_channels) {
        SwrContext* swr = nullptr;
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, channels);
        if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, decoded->sample_rate,
                                const_cast<AVChannelLayout*>(&decoded->ch_layout),
                                static_cast<AVSampleFormat>(decoded->format), decoded->sample_rate, 0,
                                nullptr) < 0 ||
            swr_init(swr) < 0) {
            // The remembered rate, format and channel count are left as they were, so the next
            // chunk in this format tries the set-up again.
            swr_free(&swr);
            return;
        }
        FSwr.reset(swr);
        FSwrRate = decoded->sample_rate;
        FSwrFormat = decoded->format;
        FSwrChannels = decoded->ch_layout.nb_channels;
    }
    auto chunk = std::make_shared<TAudioChunk>();
    chunk->SampleRate = decoded->sample_rate;
    chunk->Channels = channels;
    chunk->PtsUs = ptsUs;
    // This is an upper bound per channel, as the resampler may hold samples back. The vector is
    // sized for it and cut to the real count afterwards: 1024 samples per channel in stereo leave
    // 2048 values.
    const int maxOut = swr_get_out_samples(FSwr.get(), decoded->nb_samples);
    chunk->Samples.resize(static_cast<size_t>(std::max(0, maxOut)) * channels);
    // AV_SAMPLE_FMT_S16 is a packed format, so one plane takes all channels.
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(chunk->Samples.data())};
    const int got = swr_convert(FSwr.get(), outPlanes, maxOut,
                                const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
    if (got <= 0) return;
    chunk->Samples.resize(static_cast<size_t>(got) * channels);
    if (FWantNative.load()) {
        AVFrame* ref = av_frame_clone(decoded);
        if (ref)
            chunk->Native = std::shared_ptr<const AVFrame>(ref, [](const AVFrame* f) {
                AVFrame* m = const_cast<AVFrame*>(f);
                av_frame_free(&m);
            });
    }
    FSink.Audio(chunk);
}

std::shared_ptr<TVideoFrame> TEmitter::Convert(const AVFrame* in)
{
    if (in->width <= 0 || in->height <= 0) return nullptr;
    AVPixelFormat format = static_cast<AVPixelFormat>(in->format);
    bool fullRange = in->color_range == AVCOL_RANGE_JPEG;
    // The J formats are the same layouts with full-range levels; telling the
    // scaler so keeps it quiet and keeps blacks black.
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            format = AV_PIX_FMT_YUV420P;
            fullRange = true;
            break;
        case AV_PIX_FMT_YUVJ422P:
            format = AV_PIX_FMT_YUV422P;
            fullRange = true;
            break;
        case AV_PIX_FMT_YUVJ444P:
            format = AV_PIX_FMT_YUV444P;
            fullRange = true;
            break;
        case AV_PIX_FMT_YUVJ440P:
            format = AV_PIX_FMT_YUV440P;
            fullRange = true;
            break;
        default:
            break;
    }
    // The common camera layouts stay unconverted until something needs the colours.
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUV422P)
        if (auto lazy = FPool->MakeLazy(in, fullRange, format == AV_PIX_FMT_YUV420P)) return lazy;
    // Reached by the other layouts, and by 4:2:0 and 4:2:2 when MakeLazy returns null.
    auto out = FPool->Make(in->width, in->height);
    if (format == AV_PIX_FMT_BGRA) {
        // Copied row by row because the two strides may differ; a row holds 4 bytes per pixel.
        av_image_copy_plane(out->Pixels.data(), out->Stride, in->data[0], in->linesize[0], in->width * 4,
                            in->height);
        return out;
    }
    // sws_getCachedContext either returns the old context or frees it and makes a new one. FSws
    // must therefore give up ownership first and take the result back, or the old context would be
    // freed twice.
    SwsContext* ctx =
        sws_getCachedContext(FSws.release(), in->width, in->height, format, in->width, in->height,
                             AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    FSws.reset(ctx);
    if (!ctx) return nullptr;
    int* invTable = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    // A reused context may still carry the range of an earlier picture, so it is set in both
    // directions, but only when it differs. The colour tables and the picture controls go back in
    // as they were read.
    if (sws_getColorspaceDetails(ctx, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) >= 0 &&
        srcRange != (fullRange ? 1 : 0)) {
        sws_setColorspaceDetails(ctx, invTable, fullRange ? 1 : 0, table, 1, brightness, contrast,
                                 saturation);
    }
    uint8_t* dst[4] = {out->Pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {out->Stride, 0, 0, 0};
    sws_scale(ctx, in->data, in->linesize, 0, in->height, dst, dstStride);
    return out;
}

}  // namespace orvanta::media
