#pragma once
// The widget of a camera's video component, for the grid's cell list, without
// pulling the component's header into the file code.

class QWidget;
class TAdvancedVideoGrabber;

const QWidget* GrabberWidget(const TAdvancedVideoGrabber* grabber);
