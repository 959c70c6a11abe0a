// What a cell shows: overlays, picture effects, zoom and mouse coordinates, checked on pixels.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "MediaTestUtil.h"
#include "EngineCell.h"

namespace {

// A grabber showing one pushed frame, stretched over a cell of the frame's own size.
class TShownFrame {
public:
    // The setup callback runs before StartPreview, so overlays and effects are in place for the
    // first frame. A fatal gtest assertion can't be used in a constructor, so a timeout is only
    // kept in Ok, and tests must check that before they read pixels.
    TShownFrame(const QString& name, const std::shared_ptr<TVideoFrame>& frame,
                const std::function<void(TEngineCell&)>& setup = {})
        : FName(name)
    {
        TTestSourceHub::Reset(name);
        G.SetIPCameraURL("test://push/" + name);
        G.SetDisplayAspectRatio(ar_Stretch);
        G.resize(frame->Width, frame->Height);
        if (setup) setup(G);
        G.StartPreview();
        TTestSourceHub::Push(name, frame);
        // Both conditions are needed: LastFrame is dereferenced by the tests, and the cell must
        // have reached the preview state before it is rendered.
        Ok = WaitFor([&] { return G.CurrentState() == cs_Preview && G.LastFrame(); });
    }
    ~TShownFrame()
    {
        // The grabber is stopped first, so it no longer reads from the source when that is reset.
        G.Stop();
        TTestSourceHub::Reset(FName);
    }
    // Renders at the video's own size, so with the stretched display a pixel of the image lies at
    // the same coordinates as in the frame.
    QImage Cell() const { return G.RenderCell(QSize(G.VideoWidth(), G.VideoHeight())); }

    TEngineCell G;
    bool Ok = false;

private:
    QString FName;
};

// The bounding box of pixels brighter than 200 in all channels.
QRect WhiteBox(const QImage& img)
{
    // A default QRect is null, and uniting it with a pixel gives just that pixel. The box
    // therefore grows from the first hit and stays empty when nothing is bright enough.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200) box |= QRect(x, y, 1, 1);
        }
    return box;
}

double Luma(TBgr p)
{
    // The weights add up to 1, so a grey of level 100 has a luma of 100 and can be compared
    // directly with channel values.
    return 0.299 * p.R + 0.587 * p.G + 0.114 * p.B;
}

}  // namespace

TEST(GrabberOverlays, ImageOverlayTransparencyAlphaAndTargets)
{
    // Frame grey 100; a 20 x 20 picture: left half black (the transparent colour), right half red.
    QImage picture(20, 20, QImage::Format_RGB32);
    // RGB32 has no alpha channel, so see-through parts can come only from the overlay's own
    // settings.
    picture.fill(Qt::black);
    // The temporary painter is destroyed at the end of this statement, so painting has finished
    // before the picture is handed to an overlay.
    QPainter(&picture).fillRect(10, 0, 10, 20, QColor(255, 0, 0));

    struct {
        const char* name;
        bool transparent;
        bool alpha;
        int target;
        QRgb expectLeft, expectRight;  // at (5,5) and (15,5) on the live display
        bool inRecording;
    } cases[] = {
        {"opaque", false, false, OverlayTarget_LiveOnly, qRgb(0, 0, 0), qRgb(255, 0, 0), false},
        {"transparent black", true, false, OverlayTarget_LiveOnly, qRgb(100, 100, 100), qRgb(255, 0, 0),
         false},
        {"alpha 170", true, true, OverlayTarget_LiveOnly, qRgb(100, 100, 100), qRgb(203, 33, 33), false},
        {"every output", true, false, OverlayTarget_Everywhere, qRgb(100, 100, 100), qRgb(255, 0, 0), true},
    };
    for (const auto& c : cases) {
        // 0x64 is 100, the grey that must show through wherever the overlay is transparent.
        TShownFrame shown("overlay", MakeSolidFrame(64, 48, 0xFF646464), [&](TEngineCell& g) {
            TImageOverlay o;
            o.Enabled = true;
            o.Picture = picture;
            o.Position = op_LeftTop;
            // The key colour is left at its default; the expected values take it to be black.
            o.UseTransparentColor = c.transparent;
            o.AlphaBlend = c.alpha;
            // 170 of 255 is two thirds: red over grey 100 gives (255 * 170 + 100 * 85) / 255 = 203
            // for R and 100 * 85 / 255 = 33 for G and B. The value matters only in the row that
            // turns AlphaBlend on.
            o.AlphaBlendValue = 170;
            o.TargetDisplay = c.target;
            g.SetImageOverlay(0, o);
        });
        ASSERT_TRUE(shown.Ok) << c.name;
        const QImage cell = shown.Cell();
        // A difference of 2 per channel leaves room for rounding in blending and painting.
        auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
                   std::abs(qBlue(a) - qBlue(b)) <= 2;
        };
        EXPECT_TRUE(near(cell.pixel(5, 5), c.expectLeft)) << c.name << " " << std::hex << cell.pixel(5, 5);
        EXPECT_TRUE(near(cell.pixel(15, 5), c.expectRight)) << c.name << " " << std::hex << cell.pixel(15, 5);
        // This point lies outside the 20 x 20 picture, so it must keep the frame's grey in each
        // row of the table.
        EXPECT_TRUE(near(cell.pixel(40, 30), qRgb(100, 100, 100))) << c.name;

        const TVideoFramePtr burnt = shown.G.BurnInOverlays(shown.G.LastFrame());
        const TBgr p = PixelOf(*burnt, 15, 5);
        // (15,5) is in the red half. With the overlay burnt in it reads R 255 and G 0, otherwise
        // it stays 100. The one row that records doesn't blend, so exact values can be compared.
        EXPECT_EQ(p.R == 255 && p.G == 0, c.inRecording) << c.name;
        // Compares pointers, not pixels: the same frame object must come back when the overlay is
        // for the live display only.
        EXPECT_EQ(burnt == shown.G.LastFrame(), !c.inRecording) << c.name;  // no copy when nothing burns in
    }
}

