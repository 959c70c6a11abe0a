#include "media/StreamSource.h"

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <thread>
#include <sys/mman.h>
#include <turbojpeg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "media/FFmpegHandles.h"
#include "media/MediaLog.h"
#include "media/SourceDecision.h"
#include "media/StreamAddress.h"
#include "media/YuvToBgra.h"
#include "net/OnvifClient.h"

namespace {

struct TTurboFreer {
    void operator()(void* h) const { tjDestroy(h); }
};
using TFormatPtr = orvanta::media::TInputPtr;
using orvanta::media::AvErrorText;
using orvanta::media::TCodecPtr;
using orvanta::media::TFramePtr;
using orvanta::media::TPacketPtr;

int64_t MonoUs()
{
    return av_gettime_relative();
}

void InitFFmpegOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        avdevice_register_all();
        avformat_network_init();
        // The library's informational chatter (deprecated pixel formats, probing notes)
        // would fill the console for every camera; errors still show.
        if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_ERROR);
    });
}

// Pixel buffers are recycled: a 1080p frame is 8 MB, and zero-filling a fresh one
// for every picture costs more than the conversion into it.
class TPixelPool : public std::enable_shared_from_this<TPixelPool> {
public:
    // Without pixels, the frame gets them later (an unconverted frame).
    std::shared_ptr<TVideoFrame> Make(int width, int height, bool withPixels = true)
    {
        std::weak_ptr<TPixelPool> weak = weak_from_this();
        auto* frame = new TVideoFrame;
        frame->Width = width;
        frame->Height = height;
        frame->Stride = width * 4;
        if (withPixels) frame->Pixels = Take(static_cast<size_t>(frame->Stride) * height);
        return std::shared_ptr<TVideoFrame>(frame, [weak](TVideoFrame* f) {
            if (auto pool = weak.lock(); pool && !f->Pixels.empty()) pool->Give(std::move(f->Pixels));
            delete f;
        });
    }

    // A frame whose pixels are made from the decoder's planes when first asked for.
    std::shared_ptr<TVideoFrame> MakeLazy(const AVFrame* in, bool fullRange, bool halfHeight)
    {
        auto frame = Make(in->width, in->height, false);
        AVFrame* ref = av_frame_clone(in);
        if (!ref) return nullptr;
        auto lazy = std::make_shared<TLazyPixels>();
        lazy->Planes = std::shared_ptr<const AVFrame>(ref, [](const AVFrame* f) {
            AVFrame* m = const_cast<AVFrame*>(f);
            av_frame_free(&m);
        });
        const TYuvConversion& conversion = YuvConversionFor(fullRange);
        const TYuvPlanes planes{ref->data[0], ref->data[1],     ref->data[2],   ref->linesize[0],
                                ref->linesize[1], ref->linesize[2], halfHeight};
        orvanta::motion::TYuvSource& y = lazy->Yuv;
        y = YuvSourceFor(planes, conversion);
        y.Owner = frame.get();
        y.Bgra = [](const orvanta::motion::TYuvSource& self) -> const uint8_t* {
            const auto* f = static_cast<const TVideoFrame*>(self.Owner);
            f->EnsurePixels();
            return f->Pixels.data();
        };
        std::weak_ptr<TPixelPool> weak = weak_from_this();
        const int w = in->width, h = in->height;
        lazy->Make = [weak, planes, w, h, &conversion](std::vector<uint8_t>& pixels) {
            const size_t bytes = static_cast<size_t>(w) * 4 * h;
            auto pool = weak.lock();
            pixels = pool ? pool->Take(bytes) : std::vector<uint8_t>(bytes);
            YuvToBgra(planes, w, 0, h, pixels.data(), w * 4, conversion.Matrix);
        };
        frame->Lazy = std::move(lazy);
        return frame;
    }

    std::vector<uint8_t> Take(size_t bytes)
    {
        std::vector<uint8_t> pixels;
        {
            std::lock_guard lock(FMutex);
            while (!FFree.empty()) {
                pixels = std::move(FFree.back());
                FFree.pop_back();
                if (pixels.size() == bytes) return pixels;
                pixels.clear();
            }
        }
        return Allocate(bytes);
    }

private:
    // A frame is read whole by the conversion and the motion scan, 25 times a second per
    // camera: on 4 KB pages that is thousands of page walks per frame. The buffer asks for
    // huge pages before its first touch; the kernel may decline, which costs nothing.
    static std::vector<uint8_t> Allocate(size_t bytes)
    {
        constexpr size_t huge = size_t(2) << 20;
        std::vector<uint8_t> pixels;
        pixels.reserve(bytes >= huge ? bytes + huge : bytes);
        if (bytes >= huge) {
            const auto begin = reinterpret_cast<uintptr_t>(pixels.data());
            const uintptr_t from = (begin + huge - 1) & ~(huge - 1);
            const uintptr_t to = (begin + pixels.capacity()) & ~(huge - 1);
            if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
        }
        pixels.resize(bytes);
        return pixels;
    }

