#include "web/WebServerFront.h"

#include <QLoggingCategory>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <set>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcFront, "orvanta.web", QtInfoMsg)

using TMs = qint64;

TMs NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Connections held at once, at most: each takes up to two descriptors here and one in
// civetweb, so a quarter of the process's limit at most, to leave the rest of the program
// (camera connections, files) its share. Beyond it a new connection is closed at once.
int MaxConnections()
{
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 1024;
    return int(std::clamp<rlim_t>(r.rlim_cur / 4, 64, 1024));
}

// Per direction and connection: a 1 MB answer goes through in 64 KB pieces, and the side
// that fills a buffer is not read until the other side has taken some of it.
constexpr size_t KDownCapacity = 65536;
constexpr size_t KBodyRoom = 16384;  // for a request body, beyond the head bound
// After the answer, how long a client may go on sending before it is closed: its unread
// bytes would otherwise make the close a reset, which can cut the answer short.
constexpr int KDrainMs = 1000;

// A byte queue of fixed capacity, allocated when first used.
class TBuffer {
public:
    explicit TBuffer(size_t capacity) : FCapacity(capacity) {}
    bool Empty() const { return FBegin == FEnd; }
    size_t Size() const { return FEnd - FBegin; }
    const char* Data() const { return FData.data() + FBegin; }
    size_t Room()
    {
        if (FBegin > 0 && FEnd == FData.size()) {  // move what is left to the front
            std::memmove(FData.data(), FData.data() + FBegin, Size());
            FEnd -= FBegin;
            FBegin = 0;
        }
        return FCapacity - FEnd;
    }
    char* Tail()
    {
        if (FData.empty()) FData.resize(FCapacity);
        return FData.data() + FEnd;
    }
    void Grow(size_t n) { FEnd += n; }
    void Consume(size_t n)
    {
        FBegin += n;
        if (FBegin == FEnd) FBegin = FEnd = 0;
    }
    void Clear() { FBegin = FEnd = 0; }

private:
    size_t FCapacity;
    std::vector<char> FData;
    size_t FBegin = 0;
    size_t FEnd = 0;
};

struct TConn;

// What an epoll event names: one side of a connection, or the listener or the wake-up.
struct TEnd {
    TConn* Conn = nullptr;
    bool Backend = false;
};

enum class TState {
    Head,        // reading the request head from the client
    Connecting,  // the head is complete, the connection to civetweb is being made
    Relay,       // bytes go both ways
    Draining,    // the answer is out and the client told so; its further bytes are dropped
};

struct TConn {
    TConn(size_t upCapacity) : Up(upCapacity), Down(KDownCapacity) {}
    TState State = TState::Head;
    int Client = -1;
    int Backend = -1;
    TEnd ClientEnd{this, false};
    TEnd BackendEnd{this, true};
    uint32_t ClientEvents = 0;  // as registered with epoll; 0 = not registered
    uint32_t BackendEvents = 0;
    TBuffer Up;                // client to civetweb: the head, then the body
    TBuffer Down;              // civetweb to client: the answer
    size_t Scanned = 0;        // head bytes searched for the blank line
    bool ClientEof = false;    // the client has sent all it will send
    bool UpDone = false;       // nothing more goes into Up; the client's further bytes are dropped
    bool BackendShut = false;  // civetweb was told that the request is complete (or cannot take more)
    TMs Accepted = 0;
    TMs StalledSince = 0;  // the client last took bytes of the answer (while some wait for it)
    TMs DrainUntil = 0;
    TMs Deadline = 0;  // its key among the timers; 0 = none
    bool Dead = false;
    std::list<TConn>::iterator Self;
};

// The end of a request head as civetweb sees it, a blank line ("\r\n\r\n" or "\n\n") within
// data[0, limit); 0 when there is none yet. civetweb must see the head complete whenever
// this does, so it accepts no other form ("\n\r\n" would leave a worker waiting).
size_t HeadEnd(const char* data, size_t from, size_t limit)
{
    for (size_t i = from; i + 1 < limit; ++i) {
        if (data[i] == '\n' && data[i + 1] == '\n') return i + 2;
        if (data[i] == '\r' && i + 3 < limit && data[i + 1] == '\n' && data[i + 2] == '\r' &&
            data[i + 3] == '\n')
            return i + 4;
    }
    return 0;
}

void SetNoDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

struct TWebFront::TImpl {
    int Listener = -1;
    int ListenPort = 0;
    int Wake = -1;
    int Epoll = -1;
    int BackendPort = 0;
    int TimeoutMs = 5000;
    size_t HeadLimit = 16384;
    int Limit = 1024;
    std::thread Thread;

    // The loop's own state: touched by the loop thread only while it runs, by Stop after.
    std::list<TConn> Conns;
    std::vector<TConn*> Closed;  // freed after the batch of events that may still name them
    std::set<std::pair<TMs, TConn*>> Timers;
    TEnd ListenTag;
    TEnd WakeTag;
    bool ListenRegistered = false;
    TMs ListenPausedUntil = 0;  // out of descriptors: accepting again after a pause

    void Run();
    void Accept();
    void OnEvent(TConn& c, bool backend, uint32_t events);
    void ReadClient(TConn& c);
    void WriteClient(TConn& c);
    void ReadBackend(TConn& c);
    void WriteBackend(TConn& c);
    void Connect(TConn& c);
    void Connected(TConn& c);
    void ShutBackendWhenDone(TConn& c);
    void Reject(TConn& c, const char* answer);
    void FinishClient(TConn& c);
    void OnDeadline(TConn& c, TMs now);
    void Close(TConn& c);
    void Update(TConn& c);
    void SetInterest(int fd, TEnd* end, uint32_t& current, uint32_t wanted);
    void CloseAll();
};

void TWebFront::TImpl::SetInterest(int fd, TEnd* end, uint32_t& current, uint32_t wanted)
{
    if (fd < 0 || wanted == current) return;
    // A side with nothing to do is taken out of the set: epoll reports a hang-up even
    // without interest, over and over.
    epoll_event ev{};
    ev.events = wanted;
    ev.data.ptr = end;
    const int op = current == 0 ? EPOLL_CTL_ADD : wanted == 0 ? EPOLL_CTL_DEL : EPOLL_CTL_MOD;
    ::epoll_ctl(Epoll, op, fd, &ev);
    current = wanted;
}

// Interest and deadline after whatever happened to c.
void TWebFront::TImpl::Update(TConn& c)
{
    if (c.Dead) return;
    uint32_t client = 0;
    uint32_t backend = 0;
    TMs deadline = 0;
    const auto before = [&deadline](TMs t) {
        if (deadline == 0 || t < deadline) deadline = t;
    };
    switch (c.State) {
        case TState::Head:
            client = EPOLLIN;
            before(c.Accepted + TimeoutMs);
            break;
        case TState::Connecting:
        case TState::Relay:
            if (!c.ClientEof && (c.UpDone || c.Up.Room() > 0)) client |= EPOLLIN;
            if (!c.Down.Empty()) {
                client |= EPOLLOUT;
                before(c.StalledSince + TimeoutMs);
            }
            if (c.State == TState::Connecting) {
                backend = EPOLLOUT;
            } else if (c.Backend >= 0) {
                if (c.Down.Room() > 0) backend |= EPOLLIN;
                if (!c.Up.Empty() && !c.BackendShut) backend |= EPOLLOUT;
            }
            // The whole request within the timeout of the accept, body included: a client that
            // trickles its body would otherwise hold a worker reading it.
            if (!c.UpDone) before(c.Accepted + TimeoutMs);
            break;
        case TState::Draining:
            client = EPOLLIN;
            before(c.DrainUntil);
            break;
    }
    SetInterest(c.Client, &c.ClientEnd, c.ClientEvents, client);
    SetInterest(c.Backend, &c.BackendEnd, c.BackendEvents, backend);
    if (deadline != c.Deadline) {
        if (c.Deadline != 0) Timers.erase({c.Deadline, &c});
        if (deadline != 0) Timers.insert({deadline, &c});
        c.Deadline = deadline;
    }
}

