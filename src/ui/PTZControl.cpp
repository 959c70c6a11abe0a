/*
 * Turns presses and releases of the pan, tilt and zoom buttons into actions on the selected
 * camera. Arrows start a move through StartMove and end it through StopMove, whereas zoom runs on
 * the camera's ZoomTimer, whose ticks change the zoom of its grid cell. Attach connects that timer
 * and is called from several places, so it must tolerate repeats. While a button is held,
 * PTZCommandIsSendingNow is set on the camera.
 */
#include "ui/PTZControl.h"

#include "cameras/CameraConnection.h"
#include "media/CameraEngine.h"
#include "platform/Clock.h"
#include "ui/AdvancedGridPanel.h"
#include "ui/GridController.h"
#include "ui/widget/VideoGrabber.h"

#include <QTimer>

namespace {
constexpr int kZoomStep = 100;
}  // namespace

// A name matches with or without a trailing 2, so "sbPTZUp" and "sbPTZUp2" both give Up; other
// names give no value.
std::optional<TPTZArrow> PTZArrowOfButton(const QString& objectName)
{
    static const std::pair<const char*, TPTZArrow> names[] = {{"sbPTZUp", TPTZArrow::Up},
                                                              {"sbPTZDown", TPTZArrow::Down},
                                                              {"sbPTZLeft", TPTZArrow::Left},
                                                              {"sbPTZRight", TPTZArrow::Right}};
    for (const auto& [name, arrow] : names) {
        const QLatin1String n(name);
        if (objectName == n || objectName == n + QLatin1Char('2')) return arrow;
    }
    return std::nullopt;
}

TPTZMove PTZMoveOf(TPTZArrow arrow)
{
    switch (arrow) {
        case TPTZArrow::Up:
            return {QStringLiteral("Tilt"), true};
        case TPTZArrow::Down:
            return {QStringLiteral("Tilt"), false};
        case TPTZArrow::Right:
            return {QStringLiteral("Pan"), true};
        case TPTZArrow::Left:
            // Left shares the final return, which also covers a value outside the enumeration.
            break;
    }
    return {QStringLiteral("Pan"), false};
}

TPTZControl::TPTZControl(TAppContext& app, TGridController& grid, TCameraConnection& connection)
    : FApp(app), FGrid(grid)
{
    // Kept as replaceable functions; these defaults do nothing for a camera without a grabber.
    StartMove = [](TCamera& c, const QString& type, bool opposite, int durationMs, double speed) {
        if (c.Grabber) c.Grabber->ONVIFPTZStartMove(type, opposite, durationMs, speed);
    };
    StopMove = [](TCamera& c, const QString& type) {
        if (c.Grabber) c.Grabber->ONVIFPTZStopMove(type);
    };
    // Joins the modules main() attached before the window; the chain stays usable after
    // this control is gone.
    connection.OnGrabberCreated = [previous = std::move(connection.OnGrabberCreated),
                                   alive = std::weak_ptr<bool>(FAlive), this](TCamera& camera) {
        if (previous) previous(camera);
        // FAlive ends with this control. The weak pointer then reads as expired, and the captured
        // this is not used.
        if (!alive.expired()) Attach(camera);
    };
    // Cameras already in the list may have had their grabber created before the callback was
    // installed.
    for (const auto& c : FApp.CameraList) Attach(*c);
}

TPTZControl::~TPTZControl() = default;

void TPTZControl::Attach(TCamera& camera)
{
    TCameraTimer* timer = camera.ZoomTimer.get();
    if (!timer) return;
    // A timer not seen before gets an empty connection, which reads as false. One that is still
    // connected is left alone, as a second connection would zoom two steps per tick.
    QMetaObject::Connection& connected = FZoomConnections[timer];
    if (connected) return;  // a timer at a freed timer's address has lost its connection
    // FContext as the receiver ends the connection when the control is destroyed.
    connected = QObject::connect(timer, &QTimer::timeout, &FContext,
                                 [this, &camera, timer] { ZoomOnTimer(camera, timer); });
}

TCamera* TPTZControl::CameraToPress()
{
    return FGrid.RequireSelection() ? FGrid.SelectedCamera() : nullptr;
}

void TPTZControl::ArrowPressed(TPTZArrow arrow)
{
    TCamera* camera = CameraToPress();
    if (!camera) return;
    // Set before the command goes out, so the flag already holds when the move begins.
    camera->PTZCommandIsSendingNow = true;
    const TPTZMove move = PTZMoveOf(arrow);
    if (StartMove)
        StartMove(*camera, move.PTZType, move.OppositeDirection, FApp.MainForm->FPTZMoveDurationMs,
                  FApp.MainForm->FPTZSpeedRatio);
}

// The arrow is not passed in, so all three movement types are stopped. The camera is the one
// selected at release.
void TPTZControl::ArrowReleased()
{
    TCamera* camera = FGrid.SelectedCamera();
    if (!camera) return;
    if (StopMove)
        for (const char* type : {"Tilt", "Pan", "Zoom"}) StopMove(*camera, QString::fromLatin1(type));
    camera->PTZCommandIsSendingNow = false;
    // The picture still moves for a moment after the stop.
    camera->PossibleFalseAlertDateTime = NowDays();
}

void TPTZControl::ZoomPressed(bool zoomIn)
{
    TCamera* camera = CameraToPress();
    if (!camera) return;
    camera->PTZCommandIsSendingNow = true;
    camera->ZoomDirectionIsIN = zoomIn;
    // Connects a timer that was created after the last Attach; without this the ticks would have
    // no effect.
    Attach(*camera);
    if (camera->ZoomTimer) camera->ZoomTimer->SetEnabled(true);
}

void TPTZControl::ZoomReleased()
{
    TCamera* camera = FGrid.SelectedCamera();
    if (!camera) return;
    camera->PTZCommandIsSendingNow = false;
    if (camera->ZoomTimer) camera->ZoomTimer->SetEnabled(false);
}

void TPTZControl::ZoomOnTimer(TCamera& camera, TCameraTimer* timer)
{
    RunTimerHandler(timer, FApp.MainForm && FApp.MainForm->IsClosing, [&] {
        // A camera without a cell in the grid has nothing to zoom, and the tick passes without
        // effect.
        TAdvancedVideoGrabber* cell = FGrid.CameraGrid ? FGrid.CameraGrid->CellWidget(camera) : nullptr;
        if (!cell) return;
        const int zoom = cell->ZoomCoeff();
        // Zooming out stops at 1000: from 1100 the result 1000 is above 999 and is set, from 1000
        // the result 900 is refused. Zooming in has no limit here.
        if (camera.ZoomDirectionIsIN)
            cell->SetZoomCoeff(zoom + kZoomStep);
        else if (zoom - kZoomStep > 999)
            cell->SetZoomCoeff(zoom - kZoomStep);
    });
}
