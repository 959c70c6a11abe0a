// The HTTP server against real sockets on loopback: what the handler sees of a request,
// how its answers go out, and that hostile or slow clients neither crash it nor lock
// everybody else out.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMap>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Wait.h"
#include "web/WebServer.h"

namespace {

// A TCP connection to 127.0.0.1; -1 when refused.
int Connect(int port)
{
    // The caller owns the returned descriptor and has to close it. A failed connect closes it
    // here, so -1 leaves nothing to clean up.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops because send may take just part of a large buffer. A failure is not reported: callers
// judge by what they read back afterwards.
void SendAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a send to a closed connection fail with an error; without it SIGPIPE
        // would end the whole test process.
        const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n <= 0) return;  // the server may close on a request it refuses
        done += n;
    }
}

// Everything the server sends until it closes; nullopt when it neither closes nor
// finishes within timeoutMs. A reset counts as a close.
std::optional<QByteArray> ReadToClose(int fd, int timeoutMs)
{
    QByteArray got;
    QElapsedTimer t;
    t.start();
    for (;;) {
        const int left = timeoutMs - int(t.elapsed());
        // The deadline covers the whole read, not one recv, so a server that trickles its answer
        // cannot stretch it. A poll that times out or is interrupted comes back here too.
        if (left <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) continue;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero is an orderly close, a negative result a reset. Either returns the bytes gathered
        // so far, so an empty array means "closed without a word", while nullopt means "still
        // open".
        if (n <= 0) return got;
        got.append(buf, n);
    }
}

// One request on its own connection. The end of the answer is recognised by the close alone, so a
// connection kept alive would run into the timeout. A refused connection gives nullopt as well.
std::optional<QByteArray> Exchange(int port, const QByteArray& request, int timeoutMs = 10000)
{
    const int fd = Connect(port);
    if (fd < 0) return std::nullopt;
    SendAll(fd, request);
    auto got = ReadToClose(fd, timeoutMs);
    ::close(fd);
    return got;
}

// Status stays 0 when no complete head arrived, so a comparison with a real status code fails
// instead of passing by accident.
struct TAnswer {
    int Status = 0;
    QMap<QByteArray, QByteArray> Headers;  // names in lower case
    QByteArray Body;
};

// Cuts the answer at the first blank line: the part before it gives status and headers, the part
// after it the body. "HTTP/1.1 200 OK" split at spaces has "200" at index 1.
TAnswer Parse(const QByteArray& raw)
{
    TAnswer a;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0) return a;
    // Splitting at the line feed leaves a carriage return on the lines, which the trimmed() calls
    // below take off.
    const QList<QByteArray> lines = raw.left(end).split('\n');
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    a.Status = status.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            a.Headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    // The body is what followed the four separator bytes, not cut to Content-Length, so tests can
    // compare the two.
    a.Body = raw.mid(end + 4);
    return a;
}

// A server on a free port whose handler records each request and answers as Respond says.
struct TServerFixture : ::testing::Test {
    // Guards Seen, which the server's threads fill while the test thread reads it. Respond is not
    // covered: tests replace it while no request is under way.
    std::mutex Lock;
    std::vector<THttpRequest> Seen;
    std::function<THttpResponse(const THttpRequest&)> Respond = [](const THttpRequest& r) {
        THttpResponse a;
        a.ContentType = "text/plain";
        a.Body = "seen " + r.Document.toUtf8();
        return a;
    };
    // Declared last and so destroyed first: Lock, Seen and Respond, which the handler uses, still
    // exist while the server is torn down.
    std::unique_ptr<TWebServer> Server;

