#include "web/WebServer.h"

#include <civetweb.h>

#include <QLoggingCategory>
#include <QStringList>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "web/WebServerFront.h"

namespace {

Q_LOGGING_CATEGORY(lcWeb, "orvanta.web", QtInfoMsg)

// civetweb's messages while mg_start2 runs on this thread: they carry the system's text of
// a failed bind, which mg_error_data reduces to "Failed to setup server ports".
thread_local QStringList* GStartMessages = nullptr;

int LogMessage(const mg_connection*, const char* message)
{
    const QString text = QString::fromLocal8Bit(message).trimmed();
    if (GStartMessages) GStartMessages->append(text);
    qCInfo(lcWeb).noquote() << text;
    return 1;  // handled: civetweb writes nothing to stderr
}

// A header value of the handler's without CR and LF, so that it cannot end the header early.
QByteArray HeaderValue(QByteArray value)
{
    value.replace('\r', ' ');
    value.replace('\n', ' ');
    return value;
}

QByteArray QuotedString(const QString& text)
{
    QByteArray out;
    for (char c : HeaderValue(text.toUtf8())) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Basic credentials "user:password" in base64; false when the text is not that.
bool DecodeBasic(const QByteArray& token, THttpRequest& request)
{
    const auto result = QByteArray::fromBase64Encoding(token, QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return false;
    const QByteArray& decoded = result.decoded;
    const qsizetype colon = decoded.indexOf(':');
    if (colon < 0) return false;
    request.Username = QString::fromUtf8(decoded.left(colon));
    request.Password = QString::fromUtf8(decoded.mid(colon + 1));
    return true;
}

QByteArray Header(const mg_connection* conn, const char* name)
{
    const char* value = mg_get_header(conn, name);
    return value ? QByteArray(value) : QByteArray();
}

void Send(mg_connection* conn, bool head, const THttpResponse& response, const QByteArray& extraHeaders = {})
{
    QByteArray header = "HTTP/1.1 " + QByteArray::number(response.Status) + ' ' +
                        mg_get_response_code_text(conn, response.Status) + "\r\n";
    if (!response.ContentType.isEmpty()) {
        header += "Content-Type: " + HeaderValue(response.ContentType);
        if (!response.Charset.isEmpty()) header += "; charset=" + HeaderValue(response.Charset);
        header += "\r\n";
    }
    header += "Content-Length: " + QByteArray::number(response.Body.size()) + "\r\n";
    header += extraHeaders;
    header += "Connection: close\r\n\r\n";
    if (mg_write(conn, header.constData(), size_t(header.size())) <= 0) return;
    if (!head && !response.Body.isEmpty())
        mg_write(conn, response.Body.constData(), size_t(response.Body.size()));
}

THttpResponse PlainText(int status, const QByteArray& text)
{
    THttpResponse r;
    r.Status = status;
    r.ContentType = "text/plain";
    r.Charset = "utf-8";
    r.Body = text;
    return r;
}

// civetweb's listening thread looks at its stop flag only between polls of two seconds; a
// connection to it ends the poll. So while mg_stop waits for that thread, it is called on
// every few milliseconds (loopback, the port civetweb listens on) until mg_stop returns.
void StopCivetweb(mg_context* context, int port)
{
    std::mutex lock;
    std::condition_variable changed;
    bool stopped = false;
    std::thread caller([&] {
        std::unique_lock<std::mutex> l(lock);
        for (int i = 0; i < 1000 && !stopped; ++i) {
            l.unlock();
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 &&
                errno == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 10);  // until the handshake is through: only then does it wake
            }
            if (fd >= 0) ::close(fd);
            l.lock();
            changed.wait_for(l, std::chrono::milliseconds(10), [&] { return stopped; });
        }
    });
    mg_stop(context);  // joins the listening thread and every worker
    {
        std::lock_guard<std::mutex> g(lock);
        stopped = true;
    }
    changed.notify_all();
    caller.join();
}

}  // namespace

// Connections come in through the front (WebServerFront.h), which owns the public port and
// passes on only complete request heads to civetweb on a loopback port; civetweb parses the
// requests and runs the handler on its workers. civetweb sees every client as 127.0.0.1: no
// client address is looked at anywhere, nor may one be.
struct TWebServer::TImpl {
    THandler Handler;
    TWebServerLimits Limits;
    int Port = 0;
    int BoundPort = 0;
    int CivetwebPort = 0;
    mg_context* Context = nullptr;
    TWebFront Front;

    bool Start(QString* error);
    void Stop();
    int Serve(mg_connection* conn);

    static int BeginRequest(mg_connection* conn)
    {
        auto* self = static_cast<TImpl*>(mg_get_user_data(mg_get_context(conn)));
        return self->Serve(conn);
    }
};