    void Give(std::vector<uint8_t>&& pixels)
    {
        std::lock_guard lock(FMutex);
        if (FFree.size() < 4) FFree.push_back(std::move(pixels));
    }
    std::mutex FMutex;
    std::vector<std::vector<uint8_t>> FFree;
};

}  // namespace

struct TStreamSource::TShared {
    std::atomic<bool> Stop{false};
    std::atomic<int64_t> DeadlineUs{0};  // 0: none
    std::mutex EffectsMutex;
    TVideoEffects Effects;
    std::atomic<bool> EffectsDirty{true};
};

namespace {

// FFmpeg's blocking calls check this: the stop request and the deadline of the
// current step (connection or receive) end any wait, on every protocol.
int InterruptCallback(void* opaque)
{
    auto* shared = static_cast<TStreamSource::TShared*>(opaque);
    if (shared->Stop.load()) return 1;
    const int64_t deadline = shared->DeadlineUs.load();
    return deadline != 0 && MonoUs() > deadline ? 1 : 0;
}

class TSession {
public:
    virtual ~TSession() = default;
    virtual TOpenResult Open(QString& why) = 0;
    virtual TPumpResult Pump(QString& why) = 0;
};

// What every session does with a decoded picture and with decoded sound.
class TEmitter {
public:
    TEmitter(TStreamSource::TShared& shared, const TSourceSink& sink, const std::atomic<bool>& wantAudio,
             const std::atomic<bool>& wantNative)
        : FShared(shared),
          FSink(sink),
          FWantAudio(wantAudio),
          FWantNative(wantNative),
          FPool(std::make_shared<TPixelPool>())
    {
    }

    uint32_t Delivered() const { return FNumber; }

    void EmitReady(const std::shared_ptr<TVideoFrame>& frame)
    {
        frame->FrameNumber = ++FNumber;
        frame->WallClockMs = QDateTime::currentMSecsSinceEpoch();
        if (FSink.Frame) FSink.Frame(frame);
    }

    std::shared_ptr<TVideoFrame> NewFrame(int w, int h) { return FPool->Make(w, h); }

