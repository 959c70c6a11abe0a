#pragma once
// A loopback HTTP server that answers every request with a fixed beginning and then
// repeats a filler until it has sent a byte budget: a camera that sends far more than
// it should. It records, per connection, how much the client took before it hung up.

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class TFloodPeer {
public:
    struct TConnection {
        size_t Sent = 0;
        bool ClientHungUp = false;  // a send failed before the budget was sent
    };

    TFloodPeer(std::string head, std::string filler, size_t budget)
        : FHead(std::move(head)), FFiller(std::move(filler)), FBudget(budget)
    {
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(FListen, 8) != 0 || getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        FPort = ntohs(a.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    ~TFloodPeer()
    {
        FStop = true;
        if (FThread.joinable()) FThread.join();
        if (FListen >= 0) close(FListen);
    }
    TFloodPeer(const TFloodPeer&) = delete;
    TFloodPeer& operator=(const TFloodPeer&) = delete;

    int Port() const { return FPort; }  // 0: the server could not start
    // Connections served to their end (budget sent or client gone).
    std::vector<TConnection> Finished() const
    {
        std::lock_guard lock(FMutex);
        return FFinished;
    }

private:
    // One connection at a time, as a camera with one stream.
    void Serve()
    {
        while (!FStop) {
            pollfd p{FListen, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int fd = accept(FListen, nullptr, nullptr);
            if (fd < 0) continue;
            TConnection c;
            if (ReadRequestHead(fd)) {
                c.ClientHungUp = !SendAll(fd, FHead, c.Sent);
                while (!c.ClientHungUp && !FStop && c.Sent < FBudget)
                    c.ClientHungUp = !SendAll(fd, FFiller.substr(0, FBudget - c.Sent), c.Sent);
            } else {
                // Gone before its request was complete (a client stopped while it connected).
                c.ClientHungUp = !FStop;
            }
            close(fd);
            std::lock_guard lock(FMutex);
            FFinished.push_back(c);
        }
    }

    bool ReadRequestHead(int fd)
    {
        std::string got;
        char buf[4096];
        while (!FStop && got.find("\r\n\r\n") == std::string::npos && got.size() < 65536) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            got.append(buf, size_t(n));
        }
        return got.find("\r\n\r\n") != std::string::npos;
    }

    // False when the client is gone; a client that stops reading is waited for until the end.
    bool SendAll(int fd, const std::string& data, size_t& sent)
    {
        size_t done = 0;
        while (done < data.size()) {
            if (FStop) return true;
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
            sent += size_t(n);
        }
        return true;
    }

    const std::string FHead, FFiller;
    const size_t FBudget;
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    mutable std::mutex FMutex;
    std::vector<TConnection> FFinished;
    std::thread FThread;
};
