/*
 * Plays one file on its own thread, which demuxes, decodes and paces pictures against a clock made
 * of wall time and speed. Open prepares the TImpl and starts the thread; later commands change the
 * shared state under FLock and wake it. RunThread serves a pending seek or step first, otherwise
 * decodes a little and waits until the result is due. It gives up FLock while decoding or calling
 * OnFrame, then compares FGeneration to learn whether a command came in between. The TImpl must
 * outlive the thread, so Close joins before freeing it.
 */
#include "media/MediaPlayer.h"

#include <QLoggingCategory>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "media/FFmpegHandles.h"
#include "media/SoundPlayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

Q_LOGGING_CATEGORY(lcPlayer, "orvanta.player")

namespace {
using namespace orvanta::media;

constexpr int64_t kAudioLeadMs = 400;  // sound decoded ahead of the clock
using TWall = std::chrono::steady_clock;
}  // namespace

// Demuxing and decoding of the open file. Player thread only (Open sets it up
// before the thread starts).
struct TMediaPlayer::TImpl {
    TInputPtr Format;
    TCodecPtr Video, Audio;
    TFramePtr Frame;
    TPacketPtr Packet;
    TSwsPtr Sws;
    TSwrPtr Swr;
    TSoundOutput Sound;
    std::vector<int16_t> SoundBuffer;
    int VideoIndex = -1;
    int AudioIndex = -1;
    // Stands in when the file gives no frame rate; also the length of one step in StepFrames.
    int64_t FrameMs = 40;
    bool Eof = false;
    TVideoFramePtr Pending;  // decoded, not yet shown
    int64_t PendingMs = 0;
    // How far each stream has been decoded. The later of the two ends the play-through, and
    // AudioEndMs also dates sound frames that carry no timestamp.
    int64_t VideoEndMs = 0;
    int64_t AudioEndMs = 0;

    // Media time counted from the stream's own start. With a time base of 1/90000 and a start of
    // 90000, timestamp 270000 gives 180000 / 90000 = 2 s, so 2000.
    int64_t StreamMs(int index, int64_t ts) const
    {
        const AVStream* st = Format->streams[index];
        if (ts == AV_NOPTS_VALUE) return 0;
        const int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
        return av_rescale_q(ts - start, st->time_base, AVRational{1, 1000});
    }