    // Effects, then BGRA at the picture's size.
    void EmitDecoded(const AVFrame* decoded, int64_t ptsUs, bool keepNative = true)
    {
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
                AVFrame* ref = av_frame_clone(decoded);
                if (ref)
                    out->Native = std::shared_ptr<const AVFrame>(ref, [](const AVFrame* f) {
                        AVFrame* m = const_cast<AVFrame*>(f);
                        av_frame_free(&m);
                    });
            }
        } else {
            TFramePtr filtered(FGraph.Filter(decoded));
            if (filtered) out = Convert(filtered.get());
        }
        if (!out) return;
        out->PtsUs = ptsUs;
        EmitReady(out);
    }

    // A JPEG picture straight to BGRA in one pass (libjpeg-turbo decodes, upsamples and
    // converts colour together) instead of FFmpeg's decoder and then the scaler. Only when
    // nobody wants the decoder's own frame and no effect is set; false leaves the picture
    // to the decoder (damaged data, a layout the library does not convert). Chroma is
    // replicated, not interpolated, as the scaler's direct path did: the same picture,
    // and the merged upsampling pass is the cheapest the library has.
    bool EmitJpeg(const uint8_t* data, int size, int64_t ptsUs)
    {
        if (FWantNative.load() || FShared.EffectsDirty.load() || !FEffects.IsIdentity() || size <= 0)
            return false;
        if (!FTurbo) FTurbo.reset(tjInitDecompress());
        if (!FTurbo) return false;
        int width = 0, height = 0, subsampling = 0, colorspace = 0;
        if (tjDecompressHeader3(FTurbo.get(), data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                                &colorspace) != 0 ||
            width <= 0 || height <= 0 || colorspace == TJCS_CMYK || colorspace == TJCS_YCCK)
            return false;
        if (subsampling == TJSAMP_420 || subsampling == TJSAMP_422) {
            // Most cameras send 4:2:0 or 4:2:2: keep the planes, as for the video codecs.
            if (auto planar = DecodeJpegPlanes(data, size, width, height, subsampling == TJSAMP_420)) {
                planar->PtsUs = ptsUs;
                EmitReady(planar);
                return true;
            }
        }
        auto out = FPool->Make(width, height);
        if (tjDecompress2(FTurbo.get(), data, static_cast<unsigned long>(size), out->Pixels.data(), width, out->Stride,
                          height, TJPF_BGRA, TJFLAG_FASTUPSAMPLE) != 0)
            return false;
        out->PtsUs = ptsUs;
        EmitReady(out);
        return true;
    }

    // The picture's Y', Cb and Cr planes into a pooled buffer, as an unconverted frame.
    std::shared_ptr<TVideoFrame> DecodeJpegPlanes(const uint8_t* data, int size, int width, int height, bool half)
    {
        const int chromaW = (width + 1) / 2, chromaH = half ? (height + 1) / 2 : height;
        const int yStride = (width + 31) / 32 * 32, cStride = (chromaW + 31) / 32 * 32;
        const size_t bytes = static_cast<size_t>(yStride) * height + 2 * static_cast<size_t>(cStride) * chromaH + 64;
        if (!FPlanePool || FPlanePoolBytes != bytes) {
            FPlanePool.reset(av_buffer_pool_init(bytes, nullptr));
            FPlanePoolBytes = bytes;
        }
        if (!FPlanePool) return nullptr;
        TFramePtr frame(av_frame_alloc());
        if (!frame) return nullptr;
        frame->buf[0] = av_buffer_pool_get(FPlanePool.get());
        if (!frame->buf[0]) return nullptr;
        frame->format = half ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUVJ422P;
        frame->width = width;
        frame->height = height;
        frame->color_range = AVCOL_RANGE_JPEG;
        frame->data[0] = frame->buf[0]->data;
        frame->data[1] = frame->data[0] + static_cast<size_t>(yStride) * height;
        frame->data[2] = frame->data[1] + static_cast<size_t>(cStride) * chromaH;
        frame->linesize[0] = yStride;
        frame->linesize[1] = frame->linesize[2] = cStride;
        unsigned char* planes[3] = {frame->data[0], frame->data[1], frame->data[2]};
        int strides[3] = {yStride, cStride, cStride};
        if (tjPlaneWidth(1, width, half ? TJSAMP_420 : TJSAMP_422) != chromaW ||
            tjPlaneHeight(1, height, half ? TJSAMP_420 : TJSAMP_422) != chromaH ||
            tjDecompressToYUVPlanes(FTurbo.get(), data, static_cast<unsigned long>(size), planes, width, strides,
                                    height, TJFLAG_FASTUPSAMPLE) != 0)
            return nullptr;
        return FPool->MakeLazy(frame.get(), true, half);
    }

    void EmitAudio(const AVFrame* decoded, int64_t ptsUs)
    {
        if (!FWantAudio.load() || !FSink.Audio) return;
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
        const int maxOut = swr_get_out_samples(FSwr.get(), decoded->nb_samples);
        chunk->Samples.resize(static_cast<size_t>(std::max(0, maxOut)) * channels);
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

private:
    std::shared_ptr<TVideoFrame> Convert(const AVFrame* in)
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
        auto out = FPool->Make(in->width, in->height);
        if (format == AV_PIX_FMT_BGRA) {
            av_image_copy_plane(out->Pixels.data(), out->Stride, in->data[0], in->linesize[0], in->width * 4,
                                in->height);
            return out;
        }
        SwsContext* ctx =
            sws_getCachedContext(FSws.release(), in->width, in->height, format, in->width, in->height,
                                 AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        FSws.reset(ctx);
        if (!ctx) return nullptr;
        int* invTable = nullptr;
        int* table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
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

    TStreamSource::TShared& FShared;
    const TSourceSink& FSink;
    const std::atomic<bool>& FWantAudio;
    const std::atomic<bool>& FWantNative;
    std::shared_ptr<TPixelPool> FPool;
    uint32_t FNumber = 0;
    TVideoEffects FEffects;
    TEffectsGraph FGraph;
    orvanta::media::TSwsPtr FSws;
    orvanta::media::TSwrPtr FSwr;
    std::unique_ptr<void, TTurboFreer> FTurbo;
    orvanta::media::TBufferPoolPtr FPlanePool;
    size_t FPlanePoolBytes = 0;
    int FSwrRate = 0, FSwrFormat = -1, FSwrChannels = 0;
};

// Network streams and capture devices through libavformat.
class TFFmpegSession : public TSession {
public:
    TFFmpegSession(const TSourceConfig& config, TStreamSource::TShared& shared, TEmitter& emitter,
                   const TSourceSink& sink)
        : FConfig(config), FShared(shared), FEmitter(emitter), FSink(sink)
    {
    }

    TOpenResult Open(QString& why) override
    {
        FShared.DeadlineUs = MonoUs() + int64_t(FConfig.ConnectionTimeoutMs) * 1000;
        TOpenResult r = OpenInner(why);
        FShared.DeadlineUs = 0;
        return r;
    }

    TPumpResult Pump(QString& why) override
    {
        FShared.DeadlineUs = MonoUs() + int64_t(FConfig.ReceiveTimeoutMs) * 1000;
        const int err = av_read_frame(FFormat.get(), FPacket.get());
        FShared.DeadlineUs = 0;
        if (err < 0) {
            if (FPolling && err == AVERROR_EOF && !FShared.Stop) return NextPoll(why);
            if (err == AVERROR_EXIT && !FShared.Stop) {
                why = QStringLiteral("no data within the receive time-out");
                return pr_Stalled;
            }
            why = AvErrorText(err);
            return pr_End;
        }
        const int index = FPacket->stream_index;
        if (index == FVideoIndex)
            Decode(FVideo.get(), FFormat->streams[index], false);
        else if (index == FAudioIndex && FAudio)
            Decode(FAudio.get(), FFormat->streams[index], true);
        av_packet_unref(FPacket.get());
        return pr_Ok;
    }

private:
    TOpenResult OpenInner(QString& why)
    {
        TStreamAddress address = SplitStreamOptions(FConfig.Url);
        TAddressKind kind = ClassifyAddress(address.Address);
        QString url = address.Address;
        if (FConfig.Kind == TSourceConfig::ks_Device) {
            kind = ak_Other;
            url = FConfig.DevicePath;
        } else if (kind == ak_Onvif) {
            const TOpenResult r = ResolveOnvif(address.Address, url, why);
            if (r != or_Ok) return r;
            kind = ak_Rtsp;
        }
        if ((kind == ak_Http || kind == ak_Rtsp) && !FConfig.UserName.isEmpty())
            url = AddressWithCredentials(url, FConfig.UserName, FConfig.Password);
        FUrl = url.toStdString();
        FKind = kind;
        FOptions = address.Options;

        // RTSP: TCP interleaved first. It passes firewalls and NAT, loses no packets
        // (a lost packet costs a whole H.264 picture), and every camera speaks it;
        // UDP is the fallback for the few that refuse interleaving.
        const int attempts = kind == ak_Rtsp ? 2 : 1;
        int err = 0;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            err = OpenInput(attempt == 0);
            if (err >= 0 || FShared.Stop) break;
            if (err == AVERROR_HTTP_UNAUTHORIZED || err == AVERROR_HTTP_FORBIDDEN || err == AVERROR_EXIT ||
                err == AVERROR(ECONNREFUSED) || err == AVERROR(ETIMEDOUT))
                break;
        }
        if (err == AVERROR_HTTP_UNAUTHORIZED || err == AVERROR_HTTP_FORBIDDEN) {
            why = AvErrorText(err);
            return or_Auth;
        }
        if (err < 0) {
            why = err == AVERROR_EXIT ? QStringLiteral("no answer within the connection time-out")
                                      : AvErrorText(err);
            return or_Fail;
        }
        const char* formatName = FFormat->iformat ? FFormat->iformat->name : "";
        // A camera that answers one picture per request shows up as a single image.
        FPolling = kind == ak_Http &&
                   (std::strstr(formatName, "_pipe") != nullptr || std::strcmp(formatName, "image2") == 0);
        if ((err = avformat_find_stream_info(FFormat.get(), nullptr)) < 0) {
            why = AvErrorText(err);
            return or_Fail;
        }
        const AVCodec* videoCodec = nullptr;
        FVideoIndex = av_find_best_stream(FFormat.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &videoCodec, 0);
        if (FVideoIndex < 0 || !videoCodec) {
            why = QStringLiteral("the stream has no video");
            return or_Fail;
        }
        if (FPolling)
            FPollFormat =
                videoCodec->id == AV_CODEC_ID_MJPEG ? av_find_input_format("jpeg_pipe") : FFormat->iformat;
        FVideo = OpenDecoder(FFormat->streams[FVideoIndex], videoCodec, true);
        if (!FVideo) {
            why = QStringLiteral("no decoder for the video");
            return or_Fail;
        }
        const AVCodec* audioCodec = nullptr;
        FAudioIndex = av_find_best_stream(FFormat.get(), AVMEDIA_TYPE_AUDIO, -1, FVideoIndex, &audioCodec, 0);
        if (FAudioIndex >= 0 && audioCodec)
            FAudio = OpenDecoder(FFormat->streams[FAudioIndex], audioCodec, false);
        for (unsigned i = 0; i < FFormat->nb_streams; ++i)
            if (int(i) != FVideoIndex && int(i) != FAudioIndex) FFormat->streams[i]->discard = AVDISCARD_ALL;
        FPacket.reset(av_packet_alloc());
        FFrame.reset(av_frame_alloc());
        qCDebug(lcMedia) << "opened" << formatName << FVideo->width << "x" << FVideo->height
                         << (FPolling ? "polling" : "");
        return or_Ok;
    }

    int OpenInput(bool rtspOverTcp)
    {
        FFormat.reset();
        AVFormatContext* ctx = avformat_alloc_context();
        if (!ctx) return AVERROR(ENOMEM);
        ctx->interrupt_callback.callback = InterruptCallback;
        ctx->interrupt_callback.opaque = &FShared;
        AVDictionary* raw = nullptr;
        for (const auto& [k, v] : DemuxerOptions(FKind, FOptions, FConfig.ConnectionTimeoutMs,
                                                 FConfig.ReceiveTimeoutMs, rtspOverTcp))
            av_dict_set(&raw, k.c_str(), v.c_str(), 0);
        const AVInputFormat* format = nullptr;
        if (FConfig.Kind == TSourceConfig::ks_Device) {
            format = av_find_input_format("video4linux2");
            if (FConfig.DeviceSize.isValid())
                av_dict_set(&raw, "video_size",
                            QStringLiteral("%1x%2")
                                .arg(FConfig.DeviceSize.width())
                                .arg(FConfig.DeviceSize.height())
                                .toUtf8()
                                .constData(),
                            0);
        }
        orvanta::media::TDictPtr options(raw);
        AVDictionary* opts = options.release();
        const int err = avformat_open_input(&ctx, FUrl.c_str(), format, &opts);
        av_dict_free(&opts);
        if (err < 0) return err;  // ctx is freed by avformat_open_input on failure
        FFormat.reset(ctx);
        return 0;
    }

    // Every camera already decodes on a thread of its own, and a program showing many
    // cameras keeps every core busy with them; a pool of one thread per core for each
    // decoder then costs more in hand-overs than it gains, and frame threads hold every
    // picture back by one frame per thread. One thread decodes 1920 x 1080 many times
    // faster than real time; larger pictures get a few more.
    static int DecoderThreads(int width, int height)
    {
        const double megapixels = std::max(0, width) * static_cast<double>(std::max(0, height)) / 1e6;
        if (megapixels <= 2.5) return 1;
        const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
        return std::min({cores, 4, static_cast<int>(std::ceil(megapixels / 2.1))});
    }

    TCodecPtr OpenDecoder(AVStream* stream, const AVCodec* codec, bool video)
    {
        TCodecPtr c(avcodec_alloc_context3(codec));
        if (!c || avcodec_parameters_to_context(c.get(), stream->codecpar) < 0) return nullptr;
        c->pkt_timebase = stream->time_base;
        if (video) {
            c->thread_count = DecoderThreads(c->width, c->height);
            if (FOptions.LowDelay) {
                c->flags |= AV_CODEC_FLAG_LOW_DELAY;
                c->thread_type = FF_THREAD_SLICE;  // frame threads would hold pictures back
            }
        }
        if (avcodec_open2(c.get(), codec, nullptr) < 0) return nullptr;
        return c;
    }

    void Decode(AVCodecContext* codec, AVStream* stream, bool audio)
    {
        if (!audio && codec->codec_id == AV_CODEC_ID_MJPEG && DecodeJpeg(stream)) return;
        if (avcodec_send_packet(codec, FPacket.get()) < 0) return;
        while (avcodec_receive_frame(codec, FFrame.get()) >= 0) {
            int64_t pts = FFrame->best_effort_timestamp;
            int64_t us = 0;
            if (pts != AV_NOPTS_VALUE) {
                us = av_rescale_q(pts, stream->time_base, AVRational{1, 1000000});
                if (FFirstPtsUs == AV_NOPTS_VALUE) FFirstPtsUs = us;
                us -= FFirstPtsUs;
            }
            if (audio)
                FEmitter.EmitAudio(FFrame.get(), us);
            else
                FEmitter.EmitDecoded(FFrame.get(), us);
            av_frame_unref(FFrame.get());
        }
    }

    // Every MJPEG packet is one whole picture: no decoder state to keep in step.
    bool DecodeJpeg(AVStream* stream)
    {
        int64_t pts = FPacket->pts != AV_NOPTS_VALUE ? FPacket->pts : FPacket->dts;
        int64_t us = 0;
        if (pts != AV_NOPTS_VALUE) {
            us = av_rescale_q(pts, stream->time_base, AVRational{1, 1000000});
            if (FFirstPtsUs == AV_NOPTS_VALUE) FFirstPtsUs = us;
            us -= FFirstPtsUs;
        }
        return FEmitter.EmitJpeg(FPacket->data, FPacket->size, us);
    }

    // One picture per request: ask again at a steady rate, keeping the decoder.
    TPumpResult NextPoll(QString& why)
    {
        const int64_t due = FLastPollUs + int64_t(FConfig.JpegPollIntervalMs) * 1000;
        while (!FShared.Stop && MonoUs() < due) av_usleep(5000);
        if (FShared.Stop) return pr_End;
        FLastPollUs = MonoUs();
        FFormat.reset();
        AVFormatContext* ctx = avformat_alloc_context();
        ctx->interrupt_callback.callback = InterruptCallback;
        ctx->interrupt_callback.opaque = &FShared;
        AVDictionary* opts = nullptr;
        for (const auto& [k, v] :
             DemuxerOptions(FKind, FOptions, FConfig.ConnectionTimeoutMs, FConfig.ReceiveTimeoutMs, true))
            av_dict_set(&opts, k.c_str(), v.c_str(), 0);
        FShared.DeadlineUs = MonoUs() + int64_t(FConfig.ReceiveTimeoutMs) * 1000;
        const int err = avformat_open_input(&ctx, FUrl.c_str(), FPollFormat, &opts);
        FShared.DeadlineUs = 0;
        av_dict_free(&opts);
        if (err < 0) {
            if (err == AVERROR_HTTP_UNAUTHORIZED || err == AVERROR_HTTP_FORBIDDEN) return pr_Auth;
            if (err == AVERROR_EXIT && !FShared.Stop) {
                why = QStringLiteral("no picture within the receive time-out");
                return pr_Stalled;
            }
            why = AvErrorText(err);
            return pr_End;
        }
        FFormat.reset(ctx);
        FVideoIndex = 0;
        FAudioIndex = -1;
        return pr_Ok;
    }

    TOpenResult ResolveOnvif(const QString& address, QString& rtspUrl, QString& why)
    {
        TOnvifClient client(OnvifDeviceServiceUrl(address), FConfig.UserName, FConfig.Password,
                            FConfig.ConnectionTimeoutMs);
        client.SyncClock();
        auto fail = [&](const QString& step) {
            why = step + QStringLiteral(": ") + client.LastErrorText();
            return client.LastError() == oe_Unauthorized ? or_Auth : or_Fail;
        };
        if (FShared.Stop) return or_Fail;
        if (!client.ResolveServices()) return fail(QStringLiteral("ONVIF services"));
        auto profiles = client.GetProfiles();
        if (!profiles || profiles->isEmpty())
            return profiles ? or_Fail : fail(QStringLiteral("ONVIF profiles"));
        const TOnvifProfile& profile = profiles->first();
        auto uri = client.GetStreamUri(profile.Token);
        if (!uri) return fail(QStringLiteral("ONVIF stream address"));
        rtspUrl = *uri;
        if (!client.PtzUrl().isEmpty() && FSink.Event) {
            TSourceEvent e;
            e.Kind = TSourceEvent::se_Ptz;
            e.PtzUrl = client.PtzUrl();
            e.ProfileToken = profile.Token;
            e.ClockOffsetMs = client.ClockOffsetMs();
            FSink.Event(e);
        }
        return or_Ok;
    }

    const TSourceConfig& FConfig;
    TStreamSource::TShared& FShared;
    TEmitter& FEmitter;
    const TSourceSink& FSink;
    std::string FUrl;
    TAddressKind FKind = ak_Unknown;
    TStreamOptions FOptions;
    TFormatPtr FFormat;
    TCodecPtr FVideo, FAudio;
    TPacketPtr FPacket;
    TFramePtr FFrame;
    int FVideoIndex = -1, FAudioIndex = -1;
    bool FPolling = false;
    const AVInputFormat* FPollFormat = nullptr;
    int64_t FLastPollUs = 0;
    int64_t FFirstPtsUs = AV_NOPTS_VALUE;
};

