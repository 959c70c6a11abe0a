// The web access as the program runs it: real requests over loopback, the camera
// work handed to the main thread, the picture shared by every client, the frame
// timer, and the end of the program with requests still under way.

#include "web/WebAccess.h"

#include "Wait.h"
#include "media/Jpeg.h"
#include "platform/Clock.h"
#include "web/WebAssets.h"

#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One request on a fresh connection; the whole answer as the server sent it.
std::string Fetch(int port, const std::string& path, const std::string& auth = "admin:Secret1",
                  const std::string& extraHeaders = "")
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A receive that stays silent for twenty seconds fails, so a server that never answers ends
    // the loop below instead of hanging the worker.
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return "connect failed";
    }
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (!auth.empty())
        request +=
            "Authorization: Basic " + QByteArray::fromStdString(auth).toBase64().toStdString() + "\r\n";
    // Extra headers must bring their own line ends, because the empty line added here closes the
    // header block.
    request += extraHeaders + "\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // The answer is read until the server closes the connection, not by a stated length. An error
    // or the timeout also ends the loop, and what came until then is returned.
    std::string answer;
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return answer;
}

// Reads the number behind the nine characters of "HTTP/1.1 ", so "HTTP/1.1 401 ..." gives 401. An
// empty answer is too short and gives 0; "connect failed" is long enough but has no digits there,
// so it gives 0 too.
int StatusOf(const std::string& answer)
{
    return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
}

// Takes what follows the first blank line; an answer without one counts as having no body.
std::string BodyOf(const std::string& answer)
{
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// Gives each test a running server with two cameras, an administrator and one standard user, on a
// clock that moves only by hand. The test body is the main thread, so requests go out from workers
// while it turns the event loop.
class WebAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TClock::Install(&Clock);
        App.Branding.AppTitle = QStringLiteral("Orvanta");
        App.Settings.AdminUser = {QStringLiteral("admin"), QStringLiteral("Secret1")};
        App.Settings.LimitedUsers = {{QStringLiteral("guest"), QStringLiteral("view")}};
        for (const char* title : {"Garage", "Yard"})
            App.CameraList.AddNew()->CustomTitle = QString::fromLatin1(title);
        Web = std::make_unique<TWebAccess>(App);
        Web->PublishAccounts();
        // Stands in for the real switch: it notes the camera and the thread but leaves the camera
        // as it is.
        Web->SwitchMonitoring = [this](TCamera& c) {
            SwitchedOnMainThread = QThread::currentThread() == qApp->thread();
            Switched.push_back(c.CustomTitle);
        };
        // Port 0 lets the system choose a free port, so BoundPort can tell the number only once
        // the server is active.
        Web->SetPort(0);
        ASSERT_TRUE(Web->SetActive(true));
        Port = Web->BoundPort();
    }
    void TearDown() override
    {
        // The server goes while the clock is still installed; the global pointer is cleared next,
        // because Clock dies with the fixture.
        Web.reset();
        TClock::Install(nullptr);
    }

    // The request on a worker while the main thread turns its event loop.
    std::string Request(const std::string& path, const std::string& auth = "admin:Secret1",
                        const std::string& extraHeaders = "")
    {
        // The worker gets its own copies of the port and the strings and does not touch the
        // fixture.
        auto answer = std::async(std::launch::async, [port = Port, path, auth, extraHeaders] {
            return Fetch(port, path, auth, extraHeaders);
        });
        // Polling with a zero wait keeps the main thread turning its loop. Calling get() straight
        // away would block the thread that the page is waiting for.
        EXPECT_TRUE(WaitFor(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
        return answer.get();
    }
    // Uses up the challenge that a fresh server gives even to the right password, so that the
    // requests after it are judged by their credentials.
    void LogIn() { EXPECT_EQ(StatusOf(Request("/camera?id=0")), 401) << "the first request is challenged"; }

    TManualClock Clock;
    TAppContext App;
    std::unique_ptr<TWebAccess> Web;
    std::vector<QString> Switched;
    bool SwitchedOnMainThread = false;
    int Port = 0;
};

}  // namespace