int TWebServer::TImpl::Serve(mg_connection* conn)
{
    const mg_request_info* info = mg_get_request_info(conn);
    THttpRequest request;
    request.Method = info->request_method;

    if (const char* auth = mg_get_header(conn, "Authorization")) {
        const QByteArray value = QByteArray(auth).trimmed();
        const qsizetype space = value.indexOf(' ');
        const QByteArray scheme = space < 0 ? value : value.left(space);
        // Only Basic is spoken here; a client offering anything else is not answered at all,
        // so that it learns nothing about the server.
        if (scheme.compare("Basic", Qt::CaseInsensitive) != 0) return 1;
        request.HasAuthorization = true;
        if (!DecodeBasic(value.mid(space + 1).trimmed(), request)) {
            request.Username.clear();
            request.Password.clear();
        }
    }

    const bool head = request.Method == "HEAD";
    if (!head && request.Method != "GET" && request.Method != "POST") {
        THttpResponse r = PlainText(405, "Method Not Allowed");
        Send(conn, head, r, "Allow: GET, HEAD, POST\r\n");
        return r.Status;
    }
    // civetweb's local_uri is percent-decoded with its dot segments removed ("/a/../b" is
    // "/b"); it is missing for an absolute URI naming another host.
    if (!info->local_uri) {
        THttpResponse r = PlainText(400, "Bad Request");
        Send(conn, head, r);
        return r.Status;
    }
    request.Document = QString::fromUtf8(info->local_uri);
    if (info->query_string) request.Query = info->query_string;
    request.Host = Header(conn, "Host");
    request.Origin = Header(conn, "Origin");
    request.Referer = Header(conn, "Referer");

    // A body nobody reads is still taken in (up to a bound), so that closing the connection
    // with unread data does not reset it before the client has the answer.
    if (info->content_length > 0) {
        char sink[8192];
        long long left = qMin(info->content_length, 1LL << 20);
        while (left > 0) {
            const int n = mg_read(conn, sink, sizeof sink);
            if (n <= 0) break;
            left -= n;
        }
    }

    THttpResponse response;
    try {
        response = Handler(request);
    } catch (const std::exception& e) {
        response = PlainText(500, e.what());
    } catch (...) {
        response = PlainText(500, "Internal error");
    }

    QByteArray extra;
    if (!response.Realm.isEmpty()) {
        response.Status = 401;
        response.ContentType = "text/html";
        response.Body = "<html><body><b>401 Unauthorized</b></body></html>";
        extra = "WWW-Authenticate: Basic realm=\"" + QuotedString(response.Realm) + "\"\r\n";
    } else if (!response.Location.isEmpty()) {
        response.Status = 302;
        extra = "Location: " + HeaderValue(response.Location) + "\r\n";
    }
    Send(conn, head, response, extra);
    return response.Status;
}

bool TWebServer::TImpl::Start(QString* error)
{
    static std::once_flag once;
    std::call_once(once, [] { mg_init_library(0); });

    // The public port first: its bind error is the one to report.
    if (!Front.Listen(Port, error)) {
        qCInfo(lcWeb).noquote() << "cannot listen on port" << Port << ":" << (error ? *error : QString());
        return false;
    }
    const std::string threads = std::to_string(qMax(1, Limits.Workers));
    const std::string timeout = std::to_string(qMax(1, Limits.RequestTimeoutMs));
    const std::string maxRequest = std::to_string(qMax(1024, Limits.MaxRequestBytes));
    // The request timeout still bounds a worker's reading and writing; the head is complete
    // before civetweb sees the connection. No Nagle delay on the loopback side: the header
    // and the body are written apart, and the body's last piece is not to wait for the
    // acknowledgement of what went before.
    const char* options[] = {"listening_ports",
                             "127.0.0.1:0",
                             "num_threads",
                             threads.c_str(),
                             "request_timeout_ms",
                             timeout.c_str(),
                             "max_request_size",
                             maxRequest.c_str(),
                             "enable_keep_alive",
                             "no",
                             "enable_directory_listing",
                             "no",
                             "tcp_nodelay",
                             "1",
                             nullptr};
    static const mg_callbacks callbacks = [] {
        mg_callbacks c{};
        c.begin_request = &TImpl::BeginRequest;
        c.log_message = &LogMessage;
        return c;
    }();
    mg_init_data init{&callbacks, this, options};
    unsigned code = 0;
    char text[256] = "";
    mg_error_data failure{&code, text, sizeof text};
    QStringList messages;
    GStartMessages = &messages;
    Context = mg_start2(&init, &failure);
    GStartMessages = nullptr;
    if (!Context) {
        qCInfo(lcWeb).noquote() << "cannot start civetweb:" << text;
        if (error) *error = (messages.isEmpty() ? QString::fromLocal8Bit(text) : messages.join("; "));
        Front.Stop();
        return false;
    }
    mg_server_port bound[4] = {};
    if (mg_get_server_ports(Context, 4, bound) < 1) {
        if (error) *error = "civetweb listens on no port";
        StopCivetweb(Context, 0);
        Context = nullptr;
        Front.Stop();
        return false;
    }
    CivetwebPort = bound[0].port;
    Front.Start(CivetwebPort, qMax(1, Limits.RequestTimeoutMs), qMax(1024, Limits.MaxRequestBytes));
    BoundPort = Front.Port();
    return true;
}

void TWebServer::TImpl::Stop()
{
    // The front first: no new connection, and every open one closed, which ends the reads
    // and writes of the workers (a handler that blocks is still waited for).
    Front.Stop();
    StopCivetweb(Context, CivetwebPort);
    Context = nullptr;
    BoundPort = 0;
    CivetwebPort = 0;
}

TWebServer::TWebServer(THandler handler, TWebServerLimits limits) : FImpl(std::make_unique<TImpl>())
{
    FImpl->Handler = std::move(handler);
    FImpl->Limits = limits;
}

TWebServer::~TWebServer()
{
    SetActive(false);
}

bool TWebServer::SetActive(bool on, QString* error)
{
    if (on == Active()) return true;
    if (!on) {
        FImpl->Stop();
        return true;
    }
    return FImpl->Start(error);
}

bool TWebServer::Active() const
{
    return FImpl->Context != nullptr;
}

bool TWebServer::SetPort(int port, QString* error)
{
    if (port == FImpl->Port) return true;
    const bool wasActive = Active();
    SetActive(false);
    FImpl->Port = port;
    return wasActive ? SetActive(true, error) : true;
}

int TWebServer::Port() const
{
    return FImpl->Port;
}

int TWebServer::BoundPort() const
{
    return FImpl->BoundPort;
}