void TWebFront::TImpl::Close(TConn& c)
{
    if (c.Dead) return;
    // Closing a descriptor takes it out of the epoll set as well.
    if (c.Client >= 0) ::close(c.Client);
    if (c.Backend >= 0) ::close(c.Backend);
    c.Client = c.Backend = -1;
    if (c.Deadline != 0) Timers.erase({c.Deadline, &c});
    c.Deadline = 0;
    c.Dead = true;
    Closed.push_back(&c);
}

void TWebFront::TImpl::Accept()
{
    for (int i = 0; i < 64; ++i) {
        const int fd = ::accept4(Listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays queued and the listener readable: wait a little
                // rather than spin on it.
                qCWarning(lcFront).noquote()
                    << "cannot accept:" << QString::fromLocal8Bit(std::strerror(errno));
                uint32_t current = EPOLLIN;
                SetInterest(Listener, &ListenTag, current, 0);
                ListenRegistered = false;
                ListenPausedUntil = NowMs() + 100;
            }
            return;  // EAGAIN, or a connection that went away before it was taken
        }
        if (int(Conns.size() - Closed.size()) >= Limit) {
            ::close(fd);
            continue;
        }
        SetNoDelay(fd);
        TConn& c = Conns.emplace_back(std::max(HeadLimit, KBodyRoom) + KBodyRoom);
        c.Self = std::prev(Conns.end());
        c.Client = fd;
        c.Accepted = NowMs();
        Update(c);
    }
}

void TWebFront::TImpl::Reject(TConn& c, const char* answer)
{
    // Best effort: what the socket takes at once, never a wait for the client.
    ::send(c.Client, answer, std::strlen(answer), MSG_NOSIGNAL | MSG_DONTWAIT);
    FinishClient(c);
}

// The answer is out: the client is told (FIN) and closed once it closes too, or after a
// short while of dropping what it still sends.
void TWebFront::TImpl::FinishClient(TConn& c)
{
    if (c.Backend >= 0) {
        ::close(c.Backend);
        c.Backend = -1;
        c.BackendEvents = 0;
    }
    if (c.ClientEof) {
        Close(c);
        return;
    }
    ::shutdown(c.Client, SHUT_WR);
    c.State = TState::Draining;
    c.DrainUntil = NowMs() + std::min(KDrainMs, TimeoutMs);
}

void TWebFront::TImpl::ReadClient(TConn& c)
{
    char sink[16384];
    const bool dropping = c.State == TState::Draining || c.UpDone;
    const size_t room = dropping ? sizeof sink : c.Up.Room();  // before Tail: it may move the bytes
    if (room == 0) return;
    char* into = dropping ? sink : c.Up.Tail();
    const ssize_t n = ::recv(c.Client, into, room, 0);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        Close(c);  // reset: nobody left to answer
        return;
    }
    if (n == 0) {
        c.ClientEof = true;
        if (c.State == TState::Head || c.State == TState::Draining) {
            Close(c);
            return;
        }
        c.UpDone = true;
        ShutBackendWhenDone(c);
        return;
    }
    if (dropping) return;
    c.Up.Grow(size_t(n));
    if (c.State == TState::Head) {
        const size_t limit = std::min(c.Up.Size(), HeadLimit);
        const size_t end = HeadEnd(c.Up.Data(), c.Scanned >= 3 ? c.Scanned - 3 : 0, limit);
        if (end > 0) {
            Connect(c);
        } else if (c.Up.Size() >= HeadLimit) {
            Reject(c,
                   "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: "
                   "close\r\n\r\n");
        } else {
            c.Scanned = limit;
        }
    } else if (c.State == TState::Relay) {
        WriteBackend(c);
    }
}