TEST_F(WebAccessTest, ThePageAndTheSwitchesGoThroughTheMainThread)
{
    LogIn();
    const std::string page = Request("/camera?id=1");
    EXPECT_EQ(StatusOf(page), 200);
    EXPECT_NE(BodyOf(page).find("Yard"), std::string::npos);
    EXPECT_NE(BodyOf(page).find("Start Monitoring"), std::string::npos);

    // The path names no camera: the switch acts on the one selected by the request before, id=1,
    // which is Yard.
    EXPECT_EQ(StatusOf(Request("/monitoring")), 200);
    ASSERT_EQ(Switched.size(), 1u);
    EXPECT_EQ(Switched[0], QStringLiteral("Yard"));
    EXPECT_TRUE(SwitchedOnMainThread);

    // A standard user's page has no switch texts, and its switch does nothing.
    const std::string guest = Request("/monitoring", "guest:view");
    EXPECT_EQ(StatusOf(guest), 200);
    EXPECT_EQ(BodyOf(guest).find("Monitoring"), std::string::npos);
    EXPECT_EQ(Switched.size(), 1u);

    // A foreign page's link switches nothing.
    EXPECT_EQ(StatusOf(Request("/monitoring", "admin:Secret1", "Origin: http://evil.example\r\n")), 403);
    EXPECT_EQ(Switched.size(), 1u);
}

