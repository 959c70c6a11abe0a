/*
 * Decides what a web request gets, without touching cameras or sockets itself. DecideWebRequest
 * comes first: it checks the shared log-off flag, the credentials and the origin, in that order,
 * then either fills in a complete response or names a route and an action. A page route is
 * finished by AnswerWebPage, which refuses a camera action whose index is out of range and
 * otherwise has BuildWebPage fill the template. Both steps work on the same TWebState, so one
 * client's camera choice or log-off affects the others.
 */
#include "web/WebRequest.h"

#include "web/WebAssets.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>
#include <charconv>
#include <stdexcept>

namespace {

using TDigest = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

TDigest DigestOf(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    TDigest d{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<size_t>(bytes.size()),
           d.data());
    return d;
}

// Both compared in full, in time that does not depend on where they differ.
struct TOffered {
    TDigest User;
    TDigest Password;
    bool EmptyPassword;
};

bool Matches(const TOffered& offered, const TUser& account)
{
    const TDigest user = DigestOf(account.Username);
    const TDigest password = DigestOf(account.Password);
    // The digests have one fixed length whatever the texts' lengths, as CRYPTO_memcmp needs. Both
    // results are taken before either is looked at and joined with a bitwise or, so a wrong user
    // name costs the same as a wrong password.
    const int u = CRYPTO_memcmp(user.data(), offered.User.data(), user.size());
    const int p = CRYPTO_memcmp(password.data(), offered.Password.data(), password.size());
    return (u | p) == 0;
}

enum class TCaller { Nobody, Administrator, StandardUser };

// The first account that matches, administrator first; an account with an empty
// password is never accepted.
TCaller Authenticate(const THttpRequest& request, const TWebAccounts& accounts,
                     std::optional<QString>& emptyPasswordAccount)
{
    const TOffered offered{DigestOf(request.Username), DigestOf(request.Password),
                           request.Password.isEmpty()};
    // An empty offered password matches only an account whose own password is empty. That
    // account's name is reported and the search goes on, so an empty password ends in Nobody.
    auto accepted = [&](const TUser& account) {
        if (!Matches(offered, account)) return false;
        if (offered.EmptyPassword) {
            emptyPasswordAccount = account.Username;
            return false;
        }
        return true;
    };
    if (accepted(accounts.AdminUser)) return TCaller::Administrator;
    for (const TUser& u : accounts.LimitedUsers)
        if (accepted(u)) return TCaller::StandardUser;
    if (accounts.TypedAdminUser && accepted(*accounts.TypedAdminUser)) return TCaller::Administrator;
    for (const TUser& u : accounts.TypedLimitedUsers)
        if (accepted(u)) return TCaller::StandardUser;
    return TCaller::Nobody;
}

THttpResponse Text(int status, const char* type, const QByteArray& body)
{
    THttpResponse r;
    r.Status = status;
    r.ContentType = type;
    r.Charset = "utf-8";
    r.Body = body;
    return r;
}

// The realm is what makes this a login challenge: TWebServer's Serve sees it, adds the
// WWW-Authenticate header and puts its own status and body in place of these.
THttpResponse Challenge(const char* realm)
{
    THttpResponse r = Text(401, "text/html", "401 Authorization Required");
    r.Realm = QString::fromLatin1(realm);
    return r;
}

THttpResponse Redirect(const char* location)
{
    THttpResponse r;
    r.Status = 302;
    r.Location = location;
    return r;
}

THttpResponse NotFound()
{
    THttpResponse r;
    r.Status = 404;
    return r;
}

// The scheme, host and port of an absolute address ("http://host:port/path"), lower
// case, with the scheme's default port written out.
QByteArray AuthorityOf(const QByteArray& address)
{
    const qsizetype scheme = address.indexOf("://");
    // An address without a scheme, such as the Origin "null", gives an empty result, which cannot
    // equal a host's authority, so SameOrigin refuses it.
    if (scheme <= 0) return {};
    const QByteArray name = address.left(scheme).toLower();
    QByteArray rest = address.mid(scheme + 3);
    const qsizetype end = rest.indexOf('/');
    if (end >= 0) rest.truncate(end);
    rest = rest.toLower();
    const qsizetype at = rest.lastIndexOf('@');
    if (at >= 0) rest = rest.mid(at + 1);
    const bool hasPort = rest.lastIndexOf(':') > rest.lastIndexOf(']');
    if (!hasPort) rest += name == "https" ? ":443" : ":80";
    return name + "://" + rest;
}

QByteArray HostAuthority(const QByteArray& host)
{
    QByteArray h = host.trimmed().toLower();
    const bool hasPort = h.lastIndexOf(':') > h.lastIndexOf(']');
    if (!hasPort) h += ":80";
    return "http://" + h;  // the server speaks plain HTTP
}

// The paths that need the origin check. A new path that acts on a camera or on the login state
// must be added here as well as in DecideWebRequest, or a foreign page's link could trigger it.
bool ChangesState(const QString& document)
{
    for (const char* p : {"/monitoring", "/recording", "/left", "/up", "/down", "/right", "/logoff"})
        if (document == QLatin1String(p)) return true;
    return false;
}

}  // namespace

