#pragma once
// The main window's camera grid and the commands on its cameras: layouts,
// selection, moving cameras between cells, full screen on a monitor, the
// per-camera commands of the Edit menu and the removal of a camera.
// Thread: main thread.

#include "core/AppContext.h"

#include <QObject>
#include <functional>
#include <QPoint>

class QAction;
class QMenu;
class TAdvancedGridPanel;
class TFormGridLayout;
class TMainForm;
class TVideoGrabber;
class TAdvancedVideoGrabber;
class TCameraConnection;
class TMonitoringDisplay;

class TGridController : public QObject {
    Q_OBJECT
public:
    TGridController(TMainForm& form, TAppContext& app, TCameraConnection& connection,
                    TMonitoringDisplay& display);
    ~TGridController() override;

    TAdvancedGridPanel* CameraGrid = nullptr;
    TFormGridLayout* FormGridLayout = nullptr;

    // Selection.
    void SelectCamera(int index);
    void ChooseFirstCamera();
    // The selection rule: true when a camera is (now) selected.
    bool RequireSelection();
    TCamera* SelectedCamera() const;
    void ApplyCameraButtons(const TCameraButtons& buttons);

    // Layout.
    void LayoutPresetClick(int cols, int rows);
    void LayoutOtherClick();
    void ToolButton9Click();
    void CheckItemOfMenu_Layout();
    // Image overlay 3 of every camera told again to stretch to its video.
    void ReFitDetectionOverlays();

    // Dragging cameras.
    void VGDragOver(TVideoGrabber* Sender, TVideoGrabber* Source, int X, int Y, bool& Accept);
    void VGOnDragDrop(TVideoGrabber* Sender, TVideoGrabber* Source, int X, int Y);
    void VGOnStartDrag(TVideoGrabber* Sender);
    void GridDragDrop(QWidget* Source, const QPoint& pos);
    void CameraMouseDown(TCamera& camera, Qt::MouseButton button, const QPoint& globalPos);
    void CameraMouseUp(TCamera& camera);
    // The mouse handlers of a camera's picture: the grid owns the camera menu and the dragging.
    void VGOnMouseDown(TCamera& camera, int VideoWindow, Qt::MouseButton Button, int X, int Y);
    void VGOnMouseUp(TCamera& camera, int VideoWindow, Qt::MouseButton Button, int X, int Y);

    // Full screen.
    void ToolButton4Click();
    void EnterKey();
    void MonitorMenuAboutToShow();
    void MonitorItemClick(int monitor);
    // True when a full screen display was ended by the key.
    bool EscapeKey();

    // Edit-menu commands on the selected camera.
    void ToolButton1Click();  // remove
    void ToolButton8Click();  // refresh
    void DisconnectClick();
    void SoundClick();

    // Connects and plays each camera in list order; after each camera made from a UPnP
    // device, the address update search starts (it runs once at a time).
    void ConnectAllCameras();
    std::function<void()> FindAndUpdateIPsOfCamerasInLAN;

private:
    // A new cell of the grid: its look, dragging, mouse and keys.
    void SetUpCell(TCamera& camera, TAdvancedVideoGrabber& cell);
    void PutCamerasBack();

    TMainForm& FForm;
    TAppContext& FApp;
    TCameraConnection& FConnection;
    TMonitoringDisplay& FDisplay;
    QMenu* FCameraMenu = nullptr;
};
