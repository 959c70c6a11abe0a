/*
 * Answers browser requests on the server's threads while the cameras belong to the main thread.
 * Handle decides each request under FMutex and then returns a ready response, the latest JPEG, or
 * a page whose action and camera facts go through FGate to the main thread. A timer on the main
 * thread turns new frames of the chosen camera into that JPEG as long as frames are wanted. FMutex
 * guards the state and accounts shared by both sides and must not be held while waiting for the
 * gate.
 */
#include "web/WebAccess.h"

#include "core/Translate.h"
#include "media/CameraEngine.h"
#include "platform/Clock.h"
#include "web/WebAssets.h"
#include "web/WebLog.h"

#include <QThread>
#include <cmath>
#include <stdexcept>

namespace {
constexpr int kFrameTimerMs = 300;
constexpr int kPtzWaitMs = 300;
constexpr int kPtzWaitStepMs = 10;
constexpr int kIdleSeconds = 10;

bool ValidIndex(int index, int count)
{
    return index >= 0 && index < count;
}
}  // namespace

TWebAccess::TWebAccess(TAppContext& app, TWebServerLimits limits)
    : FApp(app),
      FPicture(WebAssets().Connecting),
      FTitle(app.Branding.AppTitle),
      FServer([this](const THttpRequest& r) { return Handle(r); }, limits)
{
    CameraToJPEGTimer.setInterval(kFrameTimerMs);
    QObject::connect(&CameraToJPEGTimer, &QTimer::timeout, [this] { CameraToJPEGTimerTimer(); });
    CameraToJPEGTimer.start();
    PublishAccounts();
}

TWebAccess::~TWebAccess()
{
    StopWebPictureTimer();
    DeactivateWebServer();
}

void TWebAccess::ApplySettingsAtStart()
{
    PublishAccounts();
    FServer.SetPort(FApp.Settings.WebAccess_Port);
    if (FApp.Settings.WebAccess_AllowAccessFromLAN || FApp.Settings.WebAccess_AllowAccessFromWeb)
        SetActive(true);
}

// Once the gate is shutting down the server is not started again, and the refusal shows no error
// message. Turning it off is still allowed.
bool TWebAccess::SetActive(bool on)
{
    if (on && FGate.ShuttingDown()) return false;
    QString error;
    if (FServer.SetActive(on, &error)) {
        if (on) qCInfo(lcWeb).noquote() << "listening on port" << FServer.BoundPort();
        return true;
    }
    FApp.ShowError(FormatS(FApp.Translate(QStringLiteral("Cannot start the web server: %s")), {error}),
                   false);
    return false;
}

// The server is turned off for the change and started again only if it was on. False means that
// this new start failed.
bool TWebAccess::SetPort(int port)
{
    const bool wasOn = FServer.Active();
    if (wasOn) FServer.SetActive(false);
    FServer.SetPort(port);
    return wasOn ? SetActive(true) : true;
}

void TWebAccess::PublishAccounts()
{
    std::lock_guard lock(FMutex);
    FAccounts.AdminUser = FApp.Settings.AdminUser;
    FAccounts.LimitedUsers = FApp.Settings.LimitedUsers;
}

// Without an admin both typed sets are cleared, whatever limitedUsers holds.
void TWebAccess::SetTypedAccounts(const TUser* admin, const std::vector<TUser>& limitedUsers)
{
    std::lock_guard lock(FMutex);
    FAccounts.TypedAdminUser = admin ? std::optional<TUser>(*admin) : std::nullopt;
    FAccounts.TypedLimitedUsers = admin ? limitedUsers : std::vector<TUser>{};
}

void TWebAccess::StopWebPictureTimer()
{
    CameraToJPEGTimer.stop();
}

void TWebAccess::DeactivateWebServer()
{
    // Requests waiting for the main thread are let go first: the workers can end.
    FGate.BeginShutdown();
    // Read before the server is turned off, so a second call, such as the destructor's, does not
    // log the totals again.
    const bool wasOn = FServer.Active();
    FServer.SetActive(false);
    if (wasOn)
        qCInfo(lcWeb).noquote() << QStringLiteral("web picture: %1 frames taken, %2 JPEG encodes")
                                       .arg(FPicture.FramesTaken())
                                       .arg(FPicture.Encodes());
}

TWebState TWebAccess::State() const
{
    std::lock_guard lock(FMutex);
    return FState;
}

void TWebAccess::SetState(const TWebState& state)
{
    std::lock_guard lock(FMutex);
    FState = state;
}

void TWebAccess::SayOnceEmptyPassword(const QString& account)
{
    {
        std::lock_guard lock(FMutex);
        // insert tells whether the name is new, so the warning comes once for each account.
        if (!FEmptyPasswordSaid.insert(account).second) return;
    }
    qCWarning(lcWeb).noquote()
        << QStringLiteral(
               "a browser logged in as \"%1\", whose password is empty: web access needs a "
               "password for that account")
               .arg(account);
}

THttpResponse TWebAccess::Handle(const THttpRequest& request)
{
    TWebDecision d;
    {
        // The lock covers the decision only. Page waits for the main thread, where State takes
        // FMutex, so keeping it here would leave both threads waiting for each other.
        std::lock_guard lock(FMutex);
        d = DecideWebRequest(request, FState, FAccounts, FTitle, NowDays());
    }
    if (d.EmptyPasswordAccount) SayOnceEmptyPassword(*d.EmptyPasswordAccount);
    switch (d.Route) {
        case TWebRoute::Answered:
            return d.Response;
        case TWebRoute::Picture: {
            THttpResponse r;
            r.ContentType = "image/jpeg";
            r.Body = FPicture.Jpeg();
            return r;
        }
        case TWebRoute::Page:
            break;
    }
    return Page(d);
}