    // SetUp calls this with default limits. A test that needs others resets Server and calls it
    // again, since limits are given at construction. A failed ASSERT here leaves this function,
    // not a calling test body.
    void Start(TWebServerLimits limits = {})
    {
        Server = std::make_unique<TWebServer>(
            [this](const THttpRequest& r) {
                {
                    // The lock ends before Respond runs, so a handler that blocks does not hold up
                    // SeenCount or LastSeen. Recording comes before answering, so a client that
                    // has its answer can rely on the entry being there.
                    std::lock_guard<std::mutex> g(Lock);
                    Seen.push_back(r);
                }
                return Respond(r);
            },
            limits);
        QString error;
        ASSERT_TRUE(Server->SetActive(true, &error)) << error.toStdString();
        ASSERT_GT(Server->BoundPort(), 0);
    }
    void SetUp() override { Start(); }
    size_t SeenCount()
    {
        std::lock_guard<std::mutex> g(Lock);
        return Seen.size();
    }
    // Returns a copy, which stays valid without the lock even when later requests make the vector
    // grow.
    std::optional<THttpRequest> LastSeen()
    {
        std::lock_guard<std::mutex> g(Lock);
        if (Seen.empty()) return std::nullopt;
        return Seen.back();
    }
    TAnswer Get(const QByteArray& request)
    {
        const auto raw = Exchange(Server->BoundPort(), request);
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a
        // failure the empty answer is parsed to Status 0.
        EXPECT_TRUE(raw.has_value()) << "no close within the bound: " << request.toStdString();
        return Parse(raw.value_or(QByteArray()));
    }
};

// Brings its own line end, so a request needs just one more "\r\n" after it to finish the head.
QByteArray Basic(const QByteArray& userColonPassword)
{
    return "Authorization: Basic " + userColonPassword.toBase64() + "\r\n";
}

using TWebRequests = TServerFixture;

