#pragma once
// The pan/tilt/zoom pad of the main window: the arrows move the selected camera over
// ONVIF while they are held, "+" and "-" zoom its cell's picture step by step. While
// a command is held the camera's motion raises no alarm, and for a few seconds after
// an arrow is let go (the picture still settles).
// The ONVIF requests go out on the engine's PTZ thread, in the order they were made:
// nothing here waits for the camera.
// Thread: main thread.

#include "core/AppContext.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;
class TCameraConnection;
class TGridController;

enum class TPTZArrow { Up, Down, Left, Right };

// The arrow a pad button stands for, by its name (sbPTZUp, sbPTZLeft2...).
std::optional<TPTZArrow> PTZArrowOfButton(const QString& objectName);
// The ONVIF move of an arrow: up and right are the opposite directions of tilt and pan.
struct TPTZMove {
    QString PTZType;  // "Pan" or "Tilt"
    bool OppositeDirection = false;
};
TPTZMove PTZMoveOf(TPTZArrow arrow);

class TPTZControl {
public:
    // Connects the zoom step to the zoom timer of every camera the connection creates
    // from now on and of those that exist already.
    TPTZControl(TAppContext& app, TGridController& grid, TCameraConnection& connection);
    ~TPTZControl();
    TPTZControl(const TPTZControl&) = delete;
    TPTZControl& operator=(const TPTZControl&) = delete;

    // A press acts on the selected camera (the only one is selected first; otherwise
    // the warning "Please select camera."); a release on the camera selected then.
    void ArrowPressed(TPTZArrow arrow);
    void ArrowReleased();
    void ZoomPressed(bool zoomIn);
    void ZoomReleased();

    // One step of the zoom timer: the cell's zoom by 100 thousandths, never below 1000.
    void ZoomOnTimer(TCamera& camera, TCameraTimer* timer);
    // Connects ZoomOnTimer to the camera's zoom timer, once.
    void Attach(TCamera& camera);

    // Where the moves go: the camera's engine unless replaced.
    std::function<void(TCamera&, const QString& PTZType, bool OppositeDirection, int DurationMs,
                       double SpeedRatio)>
        StartMove;
    std::function<void(TCamera&, const QString& PTZType)> StopMove;

private:
    TCamera* CameraToPress();

    TAppContext& FApp;
    TGridController& FGrid;
    QObject FContext;  // the zoom timers' connections end with this control
    std::map<const QTimer*, QMetaObject::Connection> FZoomConnections;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