// ---- test sources ----

struct TTestChannel {
    std::deque<TVideoFramePtr> Frames;
    bool Available = true;
};

struct TTestHubState {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::map<QString, TTestChannel> Channels;
};

TTestHubState& Hub()
{
    static TTestHubState hub;
    return hub;
}

void DrawGenerated(TVideoFrame& f, uint32_t n)
{
    // Grey background with a white bar that moves one eighth of the width per second at 25 fps.
    const int barX = static_cast<int>((n * std::max(1, f.Width / 200)) % std::max(1, f.Width));
    const int barW = std::max(1, f.Width / 16);
    for (int y = 0; y < f.Height; ++y) {
        uint8_t* line = f.Line(y);
        for (int x = 0; x < f.Width; ++x) {
            const bool bar = x >= barX && x < barX + barW;
            const uint8_t v = bar ? 255 : static_cast<uint8_t>(64 + (y * 64) / std::max(1, f.Height));
            line[4 * x] = v;
            line[4 * x + 1] = v;
            line[4 * x + 2] = v;
            line[4 * x + 3] = 255;
        }
    }
}

class TTestSession : public TSession {
public:
    TTestSession(const TSourceConfig& config, TStreamSource::TShared& shared, TEmitter& emitter)
        : FConfig(config), FShared(shared), FEmitter(emitter)
    {
        const QUrl url(SplitStreamOptions(config.Url).Address);
        const QUrlQuery query(url);
        FGenerated = url.host() == QLatin1String("gen");
        FName = url.path().mid(1);
        FWidth = std::max(1, query.queryItemValue(QStringLiteral("w")).toInt());
        FHeight = std::max(1, query.queryItemValue(QStringLiteral("h")).toInt());
        if (!query.hasQueryItem(QStringLiteral("w"))) FWidth = 320;
        if (!query.hasQueryItem(QStringLiteral("h"))) FHeight = 240;
        FFps = query.hasQueryItem(QStringLiteral("fps"))
                   ? std::max(1, query.queryItemValue(QStringLiteral("fps")).toInt())
                   : 25;
        FUser = query.queryItemValue(QStringLiteral("user"));
        FPassword = query.queryItemValue(QStringLiteral("password"));
    }

