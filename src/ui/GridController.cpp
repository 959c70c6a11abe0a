/*
 * Builds the camera grid of the main window and turns clicks, drags, keys and menu items into
 * actions on the cameras. The selection is kept only as the form's SelCamIndex, and the handlers
 * look the camera up through it each time they run. Toolbar and menu handlers check for a selected
 * camera or its cell, then call the connection, the display or the grid. Pressing the mouse on a
 * cell hides its picture and starts a drag, and the drop, the release or the end of the drag shows
 * it again. The constructor publishes the grid and two hooks in the application context, and the
 * destructor withdraws them.
 */
#include "ui/GridController.h"

#include "cameras/CameraConnection.h"
#include "core/CameraListFile.h"
#include "core/Log.h"
#include "monitoring/MonitoringDisplay.h"
#include "ui/widget/VideoGrabber.h"
#include "platform/Clock.h"
#include "ui/AdvancedGridPanel.h"
#include "ui/FormGridLayout.h"
#include "ui/MainForm.h"

#include <QAction>
#include <QCursor>
#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <stdexcept>

namespace {
QString Tr(const TProgramServices& services, const char* text)
{
    return services.Translate(QString::fromUtf8(text));
}

// A copy of a menu item for the camera menu: caption, shortcut, check mark,
// enabled state and handler; copies are always visible (and a hidden item that
// works gives an enabled copy).
void CopyMenuItem(QMenu* into, QAction* item)
{
    if (item->isSeparator()) {
        into->addSeparator();
        return;
    }
    if (item->menu()) {
        QMenu* sub = into->addMenu(item->text());
        sub->setObjectName(item->menu()->objectName() + QStringLiteral("Copy"));
        // Submenus are copied by recursion, so nested items also end in a copy that triggers its
        // original.
        for (QAction* a : item->menu()->actions()) CopyMenuItem(sub, a);
        return;
    }
    QAction* copy = into->addAction(item->text());
    copy->setObjectName(item->objectName() + QStringLiteral("Copy"));
    copy->setShortcut(item->shortcut());
    copy->setCheckable(item->isCheckable());
    copy->setChecked(item->isChecked());
    // Qt reports a hidden action as disabled, so isEnabled() alone would grey out the copy of an
    // item that works while hidden. The property carries that fact across.
    copy->setEnabled(item->isEnabled() || item->property(kEnabledWhileHidden).toBool());
    copy->setVisible(true);
    // The copy has no handler of its own: triggering it triggers the original. With the original
    // as the receiver, Qt drops the connection if that item is destroyed first.
    QObject::connect(copy, &QAction::triggered, item, &QAction::trigger);
}
}  // namespace