void TWebFront::TImpl::Connect(TConn& c)
{
    c.State = TState::Connecting;
    c.Backend = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.Backend < 0) {
        Reject(c, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    SetNoDelay(c.Backend);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(BackendPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(c.Backend, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        Connected(c);
    } else if (errno != EINPROGRESS) {
        Reject(c, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
}

void TWebFront::TImpl::Connected(TConn& c)
{
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(c.Backend, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
        Reject(c, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    c.State = TState::Relay;
    WriteBackend(c);
}

// Once the client has sent all it will (or its time is up) and civetweb has it all,
// civetweb is told with a FIN, so that a read of a body that never fully comes ends.
void TWebFront::TImpl::ShutBackendWhenDone(TConn& c)
{
    if (c.State != TState::Relay || !c.UpDone || !c.Up.Empty() || c.BackendShut) return;
    ::shutdown(c.Backend, SHUT_WR);
    c.BackendShut = true;
}

void TWebFront::TImpl::WriteBackend(TConn& c)
{
    if (c.BackendShut) return;
    if (c.Up.Empty()) {
        ShutBackendWhenDone(c);
        return;
    }
    const ssize_t n = ::send(c.Backend, c.Up.Data(), c.Up.Size(), MSG_NOSIGNAL);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        // civetweb takes no more (it has answered, or given up): what it sent is still read.
        c.Up.Clear();
        c.UpDone = true;
        c.BackendShut = true;
        return;
    }
    c.Up.Consume(size_t(n));
    ShutBackendWhenDone(c);
}

void TWebFront::TImpl::ReadBackend(TConn& c)
{
    const size_t room = c.Down.Room();
    if (room == 0) return;
    const bool wasEmpty = c.Down.Empty();
    const ssize_t n = ::recv(c.Backend, c.Down.Tail(), room, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
        // civetweb has answered (or closed without a word): the client gets the rest, then a
        // FIN. civetweb's socket is closed at once, it lingers until its peer closes.
        ::close(c.Backend);
        c.Backend = -1;
        c.BackendEvents = 0;
        c.Up.Clear();
        c.UpDone = true;
        c.BackendShut = true;
        if (c.Down.Empty()) FinishClient(c);
        return;
    }
    c.Down.Grow(size_t(n));
    if (wasEmpty) c.StalledSince = NowMs();
    WriteClient(c);
}

void TWebFront::TImpl::WriteClient(TConn& c)
{
    if (c.Down.Empty()) return;
    const ssize_t n = ::send(c.Client, c.Down.Data(), c.Down.Size(), MSG_NOSIGNAL);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        Close(c);  // the client is gone
        return;
    }
    c.Down.Consume(size_t(n));
    c.StalledSince = NowMs();
    if (c.Down.Empty() && c.Backend < 0) FinishClient(c);
}

void TWebFront::TImpl::OnEvent(TConn& c, bool backend, uint32_t events)
{
    // An error or hang-up is seen by the read or write it makes fail.
    const uint32_t wanted = backend ? c.BackendEvents : c.ClientEvents;
    const bool broken = (events & (EPOLLERR | EPOLLHUP)) != 0;
    const bool in = (events & EPOLLIN) || (broken && (wanted & EPOLLIN));
    const bool out = (events & EPOLLOUT) || (broken && (wanted & EPOLLOUT));
    if (backend) {
        if (c.State == TState::Connecting) {
            if (out || broken) Connected(c);
        } else {
            if (in && !c.Dead && c.Backend >= 0) ReadBackend(c);
            if (out && !c.Dead && c.Backend >= 0) WriteBackend(c);
        }
    } else {
        if (in && !c.Dead) ReadClient(c);
        if (out && !c.Dead && c.State != TState::Draining) WriteClient(c);
    }
    Update(c);
}

void TWebFront::TImpl::OnDeadline(TConn& c, TMs now)
{
    switch (c.State) {
        case TState::Head:
            if (now >= c.Accepted + TimeoutMs)
                Reject(c, "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        case TState::Connecting:
        case TState::Relay:
            if (!c.Down.Empty() && now >= c.StalledSince + TimeoutMs) {
                Close(c);  // the client does not take its answer
                break;
            }
            if (!c.UpDone && now >= c.Accepted + TimeoutMs) {
                c.UpDone = true;
                ShutBackendWhenDone(c);
            }
            break;
        case TState::Draining:
            if (now >= c.DrainUntil) Close(c);
            break;
    }
    Update(c);
}

void TWebFront::TImpl::Run()
{
    epoll_event events[64];
    for (;;) {
        int wait = -1;
        const TMs now = NowMs();
        if (!Timers.empty()) wait = int(std::clamp<TMs>(Timers.begin()->first - now, 0, INT_MAX));
        if (!ListenRegistered) {
            const int resume = int(std::clamp<TMs>(ListenPausedUntil - now, 0, INT_MAX));
            wait = wait < 0 ? resume : std::min(wait, resume);
        }
        const int n = ::epoll_wait(Epoll, events, 64, wait);
        if (n < 0 && errno != EINTR) {
            qCWarning(lcFront).noquote() << "epoll_wait:" << QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        for (int i = 0; i < n; ++i) {
            auto* end = static_cast<TEnd*>(events[i].data.ptr);
            if (end == &WakeTag) return;
            if (end == &ListenTag) {
                Accept();
                continue;
            }
            if (!end->Conn->Dead) OnEvent(*end->Conn, end->Backend, events[i].events);
        }
        const TMs later = NowMs();
        // Every condition due by now is handled in one call, so a connection comes back
        // with a later deadline or none; the count only bounds the loop.
        for (size_t left = Timers.size(); left > 0 && !Timers.empty() && Timers.begin()->first <= later;
             --left) {
            TConn& c = *Timers.begin()->second;
            Timers.erase(Timers.begin());
            c.Deadline = 0;
            OnDeadline(c, later);
        }
        if (!ListenRegistered && later >= ListenPausedUntil) {
            uint32_t current = 0;
            SetInterest(Listener, &ListenTag, current, EPOLLIN);
            ListenRegistered = true;
        }
        for (TConn* c : Closed) Conns.erase(c->Self);
        Closed.clear();
    }
}

void TWebFront::TImpl::CloseAll()
{
    for (TConn& c : Conns) Close(c);
    Closed.clear();
    Conns.clear();
    Timers.clear();
}

TWebFront::TWebFront() : FImpl(std::make_unique<TImpl>()) {}

TWebFront::~TWebFront()
{
    Stop();
}

bool TWebFront::Listen(int port, QString* error)
{
    TImpl& d = *FImpl;
    const auto fail = [&](int fd) {
        const int code = errno;
        if (error) *error = QString::fromLocal8Bit(std::strerror(code));
        if (fd >= 0) ::close(fd);
        return false;
    };
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(-1);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fail(fd);
    if (::listen(fd, SOMAXCONN) != 0) return fail(fd);
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return fail(fd);
    d.Listener = fd;
    d.ListenPort = ntohs(a.sin_port);
    return true;
}

int TWebFront::Port() const
{
    return FImpl->ListenPort;
}

void TWebFront::Start(int backendPort, int timeoutMs, int maxHeadBytes)
{
    TImpl& d = *FImpl;
    d.BackendPort = backendPort;
    d.TimeoutMs = std::max(1, timeoutMs);
    d.HeadLimit = size_t(std::max(1024, maxHeadBytes));
    d.Limit = MaxConnections();
    d.Epoll = ::epoll_create1(EPOLL_CLOEXEC);
    d.Wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    uint32_t current = 0;
    d.SetInterest(d.Wake, &d.WakeTag, current, EPOLLIN);
    current = 0;
    d.SetInterest(d.Listener, &d.ListenTag, current, EPOLLIN);
    d.ListenRegistered = true;
    d.Thread = std::thread([&d] { d.Run(); });
}

void TWebFront::Stop()
{
    TImpl& d = *FImpl;
    if (d.Thread.joinable()) {
        const uint64_t one = 1;
        if (::write(d.Wake, &one, sizeof one) < 0) qCWarning(lcFront) << "cannot wake the front";
        d.Thread.join();
    }
    d.CloseAll();
    for (int* fd : {&d.Listener, &d.Wake, &d.Epoll}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    d.ListenPort = 0;
}
