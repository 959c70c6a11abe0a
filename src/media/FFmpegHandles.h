/*
 * Gives FFmpeg's C objects unique_ptr types whose deleters call the matching free function, so an
 * early return or a reset releases them. A unique_ptr runs its deleter only on a non-null pointer.
 * AvErrorText turns FFmpeg's error codes into text.
 */
#pragma once
// Owning handles of FFmpeg objects and FFmpeg's error texts, shared by the media files.

#include <QString>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace orvanta::media {

// Demuxer and muxer contexts share one C type, so the handle chosen decides how the context is
// closed.
struct TInputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// A muxer's context: its file is closed with it.
struct TOutputFreer {
    void operator()(AVFormatContext* c) const
    {
        // Closed first, because avformat_free_context does not close pb and the pointer is lost
        // with the context.
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct TCodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct TFrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct TPacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct TSwsFreer {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct TSwrFreer {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
// FFmpeg calls taking an AVDictionary** may replace the dictionary, so release the handle before
// such a call and free what comes back.
struct TDictFreer {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};
// Buffers still in use stay valid; the pool itself goes once the last one is returned.
struct TBufferPoolFreer {
    void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
};

using TInputPtr = std::unique_ptr<AVFormatContext, TInputCloser>;
using TOutputPtr = std::unique_ptr<AVFormatContext, TOutputFreer>;
using TCodecPtr = std::unique_ptr<AVCodecContext, TCodecFreer>;
using TFramePtr = std::unique_ptr<AVFrame, TFrameFreer>;
using TPacketPtr = std::unique_ptr<AVPacket, TPacketFreer>;
using TSwsPtr = std::unique_ptr<SwsContext, TSwsFreer>;
using TSwrPtr = std::unique_ptr<SwrContext, TSwrFreer>;
using TDictPtr = std::unique_ptr<AVDictionary, TDictFreer>;
using TBufferPoolPtr = std::unique_ptr<AVBufferPool, TBufferPoolFreer>;

inline QString AvErrorText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    // Unknown codes get a generic text, so the result needs no check.
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

}  // namespace orvanta::media
