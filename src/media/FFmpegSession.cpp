#include "media/FFmpegSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "media/FFmpegHandles.h"
#include "media/MediaLog.h"
#include "media/SourceEmitter.h"
#include "media/StreamAddress.h"
#include "net/OnvifClient.h"

namespace orvanta::media {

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

namespace {

using TFormatPtr = TInputPtr;

// What the interrupt callback looks at besides the shared stop and deadline: how far
// an HTTP input may read in the current step (open, or one picture).
struct TInterruptState {
    TStreamSource::TShared* Shared = nullptr;
    AVFormatContext* Format = nullptr;  // the context being opened or read
    int64_t ReadLimit = 0;              // input position the step may not pass; 0: none
    bool PastLimit = false;
};

// FFmpeg's blocking calls check this: the stop request and the deadline of the
// current step (connection or receive) end any wait, on every protocol. It also runs
// before every read of the input, so a picture that outgrows its bound ends there,
// whatever length its part announced.
int InterruptCallback(void* opaque)
{
    auto* state = static_cast<TInterruptState*>(opaque);
    TStreamSource::TShared* shared = state->Shared;
    if (shared->Stop.load()) return 1;
    const int64_t deadline = shared->DeadlineUs.load();
    if (deadline != 0 && MonoUs() > deadline) {
        shared->DeadlinePassed = true;
        return 1;
    }
    if (state->ReadLimit > 0 && state->Format && state->Format->pb &&
        state->Format->pb->pos > state->ReadLimit)
        state->PastLimit = true;
    return state->PastLimit ? 1 : 0;
}

// Network streams and capture devices through libavformat.
class TFFmpegSession : public TSession {
public:
    TFFmpegSession(const TSourceConfig& config, TStreamSource::TShared& shared, TEmitter& emitter,
                   const TSourceSink& sink)
        : FConfig(config), FShared(shared), FEmitter(emitter), FSink(sink)
    {
        FInterrupt.Shared = &FShared;
    }

    TOpenResult Open(QString& why) override
    {
        StartDeadline(FConfig.ConnectionTimeoutMs);
        TOpenResult r = OpenInner(why);
        FShared.DeadlineUs = 0;
        return r;
    }

    TPumpResult Pump(QString& why) override
    {
        StartDeadline(FConfig.ReceiveTimeoutMs);
        LimitRead(FFormat->pb ? FFormat->pb->pos : 0, MaxPicturePartBytes);
        const int err = av_read_frame(FFormat.get(), FPacket.get());
        FShared.DeadlineUs = 0;
        if (FInterrupt.PastLimit) {
            if (err >= 0) av_packet_unref(FPacket.get());
            why = PictureTooLargeText();
            return pr_End;
        }
        // Checked whatever the demuxer returned: RTSP turns the interrupted read into the end
        // of the stream, and the parser then hands on the picture it held back, which would
        // hide the stall for a second receive time-out.
        const bool stalled = TimedOut();
        if (err >= 0) {
            const int index = FPacket->stream_index;
            if (index == FVideoIndex)
                Decode(FVideo.get(), FFormat->streams[index], false);
            else if (index == FAudioIndex && FAudio)
                Decode(FAudio.get(), FFormat->streams[index], true);
            av_packet_unref(FPacket.get());
        }
        if (stalled) {
            why = QStringLiteral("no data within the receive time-out");
            return pr_Stalled;
        }
        if (err >= 0) return pr_Ok;
        if (FPolling && err == AVERROR_EOF && !FShared.Stop) return NextPoll(why);
        why = AvErrorText(err);
        return pr_End;
    }

private:
    void StartDeadline(int timeoutMs)
    {
        FShared.DeadlinePassed = false;
        FShared.DeadlineUs = MonoUs() + int64_t(timeoutMs) * 1000;
    }