// The form's camera area, with its layout, and its menus and buttons must exist already, since
// they are used here at once.
TGridController::TGridController(TMainForm& form, TAppContext& app, TCameraConnection& connection,
                                 TMonitoringDisplay& display)
    : QObject(&form), FForm(form), FApp(app), FConnection(connection), FDisplay(display)
{
    CameraGrid = new TAdvancedGridPanel(app.CameraList, app, form.CameraArea);
    form.CameraArea->layout()->addWidget(CameraGrid);
    FormGridLayout = new TFormGridLayout(app, &form);
    FCameraMenu = new QMenu(&form);
    FCameraMenu->setObjectName(QStringLiteral("PopupCamera"));

    CameraGrid->DraggedComponent = [](const QDropEvent* e) -> QWidget* {
        return TVideoGrabber::DraggedGrabber(e);
    };
    CameraGrid->OnGridDragDrop = [this](TAdvancedGridPanel*, QWidget* source, const QPoint& pos) {
        GridDragDrop(source, pos);
    };
    CameraGrid->OnCellsResized = [this] { ReFitDetectionOverlays(); };

    // Set before the grid is published in FApp.Grid; a cell created without this handler would get
    // neither its look nor its mouse, key and drag handlers.
    CameraGrid->OnCellCreated = [this](TCamera& camera, TAdvancedVideoGrabber& cell) {
        SetUpCell(camera, cell);
    };
    TMainWindowHooks& hooks = FApp.MainWindowHooks;
    hooks.ApplyCameraButtons = [this](const TCameraButtons& b) { ApplyCameraButtons(b); };
    // The toolbar shows the state of one camera, so a change in a camera that isn't selected must
    // not touch it.
    hooks.CameraStateChanged = [this](TCamera& c) {
        if (&c == SelectedCamera()) FDisplay.UpdateDetectionButtonAndPostMessage(c, false);
    };
    FApp.Grid = CameraGrid;

    // Menu items and presets are matched by position, not by caption: item 0 gets preset 0, and so
    // on. Reordering one list without the other would make an item apply another item's size. The
    // last item opens the dialog for a free size.
    const QList<QAction*> presets = form.PopupLayout->actions();
    for (int i = 0; i < static_cast<int>(LayoutPresets().size()) && i < presets.size(); ++i) {
        const auto [cols, rows] = LayoutPresets()[static_cast<size_t>(i)];
        // The init captures copy the two structured bindings, which a lambda can't capture
        // directly before C++20.
        connect(presets[i], &QAction::triggered, this,
                [this, cols = cols, rows = rows] { LayoutPresetClick(cols, rows); });
    }
    connect(presets.last(), &QAction::triggered, this, &TGridController::LayoutOtherClick);
    connect(form.ToolButton9, &QToolButton::clicked, this, &TGridController::ToolButton9Click);
    connect(form.ToolButton4, &QToolButton::clicked, this, &TGridController::ToolButton4Click);
    connect(form.PopupMonitors, &QMenu::aboutToShow, this, &TGridController::MonitorMenuAboutToShow);
    // Each item carries its monitor number in data(), counted from 0; MonitorMenuAboutToShow
    // relies on the same number.
    for (QAction* a : form.PopupMonitors->actions())
        connect(a, &QAction::triggered, this, [this, a] { MonitorItemClick(a->data().toInt()); });
    connect(form.ToolButton1, &QToolButton::clicked, this, &TGridController::ToolButton1Click);
    connect(form.ActRemove, &QAction::triggered, this, &TGridController::ToolButton1Click);
    connect(form.ToolButton8, &QToolButton::clicked, this, &TGridController::ToolButton8Click);
    connect(form.ActRefresh, &QAction::triggered, this, &TGridController::ToolButton8Click);
    connect(form.ActDisconnect, &QAction::triggered, this, &TGridController::DisconnectClick);
    connect(form.ActSound, &QAction::triggered, this, &TGridController::SoundClick);
}

// The hooks capture this, so they must go before the object does; the whole set is replaced with
// empty ones. The grid pointer is cleared only if it still names this grid, so a grid published
// later by other code stays.
TGridController::~TGridController()
{
    if (FApp.Grid == CameraGrid) FApp.Grid = nullptr;
    FApp.MainWindowHooks = TMainWindowHooks{};
}