    TOpenResult Open(QString& why) override
    {
        if (!FUser.isEmpty() && (FConfig.UserName != FUser || FConfig.Password != FPassword)) {
            why = QStringLiteral("credentials refused");
            return or_Auth;
        }
        if (!FGenerated && !TTestSourceHub::IsAvailable(FName)) {
            why = QStringLiteral("test device not present");
            return or_Fail;
        }
        FNextUs = MonoUs();
        return or_Ok;
    }

    TPumpResult Pump(QString& why) override
    {
        if (FGenerated) {
            while (!FShared.Stop && MonoUs() < FNextUs) av_usleep(2000);
            if (FShared.Stop) return pr_End;
            FNextUs += 1000000 / FFps;
            if (!FCanvas || FCanvas->Width != FWidth) FCanvas = MakeSolidFrame(FWidth, FHeight, 0);
            DrawGenerated(*FCanvas, FEmitter.Delivered());
            EmitThroughEffects(*FCanvas, int64_t(FEmitter.Delivered()) * 1000000 / FFps);
            return pr_Ok;
        }
        TVideoFramePtr pushed = TTestSourceHub::Take(FName, FConfig.ReceiveTimeoutMs, FShared.Stop);
        if (!pushed) {
            if (FShared.Stop) return pr_End;
            why = QStringLiteral("no frame within the receive time-out");
            // A pushed source that was taken away behaves like a camera that went off the network.
            return TTestSourceHub::IsAvailable(FName) ? pr_Stalled : pr_End;
        }
        EmitThroughEffects(*pushed, pushed->PtsUs);
        return pr_Ok;
    }

private:
    // Test pictures take the same road as decoded ones: effects, then BGRA.
    void EmitThroughEffects(const TVideoFrame& f, int64_t ptsUs)
    {
        TFramePtr av(av_frame_alloc());
        av->format = AV_PIX_FMT_BGRA;
        av->width = f.Width;
        av->height = f.Height;
        av->data[0] = const_cast<uint8_t*>(f.Pixels.data());
        av->linesize[0] = f.Stride;
        FEmitter.EmitDecoded(av.get(), ptsUs, false);
    }