bool SameOrigin(const QByteArray& host, const QByteArray& origin, const QByteArray& referer)
{
    const QByteArray own = HostAuthority(host);
    for (const QByteArray& other : {origin, referer}) {
        if (other.isEmpty()) continue;
        if (host.trimmed().isEmpty() || AuthorityOf(other.trimmed()) != own) return false;
    }
    return true;
}

int CameraIndexOfQuery(const QByteArray& query)
{
    // The parameter's name is not checked: "id=2" and "xy=2" both give 2. A query of three
    // characters or fewer leaves nothing to convert and throws.
    const QByteArray rest = query.mid(3);
    int value = 0;
    const char* first = rest.constData();
    const char* last = first + rest.size();
    // from_chars accepts a minus sign but no plus, so the plus of "+2" is stepped over by hand.
    // The conversion must also reach the end: "2a" throws, as does a number too large for int.
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    if (rest.isEmpty() || error != std::errc() || end != last)
        throw std::runtime_error("'" + rest.toStdString() + "' is not a valid integer value");
    return value;
}

TWebDecision DecideWebRequest(const THttpRequest& request, TWebState& state, const TWebAccounts& accounts,
                              const QString& applicationTitle, double now)
{
    TWebDecision d;
    const QString& doc = request.Document;
    if (doc == QLatin1String("/test")) {
        d.Response = Text(200, "text/html", applicationTitle.toUtf8());
        return d;
    }
    // The challenge gate: without credentials, or once after a log-off, whoever asks.
    if (state.WebLoggedOff) {
        // Cleared before answering, so one log-off costs one challenge; the credentials this
        // request may carry are not even looked at.
        state.WebLoggedOff = false;
        d.Response = Challenge("mydomain");
        return d;
    }
    if (!request.HasAuthorization) {
        d.Response = Challenge("MyRealm");
        return d;
    }
    const TCaller caller = Authenticate(request, accounts, d.EmptyPasswordAccount);
    if (caller == TCaller::Nobody) {
        d.Response = Challenge("mydomain");
        return d;
    }
    d.Administrator = caller == TCaller::Administrator;
    // Reached only after a successful login, so refused requests do not ask for frames to be
    // converted.
    state.WebFramesWanted = true;
    state.LastWebRequestTime = now;

    // A foreign page must not switch anything with the browser's remembered login.
    if (ChangesState(doc) && !SameOrigin(request.Host, request.Origin, request.Referer)) {
        d.Response = Text(403, "text/html", "403 Forbidden");
        return d;
    }
    if (doc.isEmpty()) {
        d.Response = Redirect("/");
    } else if (doc == QLatin1String("/")) {
        d.Response = Redirect("/camera?id=0");
    } else if (doc == QLatin1String("/logoff")) {
        state.WebLoggedOff = true;
        // Takes back the wish set above for this same request; the next accepted request sets it
        // again.
        state.WebFramesWanted = false;
        d.Response = Text(200, "text/html", "<html>Logged out</html>");
    } else if (doc == QLatin1String("/monitoring") || doc == QLatin1String("/recording")) {
        d.Route = TWebRoute::Page;
        d.NeedsValidCamera = true;
        // A standard user gets the page without a switch.
        if (d.Administrator)
            d.Action = doc == QLatin1String("/monitoring") ? TWebAction::SwitchMonitoring
                                                           : TWebAction::SwitchRecording;
    } else if (doc == QLatin1String("/left") || doc == QLatin1String("/right") ||
               doc == QLatin1String("/up") || doc == QLatin1String("/down")) {
        d.Route = TWebRoute::Page;
        d.NeedsValidCamera = true;
        d.Action = TWebAction::PtzNudge;
        const bool pan = doc == QLatin1String("/left") || doc == QLatin1String("/right");
        d.PtzAxis = pan ? QStringLiteral("Pan") : QStringLiteral("Tilt");
        // "/left" and "/down" are the forward directions of Pan and Tilt; "/right" and "/up"
        // reverse them.
        d.PtzReverse = doc == QLatin1String("/right") || doc == QLatin1String("/up");
    } else if (doc == QLatin1String("/camera")) {
        // If the conversion throws, the old index stays, because the assignment comes after it. A
        // negative or too large number is stored as it is and judged later against the camera
        // count. Without a query the page shows the camera chosen last, by whichever client.
        if (!request.Query.isEmpty()) state.WebCamIndex = CameraIndexOfQuery(request.Query);
        d.Route = TWebRoute::Page;
    } else if (doc == QLatin1String("/s.css")) {
        d.Response = Text(200, "text/css", WebAssets().ScreenCss);
    } else if (doc == QLatin1String("/print.css")) {
        d.Response = Text(200, "text/css", WebAssets().PrintCss);
    } else if (doc == QLatin1String("/darkblue.jpg") || doc == QLatin1String("/greybg.jpg")) {
        d.Response.ContentType = "image/jpeg";
        d.Response.Body =
            doc == QLatin1String("/darkblue.jpg") ? WebAssets().DarkBlueJpg : WebAssets().GreyBgJpg;
    } else if (doc == QLatin1String("/frame.jpg")) {
        d.Route = TWebRoute::Picture;
    } else {
        d.Response = NotFound();
    }
    return d;
}

