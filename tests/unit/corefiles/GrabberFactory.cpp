/*
 * Makes, upcasts and deletes the video component where its class definition is included.
 */
#include "GrabberFactory.h"

#include "media/widget/VideoGrabber.h"

TAdvancedVideoGrabber* NewPlainGrabber() { return new TAdvancedVideoGrabber(); }
QWidget* WidgetOf(TAdvancedVideoGrabber* grabber) { return grabber; }
void DeleteGrabber(TAdvancedVideoGrabber* grabber) { delete grabber; }
