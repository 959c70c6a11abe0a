#pragma once
// Helper processes of the tests (daemons such as miniupnpd, dbus-daemon, firewalld):
// started with their output in a log file, and stopped by their PID.

#include <QString>

#include <string>
#include <sys/types.h>
#include <vector>

// Starts program with args (args[0] is its name), standard input from /dev/null, standard
// output and error into logPath; -1 on failure. The child inherits the calling thread's
// network namespace.
pid_t SpawnLogged(const std::string& program, std::vector<std::string> args, const std::string& logPath);
// Waits at most timeoutMs (-1: without limit) for the child to end; true when it did
// (and was reaped).
bool WaitChildExit(pid_t pid, int timeoutMs);
// SIGTERM, then SIGKILL when it has not ended within timeoutMs; pid becomes -1.
void StopChild(pid_t& pid, int timeoutMs);
// True when the child has ended (reaped; pid becomes -1) or there is none.
bool ChildExited(pid_t& pid);
// The whole file as text, empty when it cannot be read.
QString ReadLogFile(const QString& path);
