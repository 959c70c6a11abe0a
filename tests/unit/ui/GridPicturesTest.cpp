// What a user sees of the grid: four live cameras in their cells, the selected
// cell framed sky blue, and the pictures where the layout, a border drag and a
// drop put them. Pixel checks on the rendered window; with ORVANTA_SCREENSHOT_DIR
// set, each step is also saved as a picture to look at.

#include "Wait.h"
#include "ui/MainForm.h"
#include "cameras/CameraConnection.h"
#include "monitoring/Monitoring.h"
#include "monitoring/Recording.h"
#include "monitoring/Retention.h"
#include "monitoring/MonitoringDisplay.h"

#include "media/StreamSource.h"
#include "ui/widget/VideoGrabber.h"
#include "platform/Clock.h"
#include "ui/AdvancedGridPanel.h"
#include "ui/GridController.h"

#include "TestHome.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QThread>
#include <gtest/gtest.h>

namespace {
const uint32_t kColours[] = {0xFFD02020, 0xFF20C020, 0xFF2040E0,
                             0xFFE0D020};  // ARGB: red, green, blue, yellow

void Save(const QImage& image, const char* name)
{
    const QString dir = qEnvironmentVariable("ORVANTA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) image.save(dir + QLatin1Char('/') + QLatin1String(name));
}

bool Near(QRgb a, QRgb b, int tolerance = 40)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}
}  // namespace

TEST(GridPictures, LiveCamerasFollowLayoutBorderDragAndDrop)
{
    TTestHome home;
    TAppContext app;
    TCameraConnection connection(app);
    connection.InstallCameraOperations(app.CameraOps);
    TMonitoringDisplay display(app);
    TMonitoring monitoring(app, display);
    TRecordingControl recording(app, display);
    TRetention retention(app);
    TScriptedDialogs dialogs;
    app.SetDialogs(&dialogs);
    TMainForm form(app, connection, display, monitoring, recording, retention, TCommandLine{});
    form.resize(1000, 800);
    form.show();
    TGridController* ctl = form.Grid();
    TAdvancedGridPanel* grid = ctl->CameraGrid;

    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("shot%1").arg(i);
        TTestSourceHub::Reset(name);
        TTestSourceHub::SetAvailable(name, true);
        TCamera* c = app.CameraList.AddNew();
        ApplyNewCameraDefaults(*c, app.DefaultOutputFolder, NowDays());
        c->CustomTitle = QStringLiteral("Camera %1").arg(i + 1);
        c->ipcam_prefix = QStringLiteral("test://");
        c->ipcam_IP = QStringLiteral("push");
        c->ipcam_Port.clear();
        c->ipcam_StreamURL = QStringLiteral("/") + name;
        grid->RealignGrid(0, 0);
        connection.GrabberCreate(*c, -1, -1);
        ASSERT_TRUE(connection.GrabberConnect(*c));
        connection.GrabberPlay(*c);
    }
    app.Settings.CameraTitleOverlay = true;
    for (const auto& c : app.CameraList) c->Grabber->SetTextOverlay_Enabled(1, true);
    auto pushAll = [&] {
        for (int i = 0; i < 4; ++i)
            TTestSourceHub::Push(QStringLiteral("shot%1").arg(i), MakeSolidFrame(320, 240, kColours[i]));
    };
    ASSERT_TRUE(WaitFor([&] {
        pushAll();
        for (const auto& c : app.CameraList)
            if (c->Grabber->CurrentState() != cs_Preview || !c->Grabber->LastFrame()) return false;
        return true;
    }));
    ctl->SelectCamera(0);
    QCoreApplication::processEvents();

    // The colour in the middle of each cell names the camera shown there.
    auto cameraIn = [&](const QImage& shot, int col, int row) {
        const QPoint centre = grid->mapTo(&form, grid->CellRect(col, row).center());
        const QRgb px = shot.pixel(centre);
        for (int i = 0; i < 4; ++i)
            if (Near(px, kColours[i])) return i;
        return -1;
    };
    auto frameColour = [&](const QImage& shot, int col, int row) {
        const QRect cell = grid->CellRect(col, row);
        // Inside the 5-pixel frame, beside its dotted line.
        return shot.pixel(grid->mapTo(&form, QPoint(cell.left() + 4, cell.center().y())));
    };

    QImage before = form.grab().toImage();
    Save(before, "1-grid-2x2.png");
    EXPECT_EQ(cameraIn(before, 0, 0), 0);
    EXPECT_EQ(cameraIn(before, 1, 0), 1);
    EXPECT_EQ(cameraIn(before, 0, 1), 2);
    EXPECT_EQ(cameraIn(before, 1, 1), 3);
    EXPECT_TRUE(Near(frameColour(before, 0, 0), qRgb(0xA6, 0xCA, 0xF0), 10));  // selected: sky blue
    EXPECT_TRUE(Near(frameColour(before, 1, 0), qRgb(0, 0, 0), 10));

    // Layout 3 x 3: the cameras fill the first cells, rows first.
    for (QAction* a : form.PopupLayout->actions())
        if (a->text() == QStringLiteral("3 x 3")) a->trigger();
    pushAll();
    QCoreApplication::processEvents();
    QImage layout = form.grab().toImage();
    Save(layout, "2-layout-3x3.png");
    EXPECT_EQ(cameraIn(layout, 2, 0), 2);
    EXPECT_EQ(cameraIn(layout, 0, 1), 3);
    EXPECT_EQ(cameraIn(layout, 2, 2), -1);  // an empty cell shows the grid's black

    // Drag the first inner column border 10 % to the right.
    const int border = grid->CellRect(1, 0).left();
    const int y = grid->CellRect(0, 1).center().y();
    grid->GridMouseDown(QPoint(border + 2, y));
    grid->GridMouseMove(QPoint(border + 2 + grid->width() / 10, y));
    grid->GridMouseUp(QPoint(border + 2 + grid->width() / 10, y));
    EXPECT_NEAR(grid->ColumnPercent(0), 100.0 / 3 + 10, 0.5);
    pushAll();
    QCoreApplication::processEvents();
    QImage dragged = form.grab().toImage();
    Save(dragged, "3-border-drag.png");
    EXPECT_EQ(cameraIn(dragged, 0, 0), 0);
    EXPECT_GT(grid->CellRect(0, 0).width(), grid->CellRect(1, 0).width());

    // Drop camera 4 onto camera 1: they exchange cells.
    ctl->VGOnDragDrop(ctl->CameraGrid->CellWidget(*app.CameraList[0]),
                      ctl->CameraGrid->CellWidget(*app.CameraList[3]), 10, 10);
    pushAll();
    QCoreApplication::processEvents();
    QImage dropped = form.grab().toImage();
    Save(dropped, "4-drop.png");
    EXPECT_EQ(cameraIn(dropped, 0, 0), 3);
    EXPECT_EQ(cameraIn(dropped, 0, 1), 0);
    // The selection stays with camera 1 in its new cell.
    EXPECT_TRUE(Near(frameColour(dropped, 0, 1), qRgb(0xA6, 0xCA, 0xF0), 10));

    for (const auto& c : app.CameraList) connection.GrabberDelete(*c);
    app.CameraList.Clear();
}
