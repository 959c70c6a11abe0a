// The mask editor: the cells each tool paints for mouse positions in video pixels (a
// 640 x 480 test video, so cell = video / 2), the Rectangle's outline while dragging, Clear
// All's question, the grid strings in and out, the overlay on the preview, and a drag with
// real mouse events on the preview widget, whose picture is smaller than the video.

#include "ui/MaskEditor.h"

#include "Wait.h"
#include "TestHome.h"
#include "core/AppContext.h"
#include "core/Dialogs.h"
#include "media/CameraEngine.h"
#include "motion/MotionMasks.h"
#include "ui/widget/VideoGrabber.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <numbers>
#include <gtest/gtest.h>

using orvanta::motion::TMaskBitmap;

namespace {

// QImage::pixel() on an RGB32 image reports alpha as 0xFF, so the expected colours carry it too.
// Black is an unmasked cell, white a masked one in a detection mask, and the grey a masked one in
// a privacy mask.
constexpr QRgb kBlack = 0xFF000000u;
constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr QRgb kGrey = 0xFF111111u;

// home is declared before app, so it exists while app is being built and is destroyed only after
// app. The drag helpers feed positions in video pixels straight to the editor, which keeps the
// widget's scaling out of most of the tests.
class MaskEditorTest : public ::testing::Test {
protected:
    // Questions the editor asks through app end up in dialogs, where a test sets the answer first
    // and reads the text afterwards from Shown.
    MaskEditorTest() { app.SetDialogs(&dialogs); }

    // Starts the editor's preview on a generated 640 x 480 video and waits for its size.
    static void StartVideo(TMaskEditor& editor)
    {
        editor.StartPreview(
            [](TCameraEngine& e) { e.SetIPCameraURL(QStringLiteral("test://gen?w=640&h=480&fps=25")); });
        // Both the state and the width are awaited, because the tests convert positions using the
        // real video size. A failed ASSERT in this helper only returns from the helper; the
        // calling test carries on.
        ASSERT_TRUE(WaitFor([&] {
            return editor.Preview().CurrentState() == cs_Preview && editor.Preview().VideoWidth() == 640;
        }));
        ASSERT_EQ(editor.Preview().VideoHeight(), 480);
    }

    // Presses at the first point, moves to each further one and releases. The release has no
    // position of its own, so the last move decides where the drag ends. A single point is a click
    // without a move.
    static void Drag(TMaskEditor& editor, std::initializer_list<QPoint> video)
    {
        // The first point is read without a check, so the list must hold at least one.
        const QPoint* p = video.begin();
        editor.MouseDownVideo(p->x(), p->y());
        for (++p; p != video.end(); ++p) editor.MouseMoveVideo(p->x(), p->y());
        editor.MouseUpVideo();
    }

    TTestHome home;
    TAppContext app;
    TScriptedDialogs dialogs;
};

QImage Blank()
{
    // A QImage built from a size starts with undefined pixels, so the fill is needed before
    // anything is compared with it.
    QImage image(TMaskEditor::CellsX, TMaskEditor::CellsY, QImage::Format_RGB32);
    image.fill(kBlack);
    return image;
}

// Cells x0..x1 by y0..y1, both ends included.
void Fill(QImage& image, int x0, int y0, int x1, int y1, QRgb colour)
{
    // Equal corners paint exactly one cell, which the grid test uses for the first and the last
    // cell. The coordinates must lie inside the image.
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) image.setPixel(x, y, colour);
}

// Empty when equal, else how many cells differ and the first of them.
std::string Diff(const QImage& got, const QImage& want)
{
    // The size of want sets the range, so got must be at least as large. count++ runs only for a
    // differing pair and yields 0 only at the first one: with three differing cells, count ends at
    // 3 and first still names the earliest in row order.
    int count = 0;
    QString first;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (got.pixel(x, y) != want.pixel(x, y) && count++ == 0)
                first = QStringLiteral("(%1, %2): %3 instead of %4")
                            .arg(x)
                            .arg(y)
                            .arg(got.pixel(x, y), 8, 16)
                            .arg(want.pixel(x, y), 8, 16);
    if (count == 0) return {};
    return QStringLiteral("%1 cells differ, first at %2").arg(count).arg(first).toStdString();
}