    TVideoFramePtr ToBgra(const AVFrame* f, int64_t ms)
    {
        auto out = std::make_shared<TVideoFrame>();
        out->Width = f->width;
        out->Height = f->height;
        out->Stride = 4 * f->width;
        out->PtsUs = ms * 1000;
        out->Pixels.resize(static_cast<size_t>(out->Stride) * f->height);
        // The context is reused while size and pixel format stay the same. It is released first
        // because sws_getCachedContext may free it and return another; holding on to it would free
        // it twice.
        Sws.reset(sws_getCachedContext(Sws.release(), f->width, f->height,
                                       static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                       AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!Sws) return nullptr;
        uint8_t* dst[4] = {out->Pixels.data(), nullptr, nullptr, nullptr};
        const int stride[4] = {out->Stride, 0, 0, 0};
        sws_scale(Sws.get(), f->data, f->linesize, 0, f->height, dst, stride);
        return out;
    }

    // Takes the decoded frames of one decoder; video frames become Pending (the
    // earliest one; a decoder gives one per packet here).
    void ReceiveVideo()
    {
        while (avcodec_receive_frame(Video.get(), Frame.get()) >= 0) {
            const int64_t ms = StreamMs(VideoIndex, Frame->best_effort_timestamp);
            if (!Pending) {
                Pending = ToBgra(Frame.get(), ms);
                PendingMs = ms;
            }
            // The last picture stays up for a whole frame: one at 960 ms with 40 ms frames ends
            // the video at 1000 ms.
            VideoEndMs = std::max(VideoEndMs, ms + FrameMs);
            av_frame_unref(Frame.get());
        }
    }

    void ReceiveAudio(bool output, int volume, int64_t discardBeforeMs)
    {
        while (avcodec_receive_frame(Audio.get(), Frame.get()) >= 0) {
            // A frame without a timestamp follows directly on the sound before it.
            const int64_t ms = Frame->best_effort_timestamp == AV_NOPTS_VALUE
                                   ? AudioEndMs
                                   : StreamMs(AudioIndex, Frame->best_effort_timestamp);
            const int64_t lengthMs =
                Frame->sample_rate > 0 ? int64_t(Frame->nb_samples) * 1000 / Frame->sample_rate : 0;
            // Advanced even when nothing is queued, so a file still runs at the right pace with
            // sound off or no device. 1024 samples at 48000 Hz count as 21 ms.
            AudioEndMs = std::max(AudioEndMs, ms + lengthMs);
            if (output && Sound.IsOpen() && Swr && ms + lengthMs > discardBeforeMs) {
                // An upper bound that includes samples the resampler still holds. It sizes the
                // buffer; only the count swr_convert returns is queued.
                const int outFrames = swr_get_out_samples(Swr.get(), Frame->nb_samples);
                SoundBuffer.resize(static_cast<size_t>(std::max(outFrames, 0)) * Sound.Channels());
                uint8_t* out[1] = {reinterpret_cast<uint8_t*>(SoundBuffer.data())};
                const int got =
                    swr_convert(Swr.get(), out, outFrames, const_cast<const uint8_t**>(Frame->extended_data),
                                Frame->nb_samples);
                if (got > 0) Sound.Queue(SoundBuffer.data(), got, volume);
            }
            av_frame_unref(Frame.get());
        }
    }

    // Reads until a picture is pending, some sound was decoded, or the file ends.
    void DecodeSome(bool soundOut, int volume)
    {
        while (!Pending && !Eof) {
            const int rc = av_read_frame(Format.get(), Packet.get());
            // A read error ends the file just as its real end does. The null packets make the
            // decoders give out the frames they still hold back.
            if (rc < 0) {
                if (Video && avcodec_send_packet(Video.get(), nullptr) >= 0) ReceiveVideo();
                if (Audio && avcodec_send_packet(Audio.get(), nullptr) >= 0)
                    ReceiveAudio(soundOut, volume, 0);
                Eof = true;
                return;
            }
            const int index = Packet->stream_index;
            if (index == VideoIndex && Video) {
                if (avcodec_send_packet(Video.get(), Packet.get()) >= 0) ReceiveVideo();
                av_packet_unref(Packet.get());
            } else if (index == AudioIndex && Audio) {
                if (avcodec_send_packet(Audio.get(), Packet.get()) >= 0) ReceiveAudio(soundOut, volume, 0);
                av_packet_unref(Packet.get());
                // Returns after one sound packet even without a picture, so that RunThread can
                // notice commands and check how far the sound is ahead.
                return;
            } else {
                av_packet_unref(Packet.get());
            }
        }
    }

    // Positions on the frame that covers targetMs and returns it (nullptr for
    // a file without pictures); the frame after it is left pending.
    TVideoFramePtr Seek(int64_t targetMs, int64_t& shownMs)
    {
        // Pictures lead the seek when there are any, since decoding has to start at one of their
        // key frames.
        const int index = VideoIndex >= 0 ? VideoIndex : AudioIndex;
        const AVStream* st = Format->streams[index];
        const int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
        // The reverse of StreamMs: the stream's start is added back.
        const int64_t ts = start + av_rescale_q(targetMs, AVRational{1, 1000}, st->time_base);
        // Lands at or before the target, normally on a key frame; the loop below decodes forward
        // from there. If the position cannot be reached, the stream's start is tried.
        if (av_seek_frame(Format.get(), index, ts, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(Format.get(), index, start, AVSEEK_FLAG_BACKWARD);
        // The decoders still hold data from the old position, and one drained at the end of the
        // file takes no packets until it is flushed. Restarting the resampler and clearing the
        // queue drop old sound in the same way.
        if (Video) avcodec_flush_buffers(Video.get());
        if (Audio) avcodec_flush_buffers(Audio.get());
        if (Swr) swr_init(Swr.get());
        Sound.Clear();
        Eof = false;
        Pending.reset();
        AudioEndMs = targetMs;
        VideoEndMs = 0;
        shownMs = targetMs;
        if (!Video) return nullptr;
        TVideoFramePtr best;
        int64_t bestMs = 0;
        // With frames at 0, 40 and 80 ms and target 50, best moves from 0 to 40, then 80 is past
        // the target: 40 is returned and 80 stays pending. With target 40 the loop stops on the
        // exact hit and nothing is pending. A target past the end gives the last frame.
        for (;;) {
            while (!Pending && !Eof) DecodeSome(false, 0);
            if (!Pending) break;  // end of file
            if (best && PendingMs > targetMs) break;
            best = std::move(Pending);
            bestMs = PendingMs;
            Pending.reset();
            if (bestMs >= targetMs) break;
        }
        if (best) shownMs = bestMs;
        // Sound decoded silently on the way may have moved this past the picture, so it is set
        // back to the time shown.
        AudioEndMs = shownMs;
        return best;
    }
};

TMediaPlayer::TMediaPlayer() = default;

TMediaPlayer::~TMediaPlayer()
{
    // Cleared first, so that closing from the destructor reports to nobody.
    OnStateChanged = nullptr;
    Close();
}

// Caller holds FLock. Setting the present state again raises no event, and FState is already the
// new one when the handler runs.
void TMediaPlayer::SetStateLocked(TPlayerState state)
{
    if (state == FState) return;
    const TPlayerState old = FState;
    FState = state;
    if (OnStateChanged) OnStateChanged(old, state);
}

// Has to be called whenever play resumes, jumps or changes speed; otherwise the clock would count
// the time since the old base at the new terms.
void TMediaPlayer::RebaseClockLocked(int64_t positionMs)
{
    FClockBaseMs = positionMs;
    FClockBaseWall = TWall::now();
}

// Media time now. From base 1000, two wall seconds at speed 1.5 give 1000 + 3000 = 4000. Outside
// ps_Playing the clock stands at FPositionMs.
int64_t TMediaPlayer::ClockMsLocked() const
{
    if (FState != ps_Playing) return FPositionMs;
    const double elapsed = std::chrono::duration<double, std::milli>(TWall::now() - FClockBaseWall).count();
    return FClockBaseMs + static_cast<int64_t>(elapsed * FSpeed.load());
}

bool TMediaPlayer::Open(const QString& fileName, QString* error)
{
    // Ends the old thread and frees its TImpl. The new one stays local until all has succeeded, so
    // a failure below leaves the player closed.
    Close();
    auto impl = std::make_unique<TImpl>();
    const auto fail = [&](const QString& text) {
        qCWarning(lcPlayer) << "cannot play" << fileName << ":" << text;
        if (error) *error = text;
        return false;
    };
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, fileName.toUtf8().constData(), nullptr, nullptr);
    if (rc < 0) return fail(QStringLiteral("cannot open the file"));
    impl->Format.reset(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return fail(QStringLiteral("cannot read the file's streams"));
    impl->VideoIndex = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    impl->AudioIndex = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A stream whose decoder is missing or fails to open leaves ctx empty instead of failing the
    // file; either video or audio alone is enough to play.
    const auto openDecoder = [&](int index, TCodecPtr& ctx) {
        if (index < 0) return;
        const AVCodecParameters* par = raw->streams[index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec) return;
        ctx.reset(avcodec_alloc_context3(codec));
        if (avcodec_parameters_to_context(ctx.get(), par) < 0 || avcodec_open2(ctx.get(), codec, nullptr) < 0)
            ctx.reset();
    };
    openDecoder(impl->VideoIndex, impl->Video);
    openDecoder(impl->AudioIndex, impl->Audio);
    // Seek picks its stream by these indexes, so they must not point at a stream that has no
    // decoder.
    if (!impl->Video) impl->VideoIndex = -1;
    if (!impl->Audio) impl->AudioIndex = -1;
    if (!impl->Video && !impl->Audio) return fail(QStringLiteral("nothing in the file can be played"));

    // The container's duration is in microseconds.
    int64_t duration = raw->duration != AV_NOPTS_VALUE ? raw->duration / 1000 : 0;
    if (impl->Video) {
        const AVStream* st = raw->streams[impl->VideoIndex];
        // The average rate is preferred. 25 frames a second give 40 ms, and 30000/1001 gives
        // 33.37, rounded to 33.
        const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            impl->FrameMs = std::max<int64_t>(1, std::llround(1000.0 / av_q2d(rate)));
        if (duration <= 0 && st->duration != AV_NOPTS_VALUE)
            duration = impl->StreamMs(impl->VideoIndex, st->duration);
    }
    if (impl->Audio && FAudioOn) {
        AVCodecContext* a = impl->Audio.get();
        if (impl->Sound.Open(a->sample_rate, a->ch_layout.nb_channels)) {
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, impl->Sound.Channels());
            // Converts to interleaved 16-bit samples at the rate and channel count of the opened
            // output. If this fails, Swr stays empty and the file plays silently.
            SwrContext* swr = nullptr;
            if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, impl->Sound.SampleRate(),
                                    &a->ch_layout, a->sample_fmt, a->sample_rate, 0, nullptr) >= 0 &&
                swr_init(swr) >= 0)
                impl->Swr.reset(swr);
            else
                swr_free(&swr);
        }
    }
    impl->Frame.reset(av_frame_alloc());
    impl->Packet.reset(av_packet_alloc());