void TGridController::SetUpCell(TCamera& camera, TAdvancedVideoGrabber& g)
{
    // The cell's look: raised yellow panel, no margins of its own (the grid places it 10
    // pixels inside its cell, so the grid's black shows between cells), display 0 inside
    // the cell with the picture boxed to its aspect.
    TPanelLook look;
    look.Color = Qt::yellow;
    look.FontColor = Qt::white;
    look.ShowCaption = true;
    look.Cursor = Qt::PointingHandCursor;
    look.BevelOuter = bvRaised;
    look.BorderWidth = 0;
    look.Margin = 0;
    g.SetPanelLook(look);
    g.SetBackgroundColor(QColor(0x22, 0x22, 0x22));
    g.SetDisplay_Embedded(true);
    g.SetDisplayAspectRatio(ar_Box);

    // Dragging onto other cells and the grid.
    g.SetDragKind(dkDrag);
    g.SetDragMode(dmAutomatic);
    g.OnDragOver = [this](TVideoGrabber* s, TVideoGrabber* src, int x, int y, bool& accept) {
        VGDragOver(s, src, x, y, accept);
    };
    g.OnDragDrop = [this](TVideoGrabber* s, TVideoGrabber* src, int x, int y) { VGOnDragDrop(s, src, x, y); };
    g.OnStartDrag = [this](TVideoGrabber* s) { VGOnStartDrag(s); };
    // A drag that ends anywhere, dropped or not, shows the picture again.
    g.OnEndDrag = [](TVideoGrabber* sender, bool) { sender->SetDisplay_Visible(true); };

    // Mouse and keys on the picture.
    TCamera* c = &camera;
    // The mouse and key handlers keep the camera's address, so the camera must outlive the cell's
    // use of them.
    g.OnMouseDown_Video = [this, c](TVideoGrabber*, int window, Qt::MouseButton button, Qt::KeyboardModifiers,
                                    int x, int y) { VGOnMouseDown(*c, window, button, x, y); };
    g.OnMouseUp_Video = [this, c](TVideoGrabber*, int window, Qt::MouseButton button, Qt::KeyboardModifiers,
                                  int x, int y) { VGOnMouseUp(*c, window, button, x, y); };
    g.OnKeyPress = [this, c](TVideoGrabber*, QChar& key) { FConnection.VGOnKeyPress(*c, key); };
    // The dialogs of the cell in the program's language.
    g.TranslateText = [this](const QString& text) { return FApp.Translate(text); };
}

void TGridController::VGOnMouseDown(TCamera& camera, int, Qt::MouseButton Button, int, int)
{
    CameraMouseDown(camera, Button, QCursor::pos());
}

void TGridController::VGOnMouseUp(TCamera& camera, int, Qt::MouseButton, int, int)
{
    CameraMouseUp(camera);
}

// Gives nullptr for -1 and for an index past the end of the list, so a caller must test the result
// unless RequireSelection() has just succeeded.
TCamera* TGridController::SelectedCamera() const
{
    const int i = FForm.SelCamIndex;
    return i >= 0 && i < FApp.CameraList.Count() ? FApp.CameraList[i] : nullptr;
}

// The index is stored first because SelectedCamera() reads it. An index outside the list takes the
// mark off the grid and leaves the buttons as they are.
void TGridController::SelectCamera(int index)
{
    FForm.SelCamIndex = index;
    TCamera* camera = SelectedCamera();
    CameraGrid->SetSelectedComponent(camera ? CameraGrid->CellWidget(*camera) : nullptr);
    if (camera) FDisplay.UpdateDetectionButtonAndPostMessage(*camera, false);
}

void TGridController::ChooseFirstCamera()
{
    SelectCamera(0);
}

// Passes ChooseFirstCamera along as the way to make a selection. Callers dereference
// SelectedCamera() untested after true, so true has to mean that a valid camera is selected.
bool TGridController::RequireSelection()
{
    return FApp.EnsureCameraSelected([this] { ChooseFirstCamera(); });
}

void TGridController::ApplyCameraButtons(const TCameraButtons& b)
{
    FForm.ToolButton3->setText(b.MonitoringCaption);
    FForm.ToolButton3->setIcon(FForm.Picture(b.MonitoringPicture));
    FForm.ToolButton11->setText(b.RecordingCaption);
    FForm.ToolButton11->setIcon(FForm.Picture(b.RecordingPicture));
    FForm.ActDisconnect->setText(b.ConnectCaption);
    FForm.ActSound->setText(b.SoundCaption);
}

void TGridController::ReFitDetectionOverlays()
{
    for (const auto& c : FApp.CameraList)
        if (c->Grabber) c->Grabber->SetImageOverlay_StretchToVideoSize(ovDetectionMask, true);
}