// Each row sends raw bytes and compares the recorded request as well as the echoed answer, so the
// parsing and the reply are checked together.
TEST_F(TWebRequests, HandlerSeesTheParsedRequestAndEveryAnswerCloses)
{
    struct TCase {
        const char* Name;
        QByteArray Raw;
        int Status;
        // False for methods the server refuses by itself with 405. The handler must not run then,
        // and the expected request fields that follow are not looked at.
        bool Handled;
        QByteArray Method;
        QString Document;
        QByteArray Query;
        // Says that the header came, not that it could be read: the "bad base64" row expects true
        // together with an empty name and password.
        bool HasAuthorization;
        QString Username;
        QString Password;
    };
    // The same text in its decoded form: %C3%A9 in the request line is the UTF-8 encoding of one
    // letter, and %20 is a space.
    const QString ete = QString::fromUtf8("/a b/\xC3\xA9t\xC3\xA9.html");
    const TCase cases[] = {
        {"query split off",
         "GET /frame.jpg?id=5 HTTP/1.1\r\nHost: cam\r\n\r\n",
         200,
         true,
         "GET",
         "/frame.jpg",
         "id=5",
         false,
         {},
         {}},
        {"path decoded, query raw",
         "GET /a%20b/%C3%A9t%C3%A9.html?x=%20y&z HTTP/1.1\r\n\r\n",
         200,
         true,
         "GET",
         ete,
         "x=%20y&z",
         false,
         {},
         {}},
        // civetweb removes dot segments after decoding: neither form climbs above "/".
        {"dot segments at the root", "GET /../x HTTP/1.1\r\n\r\n", 200, true, "GET", "/x", "", false, {}, {}},
        {"encoded dot segments",
         "GET /a/%2e%2e/b HTTP/1.1\r\n\r\n",
         200,
         true,
         "GET",
         "/b",
         "",
         false,
         {},
         {}},
        {"password with colon", "GET / HTTP/1.1\r\n" + Basic("admin:pa:ss") + "\r\n", 200, true, "GET", "/",
         "", true, "admin", "pa:ss"},
        {"UTF-8 credentials", "GET / HTTP/1.1\r\n" + Basic("j\xC3\xBCrgen:p\xC3\xA4ss") + "\r\n", 200, true,
         "GET", "/", "", true, QString::fromUtf8("j\xC3\xBCrgen"), QString::fromUtf8("p\xC3\xA4ss")},
        {"bad base64",
         "GET / HTTP/1.1\r\nAuthorization: Basic !!!*\r\n\r\n",
         200,
         true,
         "GET",
         "/",
         "",
         true,
         {},
         {}},
        {"scheme in lower case",
         "GET / HTTP/1.1\r\nAuthorization: basic " + QByteArray("u:p").toBase64() + "\r\n\r\n", 200, true,
         "GET", "/", "", true, "u", "p"},
        {"POST with a body",
         "POST /set?a=1 HTTP/1.1\r\nContent-Length: 7\r\n\r\nb=2&c=3",
         200,
         true,
         "POST",
         "/set",
         "a=1",
         false,
         {},
         {}},
        {"HEAD", "HEAD /h HTTP/1.1\r\n\r\n", 200, true, "HEAD", "/h", "", false, {}, {}},
        {"HTTP/1.0", "GET /old HTTP/1.0\r\n\r\n", 200, true, "GET", "/old", "", false, {}, {}},
        {"DELETE", "DELETE /x HTTP/1.1\r\n\r\n", 405, false, {}, {}, {}, false, {}, {}},
        {"OPTIONS", "OPTIONS /x HTTP/1.1\r\n\r\n", 405, false, {}, {}, {}, false, {}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Seen keeps growing over the rows, so the check is on the increase by one or zero, not on
        // a fixed count.
        const size_t before = SeenCount();
        const TAnswer a = Get(c.Raw);
        EXPECT_EQ(a.Status, c.Status);
        EXPECT_EQ(a.Headers.value("connection"), "close");
        // Has to stop the test on failure: without a new entry, LastSeen would return the previous
        // row's request, or nothing to dereference.
        ASSERT_EQ(SeenCount(), before + (c.Handled ? 1 : 0));
        if (!c.Handled) {
            EXPECT_EQ(a.Headers.value("allow"), "GET, HEAD, POST");
            continue;
        }
        const THttpRequest r = *LastSeen();
        EXPECT_EQ(r.Method, c.Method);
        EXPECT_EQ(r.Document, c.Document);
        EXPECT_EQ(r.Query, c.Query);
        EXPECT_EQ(r.HasAuthorization, c.HasAuthorization);
        EXPECT_EQ(r.Username, c.Username);
        EXPECT_EQ(r.Password, c.Password);
        // A HEAD answer announces the length its body would have but sends none. For "/h" the body
        // would be "seen /h", so content-length is 7 and the received body is empty.
        const QByteArray body = "seen " + c.Document.toUtf8();
        EXPECT_EQ(a.Headers.value("content-length"), QByteArray::number(body.size()));
        EXPECT_EQ(a.Body, c.Method == "HEAD" ? QByteArray() : body);
    }

    Get("GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nOrigin: http://a.example\r\nReferer: "
        "http://a.example/p?q\r\n\r\n");
    const THttpRequest r = *LastSeen();
    EXPECT_EQ(r.Host, "127.0.0.1:8080");
    EXPECT_EQ(r.Origin, "http://a.example");
    EXPECT_EQ(r.Referer, "http://a.example/p?q");
    // The same request without the headers: Host and Origin must come out empty, not left over
    // from the request before.
    Get("GET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(LastSeen()->Host.isEmpty());
    EXPECT_TRUE(LastSeen()->Origin.isEmpty());
}

TEST_F(TWebRequests, AnswersTheHandlersResponse)
{
    QByteArray binary(1 << 20, '\0');
    // A pattern that runs through zero bytes and values above 127, where text handling would cut
    // or change it. Index 0 gives 0; index 1 gives 7919 >> 3 = 989, which as a byte is 0xDD.
    for (qsizetype i = 0; i < binary.size(); ++i) binary[i] = char((i * 7919) >> 3);
    struct TCase {
        const char* Name;
        // Run inside the handler, not while the table is built, so a row can throw and show what
        // the server makes of the exception.
        std::function<THttpResponse()> Make;
        int Status;
        QByteArray ContentType;
        QByteArray Body;
        QByteArray HeaderName;
        QByteArray HeaderValue;
    };
    const TCase cases[] = {
        {"realm: the challenge, whatever else came",
         [] {
             THttpResponse r;
             r.ContentType = "image/jpeg";
             r.Body = "secret";
             // Setting Realm overrides the rest: neither the image type nor "secret" may reach the
             // client. The inner quotes must arrive escaped by backslashes, as they stand within a
             // quoted header value.
             r.Realm = "Orvanta \"cams\"";
             return r;
         },
         401, "text/html", "<html><body><b>401 Unauthorized</b></body></html>", "www-authenticate",
         "Basic realm=\"Orvanta \\\"cams\\\"\""},
        {"redirect",
         [] {
             THttpResponse r;
             // Location alone is enough for a redirect; the status is not set here, yet 302 is
             // expected.
             r.Location = "/login.html";
             return r;
         },
         302,
         {},
         {},
         "location",
         "/login.html"},
        {"std::exception",
         []() -> THttpResponse { throw std::runtime_error("camera 3 is gone"); },
         500,
         "text/plain; charset=utf-8",
         "camera 3 is gone",
         {},
         {}},
        {"anything else thrown",
         []() -> THttpResponse { throw 42; },
         500,
         "text/plain; charset=utf-8",
         "Internal error",
         {},
         {}},
        {"charset",
         [] {
             THttpResponse r;
             r.ContentType = "text/html";
             r.Charset = "utf-8";
             r.Body = "<p>\xC3\xA9</p>";
             return r;
         },
         200,
         "text/html; charset=utf-8",
         "<p>\xC3\xA9</p>",
         {},
         {}},
        {"1 MB binary, byte-exact",
         [&binary] {
             THttpResponse r;
             r.Status = 200;
             r.ContentType = "image/jpeg";
             r.Body = binary;
             return r;
         },
         200,
         "image/jpeg",
         binary,
         {},
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Swapped between requests: the previous exchange has ended with the server's close before
        // the next row's response is put in.
        Respond = [&c](const THttpRequest&) { return c.Make(); };
        const TAnswer a = Get("GET /x HTTP/1.1\r\n\r\n");
        EXPECT_EQ(a.Status, c.Status);
        // An empty type or header name in a row means "not checked", not "must be absent".
        if (!c.ContentType.isEmpty()) {
            EXPECT_EQ(a.Headers.value("content-type"), c.ContentType);
        }
        EXPECT_EQ(a.Headers.value("content-length"), QByteArray::number(a.Body.size()));
        // Compared outside EXPECT_EQ so that a mismatch prints the first 200 bytes and not the
        // whole megabyte.
        EXPECT_TRUE(a.Body == c.Body) << a.Body.left(200).toStdString();
        if (!c.HeaderName.isEmpty()) {
            EXPECT_EQ(a.Headers.value(c.HeaderName), c.HeaderValue);
        }
    }
}

TEST_F(TWebRequests, OtherAuthorizationSchemesAreClosedUnanswered)
{
    for (const QByteArray& header : {QByteArray("Digest username=\"admin\", realm=\"x\", response=\"00\""),
                                     QByteArray("Bearer x"), QByteArray("Negotiate")}) {
        SCOPED_TRACE(header.toStdString());
        const auto raw =
            Exchange(Server->BoundPort(), "GET / HTTP/1.1\r\nAuthorization: " + header + "\r\n\r\n");
        // Having a value proves the server closed the connection; the size of 0 then proves it
        // sent nothing. A timeout would fail here first.
        ASSERT_TRUE(raw.has_value());
        EXPECT_EQ(raw->size(), 0) << raw->toStdString();
    }
    EXPECT_EQ(SeenCount(), 0u);
}

// A listening socket on a free port of all addresses, held until destroyed.
struct THeldPort {
    int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int Port = 0;
    THeldPort()
    {
        // The zeroed address means port 0 on every interface: the kernel picks a free port, and
        // getsockname reads back which one it was.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        socklen_t len = sizeof a;
        ::bind(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(Fd, 4);
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&a), &len);
        Port = ntohs(a.sin_port);
    }
    ~THeldPort() { ::close(Fd); }
};

// Follows one server through a failed move, a later start on the same port, a move while running
// and two switch-offs, with the kernel's refusal of a connection as proof that the old port was
// given up.
TEST_F(TWebRequests, BindFailureSaysWhyAndSetPortMoves)
{
    const int first = Server->BoundPort();
    int second = 0;
    {
        THeldPort held;
        QString error;
        // The server was on, so a failed move leaves it off, with the new port number kept. That
        // is why a plain SetActive can succeed later without naming the port again.
        EXPECT_FALSE(Server->SetPort(held.Port, &error));
        EXPECT_FALSE(Server->Active());
        EXPECT_EQ(Server->Port(), held.Port);
        // The expected text comes from strerror, so the check does not depend on the wording or
        // language of the system's messages.
        EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(EADDRINUSE)))) << error.toStdString();
        EXPECT_FALSE(Server->SetActive(true, &error));
        EXPECT_FALSE(Server->Active());
        // Copied out because held closes its socket at the end of this block, which is what frees
        // the port.
        second = held.Port;
    }
    // The port is free again: switching on now listens there and no longer on the first one.
    QString error;
    ASSERT_TRUE(Server->SetActive(true, &error)) << error.toStdString();
    EXPECT_EQ(Server->BoundPort(), second);
    EXPECT_EQ(Connect(first), -1);
    EXPECT_EQ(Parse(Exchange(second, "GET /moved HTTP/1.1\r\n\r\n").value_or("")).Status, 200);
    EXPECT_TRUE(Server->SetActive(true));  // already on

    // While on, SetPort switches off, moves and switches on again.
    THeldPort spare;
    const int third = spare.Port;
    ::close(spare.Fd);
    // The destructor closes Fd once more. With -1 that does nothing, whereas the old number could
    // by then belong to another socket in this process.
    spare.Fd = -1;
    ASSERT_TRUE(Server->SetPort(third, &error)) << error.toStdString();
    EXPECT_TRUE(Server->Active());
    EXPECT_EQ(Connect(second), -1);
    EXPECT_EQ(Parse(Exchange(third, "GET / HTTP/1.1\r\n\r\n").value_or("")).Status, 200);
    EXPECT_TRUE(Server->SetActive(false));
    EXPECT_TRUE(Server->SetActive(false));
    EXPECT_EQ(Connect(third), -1);
}

