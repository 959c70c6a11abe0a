#pragma once
// Sound output through SDL2 audio: a queue of signed 16-bit samples at the
// device's own rate, with a volume of 0..65535 applied as samples go in.
// SDL_AUDIODRIVER=dummy (or disk) lets it run without a sound card; when no
// device opens at all the player goes on silently.
// Thread: one thread at a time (the player thread); Open and the destructor
// take a process-wide lock around SDL's audio initialisation.

#include <cstdint>
#include <memory>
#include <vector>

class TSoundOutput {
public:
    TSoundOutput() = default;
    ~TSoundOutput();
    TSoundOutput(const TSoundOutput&) = delete;
    TSoundOutput& operator=(const TSoundOutput&) = delete;

    // Opens the default device near the wanted format; false when none opens.
    bool Open(int sampleRate, int channels);
    void Close();
    bool IsOpen() const { return FDevice != 0; }
    int SampleRate() const { return FRate; }
    int Channels() const { return FChannels; }

    // Interleaved samples in the device's format; volume 0..65535 (65535 = as is).
    void Queue(const int16_t* samples, int sampleFrames, int volume);
    // How much is queued and not yet played, in milliseconds.
    int64_t QueuedMs() const;
    void Clear();
    void SetPaused(bool paused);

private:
    uint32_t FDevice = 0;
    int FRate = 0;
    int FChannels = 0;
    bool FInitialised = false;
    std::vector<int16_t> FScratch;
};
