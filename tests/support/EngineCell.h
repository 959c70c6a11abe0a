#pragma once
// A cell widget and the engine it shows as one object, for the tests that drive the
// engine and look at the cell through one name. The engine part is made first and
// goes last, as the cell needs.

#include "media/CameraEngine.h"
#include "ui/widget/VideoGrabber.h"

class TEngineCell : public TCameraEngine, public TAdvancedVideoGrabber {
public:
    explicit TEngineCell(QWidget* parent = nullptr)
        : TCameraEngine(), TAdvancedVideoGrabber(static_cast<TCameraEngine&>(*this), parent)
    {
    }
    using TCameraEngine::LatestFrame;
};
