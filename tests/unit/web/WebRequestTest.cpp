// What the web server answers: the gate, the accounts, the routes and the page,
// as pure functions of the request, the shared state and the cameras.

#include "web/WebRequest.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

const QString kTitle = QStringLiteral("Orvanta");
// Holds each of the four placeholders once, so pages can be checked as exact text. The lines carry
// no line ends; the answer adds "\r\n" after each.
const QStringList kTemplate = {QStringLiteral("<td class=\"headerapp\">{camera_name}</td>"),
                               QStringLiteral("<a href=\"/monitoring\">{monitoring}</a> "
                                              "<a href=\"/recording\">{recording}</a>"),
                               QStringLiteral("<td>{links_to_cameras_here}</td>")};

TWebAccounts Accounts()
{
    TWebAccounts a;
    a.AdminUser = {QStringLiteral("admin"), QStringLiteral("Secret1")};
    // The second entry has neither name nor password. The credentials test sends exactly that pair
    // and expects a refusal.
    a.LimitedUsers = {{QStringLiteral("guest"), QStringLiteral("view")}, {QString(), QString()}};
    return a;
}

THttpRequest Get(const char* document, const char* user = "admin", const char* password = "Secret1",
                 const char* query = "")
{
    THttpRequest r;
    r.Method = "GET";
    r.Document = QString::fromUtf8(document);
    r.Query = query;
    // A null user means that no credentials are sent at all, which gets a different realm from
    // sending wrong or empty ones.
    r.HasAuthorization = user != nullptr;
    if (user) {
        r.Username = QString::fromUtf8(user);
        r.Password = QString::fromUtf8(password);
    }
    // The tests of foreign pages compare their Origin and Referer with this host and port.
    r.Host = "127.0.0.1:8099";
    return r;
}

// A signed-in state: the first challenge is behind.
TWebState LoggedIn(int camera = 0)
{
    TWebState s;
    // Without this the request would only be challenged, as a new state starts logged off.
    s.WebLoggedOff = false;
    s.WebCamIndex = camera;
    return s;
}

// A request carried through as the server does it: the decision, the action on
// the cameras, then the answer.
struct TServed {
    // Kept beside the answer, so a test can check the chosen action and the account's rank as well
    // as the page.
    TWebDecision Decision;
    THttpResponse Response;
};

// Changes the state and the cameras it is given, so several calls in a row on the same objects act
// like successive requests to one server.
TServed Serve(const THttpRequest& request, TWebState& state, std::vector<TWebCamera>& cameras,
              const TWebAccounts& accounts = Accounts())
{
    TServed s;
    // The last argument is the time of the request, which a login leaves in LastWebRequestTime.
    s.Decision = DecideWebRequest(request, state, accounts, kTitle, 46000.5);
    s.Response = s.Decision.Response;
    // Redirects, files, refusals and the picture route end here; only a page needs the cameras.
    if (s.Decision.Route != TWebRoute::Page) return s;
    // With an index outside the list, such as 7 of three cameras or -1, nothing is switched, but
    // AnswerWebPage is still called and settles the answer.
    if (WebCameraValid(state, static_cast<int>(cameras.size()))) {
        TWebCamera& c = cameras[static_cast<size_t>(state.WebCamIndex)];
        // The flip has to come before AnswerWebPage, because the page shows the state after the
        // switch: a camera that was off is then offered "Stop Monitoring". A nudge changes nothing
        // in these values.
        if (s.Decision.Action == TWebAction::SwitchMonitoring) c.Monitoring = !c.Monitoring;
        if (s.Decision.Action == TWebAction::SwitchRecording) c.Recording = !c.Recording;
    }
    s.Response = AnswerWebPage(s.Decision, state, cameras, kTemplate, kTitle);
    return s;
}