TEST_F(TWebRequests, MalformedInputIsAnsweredOrClosed)
{
    // Dropped first so that the old server is gone before the new one is built; the assignment in
    // Start would otherwise build the new one while the old still runs.
    Server.reset();
    TWebServerLimits limits;
    limits.RequestTimeoutMs = 2000;
    limits.Workers = 4;
    // Small enough for the first two inputs to exceed it: one carries a header of 20000 bytes, the
    // other a line of 200 x 200 = 40000.
    limits.MaxRequestBytes = 4096;
    Start(limits);
    // Holds zero bytes in the path and in a header value, so its length is taken from sizeof, less
    // the terminator, and not by looking for the first zero.
    static const char withNul[] = "GET /a\0b HTTP/1.1\r\nX-N: a\0b\r\n\r\n";
    // civetweb itself answers 400 to most of these and closes without a word on "OPTIONS *"
    // and on absolute URIs naming another host; a decoded %00 ends the path.
    const QByteArray inputs[] = {
        "GET / HTTP/1.1\r\nX-Big: " + QByteArray(20000, 'x') + "\r\n\r\n",
        "GET / HTTP/1.1\r\n" + QByteArray(200, 'y').repeated(200) + "\r\n\r\n",
        "GET / HTTP/1.1\r\nno colon in this line\r\n\r\n",
        "GET /%zz%4/%C3%28%00x HTTP/1.1\r\n\r\n",
        QByteArray::fromRawData(withNul, sizeof withNul - 1),
        "GET /../../etc/passwd HTTP/1.1\r\n\r\n",
        "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n\r\n",
        "GET ..\\..\\x HTTP/1.1\r\n\r\n",
        "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 garbage\r\n\r\n",
        "GET\r\n\r\n",
        "OPTIONS * HTTP/1.1\r\n\r\n",
        "GET http://other.example/x HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
        "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "GET / HTTP/1.1\r\nHost:",  // unterminated: the server's timeout closes it
    };
    for (const QByteArray& input : inputs) {
        SCOPED_TRACE(input.left(60).toStdString());
        // Waits up to 8000 ms against a request timeout of 2000, which leaves room for the server
        // itself to close the unterminated request.
        const auto raw = Exchange(Server->BoundPort(), input, 4 * limits.RequestTimeoutMs);
        ASSERT_TRUE(raw.has_value()) << "neither answered nor closed";
        // Closing without an answer is accepted. If bytes do come, they must be an HTTP answer,
        // whatever its status.
        if (!raw->isEmpty()) {
            EXPECT_TRUE(raw->startsWith("HTTP/1.")) << raw->left(200).toStdString();
        }
    }
    // An unterminated request whose client goes away first.
    const int fd = Connect(Server->BoundPort());
    SendAll(fd, "GET / HTTP/1.1\r\nHo");
    ::close(fd);
    for (const THttpRequest& r : Seen) EXPECT_FALSE(r.Document.contains("..")) << r.Document.toStdString();
    // After all the bad input, an ordinary request must still get through.
    EXPECT_EQ(Get("GET /fine HTTP/1.1\r\n\r\n").Status, 200);
}