TEST(GrabberOverlays, StretchedMaskCoversTheWholeVideo)
{
    QImage mask(320, 240, QImage::Format_RGB32);
    mask.fill(Qt::black);
    // 17 is almost black but not the key colour, so this quarter must stay opaque while the pure
    // black around it vanishes.
    QPainter(&mask).fillRect(160, 120, 160, 120, QColor(17, 17, 17));  // bottom-right quarter
    TShownFrame shown("mask", MakeSolidFrame(640, 480, 0xFFC8C8C8), [&](TEngineCell& g) {
        TImageOverlay o;
        o.Enabled = true;
        o.Picture = mask;
        o.StretchToVideoSize = true;
        o.UseTransparentColor = true;
        o.TargetDisplay = OverlayTarget_Everywhere;
        // A slot above 0 is used with the lower ones left unset, so drawing must not depend on
        // slots being filled from the start.
        g.SetImageOverlay(4, o);
    });
    ASSERT_TRUE(shown.Ok);
    const TVideoFramePtr burnt = shown.G.BurnInOverlays(shown.G.LastFrame());
    EXPECT_EQ(PixelOf(*burnt, 100, 100).R, 200);
    // The mask is doubled from 320 x 240 to 640 x 480, which moves its quarter from (160,120) to
    // (320,240). This point is just inside that corner and comes from about (165,125) in the mask.
    EXPECT_EQ(PixelOf(*burnt, 330, 250).R, 17);
    EXPECT_EQ(PixelOf(*burnt, 639, 479).R, 17);
    // The last column left of the quarter must keep the frame's 200, so scaling may not smear the
    // 17 across the edge.
    EXPECT_EQ(PixelOf(*burnt, 319, 479).R, 200);
}