    FHasVideo = impl->Video != nullptr;
    FHasAudio = impl->Audio != nullptr;
    FDurationMs = std::max<int64_t>(duration, 0);
    FImpl = std::move(impl);
    {
        std::lock_guard lock(FLock);
        FQuit = false;
        FSeekPending = false;
        FStepPending = 0;
        FAtEnd = false;
        FPositionMs = 0;
        // Two state changes are made so that listeners see closed -> stopped -> playing. The
        // thread starts only after this block, when all it reads is in place.
        ++FGeneration;
        SetStateLocked(ps_Stopped);
        RebaseClockLocked(0);
        SetStateLocked(ps_Playing);
    }
    FThread = std::thread([this] { RunThread(); });
    return true;
}

// The thread needs FLock to leave its wait, so the join is done without it. Must not be called
// from OnFrame, as the thread would then join itself. With no file open it raises no event.
void TMediaPlayer::Close()
{
    {
        std::lock_guard lock(FLock);
        FQuit = true;
        ++FGeneration;
    }
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
    FImpl.reset();
    std::lock_guard lock(FLock);
    // Cleared again once the thread is gone, ready for the next Open.
    FQuit = false;
    FPositionMs = 0;
    FDurationMs = 0;
    FHasVideo = FHasAudio = false;
    SetStateLocked(ps_Closed);
}