TMaskBitmap ToMask(const QImage& image)
{
    TMaskBitmap mask(image.width(), image.height());
    // The mask takes 24-bit colours, so the alpha byte is cut off: 0xFF111111 becomes 0x111111.
    // Red, green and blue are equal in all the colours used here, so the channel order cannot
    // matter.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) mask.SetColour(x, y, image.pixel(x, y) & 0xFFFFFFu);
    return mask;
}

}  // namespace

// Follows one mask through an added rectangle, a subtracted one and plain clicks. The expected
// image is carried along from step to step, so each comparison also shows that earlier cells were
// left alone.
TEST_F(MaskEditorTest, RectangleFillsTheCellsBetweenItsCornersAndOutlinesTheDrag)
{
    TMaskEditor editor(app, TMaskKind::Detection);
    StartVideo(editor);
    ASSERT_EQ(editor.Tool(), TMaskTool::Rectangle);
    ASSERT_EQ(editor.Mode(), TMaskMode::Add);

    // Video (64, 48) to (320, 240): cells (32, 24) to (160, 120), the right and bottom edges
    // left out, so columns 32..159 of rows 24..119.
    editor.MouseDownVideo(64, 48);
    editor.MouseMoveVideo(200, 100);
    TShapeOverlay shape = editor.Preview().ShapeOverlay();
    EXPECT_TRUE(shape.Visible);
    // The outline starts at the press position and measures the drag distance plus one pen width:
    // 200 - 64 + 15 = 151 wide and 100 - 48 + 15 = 67 high.
    EXPECT_EQ(QRect(shape.Left, shape.Top, shape.Width, shape.Height),
              QRect(64, 48, 200 - 64 + 15, 100 - 48 + 15));
    EXPECT_EQ(shape.PenWidth, 15);
    EXPECT_EQ(shape.PenColor, QColor(Qt::green));
    EXPECT_TRUE(shape.BrushHollow);
    editor.MouseMoveVideo(320, 240);
    EXPECT_EQ(Diff(editor.Bitmap(), Blank()), "") << "nothing is filled before the release";
    editor.MouseUpVideo();
    EXPECT_FALSE(editor.Preview().ShapeOverlay().Visible);
    EXPECT_FALSE(editor.Drawing());

    QImage want = Blank();
    Fill(want, 32, 24, 159, 119, kWhite);
    EXPECT_EQ(Diff(editor.Bitmap(), want), "");
    // The expected string comes from the motion module's own conversion of the expected cells, so
    // the editor has to write the same format that module does.
    EXPECT_EQ(editor.ToGrid(5).toStdString(), orvanta::motion::DetectionMaskToGrid(5, ToMask(want)));

    // Subtract video (128, 96) to (192, 144): cells 64..95 of rows 48..71 come back.
    editor.SetMode(TMaskMode::Subtract);
    editor.MouseDownVideo(128, 96);
    editor.MouseMoveVideo(192, 144);
    EXPECT_EQ(editor.Preview().ShapeOverlay().PenColor, QColor(Qt::red));
    editor.MouseUpVideo();
    // want still holds the white block of the first drag, so this cuts a black hole into it: 128 /
    // 2 = 64 up to 192 / 2 - 1 = 95, and 96 / 2 = 48 up to 144 / 2 - 1 = 71.
    Fill(want, 64, 48, 95, 71, kBlack);
    EXPECT_EQ(Diff(editor.Bitmap(), want), "");
    EXPECT_EQ(editor.ToGrid(5).toStdString(), orvanta::motion::DetectionMaskToGrid(5, ToMask(want)));

    // A click without a move fills nothing, in either mode.
    for (TMaskMode mode : {TMaskMode::Add, TMaskMode::Subtract}) {
        editor.SetMode(mode);
        // This is cell (10, 10), which is unmasked, and the next click hits (50, 50), which is
        // masked and outside the hole. A cell wrongly added or wrongly removed would therefore
        // show in one of the two modes.
        Drag(editor, {{20, 20}});
        Drag(editor, {{100, 100}});
    }
    EXPECT_EQ(Diff(editor.Bitmap(), want), "");
}

