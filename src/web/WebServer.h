#pragma once
// The program's HTTP server over civetweb: listens on all local addresses, takes in each
// request head on a thread of its own (within RequestTimeoutMs of the accept), then has
// civetweb parse the request and serve it on a worker thread, one response per connection
// (no keep-alive), and hands every request to one handler.
// Thread: SetActive, SetPort, Active, Port on the main thread; the handler on worker threads.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

struct THttpRequest {
    QByteArray Method;              // "GET", "HEAD", "POST"
    QString Document;               // the decoded path, without the query ("/frame.jpg")
    QByteArray Query;               // the raw text after "?", not decoded; empty without one
    bool HasAuthorization = false;  // an Authorization header (of the Basic scheme) came
    QString Username;               // Basic credentials, decoded (UTF-8); empty when absent
    QString Password;
    QByteArray Host;  // the Host, Origin and Referer headers as sent (empty when absent)
    QByteArray Origin;
    QByteArray Referer;
};

struct THttpResponse {
    int Status = 200;
    QByteArray ContentType;  // "text/html", "image/jpeg" ...
    QByteArray Charset;      // "utf-8", or empty for none
    QByteArray Body;         // text or binary (implicitly shared: a copy costs nothing)
    QByteArray Location;     // non-empty: answered as 302 with this Location header
    QString Realm;           // non-empty: answered as the 401 challenge for this realm
};

struct TWebServerLimits {
    // The request (head and body) must have come within this of the accept; a head that has
    // not is answered 408 and closed. It also bounds a worker's reads and writes and a
    // client that stops taking its answer.
    int RequestTimeoutMs = 5000;
    // A worker gets a connection only once its request head is complete, so a client that
    // trickles its header never holds one, and one that trickles its body holds one only
    // until RequestTimeoutMs after its accept. The workers are for handlers that take their
    // time (a frame still to come) and for browsers opening several connections each;
    // idle workers cost only their stacks.
    int Workers = 32;
    int MaxRequestBytes = 16384;  // header size bound
};

class TWebServer {
public:
    // Called on a worker thread for every GET, HEAD and POST; an exception it throws
    // (std::exception) is answered 500 with what() as the body.
    using THandler = std::function<THttpResponse(const THttpRequest&)>;
    explicit TWebServer(THandler handler, TWebServerLimits limits = {});
    ~TWebServer();  // switched off; waits for the workers
    TWebServer(const TWebServer&) = delete;
    TWebServer& operator=(const TWebServer&) = delete;

    // On: binds the port on all local addresses; false and the platform's text (for
    // example "Address already in use") in *error when it cannot. Off: stops and waits
    // for the workers. Switching to the state it has is a no-op returning true.
    bool SetActive(bool on, QString* error = nullptr);
    bool Active() const;
    // Off if it was on, the new port, on again if it was on (false + error as SetActive).
    bool SetPort(int port, QString* error = nullptr);
    int Port() const;       // as set (0 = any free port)
    int BoundPort() const;  // the port actually listened on while active (tests use port 0)

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
