// SIGTERM still ends the program once its sound output is on.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Runs the probe with pipes on its stdin and stdout.
struct TProbe {
    pid_t Pid = -1;
    int In = -1, Out = -1;  // our ends

    ~TProbe()
    {
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            Finish();
        }
    }

    bool Start(const char* mode)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string exe = ORVANTA_TEST_BIN_DIR "/orvanta_sdl_audio_probe";
        char* args[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(mode), nullptr};
        const int rc = posix_spawn(&Pid, exe.c_str(), &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        In = in[1];
        Out = out[0];
        return rc == 0;
    }

    // Reads stdout until it ends or timeoutMs pass without anything; what was read.
    std::string ReadUntilEnd(int timeoutMs, bool stopAtNewline)
    {
        std::string got;
        for (;;) {
            pollfd p{Out, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) return got;
            char buf[64];
            const ssize_t n = read(Out, buf, sizeof buf);
            if (n <= 0) return got + "<end>";
            got.append(buf, static_cast<size_t>(n));
            if (stopAtNewline && got.find('\n') != std::string::npos) return got;
        }
    }

    // Ends the probe (its stdin closes) and returns its wait status.
    int Finish()
    {
        close(In);
        int status = 0;
        if (waitpid(Pid, &status, 0) != Pid) status = -1;
        close(Out);
        Pid = -1;
        return status;
    }
};

}  // namespace

TEST(SdlSignals, SigtermEndsTheProgramWithSoundOn)
{
    for (const char* mode : {"renderer", "output"}) {
        TProbe probe;
        ASSERT_TRUE(probe.Start(mode)) << mode;
        ASSERT_EQ(probe.ReadUntilEnd(15000, true), "ready\n") << mode;
        kill(probe.Pid, SIGTERM);
        // The probe's stdout ends when it dies; one that outlives the signal is
        // ended by closing its stdin.
        const std::string after = probe.ReadUntilEnd(10000, false);
        const int status = probe.Finish();
        EXPECT_EQ(after, "<end>") << mode;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
            << mode << ": status " << status << (WIFEXITED(status) ? " (exited)" : "");
    }
}
