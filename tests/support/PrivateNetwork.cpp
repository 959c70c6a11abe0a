/*
 * Moves the process into a network namespace of its own, sets it up by running the ip program, and
 * keeps the outcome as a problem text that tests can ask for. EnterPrivateNetwork() has to run
 * before AddLanAddress(), which needs lan0, and before other threads start, as unshare moves only
 * the calling thread. Later threads and child processes inherit the new namespace.
 */
#include "PrivateNetwork.h"

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {
QString& Problem()
{
    // Not empty from the start, so a program that never calls EnterPrivateNetwork() is not taken
    // for one in its own network.
    static QString problem = QStringLiteral("the test program did not enter a private network");
    return problem;
}

// Runs "ip" with the given arguments; false unless it exits with 0.
bool Ip(std::vector<std::string> args)
{
    args.insert(args.begin(), "ip");
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

void EnterPrivateNetwork()
{
    if (unshare(CLONE_NEWNET) != 0) {
        Problem() = QStringLiteral("cannot create a network namespace (runs as root?): ") +
                    QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    const bool ok = Ip({"link", "set", "lo", "up"}) &&
                    Ip({"link", "add", "lan0", "type", "veth", "peer", "name", "wan0"}) &&
                    Ip({"link", "set", "lan0", "multicast", "on", "up"}) &&
                    Ip({"link", "set", "wan0", "up"}) && Ip({"addr", "add", "10.77.0.1/24", "dev", "lan0"}) &&
                    Ip({"addr", "add", "192.0.2.2/24", "dev", "wan0"}) &&
                    Ip({"route", "add", "224.0.0.0/4", "dev", "lan0"});
    Problem() = ok ? QString() : QStringLiteral("cannot set up the private network with ip(8)");
}

QString PrivateNetworkProblem()
{
    return Problem();
}

// Fails also when lan0 already has the address, as ip then exits with an error.
QString AddLanAddress(int n)
{
    const std::string address = "10.77.0." + std::to_string(n);
    if (!Ip({"addr", "add", address + "/24", "dev", "lan0"})) return {};
    return QString::fromStdString(address);
}