std::vector<TWebCamera> ThreeCameras()
{
    // After the name come monitoring and recording. Yard's name contains the characters that HTML
    // must have escaped, and it is the one camera being monitored.
    return {{QStringLiteral("Garage"), false, false},
            {QStringLiteral("Yard <back> & \"side\""), true, false},
            {QStringLiteral("Hall"), false, true}};
}

}  // namespace

TEST(WebRequest, TheFirstRequestAndTheOneAfterALogoffAreChallengedWhoeverSendsThem)
{
    std::vector<TWebCamera> cameras = ThreeCameras();
    TWebState state;  // as at program start
    // The credentials are right and still refused, because the state starts logged off. The
    // challenge itself clears that flag, so the same request gets its page the second time.
    TServed first = Serve(Get("/camera", "admin", "Secret1", "id=0"), state, cameras);
    EXPECT_EQ(first.Response.Realm, QStringLiteral("mydomain"));
    EXPECT_FALSE(state.WebLoggedOff);
    EXPECT_FALSE(state.WebFramesWanted);
    EXPECT_EQ(state.WebCamIndex, -1) << "a challenged request selects nothing";

    TServed again = Serve(Get("/camera", "admin", "Secret1", "id=0"), state, cameras);
    EXPECT_EQ(again.Response.Status, 200);
    EXPECT_TRUE(again.Response.Realm.isEmpty());
    EXPECT_TRUE(state.WebFramesWanted);
    EXPECT_DOUBLE_EQ(state.LastWebRequestTime, 46000.5);

    // A standard user logs off: the administrator's next request is challenged once.
    TServed off = Serve(Get("/logoff", "guest", "view"), state, cameras);
    EXPECT_EQ(off.Response.Body, QByteArray("<html>Logged out</html>"));
    EXPECT_TRUE(state.WebLoggedOff);
    EXPECT_FALSE(state.WebFramesWanted);
    // The flag belongs to the shared state and not to an account, so the guest's logoff meets the
    // administrator. This request clears it and the next one passes.
    EXPECT_EQ(Serve(Get("/camera"), state, cameras).Response.Realm, QStringLiteral("mydomain"));
    EXPECT_EQ(Serve(Get("/camera"), state, cameras).Response.Status, 200);
}

TEST(WebRequest, TheSelfTestNeedsNoLoginAndLeavesTheGateAsItIs)
{
    std::vector<TWebCamera> cameras;
    TWebState state;
    // Sent without credentials and with the gate still shut, so a 200 shows that the path is
    // answered before either is looked at.
    TServed test = Serve(Get("/test", nullptr), state, cameras);
    EXPECT_EQ(test.Response.Status, 200);
    EXPECT_EQ(test.Response.Body, kTitle.toUtf8());
    EXPECT_EQ(test.Response.Charset, QByteArray("utf-8"));
    // A challenge would have cleared this flag. As it stays set, the next ordinary request is
    // still challenged.
    EXPECT_TRUE(state.WebLoggedOff);
    EXPECT_FALSE(state.WebFramesWanted);
}

