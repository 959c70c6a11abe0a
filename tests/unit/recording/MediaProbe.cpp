/*
 * Draws test pictures that carry their own number, reads that number back from pixels, and decodes
 * a media file to report what it holds. The number is painted as a strip of black and white blocks
 * along the top edge, and the drawing and reading functions must agree on its layout. The probe
 * decodes every packet it reads and runs the reader on each video frame, so a test can compare the
 * list of numbers with the frames it fed in and notice lost, repeated or reordered ones.
 */
#include "MediaProbe.h"

#include "media/FFmpegHandles.h"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

// Bit 0 is the leftmost block, so number 5 gives white, black, white and then black blocks. Only
// the low 16 bits are drawn, so 65536 looks like 0.
TVideoFramePtr MakeNumberedFrame(int w, int h, int number, int64_t ptsUs)
{
    auto f = std::make_shared<TVideoFrame>();
    f->Width = w;
    f->Height = h;
    f->Stride = 4 * w;
    f->PtsUs = ptsUs;
    f->Pixels.resize(static_cast<size_t>(f->Stride) * h);
    for (int y = 0; y < h; ++y) {
        uint8_t* line = f->Line(y);
        for (int x = 0; x < w; ++x) {
            // The background shifts with the number, so neighbouring frames differ beyond the
            // strip as well. The masks keep blue and green within 0 to 127 and red within 64 to
            // 127.
            line[4 * x + 0] = static_cast<uint8_t>((x + 3 * number) & 0x7f);
            line[4 * x + 1] = static_cast<uint8_t>((y + 2 * number) & 0x7f);
            line[4 * x + 2] = static_cast<uint8_t>(64 + ((x ^ y) & 0x3f));
            line[4 * x + 3] = 255;
        }
    }
    // Only whole blocks are drawn: a width of 100 holds six bits, and all 16 need 256 pixels, the
    // least width the reader accepts.
    for (int bit = 0; bit < 16 && (bit + 1) * 16 <= w; ++bit) {
        const uint8_t v = (number >> bit) & 1 ? 255 : 0;
        for (int y = 0; y < 16 && y < h; ++y)
            for (int x = bit * 16; x < bit * 16 + 16; ++x) {
                uint8_t* p = f->Line(y) + 4 * x;
                p[0] = p[1] = p[2] = v;
            }
    }
    return f;
}

// Samples the centre of each block, away from edges that lossy coding smears. An average above 170
// is a 1 and up to 85 a 0; anything between makes the whole result -1. A picture without a strip
// is not always rejected: solid black reads as 0.
int ReadFrameNumber(const TVideoFrame& frame)
{
    if (frame.Width < 256 || frame.Height < 16) return -1;
    int number = 0;
    for (int bit = 0; bit < 16; ++bit) {
        const uint8_t* p = frame.Line(8) + 4 * (bit * 16 + 8);
        const int luma = (p[0] + p[1] + p[2]) / 3;
        if (luma > 170)
            number |= 1 << bit;
        else if (luma > 85)
            return -1;
    }
    return number;
}

// If the file cannot be opened or its streams cannot be read, the result comes back with Opened
// unset. A missing stream or decoder is no such failure; its counts just stay untouched.
TProbe ProbeMedia(const QString& path)
{
    TProbe probe;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr) < 0) return probe;
    // Ownership passes to the handle only after a successful open, because avformat_open_input
    // frees the context itself when it fails.
    orvanta::media::TInputPtr in(raw);
    if (avformat_find_stream_info(in.get(), nullptr) < 0) return probe;
    probe.Opened = true;
    if (in->duration != AV_NOPTS_VALUE && in->duration > 0) probe.DurationSec = in->duration / 1e6;
    const int vi = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int ai = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    orvanta::media::TCodecPtr vdec, adec;
    if (vi >= 0) {
        const AVCodecParameters* par = in->streams[vi]->codecpar;
        probe.VideoCodec = QString::fromLatin1(avcodec_get_name(par->codec_id));
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
        // The tag is the four-character code stored in the container, which can differ between
        // files that use the same codec.
        av_fourcc_make_string(tag, par->codec_tag);
        probe.VideoTag = QString::fromLatin1(tag);
        probe.Width = par->width;
        probe.Height = par->height;
        // Asked before the packet loop, since demuxers can add index entries while packets are
        // being read.
        probe.Seekable = avformat_index_get_entries_count(in->streams[vi]) > 0;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        vdec.reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(vdec.get(), par);
        vdec->thread_count = 1;
        // An empty vdec makes the loop below skip video packets, while the codec, tag and size
        // already noted remain.
        if (avcodec_open2(vdec.get(), codec, nullptr) < 0) vdec.reset();
    }
    if (ai >= 0) {
        const AVCodecParameters* par = in->streams[ai]->codecpar;
        probe.AudioCodec = QString::fromLatin1(avcodec_get_name(par->codec_id));
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        adec.reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(adec.get(), par);
        if (avcodec_open2(adec.get(), codec, nullptr) < 0) adec.reset();
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    // One packet may yield no frame or several, so this takes frames until the decoder has no more
    // to give. Emptying it each time also leaves it ready to accept the next packet.
    const auto takeVideo = [&] {
        while (avcodec_receive_frame(vdec.get(), frame) >= 0) {
            // Each frame gets its own buffer because FirstFrame and LastFrame keep sharing it
            // after the loop moves on.
            auto out = std::make_shared<TVideoFrame>();
            out->Width = frame->width;
            out->Height = frame->height;
            out->Stride = 4 * frame->width;
            out->Pixels.resize(static_cast<size_t>(out->Stride) * frame->height);
            sws = sws_getCachedContext(sws, frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                       AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
            uint8_t* dst[4] = {out->Pixels.data(), nullptr, nullptr, nullptr};
            const int dstStride[4] = {out->Stride, 0, 0, 0};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
            const int64_t ts = frame->best_effort_timestamp;
            // Timestamps count in units of the stream's time base: 49 at 1/25 is 1.96 seconds. A
            // frame without a timestamp leaves the previous value standing.
            if (ts != AV_NOPTS_VALUE) probe.LastFrameSec = ts * av_q2d(in->streams[vi]->time_base);
            probe.Numbers.push_back(ReadFrameNumber(*out));
            if (!probe.FirstFrame) probe.FirstFrame = out;
            probe.LastFrame = out;
            ++probe.VideoFrames;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(in.get(), pkt) >= 0) {
        if (pkt->stream_index == vi && vdec) {
            if (avcodec_send_packet(vdec.get(), pkt) >= 0) takeVideo();
        } else if (pkt->stream_index == ai && adec) {
            if (avcodec_send_packet(adec.get(), pkt) >= 0)
                while (avcodec_receive_frame(adec.get(), frame) >= 0) {
                    // nb_samples counts per channel, so stereo does not double the total.
                    probe.AudioSamples += frame->nb_samples;
                    av_frame_unref(frame);
                }
        }
        av_packet_unref(pkt);
    }
    // A null packet tells the decoder that input has ended, which releases frames it still holds
    // back for reordering; without it the last ones could be missing from the count.
    if (vdec && avcodec_send_packet(vdec.get(), nullptr) >= 0) takeVideo();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    return probe;
}
