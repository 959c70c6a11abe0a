#include "media/AudioRenderer.h"

#include <cstring>

#include "media/MediaLog.h"
#include "media/SdlAudio.h"

// SDL's subsystem start and end happen on the UI thread (construction and destruction),
// so that cameras opening their devices on their source threads never race on them.
TAudioRenderer::TAudioRenderer()
{
    FInitialised = InitSdlAudio();
    if (!FInitialised) qCWarning(lcMedia) << "no sound output:" << SDL_GetError();
}

TAudioRenderer::~TAudioRenderer()
{
    if (FDevice) SDL_CloseAudioDevice(FDevice);
    if (FInitialised) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (SDL_WasInit(0) == 0) SDL_Quit();  // the last user frees SDL's own state
    }
}

bool TAudioRenderer::OpenFor(int rate, int channels)
{
    if (FDevice) {
        SDL_CloseAudioDevice(FDevice);
        FDevice = 0;
    }
    if (!FInitialised) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = 1024;
    want.callback = &TAudioRenderer::Callback;
    want.userdata = this;
    FDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!FDevice) {
        qCWarning(lcMedia) << "no sound output:" << SDL_GetError();
        return false;
    }
    FRate = rate;
    FChannels = channels;
    SDL_PauseAudioDevice(FDevice, 0);
    return true;
}

void TAudioRenderer::Feed(const TAudioChunkPtr& chunk)
{
    if (FFailed || !chunk || chunk->Samples.empty()) return;
    if (!FDevice || chunk->SampleRate != FRate || chunk->Channels != FChannels) {
        if (!OpenFor(chunk->SampleRate, chunk->Channels)) {
            FFailed = true;
            return;
        }
    }
    std::lock_guard lock(FMutex);
    // Live sound: keep at most half a second queued, drop the oldest beyond it.
    const size_t limit = static_cast<size_t>(FRate) * FChannels / 2;
    FQueue.insert(FQueue.end(), chunk->Samples.begin(), chunk->Samples.end());
    while (FQueue.size() > limit) FQueue.pop_front();
}

void TAudioRenderer::Callback(void* user, Uint8* stream, int len)
{
    auto* self = static_cast<TAudioRenderer*>(user);
    auto* out = reinterpret_cast<int16_t*>(stream);
    const size_t wanted = static_cast<size_t>(len) / sizeof(int16_t);
    std::lock_guard lock(self->FMutex);
    size_t i = 0;
    for (; i < wanted && !self->FQueue.empty(); ++i) {
        out[i] = self->FQueue.front();
        self->FQueue.pop_front();
    }
    if (i < wanted) std::memset(out + i, 0, (wanted - i) * sizeof(int16_t));
}