TEST(WebRequest, CredentialsAreMatchedExactlyAndAnEmptyPasswordNeverLogsIn)
{
    // Two realms tell the refusals apart: "MyRealm" when no credentials came, "mydomain" when they
    // came but did not match.
    struct TCase {
        const char* User;
        const char* Password;
        const char* Realm;  // empty: let in
        bool Administrator;
    } cases[] = {
        {nullptr, "", "MyRealm", false},           // no credentials sent
        {"admin", "Secret1", "", true},            //
        {"guest", "view", "", false},              //
        {"Admin", "Secret1", "mydomain", false},   // letter case of the name
        {"admin", "secret1", "mydomain", false},   // letter case of the password
        {"admin", "Secret1 ", "mydomain", false},  // exact, not trimmed
        {"", "", "mydomain", false},               // the empty standard-user entry
        {"typed", "New2", "mydomain", false},      // only while the settings window is open
    };
    for (const TCase& c : cases) {
        std::vector<TWebCamera> cameras = ThreeCameras();
        TWebState state = LoggedIn();
        TServed s = Serve(Get("/camera", c.User, c.Password), state, cameras);
        EXPECT_EQ(s.Response.Realm, QString::fromLatin1(c.Realm))
            << (c.User ? c.User : "(none)") << "/" << c.Password;
        // The rank is compared only for those let in; for a refused request it has no meaning
        // here.
        if (!*c.Realm) {
            EXPECT_EQ(s.Decision.Administrator, c.Administrator) << c.User;
        }
        EXPECT_EQ(state.WebFramesWanted, !*c.Realm) << "only a login counts as a browser watching";
    }

    // The default administrator has no password: refused, and said why.
    TWebAccounts fresh = Accounts();
    // Name and password now both equal the stored ones, yet the login is refused because the
    // password is empty. EmptyPasswordAccount names the account, so the caller can report the
    // reason.
    fresh.AdminUser.Password.clear();
    TWebState state = LoggedIn();
    TWebDecision d = DecideWebRequest(Get("/camera", "admin", ""), state, fresh, kTitle, 1);
    EXPECT_EQ(d.Response.Realm, QStringLiteral("mydomain"));
    ASSERT_TRUE(d.EmptyPasswordAccount.has_value());
    EXPECT_EQ(*d.EmptyPasswordAccount, QStringLiteral("admin"));
}

TEST(WebRequest, TheSettingsWindowsTypedAccountsCountWhileItIsOpen)
{
    TWebAccounts a = Accounts();
    // Typed accounts are added to the stored ones and do not replace them: "boss" becomes an
    // administrator while "admin" still gets in, as the last row shows.
    a.TypedAdminUser = TUser{QStringLiteral("boss"), QStringLiteral("New2")};
    a.TypedLimitedUsers = {{QStringLiteral("typed"), QStringLiteral("pw")}};
    struct TCase {
        const char* User;
        const char* Password;
        bool Administrator;
    } cases[] = {{"boss", "New2", true}, {"typed", "pw", false}, {"admin", "Secret1", true}};
    for (const TCase& c : cases) {
        TWebState state = LoggedIn();
        TWebDecision d = DecideWebRequest(Get("/camera", c.User, c.Password), state, a, kTitle, 1);
        EXPECT_TRUE(d.Response.Realm.isEmpty()) << c.User;
        EXPECT_EQ(d.Administrator, c.Administrator) << c.User;
    }
}

TEST(WebRequest, RoutesAnswerAsTheTableSays)
{
    // Paths are compared whole and with their letter case, so "/Camera" and "/camera/" are not
    // found. A query does not disturb a built-in file: "/greybg.jpg" with "x=1" is served all the
    // same.
    struct TCase {
        const char* Document;
        const char* Query;
        int Status;
        const char* Location;
        TWebRoute Route;
        // Defaults to empty, so rows can leave it out; the content type and the body are then not
        // checked.
        const char* ContentType = "";
    } cases[] = {
        {"", "", 302, "/", TWebRoute::Answered},
        {"/", "", 302, "/camera?id=0", TWebRoute::Answered},
        {"/frame.jpg", "id=123", 200, "", TWebRoute::Picture},
        {"/Camera", "", 404, "", TWebRoute::Answered},
        {"/camera/", "", 404, "", TWebRoute::Answered},
        {"/index.html", "", 404, "", TWebRoute::Answered},
        {"/../etc/passwd", "", 404, "", TWebRoute::Answered},
        {"/s.css", "", 200, "", TWebRoute::Answered, "text/css"},
        {"/print.css", "", 200, "", TWebRoute::Answered, "text/css"},
        {"/darkblue.jpg", "", 200, "", TWebRoute::Answered, "image/jpeg"},
        {"/greybg.jpg", "x=1", 200, "", TWebRoute::Answered, "image/jpeg"},
    };
    for (const TCase& c : cases) {
        TWebState state = LoggedIn();
        TWebDecision d =
            DecideWebRequest(Get(c.Document, "admin", "Secret1", c.Query), state, Accounts(), kTitle, 1);
        EXPECT_EQ(d.Route, c.Route) << c.Document;
        // On the picture route the decision only names the route and the bytes are supplied later,
        // so there is no finished response to compare.
        if (c.Route == TWebRoute::Answered) {
            EXPECT_EQ(d.Response.Status, c.Status) << c.Document;
            EXPECT_EQ(d.Response.Location, QByteArray(c.Location)) << c.Document;
            if (c.Status == 404) {
                EXPECT_TRUE(d.Response.Body.isEmpty()) << c.Document;
            }
            if (*c.ContentType) {
                EXPECT_EQ(d.Response.ContentType, QByteArray(c.ContentType)) << c.Document;
                EXPECT_FALSE(d.Response.Body.isEmpty()) << c.Document;
            }
        }
    }
}