TEST_F(WebAccessTest, ANudgeMovesTheCameraForAMomentOnTheServerThread)
{
    LogIn();
    Request("/camera?id=0");
    TCamera& garage = *App.CameraList[0];
    // Zeroed first, so the last check passes only if the nudge has written a time.
    garage.PossibleFalseAlertDateTime = 0;
    // Fetch is started directly instead of through Request, because the camera has to be looked at
    // while the answer is still pending.
    auto answer = std::async(std::launch::async, [this] { return Fetch(Port, "/left", "guest:view"); });
    // The flag is up while the server thread waits between the two calls.
    EXPECT_TRUE(WaitFor([&] { return garage.PTZCommandIsSendingNow; }));
    EXPECT_TRUE(
        WaitFor([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(StatusOf(answer.get()), 200);
    EXPECT_FALSE(garage.PTZCommandIsSendingNow);
    // An exact comparison works because the clock is not advanced in this test.
    EXPECT_DOUBLE_EQ(garage.PossibleFalseAlertDateTime, NowDays());
}

TEST_F(WebAccessTest, TheSettingsWindowsAccountsCountOnlyWhileItIsOpen)
{
    LogIn();
    EXPECT_EQ(StatusOf(Request("/camera", "boss:New2")), 401);
    const TUser typed{QStringLiteral("boss"), QStringLiteral("New2")};
    Web->SetTypedAccounts(&typed, {});
    EXPECT_EQ(StatusOf(Request("/camera", "boss:New2")), 200);
    Web->SetTypedAccounts(nullptr, {});  // cancelled
    EXPECT_EQ(StatusOf(Request("/camera", "boss:New2")), 401);
    // Cancelling takes back the typed account and leaves the stored one working.
    EXPECT_EQ(StatusOf(Request("/camera", "admin:Secret1")), 200);
}

TEST_F(WebAccessTest, ThePictureIsConnectingUntilAFrameAndEveryClientSharesOneEncode)
{
    LogIn();
    // No frame has been assigned yet, so the body is the built-in picture of 238 by 94.
    const std::string first = BodyOf(Request("/frame.jpg?id=123"));
    TVideoFramePtr connecting = DecodeJpeg(reinterpret_cast<const uint8_t*>(first.data()), first.size());
    EXPECT_EQ(connecting->Width, 238);
    EXPECT_EQ(connecting->Height, 94);

    // The size differs from the built-in picture, so the width alone shows which of the two a
    // client received.
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(Qt::darkCyan);
    Web->Picture().Assign(frame);
    std::vector<std::future<std::string>> clients;
    // All eight are started before the first is awaited; Request would send them one after
    // another.
    for (int i = 0; i < 8; ++i)
        clients.push_back(std::async(std::launch::async, [this] { return Fetch(Port, "/frame.jpg"); }));
    for (auto& c : clients) {
        EXPECT_TRUE(
            WaitFor([&] { return c.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        const std::string body = BodyOf(c.get());
        EXPECT_EQ(DecodeJpeg(reinterpret_cast<const uint8_t*>(body.data()), body.size())->Width, 1280);
    }
    // Read once all the answers are in. The Connecting picture served earlier is not counted in
    // either number.
    EXPECT_EQ(Web->Picture().FramesTaken(), 1u);
    EXPECT_EQ(Web->Picture().Encodes(), 1u) << "the frame once, whoever asks";
}

TEST_F(WebAccessTest, FramesAreWantedUntilTenWholeSecondsPassWithoutALogin)
{
    LogIn();
    Request("/camera?id=0");
    ASSERT_TRUE(Web->State().WebFramesWanted);
    // 10900 ms holds ten whole seconds, which is not yet too long. Another 200 ms make 11100,
    // eleven whole seconds, and the frames stop.
    Clock.AdvanceMs(10900);
    Web->CameraToJPEGTimerTimer();
    EXPECT_TRUE(Web->State().WebFramesWanted);
    Clock.AdvanceMs(200);
    Web->CameraToJPEGTimerTimer();
    EXPECT_FALSE(Web->State().WebFramesWanted);
    Request("/frame.jpg");
    EXPECT_TRUE(Web->State().WebFramesWanted) << "the next login resumes the frames";
}

TEST_F(WebAccessTest, TheEndOfTheProgramLetsAWaitingRequestGo)
{
    LogIn();
    // The request waits for the main thread, which does not turn its loop now.
    auto answer = std::async(std::launch::async, [this] { return Fetch(Port, "/camera?id=0"); });
    const double before = Web->State().LastWebRequestTime;
    Clock.AdvanceMs(1000);
    // Yields rather than using WaitFor, which would turn the event loop and serve the very request
    // that is meant to stay waiting. The count bounds the loop, and the check below tells a new
    // stamp from running out of turns.
    for (int i = 0; i < 2000000 && Web->State().LastWebRequestTime == before; ++i) std::this_thread::yield();
    ASSERT_NE(Web->State().LastWebRequestTime, before);
    Web->StopWebPictureTimer();
    Web->DeactivateWebServer();
    EXPECT_FALSE(Web->Active());
    const std::string a = answer.get();
    // Two ends are accepted: a connection closed with nothing sent, or a 500.
    EXPECT_TRUE(a.empty() || StatusOf(a) == 500) << a;
}

TEST_F(WebAccessTest, APortInUseIsReportedWithTheSystemsTextAndTheServerStaysOff)
{
    TScriptedDialogs dialogs;
    App.SetDialogs(&dialogs);
    // The fixture's server holds the port.
    TWebAccess other(App);
    // The number the system gave the fixture's server, so this second bind has to fail.
    other.SetPort(Port);
    EXPECT_FALSE(other.SetActive(true));
    EXPECT_FALSE(other.Active());
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
    EXPECT_TRUE(dialogs.Shown[0].Text.startsWith(QStringLiteral("Cannot start the web server: ")));
    EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("Address already in use")))
        << dialogs.Shown[0].Text.toStdString();
}

TEST(WebStatusMarks, CirclesAtTheirPlaces)
{
    struct TCase {
        bool Recording, Monitoring;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    const QRgb white = qRgb(255, 255, 255), red = qRgb(255, 0, 0), green = qRgb(0, 128, 0),
               light = qRgb(124, 206, 61);
    for (const TCase& c : cases) {
        QImage p(320, 240, QImage::Format_RGB32);
        p.fill(Qt::white);
        DrawWebStatusMarks(p, c.Recording, c.Monitoring);
        const int h = p.height();
        // The recording mark lies around (30, 30). The points at (5, 5) and (55, 30) are outside
        // it and must stay white.
        EXPECT_EQ(p.pixel(30, 30), c.Recording ? red : white);
        EXPECT_EQ(p.pixel(5, 5), white);
        EXPECT_EQ(p.pixel(55, 30), white);
        // The monitoring mark lies around (30, h - 30), which is (30, 210) here, so it keeps its
        // distance from the lower edge whatever the height.
        EXPECT_EQ(p.pixel(18, h - 30), c.Monitoring ? green : white) << "left half of the circle";
        EXPECT_EQ(p.pixel(42, h - 30), c.Monitoring ? light : white) << "the wedge on the right";
        // This point and the next lie four pixels to either side of x = 30 at y = 196, so the
        // wedge's upper edge must run between them.
        EXPECT_EQ(p.pixel(34, h - 44), c.Monitoring ? light : white) << "the wedge reaches up to the top";
        EXPECT_EQ(p.pixel(26, h - 44), c.Monitoring ? green : white);
        EXPECT_EQ(p.pixel(36, h - 16), c.Monitoring ? green : white) << "below the wedge's lower edge";
        EXPECT_EQ(p.pixel(30, h - 5), white);
    }
}