// Second half of a layout change, after ClearGrid and RealignGrid. It passes -1, -1 instead of a
// real cell, and cameras without a grabber are skipped. The detection mask is stretched again
// because the cells have a new size.
void TGridController::PutCamerasBack()
{
    for (const auto& c : FApp.CameraList) {
        if (!c->Grabber) continue;
        CameraGrid->Place(*c, -1, -1);
        c->Grabber->SetImageOverlay_StretchToVideoSize(ovDetectionMask, true);
    }
}

void TGridController::LayoutPresetClick(int cols, int rows)
{
    // Refused before anything is cleared, so the old layout stays intact. With 5 cameras, 2 x 2
    // gives 4 cells and is refused; with 4 cameras it is accepted.
    if (cols * rows < FApp.CameraList.Count()) {
        FApp.Dialogs->Message(TDialogKind::Warning,
                              Tr(FApp, "The number of cameras is higher than desired size of grid."));
        return;
    }
    CameraGrid->ClearGrid();
    CameraGrid->RealignGrid(cols, rows);
    PutCamerasBack();
    CheckItemOfMenu_Layout();
}

void TGridController::LayoutOtherClick()
{
    int cols = 1, rows = 1;
    if (!FormGridLayout->Ask(cols, rows)) return;
    LayoutPresetClick(cols, rows);
}

void TGridController::ToolButton9Click()
{
    // LayoutButtonChoice gets the present number of cells and of cameras and returns an index into
    // LayoutPresets(). The result still passes the size check in LayoutPresetClick.
    const auto [cols, rows] = LayoutPresets()[static_cast<size_t>(
        LayoutButtonChoice(CameraGrid->ColumnCount() * CameraGrid->RowCount(), FApp.CameraList.Count()))];
    LayoutPresetClick(cols, rows);
}

void TGridController::CheckItemOfMenu_Layout()
{
    // Columns come first: 3 columns and 2 rows give "3 x 2". The match is on the item's text, so
    // the captions must keep exactly this form, and a size with no such caption leaves every
    // checkable item unchecked.
    const QString caption =
        QStringLiteral("%1 x %2").arg(CameraGrid->ColumnCount()).arg(CameraGrid->RowCount());
    for (QAction* a : FForm.PopupLayout->actions())
        if (a->isCheckable()) a->setChecked(a->text() == caption);
}

// Only a cell of this grid may be dropped; a grabber that belongs to no camera here is refused.
void TGridController::VGDragOver(TVideoGrabber*, TVideoGrabber* Source, int, int, bool& Accept)
{
    Accept = CameraGrid->CameraOfCell(Source) != nullptr;
}

// Sender is the cell dropped on, Source the one dragged. Source is shown again here because
// CameraMouseDown hid it when the drag began.
void TGridController::VGOnDragDrop(TVideoGrabber* Sender, TVideoGrabber* Source, int, int)
{
    int col = -1, row = -1;
    if (!CameraGrid->CellOfWidget(Sender, col, row)) return;
    CameraGrid->SetColumn(Source, col);
    CameraGrid->SetRow(Source, row);
    Source->SetDisplay_Visible(true);
    if (TCamera* c = CameraGrid->CameraOfCell(Source)) c->PossibleFalseAlertDateTime = NowDays();
}

void TGridController::GridDragDrop(QWidget* Source, const QPoint& pos)
{
    int col = 0, row = 0;
    // A drop that hits no cell goes to the top left cell, column 0 and row 0.
    if (!CameraGrid->CellAt(pos, col, row)) col = row = 0;
    CameraGrid->SetColumn(Source, col);
    CameraGrid->SetRow(Source, row);
    if (auto* g = qobject_cast<TVideoGrabber*>(Source)) {
        g->SetDisplay_Visible(true);
        if (TCamera* c = CameraGrid->CameraOfCell(g)) c->PossibleFalseAlertDateTime = NowDays();
    }
}

