#include "core/StoredGrabberWidget.h"

#include "media/VideoGrabber.h"

const QWidget* GrabberWidget(const TAdvancedVideoGrabber* grabber) { return grabber; }