void TMediaPlayer::Run()
{
    {
        std::lock_guard lock(FLock);
        if (FState == ps_Closed || FState == ps_Playing) return;
        if (FAtEnd) {
            // Played to the end: run again from the start.
            FAtEnd = false;
            FSeekPending = true;
            FSeekShows = false;
            FSeekTargetMs = 0;
            FPositionMs = 0;
        }
        ++FGeneration;
        // Leaves the pause out of the clock: paused at 3000 for a minute, play goes on from 3000
        // and not from 63000.
        RebaseClockLocked(FPositionMs);
        SetStateLocked(ps_Playing);
    }
    if (FImpl) FImpl->Sound.SetPaused(false);
    FWake.notify_all();
}

void TMediaPlayer::Pause()
{
    {
        std::lock_guard lock(FLock);
        if (FState != ps_Playing && FState != ps_Stopped) return;
        // The clock is read while the state is still ps_Playing; after the change it would return
        // the old FPositionMs.
        if (FState == ps_Playing)
            FPositionMs = std::clamp<int64_t>(ClockMsLocked(), 0, std::max<int64_t>(FDurationMs, 0));
        ++FGeneration;
        SetStateLocked(ps_Paused);
    }
    if (FImpl) FImpl->Sound.SetPaused(true);
    FWake.notify_all();
}

