#pragma once
// Plain video components for the connection hooks of the tests, kept in a file
// of their own so that the component's header stays out of the model's.

class QWidget;
class TAdvancedVideoGrabber;

TAdvancedVideoGrabber* NewPlainGrabber();
QWidget* WidgetOf(TAdvancedVideoGrabber* grabber);
void DeleteGrabber(TAdvancedVideoGrabber* grabber);