TEST_F(MaskEditorTest, PencilAndBrushPaintOneEllipsePerMoveAroundTheCell)
{
    // Rx and Ry are the half width and half height, in cells, of the box around the tool's
    // ellipse.
    struct TCase {
        TMaskTool Tool;
        int Rx, Ry;
    };
    for (const TCase& c : {TCase{TMaskTool::Pencil, 5, 4}, TCase{TMaskTool::Brush, 19, 14}}) {
        SCOPED_TRACE(c.Rx);
        // Each tool gets an editor of its own, so the second case starts from an empty mask in Add
        // mode although the first one ended in Subtract.
        TMaskEditor editor(app, TMaskKind::Privacy);
        StartVideo(editor);
        editor.SetTool(c.Tool);

        // A click paints nothing; the press position is not painted either.
        Drag(editor, {{200, 200}});
        EXPECT_EQ(Diff(editor.Bitmap(), Blank()), "");

        // Down at cell (50, 50), one move to cell (100, 100).
        Drag(editor, {{100, 100}, {200, 200}});
        // Kept as a reference on purpose: the checks after the later drags read b again and expect
        // the new cells in it.
        const QImage& b = editor.Bitmap();
        int masked = 0;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                // Every painted cell must be the privacy grey and lie inside the box, so an edge
                // blended between grey and black would fail here.
                if (b.pixel(x, y) == kBlack) continue;
                ++masked;
                EXPECT_EQ(b.pixel(x, y), kGrey);
                EXPECT_TRUE(std::abs(x - 100) <= c.Rx && std::abs(y - 100) <= c.Ry) << x << ", " << y;
            }
        // The ellipse reaches one cell short of its box on every side, and misses the corners.
        for (QPoint in : {QPoint(100, 100), QPoint(100 - c.Rx + 1, 100), QPoint(100 + c.Rx - 1, 100),
                          QPoint(100, 100 - c.Ry + 1), QPoint(100, 100 + c.Ry - 1)})
            EXPECT_EQ(b.pixel(in), kGrey) << in.x() << ", " << in.y();
        EXPECT_EQ(b.pixel(100 - c.Rx, 100 - c.Ry), kBlack);
        EXPECT_EQ(b.pixel(100 + c.Rx, 100 + c.Ry), kBlack);
        // The count of painted cells is compared with the area of a true ellipse, pi * Rx * Ry:
        // about 63 cells for the Pencil and 836 for the Brush. The 15 percent leaves room for the
        // stepped edge.
        const double area = std::numbers::pi * c.Rx * c.Ry;
        EXPECT_NEAR(masked, area, 0.15 * area);
        EXPECT_EQ(b.pixel(50, 50), kBlack);

        // Each move paints its own ellipse: two moves far apart leave two, nothing between.
        Drag(editor, {{400, 100}, {400, 100}, {600, 100}});
        EXPECT_EQ(b.pixel(200, 50), kGrey);
        EXPECT_EQ(b.pixel(300, 50), kGrey);
        EXPECT_EQ(b.pixel(250, 50), kBlack);

        // Subtracting along the same moves clears it all again.
        editor.SetMode(TMaskMode::Subtract);
        Drag(editor, {{100, 100}, {200, 200}});
        Drag(editor, {{400, 100}, {400, 100}, {600, 100}});
        EXPECT_EQ(Diff(editor.Bitmap(), Blank()), "");
    }
}

