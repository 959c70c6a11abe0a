#pragma once
// The file player of the video component: plays a video file, a sound file or
// a still picture (a JPEG snapshot), with pause, frame-accurate seeking and a
// speed ratio. Pictures come out as BGRA frames, sound goes to SDL.
//
// Time unit of duration and position: milliseconds.
// States and their events: Open gives closed -> stopped -> playing; Pause
// playing -> paused; Run paused -> playing (from the start again when the
// file had played to its end) or stopped -> playing; Stop -> stopped (position
// 0); Close -> closed. At the end of the file: playing -> paused.
//
// Threads: public methods from the owner's thread; OnFrame on the player
// thread; OnStateChanged on the thread that made the change, under FLock —
// it must only hand the news on (post it), never call back into the player.
// Lock order: FLock only.

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "media/VideoFrame.h"

enum TPlayerState { ps_Closed, ps_Stopped, ps_Paused, ps_Playing };

class TMediaPlayer {
public:
    TMediaPlayer();
    ~TMediaPlayer();
    TMediaPlayer(const TMediaPlayer&) = delete;
    TMediaPlayer& operator=(const TMediaPlayer&) = delete;

    // Opens the file and starts playing it. On failure the player is closed,
    // error says why, and false is returned.
    bool Open(const QString& fileName, QString* error = nullptr);
    void Run();
    void Pause();
    void Stop();
    void Close();

    TPlayerState State() const;
    bool HasVideo() const { return FHasVideo; }
    bool HasAudio() const { return FHasAudio; }
    int64_t DurationMs() const { return FDurationMs.load(); }
    int64_t PositionMs() const;
    // Shows the frame whose display time covers the position; keeps the state.
    void SetPositionMs(int64_t positionMs);
    // Moves by whole frames from the frame shown (negative: back).
    void StepFrames(int frames);

    // True while the player thread waits for a command, with nothing to play or show: no
    // frame comes out until the next call (for tests).
    bool Idle() const;

    // 0.1 .. 4; sound is heard at 1 only.
    void SetSpeedRatio(double ratio);
    double SpeedRatio() const { return FSpeed.load(); }
    void SetVolume(int volume);  // 0..65535
    int Volume() const { return FVolume.load(); }
    void SetAudioRendering(bool on) { FAudioOn = on; }

    std::function<void(const TVideoFramePtr& frame)> OnFrame;
    std::function<void(TPlayerState oldState, TPlayerState newState)> OnStateChanged;

private:
    struct TImpl;
    void SetStateLocked(TPlayerState state);
    void RunThread();
    void RebaseClockLocked(int64_t positionMs);
    int64_t ClockMsLocked() const;

    std::unique_ptr<TImpl> FImpl;  // demuxing and decoding: player thread (and Open before it starts)
    mutable std::mutex FLock;
    std::condition_variable FWake;
    TPlayerState FState = ps_Closed;
    bool FAtEnd = false;
    bool FQuit = false;
    bool FIdle = false;  // the player thread waits in its command wait
    bool FSeekPending = false;
    bool FSeekShows = true;
    int64_t FSeekTargetMs = 0;
    int FStepPending = 0;
    int64_t FPositionMs = 0;   // of the frame shown, or where play stopped
    int64_t FClockBaseMs = 0;  // media time at FClockBaseWall
    std::chrono::steady_clock::time_point FClockBaseWall;
    uint64_t FGeneration = 0;  // bumped by every command that breaks the play-through
    std::atomic<int64_t> FDurationMs{0};
    std::atomic<double> FSpeed{1.0};
    std::atomic<int> FVolume{65535};
    std::atomic<bool> FAudioOn{true};
    bool FHasVideo = false;
    bool FHasAudio = false;
    std::thread FThread;
};
