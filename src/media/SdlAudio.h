#pragma once
// SDL's audio subsystem as this program starts it, in one place for every user.

// SDL_InitSubSystem(SDL_INIT_AUDIO) without SDL's own SIGINT/SIGTERM handlers: those
// only queue an SDL quit event that nobody reads here, and a terminated program would
// go on running. True when SDL's audio is up; SDL_GetError() tells why not.
bool InitSdlAudio();