TEST_F(MaskEditorTest, ClearAllAsksOnlyWhenClickedAndResetRestoresTheTools)
{
    TMaskEditor editor(app, TMaskKind::Detection);
    StartVideo(editor);
    // The end point lies one past the last video pixel. As the end edges are left out, 640 / 2 =
    // 320 gives columns up to 319; a drag ending at 639 would miss the last column.
    Drag(editor, {{0, 0}, {640, 480}});  // the whole picture, border cells included
    QImage full = Blank();
    Fill(full, 0, 0, 319, 239, kWhite);
    ASSERT_EQ(Diff(editor.Bitmap(), full), "");

    // The answer has to be set before the click, because click() runs the handler, and with it the
    // question, before it returns.
    dialogs.Answer(false);
    editor.btClearAll->click();
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Confirmation);
    EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Clear the mask completely?"));
    EXPECT_TRUE(dialogs.Shown[0].Question);
    EXPECT_EQ(Diff(editor.Bitmap(), full), "") << "No keeps the mask";

    dialogs.Answer(true);
    editor.btClearAll->click();
    EXPECT_EQ(dialogs.Shown.size(), 2u);
    EXPECT_EQ(Diff(editor.Bitmap(), Blank()), "");
    // The overlay on the preview must be cleared together with the mask. Its picture is converted
    // to RGB32 first because Diff compares whole pixel values, alpha included.
    EXPECT_EQ(Diff(editor.Preview().ImageOverlay(0).Picture.convertToFormat(QImage::Format_RGB32), Blank()),
              "");

    // Tool and mode are both moved off their defaults here, otherwise the checks after Reset would
    // pass without it doing anything.
    editor.SetTool(TMaskTool::Brush);
    Drag(editor, {{0, 0}, {100, 100}});
    editor.SetMode(TMaskMode::Subtract);
    EXPECT_TRUE(editor.ClearAll(false));
    EXPECT_EQ(Diff(editor.Bitmap(), Blank()), "");
    Drag(editor, {{0, 0}, {100, 100}});
    editor.Reset();
    EXPECT_EQ(editor.Tool(), TMaskTool::Rectangle);
    EXPECT_EQ(editor.Mode(), TMaskMode::Add);
    // The buttons are checked as well as the stored tool and mode, since the two could drift
    // apart.
    EXPECT_TRUE(editor.ToolRectangle->isChecked());
    EXPECT_TRUE(editor.ModeAdd->isChecked());
    EXPECT_FALSE(editor.ToolBrush->isChecked());
    EXPECT_EQ(Diff(editor.Bitmap(), Blank()), "");
    EXPECT_EQ(dialogs.Shown.size(), 2u) << "neither ClearAll(false) nor Reset asks";
}

TEST_F(MaskEditorTest, GridStringsLoadAndSaveBothKinds)
{
    // Empty masks: every cell the level digit or "1", 240 rows of 320 joined by single blanks.
    {
        TMaskEditor detection(app, TMaskKind::Detection), privacy(app, TMaskKind::Privacy);
        // The joined string is 240 * 320 digits plus 239 blanks, 77039 characters, with no blank
        // at the end. The privacy grid holds "1" although 5 is passed, so the sensitivity plays no
        // part in it.
        QStringList rows5, rows1;
        for (int i = 0; i < 240; ++i) {
            rows5 << QString(320, QLatin1Char('5'));
            rows1 << QString(320, QLatin1Char('1'));
        }
        EXPECT_EQ(detection.ToGrid(5), rows5.join(QLatin1Char(' ')));
        EXPECT_EQ(privacy.ToGrid(5), rows1.join(QLatin1Char(' ')));
    }

    struct TCase {
        TMaskKind Kind;
        int Sensitivity;
        QRgb Colour;
    };
    for (const TCase& c : {TCase{TMaskKind::Detection, 7, kWhite}, TCase{TMaskKind::Privacy, 3, kGrey}}) {
        SCOPED_TRACE(c.Colour);
        QImage want = Blank();
        // A block off the diagonal shows swapped rows and columns, and the single cells in two
        // opposite corners show a grid read or written one cell short.
        Fill(want, 10, 20, 40, 30, c.Colour);
        Fill(want, 0, 0, 0, 0, c.Colour);
        Fill(want, 319, 239, 319, 239, c.Colour);
        const TMaskBitmap mask = ToMask(want);
        // The 7 written here has to stay equal to the Sensitivity of the detection case in the
        // table, because the saved grid is compared with this string.
        const QString grid = QString::fromStdString(c.Kind == TMaskKind::Detection
                                                        ? orvanta::motion::DetectionMaskToGrid(7, mask)
                                                        : orvanta::motion::PrivacyMaskToGrid(mask));
        TMaskEditor editor(app, c.Kind);
        // This block does not touch any cell of want, so a load that merely added to the mask
        // would leave it visible in the comparison.
        QImage other = Blank();
        Fill(other, 100, 100, 200, 200, c.Colour);
        editor.LoadFromGrid(
            QString::fromStdString(c.Kind == TMaskKind::Detection
                                       ? orvanta::motion::DetectionMaskToGrid(7, ToMask(other))
                                       : orvanta::motion::PrivacyMaskToGrid(ToMask(other))),
            c.Sensitivity);
        editor.LoadFromGrid(grid, c.Sensitivity);
        EXPECT_EQ(Diff(editor.Bitmap(), want), "") << "a load replaces the whole mask";
        EXPECT_EQ(editor.ToGrid(c.Sensitivity), grid);
        EXPECT_EQ(Diff(editor.Preview().ImageOverlay(0).Picture.convertToFormat(QImage::Format_RGB32), want),
                  "");
    }

    // A new sensitivity rewrites the unmasked detection cells only.
    TMaskEditor editor(app, TMaskKind::Detection);
    QImage want = Blank();
    Fill(want, 5, 5, 9, 9, kWhite);
    const QString grid7 = QString::fromStdString(orvanta::motion::DetectionMaskToGrid(7, ToMask(want)));
    editor.LoadFromGrid(grid7, 7);
    // A plain text replace is enough because the digit 7 stands only for unmasked cells in this
    // grid; the masked block must come out unchanged.
    EXPECT_EQ(editor.ToGrid(9), QString(grid7).replace(QLatin1Char('7'), QLatin1Char('9')));
    // Written at sensitivity 0 every cell is "0": such a grid loads as an empty mask.
    editor.LoadFromGrid(QString::fromStdString(orvanta::motion::DetectionMaskToGrid(0, ToMask(want))), 0);
    EXPECT_EQ(Diff(editor.Bitmap(), Blank()), "");
}