// This is where a mouse press selects a camera: CameraMouseDown begins a drag, and the start of
// the drag arrives here.
void TGridController::VGOnStartDrag(TVideoGrabber* Sender)
{
    TCamera* camera = CameraGrid->CameraOfCell(Sender);
    if (camera) SelectCamera(FApp.CameraList.IndexOf(camera));
}

void TGridController::CameraMouseDown(TCamera& camera, Qt::MouseButton button, const QPoint& globalPos)
{
    TAdvancedVideoGrabber* cell = CameraGrid->CellWidget(camera);
    if (!cell) return;
    if (button == Qt::RightButton && FApp.AdminMode) {
        // The menu is filled anew at each opening, so the copies show the captions, check marks
        // and enabled states of that moment. popup() returns at once, which is why the menu is a
        // member and not a local.
        FCameraMenu->clear();
        for (QAction* item : FForm.MenuEdit->actions()) CopyMenuItem(FCameraMenu, item);
        FCameraMenu->popup(globalPos);
        return;
    }
    // Reached by the other buttons, and by the right button too when AdminMode is off. The picture
    // stays hidden until a drop, the release of the button or the end of the drag.
    cell->SetDisplay_Visible(false);
    cell->BeginDrag(true);
}

void TGridController::CameraMouseUp(TCamera& camera)
{
    if (TAdvancedVideoGrabber* cell = CameraGrid->CellWidget(camera)) cell->SetDisplay_Visible(true);
}

void TGridController::ToolButton4Click()
{
    TCamera* camera = SelectedCamera();
    TAdvancedVideoGrabber* cell = camera ? CameraGrid->CellWidget(*camera) : nullptr;
    if (!cell) {
        FApp.Dialogs->Message(TDialogKind::Warning, Tr(FApp, "Please select camera."));
        return;
    }
    // The monitor is chosen before EnterKey(), which goes full screen on whatever monitor the cell
    // is set to.
    cell->SetDisplay_Monitor(0);
    EnterKey();
}

void TGridController::EnterKey()
{
    TCamera* camera = SelectedCamera();
    TAdvancedVideoGrabber* cell = camera ? CameraGrid->CellWidget(*camera) : nullptr;
    if (!cell || !camera->Grabber) {
        FApp.Dialogs->Message(TDialogKind::Warning, Tr(FApp, "Please select camera."));
        return;
    }
    camera->PossibleFalseAlertDateTime = NowDays();
    cell->SetDisplay_FullScreen(true);
    // Full screen changes the size of the picture, so the detection mask is stretched to it again.
    camera->Grabber->SetImageOverlay_StretchToVideoSize(ovDetectionMask, true);
}

void TGridController::MonitorMenuAboutToShow()
{
    const QList<QAction*> items = FForm.PopupMonitors->actions();
    for (QAction* a : items) a->setEnabled(false);
    TCamera* camera = SelectedCamera();
    TAdvancedVideoGrabber* cell = camera ? CameraGrid->CellWidget(*camera) : nullptr;
    if (!cell) return;
    const int monitors = cell->MonitorsCount();
    // With 2 monitors, the items numbered 0 and 1 are enabled and item 2 stays grey. Without a
    // selected cell the method has already returned with all of them disabled.
    for (QAction* a : items) a->setEnabled(a->data().toInt() < monitors);
}

void TGridController::MonitorItemClick(int monitor)
{
    TCamera* camera = SelectedCamera();
    TAdvancedVideoGrabber* cell = camera ? CameraGrid->CellWidget(*camera) : nullptr;
    if (!cell) {
        FApp.Dialogs->Message(TDialogKind::Warning, Tr(FApp, "Please select camera."));
        return;
    }
    cell->SetDisplay_Monitor(monitor);
    EnterKey();
}

