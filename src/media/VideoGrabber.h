#pragma once
// The video component: one per camera (its grid cell) and one invisible one
// that plays the alarm sound.

#include <QWidget>

class TVideoGrabber : public QWidget {
    Q_OBJECT
public:
    explicit TVideoGrabber(QWidget* parent = nullptr) : QWidget(parent) {}
    ~TVideoGrabber() override = default;
};

// The component with its drag properties public, so that a camera cell can be
// dragged onto another cell.
class TAdvancedVideoGrabber : public TVideoGrabber {
    Q_OBJECT
public:
    using TVideoGrabber::TVideoGrabber;
};
