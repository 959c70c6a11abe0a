/*
 * Upcasts a grabber pointer to QWidget, which needs its full class.
 */
#include "core/StoredGrabberWidget.h"

#include "media/widget/VideoGrabber.h"

const QWidget* GrabberWidget(const TAdvancedVideoGrabber* grabber) { return grabber; }