bool WebCameraValid(const TWebState& state, int cameraCount)
{
    return state.WebCamIndex >= 0 && state.WebCamIndex < cameraCount;
}

THttpResponse AnswerWebPage(const TWebDecision& d, TWebState& state, const std::vector<TWebCamera>& cameras,
                            const QStringList& templateLines, const QString& applicationTitle)
{
    // Only routes that act on a camera are refused: "/camera?id=9" with two cameras still gets a
    // page, without a camera name or switch texts.
    if (d.NeedsValidCamera && !WebCameraValid(state, static_cast<int>(cameras.size()))) return NotFound();
    if (cameras.empty()) state.WebCamIndex = -1;
    return Text(200, "text/html",
                BuildWebPage(templateLines, applicationTitle, cameras, state.WebCamIndex, d.Administrator));
}

QString HtmlEscape(const QString& text)
{
    return text.toHtmlEscaped();
}

QByteArray BuildWebPage(const QStringList& templateLines, const QString& applicationTitle,
                        const std::vector<TWebCamera>& cameras, int webCamIndex, bool administrator)
{
    // An index outside the list leaves the three texts empty, so their placeholders simply vanish
    // from the page.
    const bool valid = webCamIndex >= 0 && webCamIndex < static_cast<int>(cameras.size());
    QString monitoring, recording, name;
    if (valid) {
        const TWebCamera& c = cameras[static_cast<size_t>(webCamIndex)];
        if (administrator) {
            monitoring =
                c.Monitoring ? QStringLiteral("Stop Monitoring") : QStringLiteral("Start Monitoring");
            recording = c.Recording ? QStringLiteral("Stop Recording") : QStringLiteral("Start Recording");
        }
        name = HtmlEscape(c.CustomTitle);
    }
    QString links;
    // The number goes in first and the title last, so a title containing "%1" is not taken for a
    // marker.
    for (size_t i = 0; i < cameras.size(); ++i)
        links += QStringLiteral("<a href=\"/camera?id=%1\">%2</a> | ")
                     .arg(i)
                     .arg(HtmlEscape(cameras[i].CustomTitle));
    if (cameras.empty()) links = QStringLiteral("NO CAMERAS");

    QByteArray page;
    for (QString line : templateLines) {
        line.replace(QLatin1String("{software_name}"), applicationTitle);
        line.replace(QLatin1String("{monitoring}"), monitoring);
        line.replace(QLatin1String("{recording}"), recording);
        line.replace(QLatin1String("{camera_name}"), name);
        line.replace(QLatin1String("{links_to_cameras_here}"), links);
        page += line.toUtf8();
        page += "\r\n";
    }
    return page;
}