// 2 x Workers clients trickle a header one byte a second; a proper request from elsewhere
// must still be answered, and each trickling client be closed by its request timeout counted
// from the accept. (civetweb alone counts that timeout from when a worker starts reading and
// hands queued connections to workers in arrival order: the proper request waited for both
// batches, about 2 x (timeout + 1 s). The server's own front takes in the heads now, so the
// slow clients never reach a worker.) The times are reported; the bounds are generous.
TEST_F(TWebRequests, SlowClientsDoNotLockOthersOut)
{
    Server.reset();
    TWebServerLimits limits;
    limits.RequestTimeoutMs = 2000;
    limits.Workers = 4;
    Start(limits);
    const int port = Server->BoundPort();
    // Has no blank line at its end, so the head stays unfinished however many of its bytes are
    // sent.
    const QByteArray trickle = "GET /slow HTTP/1.1\r\nX-Slow: " + QByteArray(64, 'a');
    struct TSlow {
        int Fd = -1;
        QByteArray Got;
        qint64 ClosedAfter = -1;  // ms from its connect, -1 while open
    };
    // With 4 workers this makes 8 slow clients, enough to occupy each worker twice over if they
    // got that far.
    std::vector<TSlow> slow(size_t(2 * limits.Workers));
    QElapsedTimer since;
    since.start();
    for (TSlow& s : slow) {
        s.Fd = Connect(port);
        ASSERT_GE(s.Fd, 0);
        SendAll(s.Fd, trickle.left(1));
    }
    // The proper request connects after the slow ones, so it stands behind them in arrival order.
    // Its waiting time counts from here.
    const qint64 realStart = since.elapsed();
    const int real = Connect(port);
    ASSERT_GE(real, 0);
    SendAll(real, "GET /real HTTP/1.1\r\n\r\n");

    QByteArray answer;
    qint64 answeredAfter = -1;
    int sent = 1;
    qint64 nextByte = 1000;
    const int bound = 4 * limits.RequestTimeoutMs;
    const auto allClosed = [&] {
        return std::all_of(slow.begin(), slow.end(), [](const TSlow& s) { return s.Fd < 0; });
    };
    while ((answeredAfter < 0 || !allClosed()) && since.elapsed() < bound) {
        // Entry 0 is the proper request and entry i + 1 belongs to slow[i]. Closed clients keep
        // their place with descriptor -1, which poll ignores, so the indexes stay matched.
        std::vector<pollfd> fds{{real, short(answeredAfter < 0 ? POLLIN : 0), 0}};
        for (const TSlow& s : slow) fds.push_back({s.Fd, short(s.Fd >= 0 ? POLLIN : 0), 0});
        // Sleeps until the next byte is due or the bound is reached. The clamp matters when that
        // moment has passed: a negative timeout would make poll wait without end.
        const qint64 until = std::min<qint64>(nextByte, bound) - since.elapsed();
        ::poll(fds.data(), nfds_t(fds.size()), int(std::clamp<qint64>(until, 0, bound)));
        char buf[4096];
        if (fds[0].revents) {
            const ssize_t n = ::recv(real, buf, sizeof buf, 0);
            // The answer counts as finished at the close, so the time reported covers the whole
            // exchange and not just the first byte.
            if (n <= 0)
                answeredAfter = since.elapsed() - realStart;
            else
                answer.append(buf, n);
        }
        for (size_t i = 0; i < slow.size(); ++i) {
            TSlow& s = slow[i];
            if (s.Fd < 0 || !fds[i + 1].revents) continue;
            const ssize_t n = ::recv(s.Fd, buf, sizeof buf, 0);
            // An answer may come before the close. It is kept for the 408 check below, and the
            // client stays open until a later recv reports the end.
            if (n > 0) {
                s.Got.append(buf, n);
                continue;
            }
            ::close(s.Fd);  // closed (or reset) by the server
            s.Fd = -1;
            s.ClosedAfter = since.elapsed();
        }
        if (since.elapsed() >= nextByte) {  // load pacing, one byte a second
            for (const TSlow& s : slow)
                if (s.Fd >= 0) SendAll(s.Fd, trickle.mid(sent % trickle.size(), 1));
            ++sent;
            // Advances from the planned time, not from now, so a late round does not slow the
            // pace.
            nextByte += 1000;
        }
    }
    for (const TSlow& s : slow)
        if (s.Fd >= 0) ::close(s.Fd);
    ::close(real);

    std::vector<qint64> closedAfter;
    for (const TSlow& s : slow)
        if (s.ClosedAfter >= 0) closedAfter.push_back(s.ClosedAfter);
    std::sort(closedAfter.begin(), closedAfter.end());
    RecordProperty("real_request_ms", int(answeredAfter));
    std::printf("real request answered after %lld ms (timeout %d ms, %d workers, %d slow clients)\n",
                static_cast<long long>(answeredAfter), limits.RequestTimeoutMs, limits.Workers,
                2 * limits.Workers);
    // front() and back() need at least one element. For 8 clients the median shown is index 4, the
    // upper of the two middle values.
    if (!closedAfter.empty()) {
        RecordProperty("slow_closed_max_ms", int(closedAfter.back()));
        std::printf("slow clients closed after %lld / %lld / %lld ms (min / median / max)\n",
                    static_cast<long long>(closedAfter.front()),
                    static_cast<long long>(closedAfter[closedAfter.size() / 2]),
                    static_cast<long long>(closedAfter.back()));
    }
    // The checks wait until the sockets are closed and the times printed, so a failure here leaves
    // nothing open and still shows the figures.
    ASSERT_GE(answeredAfter, 0) << "no answer within " << bound << " ms";
    EXPECT_EQ(Parse(answer).Status, 200);
    EXPECT_EQ(Parse(answer).Body, "seen /real");
    EXPECT_EQ(closedAfter.size(), slow.size()) << "slow clients still open after " << bound << " ms";
    for (const TSlow& s : slow) {
        // A client that got nothing before its close passes as well; whatever did arrive has to be
        // a 408.
        if (!s.Got.isEmpty()) {
            EXPECT_TRUE(s.Got.startsWith("HTTP/1.1 408 ")) << s.Got.toStdString();
        }
    }

    QElapsedTimer off;
    off.start();
    EXPECT_TRUE(Server->SetActive(false));
    // Recorded for the report without a limit of its own; what is checked is that switching off
    // succeeds.
    RecordProperty("switch_off_ms", int(off.elapsed()));
    std::printf("switched off in %lld ms\n", static_cast<long long>(off.elapsed()));
}