    // The last wait was ended by its deadline, not by a stop request.
    bool TimedOut() const { return FShared.DeadlinePassed && !FShared.Stop; }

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
            if (err >= 0 || FShared.Stop || TimedOut()) break;
            if (err == AVERROR_HTTP_UNAUTHORIZED || err == AVERROR_HTTP_FORBIDDEN || err == AVERROR_EXIT ||
                err == AVERROR(ECONNREFUSED) || err == AVERROR(ETIMEDOUT))
                break;
        }
        if (err == AVERROR_HTTP_UNAUTHORIZED || err == AVERROR_HTTP_FORBIDDEN) {
            why = AvErrorText(err);
            return or_Auth;
        }
        if (FInterrupt.PastLimit) {
            why = PictureTooLargeText();
            return or_Fail;
        }
        if (err < 0) {
            why = err == AVERROR_EXIT || TimedOut()
                      ? QStringLiteral("no answer within the connection time-out")
                      : AvErrorText(err);
            return or_Fail;
        }
        const char* formatName = FFormat->iformat ? FFormat->iformat->name : "";
        // A camera that answers one picture per request shows up as a single image.
        FPolling = kind == ak_Http &&
                   (std::strstr(formatName, "_pipe") != nullptr || std::strcmp(formatName, "image2") == 0);
        err = avformat_find_stream_info(FFormat.get(), nullptr);
        if (FInterrupt.PastLimit) {
            why = PictureTooLargeText();
            return or_Fail;
        }
        if (err < 0) {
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
        ctx->interrupt_callback.opaque = &FInterrupt;
        FInterrupt.Format = ctx;
        // The open probes the format and then the streams, each within probesize bytes,
        // the last picture read whole.
        LimitRead(0, 2 * ctx->probesize + MaxPicturePartBytes);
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
        if (err < 0) {
            FInterrupt.Format = nullptr;  // freed by avformat_open_input on failure
            return err;
        }
        FFormat.reset(ctx);
        return 0;
    }

    // HTTP pictures (MJPEG parts, polled JPEGs) may take bytes from the input position
    // `from` on; other inputs are not bounded here.
    void LimitRead(int64_t from, int64_t bytes)
    {
        FInterrupt.ReadLimit = FKind == ak_Http ? from + bytes : 0;
        FInterrupt.PastLimit = false;
    }

    static QString PictureTooLargeText()
    {
        return QStringLiteral("a picture larger than %1 bytes").arg(MaxPicturePartBytes);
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
        ctx->interrupt_callback.opaque = &FInterrupt;
        FInterrupt.Format = ctx;
        LimitRead(0, 2 * ctx->probesize + MaxPicturePartBytes);
        AVDictionary* opts = nullptr;
        for (const auto& [k, v] :
             DemuxerOptions(FKind, FOptions, FConfig.ConnectionTimeoutMs, FConfig.ReceiveTimeoutMs, true))
            av_dict_set(&opts, k.c_str(), v.c_str(), 0);
        StartDeadline(FConfig.ReceiveTimeoutMs);
        const int err = avformat_open_input(&ctx, FUrl.c_str(), FPollFormat, &opts);
        FShared.DeadlineUs = 0;
        av_dict_free(&opts);
        if (err < 0) FInterrupt.Format = nullptr;
        if (FInterrupt.PastLimit) {
            why = PictureTooLargeText();
            return pr_End;
        }
        if (err < 0) {
            if (err == AVERROR_HTTP_UNAUTHORIZED || err == AVERROR_HTTP_FORBIDDEN) return pr_Auth;
            if (TimedOut()) {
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
        // A stop ends the resolve at once instead of after the connection time-out.
        client.SetCancelFlag(&FShared.Stop);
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
    TInterruptState FInterrupt;  // before FFormat: closing the input may still call it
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

}  // namespace

std::unique_ptr<TSession> MakeFFmpegSession(const TSourceConfig& config, TStreamSource::TShared& shared,
                                            TEmitter& emitter, const TSourceSink& sink)
{
    return std::make_unique<TFFmpegSession>(config, shared, emitter, sink);
}

}  // namespace orvanta::media
