/*
 * Records video frames and sound into AVI files on an encoder thread. PushVideo and PushAudio turn
 * their input into items, Post queues them under FLock, and Run takes them out in order and hands
 * them to a TFileWriter, which encodes and muxes. Requests for a new file and the stop travel
 * through the same queue, so they take effect behind the frames queued before them. Start must
 * come before any push, and Stop joins the thread. The callbacks run on the encoder thread with
 * FLock released.
 */
#include "media/Recorder.h"

#include "media/FFmpegHandles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

Q_LOGGING_CATEGORY(lcRecording, "orvanta.recording")

namespace {
constexpr int64_t kTimeJumpUs = 10'000'000;  // a larger jump is a new stream time, not a gap
// Room kept for the index written at the end: the legacy and the OpenDML entries of each packet.
constexpr int64_t kIndexReserveBytes = int64_t{256} * 1024;
// With 10,000 packets the reserve is 262,144 + 480,000 = 742,144 bytes.
constexpr int64_t kIndexBytesPerPacket = 48;

using namespace orvanta::media;

// Never returns, so callers need no exit of their own after it. Within Run the exception ends the
// recording through fail.
[[noreturn]] void Fail(const QString& what, int code)
{
    throw TRecorderError((what + QStringLiteral(": ") + AvErrorText(code)).toStdString());
}

int64_t NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The usual camera rate nearest to what the frames show; 25 when they cannot tell.
double MeasuredFrameRate(const std::vector<TVideoFramePtr>& frames)
{
    // One frame has no interval, and a span of zero or less would give no usable rate.
    if (frames.size() < 2) return 25.0;
    const int64_t span = frames.back()->PtsUs - frames.front()->PtsUs;
    if (span <= 0) return 25.0;
    // Intervals count, not frames: 8 frames over 280,000 us are 7 intervals, which makes 25 a
    // second.
    const double measured = 1e6 * static_cast<double>(frames.size() - 1) / static_cast<double>(span);
    static const double kRates[] = {1, 2, 5, 6, 7.5, 10, 12, 12.5, 15, 20, 24, 25, 30, 50, 60};
    double best = 25.0;
    // Distance is taken as a ratio through the logarithm. Two frames 300 ms apart measure 3.33: 5
    // is off by a factor of 1.5 and 2 by 1.67, so 5 wins although 2 is nearer by plain difference.
    for (double r : kRates)
        if (std::fabs(std::log(r / measured)) < std::fabs(std::log(best / measured))) best = r;
    return best;
}
}  // namespace

// Either encoder is enough for the one name on offer; the list is empty when FFmpeg has neither.
QStringList AvailableVideoCompressors()
{
    QStringList names;
    if (avcodec_find_encoder_by_name("mpeg4") || avcodec_find_encoder_by_name("libxvid"))
        names << kXvidCompressorName;
    return names;
}