void TMediaPlayer::Stop()
{
    {
        std::lock_guard lock(FLock);
        if (FState == ps_Closed) return;
        ++FGeneration;
        FAtEnd = false;
        FPositionMs = 0;
        // Only asks for the rewind, which the thread does later without delivering a picture; the
        // position reads 0 at once.
        FSeekPending = true;
        FSeekShows = false;
        FSeekTargetMs = 0;
        SetStateLocked(ps_Stopped);
    }
    FWake.notify_all();
}

TPlayerState TMediaPlayer::State() const
{
    std::lock_guard lock(FLock);
    return FState;
}

bool TMediaPlayer::Idle() const
{
    std::lock_guard lock(FLock);
    return FIdle;
}

int64_t TMediaPlayer::PositionMs() const
{
    std::lock_guard lock(FLock);
    const int64_t duration = FDurationMs.load();
    // Reports the target while a seek is waiting, so the position does not jump back to the old
    // place meanwhile.
    const int64_t pos = FSeekPending ? FSeekTargetMs : ClockMsLocked();
    return duration > 0 ? std::clamp<int64_t>(pos, 0, duration) : std::max<int64_t>(pos, 0);
}

void TMediaPlayer::SetPositionMs(int64_t positionMs)
{
    {
        std::lock_guard lock(FLock);
        if (FState == ps_Closed) return;
        const int64_t duration = FDurationMs.load();
        ++FGeneration;
        FAtEnd = false;
        FSeekPending = true;
        FSeekShows = true;
        // A newer call overwrites a target not yet served, so a dragged slider costs one seek for
        // the latest position, not one for each call.
        FSeekTargetMs =
            duration > 0 ? std::clamp<int64_t>(positionMs, 0, duration) : std::max<int64_t>(positionMs, 0);
        FPositionMs = FSeekTargetMs;
    }
    FWake.notify_all();
}

void TMediaPlayer::StepFrames(int frames)
{
    {
        std::lock_guard lock(FLock);
        if (FState == ps_Closed || frames == 0) return;
        // Steps add up until the thread takes them: three calls of +1 become a single seek three
        // frames on.
        FStepPending += frames;
        ++FGeneration;
    }
    FWake.notify_all();
}

void TMediaPlayer::SetSpeedRatio(double ratio)
{
    {
        std::lock_guard lock(FLock);
        // Read at the old speed before it changes. After 10 s at speed 1 from base 0, switching to
        // 2 without the rebase would jump from 10000 to 20000. FGeneration stays as it is, since
        // waitFor works out its delay anew with the current speed.
        const int64_t now = ClockMsLocked();
        FSpeed = std::clamp(ratio, 0.1, 4.0);
        RebaseClockLocked(now);
    }
    if (FImpl && std::fabs(FSpeed.load() - 1.0) > 1e-6) FImpl->Sound.Clear();
    FWake.notify_all();
}

void TMediaPlayer::SetVolume(int volume)
{
    FVolume = std::clamp(volume, 0, 65535);
}