TEST(WebRequest, TheCameraQueryDropsThreeCharactersAndTakesAnInteger)
{
    // The first three characters are dropped unread, so "xy=1" works like "id=1". All the rest
    // must be one integer: "id=2&x=1" leaves "2&x=1" and fails, "%31" is not decoded, and
    // 99999999999 does not fit. An empty query is no error and keeps the shown camera. The range
    // is not checked at this point, so 7 and -2 are stored.
    struct TCase {
        const char* Query;
        int Index;  // the shown camera afterwards
        bool Fails;
    } cases[] = {
        {"id=1", 1, false}, {"xy=1", 1, false},  {"id=7", 7, false},          {"id=-2", -2, false},
        {"", 0, false},     {"id=abc", 0, true}, {"id=2&x=1", 0, true},       {"id=", 0, true},
        {"i", 0, true},     {"id=%31", 0, true}, {"id=99999999999", 0, true},
    };
    for (const TCase& c : cases) {
        // Starting from camera 0 makes the failing rows meaningful: their expected 0 is the old
        // selection left untouched.
        TWebState state = LoggedIn(0);
        if (c.Fails) {
            EXPECT_THROW(
                DecideWebRequest(Get("/camera", "admin", "Secret1", c.Query), state, Accounts(), kTitle, 1),
                std::runtime_error)
                << c.Query;
            // The login is recorded before the query is read, and the exception does not undo it.
            EXPECT_TRUE(state.WebFramesWanted) << "what came before the error stays";
        } else {
            DecideWebRequest(Get("/camera", "admin", "Secret1", c.Query), state, Accounts(), kTitle, 1);
        }
        EXPECT_EQ(state.WebCamIndex, c.Index) << c.Query;
    }
    try {
        CameraIndexOfQuery("id=abc");
    } catch (const std::runtime_error& e) {
        // The message quotes the text that was left after the three dropped characters.
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
}

TEST(WebRequest, ThePageShowsTheCameraItsLinksAndTheSwitchTexts)
{
    std::vector<TWebCamera> cameras = ThreeCameras();
    TWebState state = LoggedIn();
    TServed s = Serve(Get("/camera", "admin", "Secret1", "id=1"), state, cameras);
    const QString page = QString::fromUtf8(s.Response.Body);
    EXPECT_EQ(s.Response.ContentType, QByteArray("text/html"));
    // The name comes out escaped, so its "<back>" is shown as text and does not become a tag.
    EXPECT_TRUE(page.contains(
        QStringLiteral("<td class=\"headerapp\">Yard &lt;back&gt; &amp; &quot;side&quot;</td>\r\n")))
        << page.toStdString();
    // The texts offer the opposite of the present state: Yard is monitored but not recorded, hence
    // Stop for one and Start for the other.
    EXPECT_TRUE(
        page.contains(QStringLiteral(">Stop Monitoring</a> <a href=\"/recording\">Start Recording</a>")));
    // The separator follows each link, the last one included, and the camera being shown is linked
    // as well.
    EXPECT_TRUE(page.contains(
        QStringLiteral("<td><a href=\"/camera?id=0\">Garage</a> | "
                       "<a href=\"/camera?id=1\">Yard &lt;back&gt; &amp; &quot;side&quot;</a> | "
                       "<a href=\"/camera?id=2\">Hall</a> | </td>\r\n")))
        << page.toStdString();
    EXPECT_TRUE(page.endsWith(QStringLiteral("\r\n")));

    // Out of range: no name, the links all the same, and no switch to act on.
    state.WebCamIndex = 7;
    // Sent without a query, so the 7 set by hand stays selected.
    TServed seven = Serve(Get("/camera"), state, cameras);
    EXPECT_TRUE(QString::fromUtf8(seven.Response.Body).contains(QStringLiteral("headerapp\"></td>")));
    EXPECT_TRUE(QString::fromUtf8(seven.Response.Body).contains(QStringLiteral("Hall</a> | ")));
    EXPECT_EQ(state.WebCamIndex, 7);
    // These six act on the shown camera and therefore answer 404 when there is none, whereas
    // "/camera" above still gave a page for the same index.
    for (const char* path : {"/monitoring", "/recording", "/left", "/up", "/down", "/right"})
        EXPECT_EQ(Serve(Get(path), state, cameras).Response.Status, 404) << path;
}

TEST(WebRequest, AnEmptyCameraListShowsNoCamerasAndForgetsTheShownCamera)
{
    std::vector<TWebCamera> none;
    TWebState state = LoggedIn(0);
    // DecideWebRequest is not given the cameras, so the redirect names id=0 even when the list is
    // empty.
    EXPECT_EQ(Serve(Get("/"), state, none).Response.Location, QByteArray("/camera?id=0"));
    TServed page = Serve(Get("/camera", "admin", "Secret1", "id=0"), state, none);
    EXPECT_TRUE(QString::fromUtf8(page.Response.Body).contains(QStringLiteral("<td>NO CAMERAS</td>")));
    EXPECT_TRUE(QString::fromUtf8(page.Response.Body).contains(QStringLiteral("headerapp\"></td>")));
    // The query had selected 0. The decision does not know that the list is empty, so the reset to
    // -1 comes from the steps after it.
    EXPECT_EQ(state.WebCamIndex, -1);
    EXPECT_EQ(Serve(Get("/monitoring"), state, none).Response.Status, 404);
}

TEST(WebRequest, OnlyTheAdministratorSwitchesAndEveryoneNudges)
{
    // A standard user's switch is not an error: the action is None, the status is 200 and the page
    // comes back unchanged. Nudges are open to both kinds of account.
    struct TCase {
        const char* Path;
        const char* User;
        const char* Password;
        TWebAction Action;
    } cases[] = {
        {"/monitoring", "admin", "Secret1", TWebAction::SwitchMonitoring},
        {"/recording", "admin", "Secret1", TWebAction::SwitchRecording},
        {"/monitoring", "guest", "view", TWebAction::None},
        {"/recording", "guest", "view", TWebAction::None},
        {"/left", "guest", "view", TWebAction::PtzNudge},
        {"/up", "admin", "Secret1", TWebAction::PtzNudge},
    };
    for (const TCase& c : cases) {
        // New cameras and a new state for each row, so that a switch in one row cannot show up in
        // the next.
        std::vector<TWebCamera> cameras = ThreeCameras();
        TWebState state = LoggedIn(0);
        TServed s = Serve(Get(c.Path, c.User, c.Password), state, cameras);
        EXPECT_EQ(s.Decision.Action, c.Action) << c.Path << " " << c.User;
        EXPECT_EQ(s.Response.Status, 200) << c.Path;
        const QString page = QString::fromUtf8(s.Response.Body);
        // The links stay in the page with their addresses, but without a text there is nothing to
        // click.
        if (QByteArray(c.User) == "guest") {
            EXPECT_TRUE(
                page.contains(QStringLiteral("<a href=\"/monitoring\"></a> <a href=\"/recording\"></a>")))
                << page.toStdString();
            // Garage, the camera at index 0, starts with both flags off, so either one being set
            // would mean that the guest's request had switched it.
            EXPECT_FALSE(cameras[0].Monitoring || cameras[0].Recording);
        }
    }
    // The switched state is what the page says afterwards.
    std::vector<TWebCamera> cameras = ThreeCameras();
    TWebState state = LoggedIn(0);
    // Both requests work on the same Garage, which starts with both flags off; each flips its own
    // flag and the page then offers to stop it.
    EXPECT_TRUE(Serve(Get("/monitoring"), state, cameras).Response.Body.contains(">Stop Monitoring<"));
    EXPECT_TRUE(Serve(Get("/recording"), state, cameras).Response.Body.contains(">Stop Recording<"));
}

TEST(WebRequest, TheNudgeTable)
{
    // Opposite directions share an axis and differ only in Reverse. The plain direction is left
    // for Pan and down for Tilt, so "/up" is a reversed Tilt.
    struct TCase {
        const char* Path;
        const char* Axis;
        bool Reverse;
    } cases[] = {
        {"/left", "Pan", false}, {"/right", "Pan", true}, {"/up", "Tilt", true}, {"/down", "Tilt", false}};
    for (const TCase& c : cases) {
        TWebState state = LoggedIn();
        TWebDecision d = DecideWebRequest(Get(c.Path), state, Accounts(), kTitle, 1);
        EXPECT_EQ(d.PtzAxis, QString::fromLatin1(c.Axis)) << c.Path;
        EXPECT_EQ(d.PtzReverse, c.Reverse) << c.Path;
        // The decision can only ask for a valid camera; checking the index is left to the code
        // that holds the list.
        EXPECT_TRUE(d.NeedsValidCamera);
    }
}

TEST(WebRequest, AForeignPageCannotSwitchWithTheBrowsersLogin)
{
    struct TCase {
        const char* Path;
        const char* Origin;
        const char* Referer;
        int Status;
    } cases[] = {
        {"/monitoring", "", "http://127.0.0.1:8099/camera?id=0", 200},  // the page's own link
        {"/monitoring", "http://127.0.0.1:8099", "", 200},
        {"/monitoring", "", "", 200},  // typed into the address bar
        {"/monitoring", "http://evil.example", "", 403},
        {"/recording", "", "http://127.0.0.1:9000/x", 403},  // same host, other port
        {"/left", "null", "", 403},
        {"/logoff", "", "https://127.0.0.1:8099/", 403},
        {"/camera", "http://evil.example", "", 200},  // watching changes nothing on the desktop
        {"/frame.jpg", "http://evil.example", "", 200},
    };
    for (const TCase& c : cases) {
        std::vector<TWebCamera> cameras = ThreeCameras();
        TWebState state = LoggedIn(0);
        THttpRequest r = Get(c.Path);
        r.Origin = c.Origin;
        r.Referer = c.Referer;
        TServed s = Serve(r, state, cameras);
        EXPECT_EQ(s.Response.Status, c.Status) << c.Path << " " << c.Origin << c.Referer;
        // A refusal must leave no trace: no action is handed on, and a refused "/logoff" keeps the
        // users logged in.
        if (c.Status == 403) {
            EXPECT_EQ(s.Decision.Action, TWebAction::None);
            EXPECT_FALSE(state.WebLoggedOff);
        }
    }
    // Letter case in the host name does not count, and port 80 equals no port because it is the
    // default for http. With an empty Host, an Origin that was sent does not match.
    EXPECT_TRUE(SameOrigin("Example.com", "http://example.com:80", ""));
    EXPECT_FALSE(SameOrigin("", "http://example.com", ""));
}