TEST(GrabberOverlays, TextAlignmentInTheFourCornersAndTimePattern)
{
    struct {
        TOverlayPosition position;
        TTextAlign align;
        bool left, top;
    } cases[] = {
        {op_LeftTop, ta_Left, true, true},
        {op_RightTop, ta_Right, false, true},
        {op_RightBottom, ta_Right, false, false},
        {op_LeftBottom, ta_Left, true, false},
    };
    for (const auto& c : cases) {
        TShownFrame shown("text", MakeSolidFrame(320, 240, 0xFF000000), [&](TEngineCell& g) {
            TTextOverlay t;
            t.Enabled = true;
            t.String = "%sys_time[dd/mm/yy hh:nn:ss]%";
            // With a fixed-width font the width of the text doesn't depend on which digits the
            // current time has.
            t.FontName = "DejaVu Sans Mono";
            t.FontSize = 12;
            t.Bold = true;
            t.Shadow = true;
            t.Position = c.position;
            t.Align = c.align;
            g.SetTextOverlay(2, t);
        });
        ASSERT_TRUE(shown.Ok);
        // The frame is black, so the bright pixels found here belong to the text.
        const QRect box = WhiteBox(shown.Cell());
        ASSERT_FALSE(box.isEmpty());
        EXPECT_LT(box.width(), 300);
        EXPECT_GT(box.width(), 60);  // "dd/mm/yy hh:nn:ss" filled in, 17 characters
        // Comparing each condition with the flag tests both ways: left-hand text must start before
        // x = 40, and right-hand text must not. The next three lines do the same for the other
        // edges.
        EXPECT_EQ(box.left() < 40, c.left) << box.left();
        EXPECT_EQ(box.right() > 280, !c.left) << box.right();
        EXPECT_EQ(box.top() < 40, c.top) << box.top();
        EXPECT_EQ(box.bottom() > 200, !c.top) << box.bottom();
    }
    // A fixed time keeps these checks independent of the clock. Its single-digit day, month, hour,
    // minute and second show that values are padded to two digits.
    const QDateTime t(QDate(2024, 3, 7), QTime(9, 5, 2));
    // In the pattern mm is the month and nn the minutes, so 7 March at 9:05:02 becomes 07/03/24
    // 09:05:02. Text around the pattern is kept.
    EXPECT_EQ(ExpandTextOverlayString("Cam %sys_time[dd/mm/yy hh:nn:ss]% end", t),
              "Cam 07/03/24 09:05:02 end");
    EXPECT_EQ(ExpandTextOverlayString("%sys_time[yyyy-mm-dd]%", t), "2024-03-07");
    // Without a bracketed format the text isn't a pattern and stays unchanged.
    EXPECT_EQ(ExpandTextOverlayString("no pattern %sys_time%", t), "no pattern %sys_time%");
}

TEST(GrabberOverlays, ShapeOutlineIsLiveOnly)
{
    TShownFrame shown("shape", MakeSolidFrame(100, 100, 0xFF000000), [&](TEngineCell& g) {
        TShapeOverlay s;
        s.Visible = true;
        s.Left = 10;
        s.Top = 10;
        s.Width = 50;
        s.Height = 40;
        // The outline is drawn inside the rectangle, which covers x 10 to 59 and y 10 to 49. Three
        // pixels of pen fill columns 10 to 12 and rows 47 to 49, so the points tested below hit
        // the middle of each line.
        s.PenWidth = 3;
        s.PenColor = QColor(0, 255, 0);
        g.SetShapeOverlay(s);
    });
    ASSERT_TRUE(shown.Ok);
    const QImage cell = shown.Cell();
    EXPECT_EQ(qGreen(cell.pixel(11, 30)), 255);  // left edge
    EXPECT_EQ(qGreen(cell.pixel(30, 48)), 255);  // bottom edge, inside the outline
    EXPECT_EQ(qGreen(cell.pixel(30, 30)), 0);    // hollow
    // Getting the same frame pointer back means that nothing was drawn for the recording.
    EXPECT_EQ(shown.G.BurnInOverlays(shown.G.LastFrame()), shown.G.LastFrame());
}