void TMediaPlayer::RunThread()
{
    TImpl& d = *FImpl;
    std::unique_lock lock(FLock);
    // Waits until the media clock reaches ms; false when a command came between.
    const auto waitFor = [&](int64_t ms, uint64_t generation) {
        while (!FQuit && generation == FGeneration && FState == ps_Playing) {
            const int64_t now = ClockMsLocked();
            if (now >= ms) return true;
            // 100 ms of media at speed 2 are 50 ms of wall time; the extra 1 makes up for the
            // cut-off fraction. The 200 ms cap makes it look at the clock again regularly.
            const auto wallMs = static_cast<int64_t>(static_cast<double>(ms - now) / FSpeed.load()) + 1;
            FWake.wait_for(lock, std::chrono::milliseconds(std::min<int64_t>(wallMs, 200)));
        }
        return false;
    };
    // Waits until the sound device has played what is queued: a device that runs
    // behind the clock would otherwise lose the file's last moments to the next
    // seek. Bounded, so that a stuck device cannot hold the player.
    const auto waitForSound = [&](uint64_t generation) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!FQuit && generation == FGeneration && FState == ps_Playing) {
            const int64_t queued = d.Sound.QueuedMs();
            if (queued <= 0 || std::chrono::steady_clock::now() >= deadline) return true;
            FWake.wait_for(lock, std::chrono::milliseconds(std::clamp<int64_t>(queued, 1, 50)));
        }
        return false;
    };
    for (;;) {
        // FLock is free only inside the wait, so FIdle is seen true only while it waits.
        FIdle = true;
        FWake.wait(lock, [&] { return FQuit || FSeekPending || FStepPending != 0 || FState == ps_Playing; });
        FIdle = false;
        if (FQuit) return;
        // A pending seek wins over steps, and both are cleared together. A step alone becomes a
        // seek from the frame shown: at 1000 ms, two 40 ms frames back give 920.
        if (FSeekPending || FStepPending != 0) {
            int64_t target = FSeekTargetMs;
            bool show = FSeekShows;
            if (!FSeekPending) {
                target = std::max<int64_t>(0, FPositionMs + FStepPending * d.FrameMs);
                show = true;
            }
            // Cleared before the lock is dropped, so that a command arriving during Seek sets them
            // anew and is seen below.
            FSeekPending = false;
            FStepPending = 0;
            lock.unlock();
            int64_t shownMs = target;
            TVideoFramePtr frame = d.Seek(target, shownMs);
            if (show && frame && OnFrame) OnFrame(frame);
            lock.lock();
            // With a newer seek or step waiting, its position must not be overwritten by this
            // older result.
            if (!FSeekPending && FStepPending == 0) {
                FPositionMs = shownMs;
                RebaseClockLocked(shownMs);
            }
            continue;
        }
        // Playing.
        const uint64_t generation = FGeneration;
        // Sound is queued at normal speed only; speed and volume are taken once for each decoding
        // round.
        const bool soundOut = FAudioOn && std::fabs(FSpeed.load() - 1.0) < 1e-6;
        const int volume = FVolume.load();
        lock.unlock();
        d.DecodeSome(soundOut, volume);
        lock.lock();
        // A picture decoded meanwhile stays in Pending: a seek discards it, while after a pause
        // DecodeSome finds it and reads nothing further.
        if (generation != FGeneration || FState != ps_Playing) continue;
        if (d.Pending) {
            if (!waitFor(d.PendingMs, generation)) continue;
            TVideoFramePtr frame = std::move(d.Pending);
            d.Pending.reset();
            FPositionMs = d.PendingMs;
            // Unlocked so that a slow receiver does not hold up the owner's calls.
            lock.unlock();
            if (OnFrame) OnFrame(frame);
            lock.lock();
        } else if (!d.Eof && d.AudioEndMs - ClockMsLocked() > kAudioLeadMs) {
            // Sleeps until half the lead is used up: with sound decoded to 5000 ms and the clock
            // at 4500, the lead is 500, so it waits for 4800 before decoding more.
            waitFor(d.AudioEndMs - kAudioLeadMs / 2, generation);
        } else if (d.Eof) {
            // Reached once the last picture has been delivered; waits out its display time and the
            // rest of the sound.
            const int64_t end = std::max(d.VideoEndMs, d.AudioEndMs);
            if (!waitFor(end, generation)) continue;
            if (soundOut && !waitForSound(generation)) continue;
            // Set to the full duration so the position reads as complete. FAtEnd tells Run to
            // start over instead of resuming here.
            FPositionMs = FDurationMs > 0 ? FDurationMs.load() : end;
            FAtEnd = true;
            SetStateLocked(ps_Paused);
        }
    }
}
