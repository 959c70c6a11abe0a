#pragma once
// A loopback TCP server that accepts connections and never answers: a camera
// that hangs after the connect. The accepted connections stay open until it ends.

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class TSilentPeer {
public:
    TSilentPeer()
    {
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(FListen, 8) != 0 || getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        FPort = ntohs(a.sin_port);
        FThread = std::thread([this] {
            while (!FStop) {
                pollfd p{FListen, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                const int fd = accept(FListen, nullptr, nullptr);
                if (fd < 0) continue;
                FOpen.push_back(fd);
                ++FAccepted;
            }
        });
    }
    ~TSilentPeer()
    {
        FStop = true;
        if (FThread.joinable()) FThread.join();
        for (int fd : FOpen) close(fd);
        if (FListen >= 0) close(FListen);
    }
    TSilentPeer(const TSilentPeer&) = delete;
    TSilentPeer& operator=(const TSilentPeer&) = delete;

    int Port() const { return FPort; }  // 0: the server could not start
    int Accepted() const { return FAccepted; }

private:
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FAccepted{0};
    std::vector<int> FOpen;  // the server thread's
    std::thread FThread;
};
