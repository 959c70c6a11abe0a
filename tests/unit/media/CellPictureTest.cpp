// What a cell costs: pictures are made at the cell's size only while the cell is on screen,
// and a drag carrying our format but not started by one of our cells is refused.

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include "MediaTestUtil.h"
#include "EngineCell.h"

namespace {

// Pushes one frame and lets the UI thread handle what it caused (repaint, shown state).
void PushAndSettle(TEngineCell& g, const QString& name, uint32_t bgra)
{
    const uint64_t handled = g.DisplayCounts().Frames;
    TTestSourceHub::Push(name, MakeSolidFrame(1280, 720, bgra));
    ASSERT_TRUE(WaitFor([&] { return g.DisplayCounts().Frames == handled + 1; }));
    // The repaint it asked for is queued by now: let it run.
    QCoreApplication::processEvents();
}

}  // namespace

TEST(CellPicture, PicturesAreMadeOnlyWhileTheCellIsOnScreen)
{
    struct {
        const char* name;
        std::function<void(QWidget& window, TEngineCell& cell, TEngineCell& other)> place;
        bool made;
    } cases[] = {
        {"shown", [](QWidget&, TEngineCell&, TEngineCell&) {}, true},
        {"hidden", [](QWidget&, TEngineCell& cell, TEngineCell&) { cell.hide(); }, false},
        {"display off", [](QWidget&, TEngineCell& cell, TEngineCell&) { cell.SetDisplay_Visible(false); },
         false},
        {"window minimised", [](QWidget& window, TEngineCell&, TEngineCell&) { window.showMinimized(); },
         false},
        {"covered by another cell's full screen",
         [](QWidget&, TEngineCell&, TEngineCell& other) { other.SetDisplay_FullScreen(true); }, false},
        {"full screen itself",
         [](QWidget&, TEngineCell& cell, TEngineCell&) { cell.SetDisplay_FullScreen(true); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("display-%1").arg(QString::fromLatin1(c.name).replace(' ', '-'));
        TTestSourceHub::Reset(name);
        QWidget window;
        window.resize(700, 300);
        auto* cell = new TEngineCell(&window);
        auto* other = new TEngineCell(&window);
        cell->setGeometry(0, 0, 320, 180);
        other->setGeometry(340, 0, 320, 180);
        window.show();
        cell->SetIPCameraURL("test://push/" + name);
        ASSERT_TRUE(cell->StartPreview());
        PushAndSettle(*cell, name, 0xff204060);
        ASSERT_TRUE(WaitFor([&] { return cell->CurrentState() == cs_Preview; }));

        c.place(window, *cell, *other);
        // One frame lets the cell notice where it is now.
        PushAndSettle(*cell, name, 0xff204060);
        const TDisplayStage::TCounts before = cell->DisplayCounts();
        for (uint32_t colour : {0xff102030u, 0xff405060u, 0xff708090u}) PushAndSettle(*cell, name, colour);
        const TDisplayStage::TCounts after = cell->DisplayCounts();
        if (c.made) {
            // Made on the camera's thread, or at paint straight into the window's memory.
            EXPECT_GT(after.OnCameraThread + after.AtPaint, before.OnCameraThread + before.AtPaint);
        } else {
            EXPECT_EQ(after.OnCameraThread, before.OnCameraThread);
            EXPECT_EQ(after.AtPaint, before.AtPaint);
        }
        cell->Stop();
        other->SetDisplay_FullScreen(false);
        cell->SetDisplay_FullScreen(false);
        TTestSourceHub::Reset(name);
    }
}

TEST(CellPicture, ThePaintedPictureIsTheFrameAtTheCellsSize)
{
    const QString name = QStringLiteral("display-picture");
    TTestSourceHub::Reset(name);
    // Columns of one white and one black pixel: shrunk four times by area they are an even grey;
    // a picture sampled instead of averaged would show stripes or a flat black or white.
    auto frame = MakeSolidFrame(1280, 720, 0xff000000);
    for (int y = 0; y < frame->Height; ++y)
        for (int x = 0; x < frame->Width; x += 2) SetPixel(*frame, x, y, 255, 255, 255);
    TEngineCell g;
    g.SetDisplayAspectRatio(ar_Stretch);
    g.resize(320, 180);
    g.show();
    g.SetIPCameraURL("test://push/" + name);
    ASSERT_TRUE(g.StartPreview());
    TTestSourceHub::Push(name, frame);
    ASSERT_TRUE(WaitFor([&] { return g.CurrentState() == cs_Preview && g.LatestFrame(); }));
    const QImage shown = g.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(320, 180));
    for (QPoint p : {QPoint(0, 0), QPoint(159, 90), QPoint(319, 179), QPoint(77, 33)}) {
        const QRgb px = shown.pixel(p);
        EXPECT_NEAR(qRed(px), 128, 2) << p.x() << "," << p.y();
        EXPECT_NEAR(qGreen(px), 128, 2) << p.x() << "," << p.y();
    }
    g.Stop();
    TTestSourceHub::Reset(name);
}

TEST(GrabberDrag, ForeignDataOfOurFormatIsNeverTakenForACell)
{
    // Another program (or another process of ours) can offer any bytes under our format;
    // only a drag started by one of our cells in this process names a cell.
    TEngineCell target;
    int overs = 0, drops = 0;
    target.OnDragOver = [&](TVideoGrabber*, TVideoGrabber*, int, int, bool& accept) {
        ++overs;
        accept = true;
    };
    target.OnDragDrop = [&](TVideoGrabber*, TVideoGrabber*, int, int) { ++drops; };
    for (const QByteArray& data :
         {QByteArray("123456789"), QByteArray::number(quintptr(&target)), QByteArray()}) {
        QMimeData mime;
        mime.setData("application/x-orvanta-video-grabber", data);
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &enter);
        EXPECT_FALSE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &drop);
        EXPECT_EQ(TVideoGrabber::DraggedGrabber(&drop), nullptr);
    }
    EXPECT_EQ(overs, 0);
    EXPECT_EQ(drops, 0);
}