// The overlay settings are read before a video is started, so the editor has to set them up when
// it is built.
TEST_F(MaskEditorTest, OverlayShowsTheMaskStretchedOverThePreview)
{
    TMaskEditor detection(app, TMaskKind::Detection), privacy(app, TMaskKind::Privacy);
    for (TMaskEditor* e : {&detection, &privacy}) {
        const TImageOverlay o = e->Preview().ImageOverlay(0);
        EXPECT_TRUE(o.Enabled);
        EXPECT_TRUE(o.StretchToVideoSize);
        EXPECT_EQ(QSize(o.Width, o.Height), QSize(320, 240));
        // Black, the colour of an unmasked cell, is the transparent one, so the video shows
        // through wherever nothing is masked.
        EXPECT_TRUE(o.UseTransparentColor);
        EXPECT_EQ(o.TransparentColor & 0xFFFFFFu, 0u);
        EXPECT_EQ(o.TargetDisplay, OverlayTarget_LiveOnly);
    }
    EXPECT_TRUE(detection.Preview().ImageOverlay(0).AlphaBlend);
    EXPECT_EQ(detection.Preview().ImageOverlay(0).AlphaBlendValue, 70);
    EXPECT_FALSE(privacy.Preview().ImageOverlay(0).AlphaBlend);

    // The privacy cells cover the picture in solid dark grey on the preview.
    StartVideo(privacy);
    // At 320 x 240 the rendered picture has one pixel per mask cell, so the positions below can be
    // read as cells. The drag covers columns 0 to 159.
    privacy.PreviewWidget()->resize(320, 240);
    Drag(privacy, {{0, 0}, {320, 480}});  // the left half
    const QImage cell = privacy.PreviewWidget()->RenderCell(QSize(320, 240));
    EXPECT_EQ(cell.pixel(40, 120), kGrey);
    EXPECT_EQ(cell.pixel(120, 200), kGrey);
    // Samples the 15 columns 170, 180 up to 310 in the right half. At least 11 must differ from
    // the grey, which allows for a few places where the video itself has that colour.
    int uncovered = 0;
    for (int x = 170; x < 320; x += 10) uncovered += cell.pixel(x, 120) != kGrey;
    EXPECT_GT(uncovered, 10);
}