    std::shared_ptr<TVideoFrame> FCanvas;

    const TSourceConfig& FConfig;
    TStreamSource::TShared& FShared;
    TEmitter& FEmitter;
    bool FGenerated = false;
    QString FName, FUser, FPassword;
    int FWidth = 320, FHeight = 240, FFps = 25;
    int64_t FNextUs = 0;
};

}  // namespace

// ---- TTestSourceHub ----

void TTestSourceHub::Push(const QString& name, const TVideoFramePtr& frame)
{
    {
        std::lock_guard lock(Hub().Mutex);
        Hub().Channels[name].Frames.push_back(frame);
    }
    Hub().Changed.notify_all();
}

void TTestSourceHub::SetAvailable(const QString& name, bool available)
{
    std::lock_guard lock(Hub().Mutex);
    Hub().Channels[name].Available = available;
}

bool TTestSourceHub::IsAvailable(const QString& name)
{
    std::lock_guard lock(Hub().Mutex);
    auto it = Hub().Channels.find(name);
    return it == Hub().Channels.end() || it->second.Available;
}

int TTestSourceHub::Pending(const QString& name)
{
    std::lock_guard lock(Hub().Mutex);
    auto it = Hub().Channels.find(name);
    return it == Hub().Channels.end() ? 0 : static_cast<int>(it->second.Frames.size());
}

