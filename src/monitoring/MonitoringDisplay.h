#pragma once
// Switching a camera's monitoring and keeping the display in step with it:
// TMonitoringDisplay carries SwitchMotionDetector and
// UpdateDetectionButtonAndPostMessage; it is given the context at
// construction and takes the camera as a parameter.
// Thread: main thread.

#include "core/AppContext.h"

// The tool-bar state for a camera (pure: from the camera's state, in the
// services' language).
TCameraButtons CameraButtonsFor(const TProgramServices& services, bool monitoring, bool recording,
                                bool preview, bool sound);

class TMonitoringDisplay {
public:
    explicit TMonitoringDisplay(TAppContext& app) : FApp(app) {}
    TMonitoringDisplay(const TMonitoringDisplay&) = delete;
    TMonitoringDisplay& operator=(const TMonitoringDisplay&) = delete;

    void SwitchMotionDetector(TCamera& camera, bool enable);
    void UpdateDetectionButtonAndPostMessage(TCamera& camera, bool PostMessage);

private:
    TAppContext& FApp;
};