// Returns true when the selected cell was in full screen, even if the display itself is left to
// end it, and false when there was nothing to leave.
bool TGridController::EscapeKey()
{
    TCamera* camera = SelectedCamera();
    TAdvancedVideoGrabber* cell = camera ? CameraGrid->CellWidget(*camera) : nullptr;
    if (!cell || !cell->Display_FullScreen()) return false;
    camera->PossibleFalseAlertDateTime = NowDays();
    // The display on monitor 0 ends full screen by itself on Escape; elsewhere the program ends it.
    if (cell->Display_Monitor() != 0) cell->SetDisplay_FullScreen(false);
    return true;
}

void TGridController::ToolButton1Click()
{
    if (!RequireSelection()) return;
    TCamera* camera = SelectedCamera();
    const QString title = camera->CustomTitle;
    if (!FApp.Dialogs->Ask(TDialogKind::Warning,
                           Tr(FApp, "Remove camera %s?").replace(QStringLiteral("%s"), title)))
        return;
    try {
        CameraGrid->setCursor(Qt::PointingHandCursor);
        const std::vector<TCameraTimer*> timers = camera->RemovalTimers();
        // The timers are stopped before the wait below; otherwise they could fire again while it
        // processes events and keep it going. A Tag other than 0 counts as a handler still at
        // work.
        for (TCameraTimer* t : timers) t->SetEnabled(false);
        auto busy = [&timers] {
            for (const TCameraTimer* t : timers)
                if (t->Tag != 0) return true;
            return false;
        };
        // A handler that lets the message loop run (an e-mail being sent) finishes first.
        while (busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        FApp.AddMessage(Tr(FApp, "Camera is removed: ") + title);
        // The grabber goes first, while the camera it belongs to still exists; FreeCamera then
        // takes the camera out of the list, and the pointer must not be used after that.
        FConnection.GrabberDelete(*camera);
        FreeCamera(FApp.CameraList, FApp.CameraList.IndexOf(camera));
        CameraGrid->unsetCursor();
    } catch (const std::exception& e) {
        CameraGrid->unsetCursor();
        qCWarning(lcCore, "removing a camera failed: %s", e.what());
        FApp.ShowError(Tr(FApp, "Could not remove selected camera"), true);
    }
    // Runs after success and after a caught failure alike. The index must not survive a removal:
    // if camera 2 goes, an index left at 2 would name another camera, or none at the end of the
    // list.
    FForm.SelCamIndex = -1;
    CameraGrid->SetSelectedComponent(nullptr);
    SaveCameraList(FApp);
}

void TGridController::ToolButton8Click()
{
    if (!RequireSelection()) return;
    FConnection.RefreshCamera(*SelectedCamera());
}

void TGridController::DisconnectClick()
{
    if (!RequireSelection()) return;
    // The item's caption is an input to the call, not just a label, so it has to match the
    // camera's state; ApplyCameraButtons sets it.
    FConnection.ConnectOrDisconnectCamera(*SelectedCamera(), FForm.ActDisconnect->text());
}

void TGridController::SoundClick()
{
    if (!RequireSelection()) return;
    // The present caption goes in and the returned one replaces it, ready for the next click.
    FForm.ActSound->setText(FConnection.SwitchCameraSound(*SelectedCamera(), FForm.ActSound->text()));
}

void TGridController::ConnectAllCameras()
{
    for (int i = 0; i < FApp.CameraList.Count(); ++i) {
        TCamera& camera = *FApp.CameraList[i];
        // Playback starts only if the connection succeeded. The network search after it doesn't
        // depend on that: it runs for a camera with a unique device name even when connecting
        // failed, provided the callback is set.
        if (FConnection.GrabberConnect(camera)) FConnection.GrabberPlay(camera);
        if (!camera.ipcam_UniqueDeviceName.isEmpty() && FindAndUpdateIPsOfCamerasInLAN)
            FindAndUpdateIPsOfCamerasInLAN();
    }
}
