/*
 * Starts, watches and ends child processes by PID. SpawnLogged returns a child that must later be
 * reaped, by WaitChildExit, StopChild or ChildExited. The last two set the caller's PID to -1
 * after reaping, so a number the system may reuse is not signalled again. WaitChildExit takes the
 * PID by value and leaves that to its caller.
 */
#include "ChildProcess.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

pid_t SpawnLogged(const std::string& program, std::vector<std::string> args, const std::string& logPath)
{
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Comes after descriptor 1 is opened: sharing one open file, and so one offset, keeps the two
    // streams from overwriting each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool WaitChildExit(pid_t pid, int timeoutMs)
{
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        const int ready = poll(&p, 1, timeoutMs);
        ::close(pidfd);
        if (ready <= 0) return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) break;
    return true;
}

void StopChild(pid_t& pid, int timeoutMs)
{
    // kill() with 0 or -1 would signal a whole group of processes instead of one child.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (!WaitChildExit(pid, timeoutMs)) {
        ::kill(pid, SIGKILL);
        WaitChildExit(pid, -1);
    }
    pid = -1;
}

bool ChildExited(pid_t& pid)
{
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) pid = -1;
    return pid <= 0;
}

QString ReadLogFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}
