#pragma once
// Switching a camera's monitoring and keeping the display in step with it:
// the TCamera methods SwitchMotionDetector and UpdateDetectionButtonAndPostMessage.
// Thread: main thread.

#include "core/AppContext.h"

// The tool-bar state for a camera (pure: from the camera's state).
TCameraButtons CameraButtonsFor(bool monitoring, bool recording, bool preview, bool sound);
