/*
 * Plays 16-bit sound by queueing it on an SDL device. Open takes its own reference on SDL's audio
 * subsystem and Close gives it back, both under one lock shared by all instances. Samples passed
 * to Queue must already have the rate and channel count the device settled on, since nothing here
 * converts them.
 */
#include "media/SoundPlayer.h"

#include <QLoggingCategory>
#include <SDL.h>
#include <algorithm>
#include <mutex>

#include "media/SdlAudio.h"

Q_LOGGING_CATEGORY(lcSound, "orvanta.sound")

namespace {
std::mutex& SdlLock()
{
    static std::mutex lock;
    return lock;
}
}  // namespace

TSoundOutput::~TSoundOutput()
{
    Close();
}

bool TSoundOutput::Open(int sampleRate, int channels)
{
    // Must come before the lock, which Close takes itself and which is not recursive.
    Close();
    std::lock_guard lock(SdlLock());
    if (!InitSdlAudio()) {
        qCWarning(lcSound) << "no sound output:" << SDL_GetError();
        return false;
    }
    FInitialised = true;
    SDL_AudioSpec want{};
    want.freq = sampleRate > 0 ? sampleRate : 44100;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(std::clamp(channels, 1, 2));
    want.samples = 1024;
    SDL_AudioSpec have{};
    // Rate and channels may differ from the request, the sample format may not, so Queue can count
    // on 16 bits.
    FDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (FDevice == 0) {
        qCWarning(lcSound) << "cannot open the sound device:" << SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        FInitialised = false;
        return false;
    }
    FRate = have.freq;
    FChannels = have.channels;
    // SDL opens a device paused; this starts it.
    SDL_PauseAudioDevice(FDevice, 0);
    return true;
}

void TSoundOutput::Close()
{
    std::lock_guard lock(SdlLock());
    if (FDevice != 0) SDL_CloseAudioDevice(FDevice);
    FDevice = 0;
    if (FInitialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    FInitialised = false;
}

void TSoundOutput::Queue(const int16_t* samples, int sampleFrames, int volume)
{
    if (!FDevice || sampleFrames <= 0) return;
    const size_t count = static_cast<size_t>(sampleFrames) * FChannels;
    const int gain = std::clamp(volume, 0, 65535);
    const int16_t* data = samples;
    if (gain != 65535) {
        FScratch.resize(count);
        // At gain 32767 a sample of 10000 becomes 4999, as the division drops the fraction.
        for (size_t i = 0; i < count; ++i)
            FScratch[i] = static_cast<int16_t>(static_cast<int64_t>(samples[i]) * gain / 65535);
        data = FScratch.data();
    }
    if (SDL_QueueAudio(FDevice, data, static_cast<Uint32>(count * sizeof(int16_t))) != 0)
        qCWarning(lcSound) << "sound output failed:" << SDL_GetError();
}

int64_t TSoundOutput::QueuedMs() const
{
    if (!FDevice || FRate <= 0) return 0;
    const Uint32 bytes = SDL_GetQueuedAudioSize(FDevice);
    // Bytes to frames to milliseconds: 17640 bytes of stereo at 44100 Hz are 4410 frames, or 100
    // ms.
    return static_cast<int64_t>(bytes) / (int64_t{2} * FChannels) * 1000 / FRate;
}

void TSoundOutput::Clear()
{
    if (FDevice) SDL_ClearQueuedAudio(FDevice);
}

void TSoundOutput::SetPaused(bool paused)
{
    if (FDevice) SDL_PauseAudioDevice(FDevice, paused ? 1 : 0);
}