TEST_F(MaskEditorTest, MouseOnThePreviewWidgetPaintsInVideoPixels)
{
    TMaskEditor editor(app, TMaskKind::Detection);
    // The scale is 400 / 640 = 0.625, so the picture is 300 high and the remaining 50 rows become
    // the bars.
    editor.PreviewWidget()->setFixedSize(400, 350);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    StartVideo(editor);
    TVideoGrabber* widget = editor.PreviewWidget();
    // The 640 x 480 video boxed into the widget at 400 x 300, bars above and below.
    const QRect r = widget->VideoRect();
    ASSERT_EQ(r.size(), QSize(400, 300));
    ASSERT_GT(r.y(), 0);
    // Turns video pixels into widget positions: (64, 48) lies 40 right and 30 down from the
    // picture's corner, (320, 240) lies 200 and 150. Both divide without a remainder, and the loop
    // checks that they map back exactly, since the expected cells depend on it.
    auto at = [&](int X, int Y) { return QPoint(r.x() + X * r.width() / 640, r.y() + Y * r.height() / 480); };
    for (QPoint v : {QPoint(64, 48), QPoint(320, 240)}) {
        QPoint mapped;
        ASSERT_TRUE(widget->WidgetToVideo(at(v.x(), v.y()), mapped));
        ASSERT_EQ(mapped, v);
    }

    // Disabled, the preview takes no mouse and nothing is painted.
    editor.SetEditingEnabled(false);
    EXPECT_FALSE(widget->isEnabled());
    EXPECT_FALSE(editor.ToolPencil->isEnabled());
    EXPECT_FALSE(editor.LabelMode->isEnabled());
    EXPECT_FALSE(editor.btClearAll->isEnabled());
    QTest::mousePress(widget, Qt::LeftButton, {}, at(64, 48));
    QTest::mouseMove(widget, at(320, 240));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at(320, 240));
    EXPECT_EQ(Diff(editor.Bitmap(), Blank()), "");

    editor.SetEditingEnabled(true);
    EXPECT_TRUE(editor.ModeSubtract->isEnabled());
    QTest::mousePress(widget, Qt::LeftButton, {}, at(64, 48));
    EXPECT_TRUE(editor.Drawing());
    // Here 100 * 300 / 480 = 62.5 is cut to 62, which does no harm: only the press and the last
    // move decide the rectangle.
    QTest::mouseMove(widget, at(200, 100));
    QTest::mouseMove(widget, at(320, 240));
    EXPECT_TRUE(editor.Preview().ShapeOverlay().Visible);
    EXPECT_EQ(widget->cursor().shape(), Qt::CrossCursor);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at(320, 240));
    EXPECT_FALSE(editor.Drawing());
    QImage want = Blank();
    Fill(want, 32, 24, 159, 119, kWhite);
    EXPECT_EQ(Diff(editor.Bitmap(), want), "");

    // A release on the bar beside the picture ends a drag too.
    editor.SetTool(TMaskTool::Pencil);
    QTest::mousePress(widget, Qt::LeftButton, {}, at(400, 300));
    // The press alone paints nothing, so this move to the same place makes the pencil's mark.
    QTest::mouseMove(widget, at(400, 300));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(r.x() + 10, r.y() - 5));
    EXPECT_FALSE(editor.Drawing());
    // Cell (200, 150) is outside the rectangle filled above, so white here can only come from the
    // pencil.
    EXPECT_EQ(editor.Bitmap().pixel(200, 150), kWhite);

    // Saves a picture of the editor when the variable names a folder; otherwise the test ends
    // here.
    if (const QString dir = qEnvironmentVariable("ORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        editor.SetTool(TMaskTool::Brush);
        editor.MouseDownVideo(400, 300);
        // Steps of 8 video pixels are 4 cells, far less than the Brush's width, so the ellipses
        // overlap into one unbroken stroke.
        for (int x = 400; x <= 600; x += 8) editor.MouseMoveVideo(x, 300 + (x - 400) / 2);
        editor.MouseUpVideo();
        editor.SetTool(TMaskTool::Rectangle);
        editor.MouseDownVideo(380, 60);
        editor.MouseMoveVideo(600, 200);  // the outline stays on, the drag not ended
        // Waits for frames to arrive, so that the saved picture shows video under the mask.
        ASSERT_TRUE(WaitFor([&] { return editor.Preview().LatestFrame()->FrameNumber > 5; }));
        editor.grab().save(dir + QStringLiteral("/mask-editor.png"));
        editor.MouseUpVideo();
    }
}
