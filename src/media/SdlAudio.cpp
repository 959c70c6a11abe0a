/*
 * Starts SDL audio; each success needs its own SDL_QuitSubSystem later.
 */
#include "media/SdlAudio.h"

#include <SDL.h>

bool InitSdlAudio()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}