TVideoFramePtr TTestSourceHub::Take(const QString& name, int timeoutMs, const std::atomic<bool>& stop)
{
    std::unique_lock lock(Hub().Mutex);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stop.load()) {
        TTestChannel& channel = Hub().Channels[name];
        if (!channel.Frames.empty()) {
            TVideoFramePtr f = channel.Frames.front();
            channel.Frames.pop_front();
            return f;
        }
        // Short waits, so that a stop request is seen quickly without a notify.
        const auto step = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        if (Hub().Changed.wait_until(lock, step) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= until)
            return nullptr;
    }
    return nullptr;
}

void TTestSourceHub::Reset(const QString& name)
{
    std::lock_guard lock(Hub().Mutex);
    Hub().Channels.erase(name);
}

std::shared_ptr<TVideoFrame> MakeSolidFrame(int width, int height, uint32_t bgra)
{
    auto f = std::make_shared<TVideoFrame>();
    f->Width = width;
    f->Height = height;
    f->Stride = width * 4;
    f->Pixels.resize(static_cast<size_t>(f->Stride) * height);
    for (size_t i = 0; i < f->Pixels.size(); i += 4) std::memcpy(&f->Pixels[i], &bgra, 4);
    return f;
}

// ---- TStreamSource ----

TStreamSource::TStreamSource(TSourceConfig config, TSourceSink sink, const TVideoEffects& effects)
    : FConfig(std::move(config)), FSink(std::move(sink)), FShared(std::make_shared<TShared>())
{
    FShared->Effects = effects;
    FWantAudio = FConfig.WantAudio;
    InitFFmpegOnce();
}