// A body that trickles in (a byte well within each read's timeout) holds a worker only until
// the request timeout from the accept: then the request is handed on with what came of it,
// and answered.
TEST_F(TWebRequests, ATricklingBodyIsServedByTheTimeout)
{
    Server.reset();
    TWebServerLimits limits;
    limits.RequestTimeoutMs = 2000;
    limits.Workers = 4;
    Start(limits);
    const int fd = Connect(Server->BoundPort());
    ASSERT_GE(fd, 0);
    // Promises 100000 bytes and sends 6, so the body cannot be complete within the test.
    SendAll(fd, "POST /form HTTP/1.1\r\nContent-Length: 100000\r\n\r\na=1&b=");
    QElapsedTimer since;
    since.start();
    const int bound = 4 * limits.RequestTimeoutMs;
    pollfd p{fd, POLLIN, 0};
    // Waits 500 ms at a time; silence sends one more byte. The loop ends as soon as the server
    // answers or closes, or at the bound of 8000 ms.
    while (since.elapsed() < bound && ::poll(&p, 1, limits.RequestTimeoutMs / 4) == 0)
        SendAll(fd, "x");  // load pacing: four bytes per timeout
    // At least 1 ms, because ReadToClose gives up at once on zero or less, even if the answer were
    // already waiting.
    const auto raw = ReadToClose(fd, std::max(1, bound - int(since.elapsed())));
    ::close(fd);
    std::printf("trickling body answered after %lld ms\n", static_cast<long long>(since.elapsed()));
    ASSERT_TRUE(raw.has_value()) << "neither answered nor closed";
    EXPECT_EQ(Parse(*raw).Status, 200);
    EXPECT_EQ(Parse(*raw).Body, "seen /form");
}