// ---------------------------------------------------------------------------
// One AVI file: its muxer, its encoder and the conversion of frames into it.
// Used by the encoder thread only.
class TRecorder::TFileWriter {
public:
    // Sets up the muxer, the encoder and the streams, then writes the header, so the streams must
    // be complete before that point. It throws TRecorderError at the first step that fails, and by
    // then a file may already exist at path; the callers in Run remove it.
    TFileWriter(const TRecorderSettings& settings, const QString& path, int width, int height) : FPath(path)
    {
        const bool compress = settings.CompressionMode == cm_CompressOnTheFly;
        const AVCodec* codec = compress
                                   ? avcodec_find_encoder_by_name(settings.EncoderName.toUtf8().constData())
                                   : avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
        if (!codec) throw TRecorderError("no video encoder " + settings.EncoderName.toStdString());
        // MPEG-4 wants whole chroma blocks; an odd line or column is cut off.
        FWidth = compress ? width & ~1 : width;
        FHeight = compress ? height & ~1 : height;
        if (FWidth <= 0 || FHeight <= 0) throw TRecorderError("frame too small to record");

        AVFormatContext* raw = nullptr;
        const QByteArray file = path.toUtf8();
        int rc = avformat_alloc_output_context2(&raw, nullptr, "avi", file.constData());
        if (rc < 0 || !raw) Fail(QStringLiteral("cannot set up AVI output"), rc);
        FFormat.reset(raw);
        // Every packet reaches the file at once: a kill loses at most the frame in hand.
        FFormat->flags |= AVFMT_FLAG_FLUSH_PACKETS;

        FCodec.reset(avcodec_alloc_context3(codec));
        AVCodecContext* enc = FCodec.get();
        // The rate becomes a fraction and its inverse the clock of the encoder: 12.5 gives 25/2
        // and a tick of 2/25 s, or 80 ms. Each frame is later rounded to such a tick.
        const AVRational fps = av_d2q(settings.FrameRate > 0 ? settings.FrameRate : 25.0, 1001000);
        enc->width = FWidth;
        enc->height = FHeight;
        enc->time_base = av_inv_q(fps);
        enc->framerate = fps;
        enc->thread_count = std::max(1, settings.EncoderThreads);
        enc->thread_type = FF_THREAD_SLICE;  // frame threads would hold frames back
        if (compress) {
            enc->pix_fmt = AV_PIX_FMT_YUV420P;
            enc->codec_tag = MKTAG('X', 'V', 'I', 'D');
            // Without B-frames packets leave the encoder in display order, which suits the direct
            // writing in WritePacket.
            enc->max_b_frames = 0;
            // A key frame at least every two seconds: 50 frames at 25 fps, and never less than 1.
            enc->gop_size = std::max(1, static_cast<int>(std::lround(av_q2d(fps) * 2)));
            if (settings.Codec.ConstantQuality) {
                enc->flags |= AV_CODEC_FLAG_QSCALE;
                enc->global_quality = FF_QP2LAMBDA * std::clamp(settings.Codec.Quantizer, 2, 31);
            } else {
                enc->bit_rate =
                    static_cast<int64_t>(std::clamp(settings.Codec.BitRateKbps, 100, 50000)) * 1000;
            }
        } else {
            enc->pix_fmt = AV_PIX_FMT_BGRA;
        }
        rc = avcodec_open2(enc, codec, nullptr);
        if (rc < 0) Fail(QStringLiteral("cannot open the video encoder"), rc);

        FVideo = avformat_new_stream(FFormat.get(), nullptr);
        if (!FVideo) throw TRecorderError("cannot add a video stream");
        FVideo->time_base = enc->time_base;
        FVideo->avg_frame_rate = fps;
        avcodec_parameters_from_context(FVideo->codecpar, enc);

        // The sound track can only be declared before the header is written. When the format
        // becomes known later, Run has to build a new file.
        if (settings.AudioRecording && settings.AudioSampleRate > 0 && settings.AudioChannels > 0) {
            FAudio = avformat_new_stream(FFormat.get(), nullptr);
            if (!FAudio) throw TRecorderError("cannot add a sound stream");
            AVCodecParameters* par = FAudio->codecpar;
            par->codec_type = AVMEDIA_TYPE_AUDIO;
            par->codec_id = AV_CODEC_ID_PCM_S16LE;
            par->sample_rate = settings.AudioSampleRate;
            av_channel_layout_default(&par->ch_layout, settings.AudioChannels);
            par->bits_per_coded_sample = 16;
            par->block_align = 2 * settings.AudioChannels;
            // Stereo at 48,000 Hz has blocks of 4 bytes and so 4 * 8 * 48,000 = 1,536,000 bits a
            // second.
            par->bit_rate = static_cast<int64_t>(par->block_align) * 8 * settings.AudioSampleRate;
            FAudio->time_base = AVRational{1, settings.AudioSampleRate};
            FAudioChannels = settings.AudioChannels;
            FAudioRate = settings.AudioSampleRate;
        }

        rc = avio_open(&FFormat->pb, file.constData(), AVIO_FLAG_WRITE);
        if (rc < 0) Fail(QStringLiteral("cannot create ") + path, rc);
        // The muxer may change the time bases of the streams here, which is why packets are
        // rescaled to the stream's own base before writing.
        rc = avformat_write_header(FFormat.get(), nullptr);
        if (rc < 0) Fail(QStringLiteral("cannot write the AVI header"), rc);
        avio_flush(FFormat->pb);

        // One frame buffer serves the whole file; WriteVideo fills it anew for each picture.
        FFrame.reset(av_frame_alloc());
        FFrame->format = enc->pix_fmt;
        FFrame->width = FWidth;
        FFrame->height = FHeight;
        rc = av_frame_get_buffer(FFrame.get(), 0);
        if (rc < 0) Fail(QStringLiteral("out of memory"), rc);
        FPacket.reset(av_packet_alloc());
    }

