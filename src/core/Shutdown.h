#pragma once
// The shutdown sequence after the user closed the main window: save the
// camera list, stop the web side, then release every camera once its timer
// handlers have finished (at most 30 seconds per camera).
// Thread: main thread.

#include "core/AppContext.h"

#include <functional>

struct TShutdownHooks {
    std::function<void()> SaveCameraList;
    std::function<void()> StopRoutingTimer;
    // Run under one guard that ignores failures.
    std::function<void()> StopWebPictureTimer;
    std::function<void()> DeactivateWebServer;
    std::function<void()> StopAlarmSoundPlayer;
    // After the cameras.
    std::function<void()> ReleaseCatalogue;
    std::function<void()> ClearGrid;
    std::function<void()> FreeMailComponents;
    std::function<void()> ReleaseWebShared;
    std::function<void()> RemovePortMapping;
    // Sleeps the given milliseconds and then runs the message loop once.
    std::function<void(int)> SleepAndProcessEvents;
    // Ends the process without releasing the remaining cameras.
    std::function<void()> TerminateApplication;
};

enum class TShutdownResult { Completed, Terminated };

TShutdownResult RunShutdownSequence(TAppContext& app, const TShutdownHooks& hooks);

// The default pause of the wait loop: sleep, then let queued events run.
void SleepAndProcessEvents(int ms);
