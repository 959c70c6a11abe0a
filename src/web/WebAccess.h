#pragma once
// The program's web access: the server with its request handling, the shared web
// state, the one web picture and the frame timer that refreshes it while a browser
// watches. A request thread reads the state, the accounts and the picture under
// locks and hands everything that touches cameras to the main thread, waiting for it.
// Thread: main thread, except Handle (server threads). Lock order: the state's lock
// is never held while waiting for the main thread or taking the picture's lock.

#include "core/AppContext.h"
#include "media/VideoFrame.h"
#include "web/MainThreadGate.h"
#include "web/WebPicture.h"
#include "web/WebRequest.h"
#include "web/WebServer.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <set>

class TWebAccess {
public:
    explicit TWebAccess(TAppContext& app, TWebServerLimits limits = {});
    ~TWebAccess();
    TWebAccess(const TWebAccess&) = delete;
    TWebAccess& operator=(const TWebAccess&) = delete;

    // The switches of the shown camera, as the window's buttons do them (main thread).
    std::function<void(TCamera&)> SwitchMonitoring;
    std::function<void(TCamera&)> SwitchRecording;

    // Start-up: the port from the settings, on when either access setting is set.
    void ApplySettingsAtStart();
    // On or off; a port that cannot be bound is reported with the platform's text.
    bool SetActive(bool on);
    bool Active() const { return FServer.Active(); }
    // Off, the new port, on again when it was on.
    bool SetPort(int port);
    int BoundPort() const { return FServer.BoundPort(); }
    // The settings' accounts as requests see them; again whenever they change.
    void PublishAccounts();
    // While the general settings window is open: what its Users tab holds (nullptr:
    // the window is closed).
    void SetTypedAccounts(const TUser* admin, const std::vector<TUser>& limitedUsers);

    // Program end: the frame timer, then the server; later requests fail at once.
    void StopWebPictureTimer();
    void DeactivateWebServer();

    QTimer CameraToJPEGTimer;  // 300 ms, for the whole run
    void CameraToJPEGTimerTimer();

    // Any thread: one request.
    THttpResponse Handle(const THttpRequest& request);

    TWebState State() const;
    void SetState(const TWebState& state);  // tests
    TWebPicture& Picture() { return FPicture; }

private:
    THttpResponse Page(const TWebDecision& d);
    std::vector<TWebCamera> CameraFacts() const;  // main thread
    void SayOnceEmptyPassword(const QString& account);

    TAppContext& FApp;
    TMainThreadGate FGate;
    TWebPicture FPicture;
    const QString FTitle;       // the application title
    mutable std::mutex FMutex;  // the state, the accounts, the accounts already named
    TWebState FState;
    TWebAccounts FAccounts;
    std::set<QString> FEmptyPasswordSaid;
    bool FTimerBusy = false;
    // What the picture was last taken from, so that a frame is taken once.
    TVideoFramePtr FTakenFrame;
    const TCamera* FTakenCamera = nullptr;
    bool FTakenRecording = false;
    bool FTakenMonitoring = false;
    TWebServer FServer;  // last: stopped before the rest goes
};