TStreamSource::~TStreamSource()
{
    FShared->Stop = true;
    if (FThread.joinable()) FThread.join();
}

void TStreamSource::Start()
{
    if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
}

void TStreamSource::SetEffects(const TVideoEffects& effects)
{
    std::lock_guard lock(FShared->EffectsMutex);
    FShared->Effects = effects;
    FShared->EffectsDirty = true;
}

void TStreamSource::Run()
{
    TEmitter emitter(*FShared, FSink, FWantAudio, FWantNative);
    auto post = [this](TSourceEvent::TKind kind, const QString& text) {
        if (FShared->Stop || !FSink.Event) return;
        TSourceEvent e;
        e.Kind = kind;
        e.Text = text;
        FSink.Event(e);
    };
    auto makeSession = [&]() -> std::unique_ptr<TSession> {
        if (FConfig.Kind == TSourceConfig::ks_Test)
            return std::make_unique<TTestSession>(FConfig, *FShared, emitter);
        return std::make_unique<TFFmpegSession>(FConfig, *FShared, emitter, FSink);
    };

    // Posts what an open or a pump step calls for; false when the thread ends with it.
    auto apply = [&](const TSourceStep& step, const QString& why) {
        if (step.Notice == ln_Started) post(TSourceEvent::se_Started, QString());
        if (step.Notice == ln_Reconnected) post(TSourceEvent::se_Reconnected, QString());
        if (step.Action == la_AnnounceAndReopen) post(TSourceEvent::se_Reconnecting, why);
        if (step.Action == la_Lost) post(TSourceEvent::se_Lost, why);
        if (step.Action == la_AuthNeeded) post(TSourceEvent::se_AuthNeeded, why);
        return step.Action != la_Lost && step.Action != la_AuthNeeded;
    };

    QString why;
    std::unique_ptr<TSession> session = makeSession();
    TOpenResult opened = session->Open(why);
    if (FShared->Stop) return;
    if (opened != or_Ok) qCInfo(lcMedia) << "open failed:" << why;
    if (!apply(OpenedSourceStep(opened), why)) return;
    TLinkState link;
    uint32_t seen = 0;
    while (!FShared->Stop) {
        const TPumpResult pumped = session->Pump(why);
        const bool newFrame = emitter.Delivered() != seen;
        seen = emitter.Delivered();
        const TSourceStep step = NextSourceStep(link, {pumped, newFrame});
        apply({step.Notice, la_GoOn}, why);
        if (step.Action == la_GoOn) continue;
        if (FShared->Stop) break;
        if (step.Action == la_Lost) qCInfo(lcMedia) << "source lost:" << why;
        if (step.Action == la_ReopenQuietly) qCInfo(lcMedia) << "source ended, re-opening:" << why;
        if (step.Action == la_AnnounceAndReopen) qCInfo(lcMedia) << "source stalled, re-opening:" << why;
        if (!apply({ln_None, step.Action}, why)) return;
        session.reset();
        session = makeSession();
        opened = session->Open(why);
        if (FShared->Stop) break;
        if (!apply(OpenedSourceStep(opened), why)) return;
    }
}