TEST_F(TWebRequests, SwitchingOffWhileAHandlerBlocksEndsCleanly)
{
    // These locals are shared by reference with the handler and both threads. They outlive them
    // because switching off waits for the handler and the threads are joined before the end.
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};
    Respond = [&](const THttpRequest&) {
        entered = true;
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return released; });
        returned = true;
        return THttpResponse{};
    };
    const int port = Server->BoundPort();
    std::optional<QByteArray> got;
    std::thread client([&] { got = Exchange(port, "GET /blocked HTTP/1.1\r\n\r\n"); });
    // The switch-off must find the handler at work; started earlier, it might stop an idle server
    // and prove nothing.
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
    // Releases the handler once the switch-off has begun, seen as the port refusing.
    std::thread releaser([&] {
        // A separate thread, since SetActive(false) blocks the main one. After 5000 rounds of
        // about 2 ms, some 10 s, it releases the handler anyway, so a port that stays open cannot
        // hang the test.
        for (int i = 0; i < 5000; ++i) {
            const int fd = Connect(port);
            if (fd < 0) break;
            ::close(fd);
            ::poll(nullptr, 0, 2);
        }
        // Changed under the mutex the handler waits with, so the wake-up cannot fall between its
        // check of released and its going to sleep.
        std::lock_guard<std::mutex> g(m);
        released = true;
        cv.notify_all();
    });
    EXPECT_TRUE(Server->SetActive(false));
    // The handler must have come back before SetActive returned; otherwise it could still be using
    // its captured state after the server was reported off.
    EXPECT_TRUE(returned);
    EXPECT_FALSE(Server->Active());
    releaser.join();
    client.join();
    EXPECT_TRUE(got.has_value());  // answered or closed, not left hanging
}

}  // namespace
