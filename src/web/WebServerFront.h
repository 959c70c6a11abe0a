#pragma once
// The front of the HTTP server: owns the public port and takes in each connection's request
// head on one thread of its own, with a deadline counted from the accept and a size bound;
// only a complete head is passed on to civetweb (on a loopback port), and from then on the
// bytes are relayed both ways. A client that trickles its header therefore never holds one
// of civetweb's workers.
// Thread: Listen, Start, Stop, Port on one thread (the server's owner); the loop on its own.
#include <QString>
#include <memory>

class TWebFront {
public:
    TWebFront();
    ~TWebFront();  // stopped
    TWebFront(const TWebFront&) = delete;
    TWebFront& operator=(const TWebFront&) = delete;

    // Binds the port (0 = any free one) on all local IPv4 addresses; false and the
    // system's text (for example "Address already in use") in *error when it cannot.
    bool Listen(int port, QString* error);
    int Port() const;  // the port bound by Listen, 0 when not listening
    // Starts relaying the heads complete within timeoutMs of the accept and no larger than
    // maxHeadBytes to 127.0.0.1:backendPort.
    void Start(int backendPort, int timeoutMs, int maxHeadBytes);
    // Stops accepting, closes every connection and waits for the loop; at once.
    void Stop();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
