// The mouse handlers of a camera's picture: they belong to the main window's
// grid, which owns the camera menu and the dragging.

#include "core/AppContext.h"
#include "ui/widget/VideoGrabber.h"
#include "ui/GridController.h"
#include "ui/MainForm.h"

#include <QCursor>

void TCamera::VGOnMouseDown(int, Qt::MouseButton Button, int, int)
{
    if (auto* form = dynamic_cast<TMainForm*>(App().MainForm); form && form->Grid())
        form->Grid()->CameraMouseDown(*this, Button, QCursor::pos());
}

void TCamera::VGOnMouseUp(int, Qt::MouseButton, int, int)
{
    if (auto* form = dynamic_cast<TMainForm*>(App().MainForm); form && form->Grid()) form->Grid()->CameraMouseUp(*this);
}
