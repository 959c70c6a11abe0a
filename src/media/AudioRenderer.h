#pragma once
// Plays a camera's sound through SDL2. Construction and destruction on the UI thread,
// Feed on the source thread; the SDL callback only copies out of the queue.
// Lock order: FMutex only.

#include <SDL2/SDL.h>
#include <deque>
#include <mutex>

#include "media/VideoFrame.h"

class TAudioRenderer {
public:
    TAudioRenderer();
    ~TAudioRenderer();
    TAudioRenderer(const TAudioRenderer&) = delete;
    TAudioRenderer& operator=(const TAudioRenderer&) = delete;

    void Feed(const TAudioChunkPtr& chunk);  // source thread

private:
    static void Callback(void* user, Uint8* stream, int len);
    bool OpenFor(int rate, int channels);

    std::mutex FMutex;
    std::deque<int16_t> FQueue;
    SDL_AudioDeviceID FDevice = 0;
    int FRate = 0, FChannels = 0;
    bool FFailed = false;
    bool FInitialised = false;
};