std::vector<TWebCamera> TWebAccess::CameraFacts() const
{
    std::vector<TWebCamera> facts;
    for (const auto& c : FApp.CameraList) {
        TWebCamera f;
        f.CustomTitle = c->CustomTitle;
        if (c->Grabber) {
            f.Monitoring = c->Grabber->MotionDetector_Enabled();
            f.Recording = c->Grabber->CurrentState() == cs_Recording;
        }
        facts.push_back(f);
    }
    return facts;
}

THttpResponse TWebAccess::Page(const TWebDecision& d)
{
    std::vector<TWebCamera> cameras;
    const TCamera* moved = nullptr;
    auto refuse = [] { return std::runtime_error("The program is closing."); };
    // The job may capture locals by reference, because the call returns only once the job has run
    // or been refused.
    const bool ran = FGate.RunOnMainThread([&] {
        const int index = State().WebCamIndex;
        if (d.Action != TWebAction::None && ValidIndex(index, FApp.CameraList.Count())) {
            TCamera& c = *FApp.CameraList[index];
            if (d.Action == TWebAction::SwitchMonitoring && SwitchMonitoring) SwitchMonitoring(c);
            if (d.Action == TWebAction::SwitchRecording && SwitchRecording) SwitchRecording(c);
            if (d.Action == TWebAction::PtzNudge) {
                c.PTZCommandIsSendingNow = true;
                if (c.Grabber)
                    c.Grabber->ONVIFPTZStartMove(d.PtzAxis, d.PtzReverse, FApp.MainForm->FPTZMoveDurationMs,
                                                 FApp.MainForm->FPTZSpeedRatio);
                moved = &c;
            }
        }
        // Taken after the action in the same job, so the page shows the marks as the switch left
        // them.
        cameras = CameraFacts();
    });
    if (!ran) throw refuse();
    // Set only when a move was started on an existing camera. The wait is 30 sleeps of 10 ms, 300
    // ms in all, cut up so that a shutdown ends it early.
    if (moved) {
        // The move runs for a moment on this thread; the window goes on meanwhile.
        for (int waited = 0; waited < kPtzWaitMs && !FGate.ShuttingDown(); waited += kPtzWaitStepMs)
            QThread::msleep(kPtzWaitStepMs);
        const bool stopped = FGate.RunOnMainThread([&] {
            // The camera may have gone meanwhile.
            const int index = FApp.CameraList.IndexOf(moved);
            if (index >= 0) {
                TCamera& c = *FApp.CameraList[index];
                if (c.Grabber) c.Grabber->ONVIFPTZStopMove(d.PtzAxis);
                c.PTZCommandIsSendingNow = false;
                c.PossibleFalseAlertDateTime = NowDays();
            }
            cameras = CameraFacts();
        });
        if (!stopped) throw refuse();
    }
    std::lock_guard lock(FMutex);
    return AnswerWebPage(d, FState, cameras, WebAssets().PageTemplate, FTitle);
}

// FTimerBusy turns away a tick that arrives while an earlier one is still at work, as a nested
// event loop could deliver it.
void TWebAccess::CameraToJPEGTimerTimer()
{
    TWebState state = State();
    if (!ValidIndex(state.WebCamIndex, FApp.CameraList.Count()) || FTimerBusy || !state.WebFramesWanted)
        return;
    FTimerBusy = true;
    try {
        const TCamera& c = *FApp.CameraList[state.WebCamIndex];
        if (c.Grabber) {
            const TVideoFramePtr frame = c.Grabber->LastFrame();
            const bool recording = c.Grabber->CurrentState() == cs_Recording;
            const bool monitoring = c.Grabber->MotionDetector_Enabled();
            // A frame already taken with the same marks would only be encoded again.
            const bool same = frame == FTakenFrame && &c == FTakenCamera && recording == FTakenRecording &&
                              monitoring == FTakenMonitoring;
            if (frame && !same) {
                QImage picture = c.Grabber->GetLastFrameAsTBitmap(0, false, 0, 0, 0, 0, 0);
                if (picture.width() > 0) {
                    DrawWebStatusMarks(picture, recording, monitoring);
                    FPicture.Assign(std::move(picture));
                    // Remembered only after a picture was assigned, so an empty or failed attempt
                    // is tried again at the next tick.
                    FTakenFrame = frame;
                    FTakenCamera = &c;
                    FTakenRecording = recording;
                    FTakenMonitoring = monitoring;
                }
            }
        }
    } catch (...) {
        // No frame yet, or none to be had: the picture stays as it was.
    }
    {
        std::lock_guard lock(FMutex);
        // The clock counts days, so the difference times 86400 gives seconds. Whole seconds are
        // compared: 10.9 becomes 10 and frames go on, 11.0 becomes 11 and they stop. The small
        // addend keeps an 11 that came out as 10.9999999 from being cut to 10. FState is read
        // afresh, as a request may have come since the copy.
        const double idle = (NowDays() - FState.LastWebRequestTime) * 86400.0;
        if (std::floor(idle + 1e-6) > kIdleSeconds) FState.WebFramesWanted = false;
    }
    FTimerBusy = false;
}
