#pragma once
// What the web server answers, as pure functions of the request, the shared web
// state, the accounts and the cameras: who is asking, which path is meant and what
// it changes, and the page built from the template.
// Thread: any (the caller holds the web state's lock while it decides).

#include "core/Camera.h"
#include "web/WebServer.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The state that every client shares.
struct TWebState {
    int WebCamIndex = -1;          // the camera that pages and the picture show
    bool WebLoggedOff = true;      // the next request, whoever sends it, is challenged
    bool WebFramesWanted = false;  // a browser is active: the frame timer converts frames
    double LastWebRequestTime = 0;
};

// The accounts a request may log in with.
struct TWebAccounts {
    TUser AdminUser;
    std::vector<TUser> LimitedUsers;
    // While the general settings window is open: the administrator and the
    // standard users typed into it, accepted before the window is confirmed.
    std::optional<TUser> TypedAdminUser;
    std::vector<TUser> TypedLimitedUsers;
};

enum class TWebRoute {
    Answered,  // Response is the whole answer
    Picture,   // the current web picture
    Page,      // the page, after Action
};

enum class TWebAction { None, SwitchMonitoring, SwitchRecording, PtzNudge };

struct TWebDecision {
    TWebRoute Route = TWebRoute::Answered;
    THttpResponse Response;
    TWebAction Action = TWebAction::None;
    bool Administrator = false;
    // The routes that act on the shown camera answer 404 when it does not exist.
    bool NeedsValidCamera = false;
    QString PtzAxis;  // "Pan" or "Tilt"
    bool PtzReverse = false;
    // The user name of an account that the request named with its empty password:
    // refused, and worth saying once why.
    std::optional<QString> EmptyPasswordAccount;
};

// The request up to its route: the self-test, the challenge gate, the credentials,
// the paths. Changes the state as the request does (logged off, frames wanted, the
// time of the last request, the shown camera).
TWebDecision DecideWebRequest(const THttpRequest& request, TWebState& state, const TWebAccounts& accounts,
                              const QString& applicationTitle, double now);

// What the page shows of one camera.
struct TWebCamera {
    QString CustomTitle;
    bool Monitoring = false;  // MotionDetector_Enabled
    bool Recording = false;   // CurrentState is cs_Recording
};

// The page for the shown camera from the template's lines: titles escaped, a " | "
// after every camera link, "NO CAMERAS" for an empty list; a standard user's
// page has no switch texts. Lines joined with CR LF after each.
QByteArray BuildWebPage(const QStringList& templateLines, const QString& applicationTitle,
                        const std::vector<TWebCamera>& cameras, int webCamIndex, bool administrator);

// Whether the decided action is carried out on the shown camera (the web state's
// WebCamIndex against the number of cameras): a switch without a camera to act on
// is answered 404 instead.
bool WebCameraValid(const TWebState& state, int cameraCount);

// The answer of a page route once its action has run and the cameras are known:
// 404 for a route that needs a shown camera and has none, else the page. An empty
// camera list forgets the shown camera.
THttpResponse AnswerWebPage(const TWebDecision& d, TWebState& state, const std::vector<TWebCamera>& cameras,
                            const QStringList& templateLines, const QString& applicationTitle);

QString HtmlEscape(const QString& text);

// False when an Origin or Referer header names another host or port than the
// Host header (a foreign page's link); true without either.
bool SameOrigin(const QByteArray& host, const QByteArray& origin, const QByteArray& referer);

// The camera number of a "/camera" query: its first three characters dropped, the
// rest a decimal integer. Throws std::runtime_error with the conversion's text.
int CameraIndexOfQuery(const QByteArray& query);