    const QString& Path() const { return FPath; }
    int64_t Frames() const { return FFrames; }
    // The write position, which counts header and packets so far but not the index still to come.
    int64_t Bytes() const { return FFormat && FFormat->pb ? avio_tell(FFormat->pb) : 0; }
    int64_t MaxPacket() const { return FMaxPacket; }
    int64_t Packets() const { return FPackets; }

    // False when the frame falls into the slot of the previous one and is left out.
    bool WriteVideo(const TVideoFrame& frame, int64_t relativeUs)
    {
        AVCodecContext* enc = FCodec.get();
        const int64_t pts =
            av_rescale_q_rnd(relativeUs, AVRational{1, 1000000}, enc->time_base,
                             static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        // At 25 fps a frame at 30 ms rounds to tick 1, and one at 50 ms does so too and is left
        // out. The encoder needs rising time stamps. Nothing has changed at this point, so the
        // caller can simply go on.
        if (pts <= FLastPts) return false;
        // The encoder may still hold a reference to the last picture; writing into a shared buffer
        // would alter it.
        int rc = av_frame_make_writable(FFrame.get());
        if (rc < 0) Fail(QStringLiteral("out of memory"), rc);
        // A frame at most one line and one column larger is cropped, as for the even size MPEG-4
        // needs. Any other size is scaled to that of the file, which cannot change once the header
        // is written.
        const bool sameSize = frame.Width >= FWidth && frame.Height >= FHeight && frame.Width - FWidth <= 1 &&
                              frame.Height - FHeight <= 1;
        const int srcW = sameSize ? FWidth : frame.Width;
        const int srcH = sameSize ? FHeight : frame.Height;
        const uint8_t* src[4] = {frame.Pixels.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {frame.Stride, 0, 0, 0};
        if (enc->pix_fmt == AV_PIX_FMT_BGRA && sameSize) {
            av_image_copy(FFrame->data, FFrame->linesize, src, srcStride, AV_PIX_FMT_BGRA, FWidth, FHeight);
        } else {
            // The call takes over the old context and either returns it or frees it and makes
            // another, so FSws must let go of it first.
            FSws.reset(sws_getCachedContext(FSws.release(), srcW, srcH, AV_PIX_FMT_BGRA, FWidth, FHeight,
                                            enc->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!FSws) throw TRecorderError("cannot convert the frame");
            sws_scale(FSws.get(), src, srcStride, 0, srcH, FFrame->data, FFrame->linesize);
        }
        FFrame->pts = pts;
        // Constant quality is read from each frame, not just from the encoder's settings.
        FFrame->quality = enc->global_quality;
        FLastPts = pts;
        rc = avcodec_send_frame(enc, FFrame.get());
        if (rc < 0) Fail(QStringLiteral("cannot encode"), rc);
        Drain();
        ++FFrames;
        return true;
    }

    // Puts the file, all of it on disk already, in the place of the file at path.
    void MoveTo(const QString& path)
    {
        // The rename replaces an existing file in one step, and the open handle stays with the
        // file under its new name, so writing goes on without reopening. Both paths must lie on
        // the same file system.
        if (::rename(QFile::encodeName(FPath).constData(), QFile::encodeName(path).constData()) != 0)
            throw TRecorderError(("cannot replace " + path).toStdString());
        FPath = path;
    }

    void WriteAudio(const int16_t* samples, int sampleFrames)
    {
        if (!FAudio || sampleFrames <= 0) return;
        const int bytes = sampleFrames * FAudioChannels * 2;
        AVPacket* pkt = FPacket.get();
        int rc = av_new_packet(pkt, bytes);
        if (rc < 0) Fail(QStringLiteral("out of memory"), rc);
        memcpy(pkt->data, samples, static_cast<size_t>(bytes));
        pkt->stream_index = FAudio->index;
        // Sound is timed by the samples written so far, not by its arrival: after 48,000 sample
        // frames at 48,000 Hz the next packet starts at one second.
        pkt->pts = pkt->dts = av_rescale_q(FAudioSamples, AVRational{1, FAudioRate}, FAudio->time_base);
        pkt->duration = av_rescale_q(sampleFrames, AVRational{1, FAudioRate}, FAudio->time_base);
        pkt->flags |= AV_PKT_FLAG_KEY;
        FAudioSamples += sampleFrames;
        WritePacket(pkt);
    }

    // Flushes the encoder, writes the index and closes the file.
    bool Close()
    {
        bool ok = true;
        try {
            // A null frame tells the encoder that no more will come, and Drain then fetches what
            // it still holds. If this fails, the trailer is written all the same, so that the
            // packets already in the file get their index.
            if (avcodec_send_frame(FCodec.get(), nullptr) >= 0) Drain();
        } catch (const TRecorderError& e) {
            qCWarning(lcRecording) << FPath << e.what();
            ok = false;
        }
        const int rc = av_write_trailer(FFormat.get());
        if (rc < 0) {
            qCWarning(lcRecording) << FPath << "cannot finish the file:" << AvErrorText(rc);
            ok = false;
        }
        if (avio_closep(&FFormat->pb) < 0) ok = false;
        // Path() still answers after this, but nothing more can be written.
        FFormat.reset();
        return ok;
    }

private:
    void Drain()
    {
        AVPacket* pkt = FPacket.get();
        for (;;) {
            const int rc = avcodec_receive_packet(FCodec.get(), pkt);
            // EAGAIN means the encoder wants another frame first, EOF that it is empty after the
            // flush in Close.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) Fail(QStringLiteral("cannot encode"), rc);
            av_packet_rescale_ts(pkt, FCodec->time_base, FVideo->time_base);
            pkt->stream_index = FVideo->index;
            FMaxPacket = std::max<int64_t>(FMaxPacket, pkt->size);
            WritePacket(pkt);
        }
    }

    void WritePacket(AVPacket* pkt)
    {
        // Written in arrival order without the interleaving queue, which would
        // hold video back while waiting for sound.
        ++FPackets;
        const int rc = av_write_frame(FFormat.get(), pkt);
        // av_write_frame leaves the packet with the caller. It is released before the checks, as
        // Fail would otherwise skip that.
        av_packet_unref(pkt);
        if (rc < 0) Fail(QStringLiteral("cannot write to ") + FPath, rc);
        avio_flush(FFormat->pb);
        // avio_flush returns nothing; a failed write, such as on a full disk, shows only in the
        // error field.
        if (FFormat->pb->error < 0) Fail(QStringLiteral("cannot write to ") + FPath, FFormat->pb->error);
    }

    QString FPath;
    int FWidth = 0;
    int FHeight = 0;
    TOutputPtr FFormat;
    TCodecPtr FCodec;
    TFramePtr FFrame;
    TPacketPtr FPacket;
    TSwsPtr FSws;
    AVStream* FVideo = nullptr;
    AVStream* FAudio = nullptr;
    int FAudioChannels = 0;
    int FAudioRate = 0;
    int64_t FAudioSamples = 0;
    // Below any valid tick, so that the first frame at 0 passes the check in WriteVideo.
    int64_t FLastPts = -1;
    // The largest video packet so far, used to foresee when the file would outgrow its limit.
    int64_t FMaxPacket = 0;
    int64_t FPackets = 0;
    int64_t FFrames = 0;
};

// ---------------------------------------------------------------------------

struct TRecorder::TItem {
    enum TKind { ik_Video, ik_Audio, ik_NewFile, ik_Stop } Kind = ik_Video;
    TVideoFramePtr Frame;
    std::vector<int16_t> Samples;
    int SampleFrames = 0;
    int SampleRate = 0;
    int Channels = 0;
    QString FileName;
    QString Prefix;  // ik_NewFile: the automatic names' prefix from this file on (empty: kept)
    // What the item counts against the queue's byte limit; 0 for the two requests.
    size_t Bytes = 0;
};

TRecorder::TRecorder() = default;

TRecorder::~TRecorder()
{
    // A std::thread that is still joinable must not be destroyed.
    Stop();
}

// A given name is taken as it is; an empty one asks the namer from the settings, or the shared
// one.
QString TRecorder::NextName(const QString& given)
{
    if (!given.isEmpty()) return given;
    TFileNamer* namer = FSettings.Namer ? FSettings.Namer : &TFileNamer::Shared();
    return namer->NextFileName(FSettings.StoragePath, FSettings.AutoFilePrefix, QStringLiteral("avi"));
}

// Checks everything it can before the thread starts, so these errors reach the caller as
// exceptions; later ones arrive through OnFailed.
void TRecorder::Start(const TRecorderSettings& settings)
{
    if (FThread.joinable()) {
        if (FRunning.load()) throw TRecorderError("already recording");
        Stop();  // the last recording ended by itself: its thread only waits to be told
    }
    if (settings.StoragePath.isEmpty() && settings.FileName.isEmpty())
        throw TRecorderError("no storage path");
    if (settings.CompressionMode == cm_CompressOnTheFly &&
        !avcodec_find_encoder_by_name(settings.EncoderName.toUtf8().constData()))
        throw TRecorderError("no video encoder " + settings.EncoderName.toStdString());
    FSettings = settings;
    const QString folder =
        settings.FileName.isEmpty() ? settings.StoragePath : QFileInfo(settings.FileName).absolutePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable())
        throw TRecorderError(("cannot write into the folder " + folder).toStdString());
    const QString first = NextName(settings.FileName);
    {
        std::lock_guard lock(FLock);
        FQueue.clear();
        FQueuedBytes = 0;
        // Run reads its first file name from here, so it must be set before the thread starts.
        FCurrentFile = first;
        FStats = {};
    }
    // Set before the thread exists: set afterwards, it could overwrite the false of a recording
    // that failed at once.
    FRunning = true;
    FThread = std::thread([this] { Run(); });
}

void TRecorder::RecordToNewFileNow(const QString& fileName, const QString& prefix)
{
    if (!FThread.joinable()) return;
    TItem item;
    item.Kind = TItem::ik_NewFile;
    item.FileName = fileName;
    item.Prefix = prefix;
    Post(std::move(item), false);
}

// Blocks until the items queued before the stop are handled and the file is closed. It must not be
// called from a recorder callback, since the encoder thread would then join itself. A second call
// does nothing.
void TRecorder::Stop()
{
    if (!FThread.joinable()) return;
    TItem item;
    item.Kind = TItem::ik_Stop;
    Post(std::move(item), false);
    FThread.join();
    FRunning = false;
}

QString TRecorder::CurrentFileName() const
{
    std::lock_guard lock(FLock);
    return FCurrentFile;
}

TRecorderStats TRecorder::Stats() const
{
    std::lock_guard lock(FLock);
    return FStats;
}

// Bounded items are refused when the queue is full, and the new one is lost rather than an old
// one. Requests come unbounded, since a lost stop would leave join() waiting for ever.
void TRecorder::Post(TItem&& item, bool bounded)
{
    {
        std::lock_guard lock(FLock);
        // An empty queue takes any item, or a frame larger than QueueBytes could never be
        // recorded. With a limit of 64,000,000 bytes, seven 1080p frames of 8,294,400 fit and the
        // eighth is dropped.
        if (bounded && !FQueue.empty() &&
            (FQueuedBytes + item.Bytes > FSettings.QueueBytes ||
             static_cast<int64_t>(FQueue.size()) >= FSettings.QueueFrames)) {
            if (item.Kind == TItem::ik_Video) {
                ++FStats.FramesDropped;
                ++FDroppedSinceReport;
            }
            const int64_t now = NowMs();
            // At most one warning in five seconds; frames dropped in between are added up for the
            // next one.
            if (now - FLastDropReportMs >= 5000) {
                qCWarning(lcRecording)
                    << "encoder falls behind, dropped" << FDroppedSinceReport << "frames of" << FCurrentFile;
                FDroppedSinceReport = 0;
                FLastDropReportMs = now;
            }
            return;
        }
        FQueuedBytes += item.Bytes;
        FQueue.push_back(std::move(item));
    }
    FWake.notify_one();
}

void TRecorder::PushVideo(const TVideoFramePtr& frame)
{
    if (!FRunning.load() || !frame || frame->Width <= 0 || frame->Height <= 0) return;
    // The encoder reads Stride * Height bytes, so a frame with fewer is turned away, also one
    // whose pixels have not been made yet.
    if (frame->Pixels.size() < static_cast<size_t>(frame->Stride) * frame->Height ||
        frame->Stride < 4 * frame->Width)
        return;
    TItem item;
    item.Kind = TItem::ik_Video;
    item.Frame = frame;
    item.Bytes = frame->Pixels.size();
    Post(std::move(item), true);
}

void TRecorder::PushAudio(const int16_t* samples, int sampleFrames, int sampleRate, int channels)
{
    if (!FRunning.load() || !FSettings.AudioRecording || channels <= 0 || channels > 8 || sampleRate <= 0 ||
        sampleFrames <= 0)
        return;
    TItem item;
    item.Kind = TItem::ik_Audio;
    // Sound is copied, as the buffer belongs to the caller; a video frame is shared through its
    // pointer instead.
    item.Samples.assign(samples, samples + static_cast<size_t>(sampleFrames) * channels);
    item.SampleFrames = sampleFrames;
    item.SampleRate = sampleRate;
    item.Channels = channels;
    item.Bytes = item.Samples.size() * sizeof(int16_t);
    Post(std::move(item), true);
}

// The encoder thread's loop, with its state in locals that the lambdas share. After a failure it
// goes on emptying the queue until the stop arrives, because Stop relies on a thread that still
// takes its item.
void TRecorder::Run()
{
    std::unique_ptr<TFileWriter> writer;
    TRecorderSettings fileSettings = FSettings;  // this thread's copy: rates found on the way go here
    // Without a given rate the file starts at once at 25 fps; while its first frames show
    // another rate, it is written again at that rate from what it holds, and replaces
    // itself. After 8 frames, one second or one second of sound, the rate stays.
    bool measuring = FSettings.FrameRate <= 0;
    if (measuring) fileSettings.FrameRate = 25.0;
    std::vector<TItem> kept;                 // what the current file holds while measuring
    std::vector<TVideoFramePtr> keptFrames;  // its frames
    int64_t keptSampleFrames = 0;
    int64_t filesOpened = 0;
    QString pending = CurrentFileName();
    bool failed = false;
    int64_t baseUs = 0;
    // Time of the last written frame from the start of the file; baseUs is the source time that
    // corresponds to 0.
    int64_t lastRelUs = -1;
    int64_t frameUs = 40000;

    const auto forget = [&] {
        kept.clear();
        keptFrames.clear();
        keptSampleFrames = 0;
    };
    const auto endMeasuring = [&] {
        measuring = false;
        forget();
    };
    const auto closeFile = [&] {
        if (!writer) return;
        // The name is fetched while the writer exists. The callback comes after the writer is
        // gone, so the owner finds the file closed, and outside FLock, so it may ask for Stats().
        const QString name = writer->Path();
        const bool ok = writer->Close();
        writer.reset();
        forget();
        {
            std::lock_guard lock(FLock);
            ++FStats.FilesWritten;
        }
        if (!ok) qCWarning(lcRecording) << "recording" << name << "did not finish cleanly";
        if (OnFileCompleted) OnFileCompleted(name, ok);
    };
    const auto fail = [&](const QString& error) {
        qCWarning(lcRecording) << "recording stopped:" << error;
        failed = true;
        // Frames pushed from now on are not queued, and the owner sees the recording over.
        FRunning = false;
        forget();
        if (writer) {
            const QString name = writer->Path();
            // What was recorded up to the failure still gets its index where possible, but is
            // reported as not completed.
            writer->Close();
            writer.reset();
            if (OnFileCompleted) OnFileCompleted(name, false);
        }
        if (OnFailed) OnFailed(error);
    };
    const auto setPending = [&](const QString& name) {
        pending = name;
        std::lock_guard lock(FLock);
        FCurrentFile = name;
    };

    // Writes one frame and, where needed, first closes a full file and opens the next. The limits
    // are checked before writing, so the frame that would pass them becomes the first of the new
    // file.
    const auto writeFrame = [&](const TVideoFramePtr& frame) {
        int64_t rel = 0;
        if (writer) {
            rel = frame->PtsUs - baseUs;
            if (rel < lastRelUs || rel > lastRelUs + kTimeJumpUs) {
                // The source restarted its clock: carry on one frame later.
                rel = lastRelUs + frameUs;
                // Say the last frame lay at 4,000,000 us at 25 fps and the source restarts at 0:
                // this frame gets 4,040,000 and the base becomes -4,040,000, so the next one at
                // 40,000 lands on 4,080,000.
                baseUs = frame->PtsUs - rel;
            }
            const bool byTime = FSettings.SplitIntervalMs > 0 && rel >= FSettings.SplitIntervalMs * 1000;
            // Room is kept for two packets as large as the biggest so far and for the index, since
            // Close adds to the file after the last check.
            const bool bySize = writer->Bytes() + 2 * writer->MaxPacket() + kIndexReserveBytes +
                                    kIndexBytesPerPacket * writer->Packets() >
                                FSettings.MaxFileBytes;
            if (byTime || bySize) {
                closeFile();
                setPending(NextName(QString()));
            }
        }
        if (!writer) {
            if (fileSettings.FrameRate <= 0) fileSettings.FrameRate = 25.0;
            frameUs = static_cast<int64_t>(std::llround(1e6 / fileSettings.FrameRate));
            // The file takes its name with its first frame in it: a kill never leaves
            // a recording that holds nothing.
            const QString temp = pending + QLatin1String(kWritingSuffix);
            auto fresh = std::make_unique<TFileWriter>(fileSettings, temp, frame->Width, frame->Height);
            try {
                fresh->WriteVideo(*frame, 0);
                fresh->MoveTo(pending);
            } catch (...) {
                fresh.reset();
                QFile::remove(temp);
                throw;
            }
            // Taken over only once the frame is written and the file renamed. If either throws,
            // writer stays empty and fail has nothing to close.
            writer = std::move(fresh);
            ++filesOpened;
            baseUs = frame->PtsUs;
            lastRelUs = 0;
            {
                std::lock_guard lock(FLock);
                ++FStats.FramesEncoded;
            }
            if (OnFileStarted) OnFileStarted(pending);
            return;
        }
        if (writer->WriteVideo(*frame, rel)) {
            lastRelUs = rel;
            std::lock_guard lock(FLock);
            ++FStats.FramesEncoded;
        }
    };
    // Writes what the current file holds again at another rate (or with the sound
    // format now known), beside it, and puts the copy in its place: the file on disk
    // is always one or the other, whole.
    const auto retime = [&](double rate) {
        if (keptFrames.empty()) return;
        const QString path = writer->Path();
        const QString temp = path + QLatin1String(kWritingSuffix);
        const TVideoFramePtr& first = keptFrames.front();
        TRecorderSettings s = fileSettings;
        s.FrameRate = rate;
        std::unique_ptr<TFileWriter> copy;
        int64_t last = -1;
        try {
            copy = std::make_unique<TFileWriter>(s, temp, first->Width, first->Height);
            for (const TItem& k : kept) {
                if (k.Kind == TItem::ik_Audio) {
                    copy->WriteAudio(k.Samples.data(), k.SampleFrames);
                } else if (const int64_t rel = k.Frame->PtsUs - first->PtsUs;
                           copy->WriteVideo(*k.Frame, rel)) {
                    last = rel;
                }
            }
            copy->MoveTo(path);
        } catch (...) {
            copy.reset();
            QFile::remove(temp);
            throw;
        }
        {
            std::lock_guard lock(FLock);
            // The copy may hold more frames than the original. At 60 fps the second frame comes at
            // 16,667 us and falls into tick 0 at 25 fps, but gets tick 1 in the copy, so the count
            // rises by one.
            FStats.FramesEncoded += copy->Frames() - writer->Frames();
        }
        // The replaced file is left without its index: nobody sees it any more.
        writer = std::move(copy);
        fileSettings.FrameRate = rate;
        frameUs = static_cast<int64_t>(std::llround(1e6 / rate));
        // Later frames must be timed from the same first frame as those in the copy.
        baseUs = first->PtsUs;
        lastRelUs = last;
    };
    // Keeps the frame and compares the rate seen so far with that of the file. Frames that
    // WriteVideo left out are kept too, since they may find a slot at the new rate.
    const auto measure = [&](TItem&& item) {
        const TVideoFramePtr frame = item.Frame;
        keptFrames.push_back(frame);
        kept.push_back(std::move(item));
        const int64_t span = frame->PtsUs - keptFrames.front()->PtsUs;
        if (keptFrames.size() >= 2) {
            const double rate = MeasuredFrameRate(keptFrames);
            // Both values come from the same fixed list or the default of 25, so comparing them
            // exactly is sound.
            if (rate != fileSettings.FrameRate) retime(rate);
        }
        // Also bounds the memory: eight 1080p frames hold about 66 MB of pixels.
        if (keptFrames.size() >= 8 || span >= 1'000'000) endMeasuring();
    };

    for (;;) {
        TItem item;
        {
            std::unique_lock lock(FLock);
            FWake.wait(lock, [&] { return !FQueue.empty(); });
            item = std::move(FQueue.front());
            FQueue.pop_front();
            FQueuedBytes -= item.Bytes;
        }
        try {
            switch (item.Kind) {
                case TItem::ik_Video: {
                    if (failed) break;
                    TVideoFramePtr frame = item.Frame;
                    // May return another frame, or none, in which case the frame is skipped.
                    if (FSettings.BurnOverlays) frame = FSettings.BurnOverlays(frame);
                    if (!frame) break;
                    if (measuring && !keptFrames.empty()) {
                        // A step of the source's clock tells nothing about its rate.
                        const int64_t step = frame->PtsUs - keptFrames.back()->PtsUs;
                        if (step < 0 || step > kTimeJumpUs) endMeasuring();
                    }
                    // Tells whether writeFrame opened a file, as what was kept before belongs to
                    // the previous one.
                    const int64_t opened = filesOpened;
                    writeFrame(frame);
                    if (!measuring) break;
                    if (filesOpened != opened) forget();  // this frame begins a new file
                    // The frame with its overlays is kept, or a rewritten file would lose them.
                    item.Frame = frame;
                    measure(std::move(item));
                    break;
                }
                case TItem::ik_Audio:
                    if (failed) break;
                    // The format of the first sound is adopted only while no file is open or the
                    // current one can still be rewritten.
                    if (fileSettings.AudioSampleRate <= 0 && (!writer || measuring)) {
                        fileSettings.AudioSampleRate = item.SampleRate;
                        fileSettings.AudioChannels = item.Channels;
                        // The file began before its first sound: it is written again with a sound track.
                        if (writer) retime(fileSettings.FrameRate);
                    }
                    // A PCM track has one fixed format, so sound in another is left out, as is
                    // sound that comes before the first frame.
                    if (writer && item.SampleRate == fileSettings.AudioSampleRate &&
                        item.Channels == fileSettings.AudioChannels) {
                        writer->WriteAudio(item.Samples.data(), item.SampleFrames);
                        if (measuring) {
                            keptSampleFrames += item.SampleFrames;
                            kept.push_back(std::move(item));
                            if (keptSampleFrames >= fileSettings.AudioSampleRate) endMeasuring();
                        }
                    }
                    break;
                case TItem::ik_NewFile:
                    if (failed) break;
                    if (!item.Prefix.isEmpty()) FSettings.AutoFilePrefix = item.Prefix;
                    // The current file closes at once, but the next one opens only with the next
                    // frame. With no file open, a given name replaces the pending one and an empty
                    // name keeps it.
                    if (writer) {
                        closeFile();
                        setPending(NextName(item.FileName));
                    } else if (!item.FileName.isEmpty()) {
                        setPending(item.FileName);
                    }
                    break;
                case TItem::ik_Stop:
                    closeFile();
                    return;
            }
        } catch (const std::exception& e) {
            // Caught inside the loop, so that the thread outlives the error and can still receive
            // the stop.
            fail(QString::fromUtf8(e.what()));
        }
    }
}