TEST(GrabberEffects, EachEffectOnAKnownFrame)
{
    // 64 x 48: left half red-ish (R200 G60 B40), right half grey 100; the top-left
    // pixel blue, and odd lines of the right half white (a comb for deinterlacing).
    auto make = [] {
        auto f = MakeSolidFrame(64, 48, 0xFF646464);
        // SetPixel takes blue, green, red in that order, so 40, 60, 200 is the red-ish colour.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 32; ++x) SetPixel(*f, x, y, 40, 60, 200);
        // The comb covers only columns 48 to 63. Columns 32 to 47 stay plain grey, which is why
        // several checks read their grey at (40,20).
        for (int y = 1; y < 48; y += 2)
            for (int x = 48; x < 64; ++x) SetPixel(*f, x, y, 255, 255, 255);
        // Drawn last, over the red half. This 4 x 4 blue corner is the marker that shows where
        // flips and rotations move the top-left of the picture.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) SetPixel(*f, x, y, 255, 0, 0);
        return f;
    };
    using TCheck = std::function<void(const TVideoFrame&)>;
    // One effect and its check: set is applied to a fresh cell before the preview starts, and
    // check then gets the processed frame.
    struct TCase {
        const char* name;
        std::function<void(TEngineCell&)> set;
        TCheck check;
    };
    const TCase cases[] = {
        {"brightness +64", [](TEngineCell& g) { g.SetVideoProcessing_Brightness(64); },
         [](const TVideoFrame& f) { EXPECT_NEAR(PixelOf(f, 40, 20).G, 164, 8); }},
        {"brightness -64", [](TEngineCell& g) { g.SetVideoProcessing_Brightness(-64); },
         [](const TVideoFrame& f) { EXPECT_NEAR(PixelOf(f, 40, 20).G, 36, 8); }},
        {"contrast -128 is flat", [](TEngineCell& g) { g.SetVideoProcessing_Contrast(-128); },
         [](const TVideoFrame& f) { EXPECT_NEAR(Luma(PixelOf(f, 10, 20)), Luma(PixelOf(f, 40, 20)), 6); }},
        {"contrast +64 spreads", [](TEngineCell& g) { g.SetVideoProcessing_Contrast(64); },
         [](const TVideoFrame& f) { EXPECT_GT(Luma(PixelOf(f, 62, 1)) - Luma(PixelOf(f, 62, 2)), 170); }},
        {"saturation -64 is grey", [](TEngineCell& g) { g.SetVideoProcessing_Saturation(-64); },
         [](const TVideoFrame& f) {
             const TBgr p = PixelOf(f, 10, 20);
             EXPECT_NEAR(p.R, p.B, 6);
             EXPECT_NEAR(p.R, p.G, 6);
         }},
        {"hue 180 turns red to cyan", [](TEngineCell& g) { g.SetVideoProcessing_Hue(180); },
         [](const TVideoFrame& f) {
             // Half a turn of the hue circle takes red to its opposite, so red must become the
             // weakest channel.
             const TBgr p = PixelOf(f, 10, 20);
             EXPECT_LT(p.R, p.G);
             EXPECT_LT(p.R, p.B);
         }},
        {"grey scale", [](TEngineCell& g) { g.SetVideoProcessing_GrayScale(true); },
         [](const TVideoFrame& f) {
             const TBgr p = PixelOf(f, 10, 20);
             EXPECT_NEAR(p.R, p.G, 6);
             EXPECT_NEAR(p.G, p.B, 6);
         }},
        {"invert", [](TEngineCell& g) { g.SetVideoProcessing_InvertColors(true); },
         [](const TVideoFrame& f) { EXPECT_NEAR(PixelOf(f, 40, 20).G, 155, 4); }},
        {"flip horizontal", [](TEngineCell& g) { g.SetVideoProcessing_FlipHorizontal(true); },
         [](const TVideoFrame& f) {
             EXPECT_GT(PixelOf(f, 62, 1).B, 200);
             EXPECT_NEAR(PixelOf(f, 5, 20).G, 100, 6);
         }},
        {"flip vertical", [](TEngineCell& g) { g.SetVideoProcessing_FlipVertical(true); },
         [](const TVideoFrame& f) { EXPECT_GT(PixelOf(f, 1, 46).B, 200); }},
        {"rotation 90 clockwise", [](TEngineCell& g) { g.SetVideoProcessing_Rotation(rt_90_deg); },
         [](const TVideoFrame& f) {
             // A quarter turn swaps the sides. Source (x, y) goes to (47 - y, x), so the marker
             // pixel (1,1) lands at (46,1).
             ASSERT_EQ(f.Width, 48);
             ASSERT_EQ(f.Height, 64);
             EXPECT_GT(PixelOf(f, 46, 1).B, 200);  // top-left went to the top-right
         }},
        {"rotation 180", [](TEngineCell& g) { g.SetVideoProcessing_Rotation(rt_180_deg); },
         [](const TVideoFrame& f) { EXPECT_GT(PixelOf(f, 62, 46).B, 200); }},
        {"rotation 270", [](TEngineCell& g) { g.SetVideoProcessing_Rotation(rt_270_deg); },
         [](const TVideoFrame& f) {
             // Turned three quarters clockwise, source (x, y) goes to (y, 63 - x), which takes
             // (1,1) to (1,62).
             ASSERT_EQ(f.Width, 48);
             EXPECT_GT(PixelOf(f, 1, 62).B, 200);  // top-left went to the bottom-left
         }},
        {"rotation 0 mirrored", [](TEngineCell& g) { g.SetVideoProcessing_Rotation(rt_0_deg_mirror); },
         [](const TVideoFrame& f) { EXPECT_GT(PixelOf(f, 62, 1).B, 200); }},
        {"rotation 90 mirrored", [](TEngineCell& g) { g.SetVideoProcessing_Rotation(rt_90_deg_mirror); },
         [](const TVideoFrame& f) {
             // Rotation and mirroring together swap x and y, so the sides change but the marker
             // stays in the top-left corner.
             ASSERT_EQ(f.Width, 48);
             EXPECT_GT(PixelOf(f, 1, 1).B, 200);
         }},
        {"pixellization 8", [](TEngineCell& g) { g.SetVideoProcessing_Pixellization(8); },
         [](const TVideoFrame& f) {
             // The 4 x 4 blue corner is averaged into its 8 x 8 block, evenly.
             const TBgr a = PixelOf(f, 0, 0), b = PixelOf(f, 7, 7);
             // 16 of the block's 64 pixels have blue 255 and the other 48 have blue 40, so the
             // average is (16 * 255 + 48 * 40) / 64, about 94. That lies between the limits 60 and
             // 200.
             EXPECT_NEAR(a.B, b.B, 2);
             EXPECT_LT(a.B, 200);
             EXPECT_GT(a.B, 60);
         }},
        {"deinterlace half size", [](TEngineCell& g) { g.SetVideoProcessing_Deinterlacing(di_HalfSize); },
         [](const TVideoFrame& f) {
             // The mode's name speaks of half size, but the frame that comes out must still have
             // its 48 lines.
             ASSERT_EQ(f.Height, 48);
             EXPECT_NEAR(PixelOf(f, 56, 10).G, PixelOf(f, 56, 11).G, 6);  // the comb is gone
         }},
        {"deinterlace full size", [](TEngineCell& g) { g.SetVideoProcessing_Deinterlacing(di_FullSize); },
         [](const TVideoFrame& f) {
             ASSERT_EQ(f.Height, 48);
             EXPECT_LT(std::abs(PixelOf(f, 56, 10).G - PixelOf(f, 56, 11).G), 100);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one source name, so it is reset each time and no frame of the previous
        // case can reach the next cell.
        TTestSourceHub::Reset("fx");
        TEngineCell g;
        g.SetIPCameraURL("test://push/fx");
        c.set(g);
        g.StartPreview();
        // yadif needs a picture ahead; push a few.
        for (int i = 0; i < 3; ++i) TTestSourceHub::Push("fx", make());
        ASSERT_TRUE(WaitFor([&] { return g.LastFrame() != nullptr; }));
        c.check(*g.LastFrame());
        g.Stop();
    }
    TTestSourceHub::Reset("fx");
}

TEST(GrabberEffects, EffectsChangeWhileRunning)
{
    TTestSourceHub::Reset("fxlive");
    TEngineCell g;
    g.SetIPCameraURL("test://push/fxlive");
    g.StartPreview();
    TTestSourceHub::Push("fxlive", MakeSolidFrame(32, 32, 0xFF646464));
    ASSERT_TRUE(WaitFor([&] { return g.LastFrame() != nullptr; }));
    // Waiting for and reading the plain frame first makes sure that it was processed before the
    // effect is switched on.
    EXPECT_EQ(PixelOf(*g.LastFrame(), 5, 5).G, 100);
    g.SetVideoProcessing_InvertColors(true);
    TTestSourceHub::Push("fxlive", MakeSolidFrame(32, 32, 0xFF646464));
    // Frame 1 is still the last frame at this point, so testing for a non-null frame would succeed
    // too early; the number has to be awaited.
    ASSERT_TRUE(WaitFor([&] { return g.LastFrame()->FrameNumber == 2; }));
    // Inverting grey 100 gives 255 - 100 = 155.
    EXPECT_NEAR(PixelOf(*g.LastFrame(), 5, 5).G, 155, 3);
    g.Stop();
    TTestSourceHub::Reset("fxlive");
}

TEST(GrabberDisplay, AspectBoxZoomAndVideoCoordinates)
{
    TShownFrame shown("coords", MakeSolidFrame(640, 480, 0xFF808080));
    ASSERT_TRUE(shown.Ok);
    TEngineCell& g = shown.G;
    g.SetDisplayAspectRatio(ar_Box);
    g.SetBackgroundColor(QColor(0x22, 0x22, 0x22));
    g.resize(400, 200);  // wider than 4:3: bars left and right
    // A height of 200 allows a width of 200 * 4 / 3 = 266, and (400 - 266) / 2 = 67 is left on
    // each side. The video thus covers columns 67 to 332.
    EXPECT_EQ(g.VideoRect(), QRect(67, 0, 266, 200));
    const QImage cell = g.RenderCell();
    EXPECT_EQ(cell.pixel(10, 100), qRgb(0x22, 0x22, 0x22));
    EXPECT_EQ(cell.pixel(200, 100), qRgb(128, 128, 128));

    // One widget pixel is 640 / 266, about 2.41 video pixels, at zoom 1000. At 2000 it is half
    // that and the visible part starts at (160,120), so x = 332 maps to 160 + 265 * 1.2, about
    // 479.
    struct {
        int zoom;
        QPoint widget;
        QPoint video;
    } cases[] = {
        {1000, {67, 0}, {1, 1}},        {1000, {332, 199}, {638, 478}},
        {1000, {200, 100}, {320, 240}}, {2000, {67, 0}, {160, 120}},  // twice as large: the middle half shows
        {2000, {332, 199}, {479, 359}}, {500, {67, 0}, {1, 1}},       // below 1000 is taken as 1000
    };
    for (const auto& c : cases) {
        g.SetZoomCoeff(c.zoom);
        QPoint v;
        ASSERT_TRUE(g.WidgetToVideo(c.widget, v));
        EXPECT_NEAR(v.x(), c.video.x(), 1) << c.zoom;
        EXPECT_NEAR(v.y(), c.video.y(), 1) << c.zoom;
    }
    // Relies on the table's last row having set 500: the getter returns the raised value, not the
    // one passed in. A row added after it would change what is checked here.
    EXPECT_EQ(g.ZoomCoeff(), 1000);
    QPoint v;
    EXPECT_FALSE(g.WidgetToVideo(QPoint(10, 100), v));  // on the bar

    // Mouse events report video pixels.
    int downX = -1, downY = -1, window = -1;
    g.OnMouseDown_Video = [&](TVideoGrabber*, int w, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
        window = w;
        downX = x;
        downY = y;
    };
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(200, 100), QPointF(200, 100), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent calls the handler before it returns and doesn't take ownership, so the event can
    // live on the stack and the results can be read at once.
    QCoreApplication::sendEvent(&g, &press);
    EXPECT_EQ(window, 0);
    EXPECT_NEAR(downX, 320, 2);
    EXPECT_NEAR(downY, 240, 2);
    EXPECT_GE(g.MonitorsCount(), 1);
}

TEST(GrabberDisplay, CaptionAndPanelWhileDown)
{
    TEngineCell g;
    TPanelLook look;
    look.Color = Qt::yellow;
    // No preview is started, so the cell paints its idle look. The margin colour fills the outer
    // 10 pixels: (3,3) is in it and (15,15) is already background.
    look.Margin = 10;
    look.ShowCaption = true;
    g.SetPanelLook(look);
    g.SetBackgroundColor(QColor(0x22, 0x22, 0x22));
    g.SetCaption("Garage");
    const QImage cell = g.RenderCell(QSize(200, 100));
    EXPECT_EQ(cell.pixel(3, 3), QColor(Qt::yellow).rgb());
    EXPECT_EQ(cell.pixel(15, 15), qRgb(0x22, 0x22, 0x22));
    // Yellow has no blue, so the margin doesn't count as white and the box holds only the caption.
    EXPECT_FALSE(WhiteBox(cell).isEmpty());  // the caption in white
    // This rectangle is the middle of the 200 x 100 cell, where the caption must appear.
    EXPECT_TRUE(WhiteBox(cell).intersects(QRect(80, 40, 40, 20)));
}

TEST(GrabberDisplay, FullScreenOnAChosenMonitorAndEscapeLeavesIt)
{
    TShownFrame shown("full", MakeSolidFrame(64, 48, 0xFF808080));
    ASSERT_TRUE(shown.Ok);
    TEngineCell& g = shown.G;
    g.SetDisplay_Monitor(5);  // more than there are: the last screen
    // Monitors are counted from 0, so a number that is too high ends up at the count minus one.
    EXPECT_EQ(g.Display_Monitor(), g.MonitorsCount() - 1);
    QChar seen;
    g.OnKeyPress = [&](TVideoGrabber*, QChar& key) { seen = key; };
    g.SetDisplay_FullScreen(true);
    EXPECT_TRUE(g.Display_FullScreen());
    // The event carries no text, so the character 27 that the handler receives has to come from
    // the key code.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&g, &escape);
    // Escape must be reported to the handler and also end full screen; neither replaces the other.
    EXPECT_EQ(seen, QChar(27));
    EXPECT_FALSE(g.Display_FullScreen());
}
