// Starts SDL's audio the way the program does, says "ready" on stdout, then waits
// until its stdin ends. The signal test sends it SIGTERM meanwhile.
//   orvanta_sdl_audio_probe renderer   a camera's sound (TAudioRenderer)
//   orvanta_sdl_audio_probe output     the alarm player's output (TSoundOutput)

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "media/AudioRenderer.h"
#include "media/SoundPlayer.h"

int main(int argc, char** argv)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const bool renderer = argc > 1 && std::strcmp(argv[1], "renderer") == 0;
    std::unique_ptr<TAudioRenderer> camera;
    TSoundOutput alarm;
    if (renderer) {
        camera = std::make_unique<TAudioRenderer>();
        auto chunk = std::make_shared<TAudioChunk>();
        chunk->SampleRate = 8000;
        chunk->Channels = 1;
        chunk->Samples.assign(800, 0);
        camera->Feed(chunk);  // opens the device
    } else if (!alarm.Open(8000, 1)) {
        return 2;
    }
    if (write(STDOUT_FILENO, "ready\n", 6) != 6) return 3;
    for (;;) {
        char c;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) return 0;
    }
}
