/*
 * Turns mouse drags on a live camera preview into a painted mask and hands that mask out as a grid
 * string. The grabber's callbacks deliver video pixels, ToCell scales them to mask cells, and a
 * QPainter writes the cells into FBitmap, which holds the mask itself. The preview shows a picture
 * passed to the engine, so a change to FBitmap has to be followed by UpdateOverlay. FDrawing ties
 * press, move and release together, while tool and mode live solely in the checked state of the
 * buttons. StartPreview has to run with a configured source before the user can paint, because
 * painting needs a known video size.
 */
#include "ui/MaskEditor.h"

#include "core/AppContext.h"
#include "core/Dialogs.h"
#include "media/CameraEngine.h"
#include "motion/MotionMasks.h"
#include "ui/widget/VideoGrabber.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

using orvanta::motion::TMaskBitmap;

namespace {

// The Rectangle tool's outline while dragging, in video pixels.
constexpr int kOutlineWidth = 15;
// Half the width and height of the ellipse one move paints.
constexpr int kPencilRx = 5, kPencilRy = 4;
// The radii count mask cells, not video pixels, so the painted spot grows with the video: on a 640
// x 480 video the brush's 38 x 28 cells cover 76 x 56 pixels.
constexpr int kBrushRx = 19, kBrushRy = 14;
// The detection veil over the preview: 70 of 255.
constexpr int kDetectionAlpha = 70;

// Copies raw rows at 4 bytes per pixel, so the image must be in a 32-bit format such as the
// Format_RGB32 of FBitmap.
TMaskBitmap ToMaskBitmap(const QImage& image)
{
    TMaskBitmap mask(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(&mask.Pixels[static_cast<std::size_t>(y) * mask.Width], image.constScanLine(y),
                    static_cast<std::size_t>(mask.Width) * 4);
    return mask;
}

// The row count comes from the image and the row length from the mask, so both must have the same
// size; the callers use CellsX by CellsY for both. scanLine detaches a shared QImage, so copies
// handed out earlier keep their old pixels.
void FromMaskBitmap(const TMaskBitmap& mask, QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), &mask.Pixels[static_cast<std::size_t>(y) * mask.Width],
                    static_cast<std::size_t>(mask.Width) * 4);
}

// A QButtonGroup is exclusive by default: checking one button unchecks its neighbours. Tool,
// SetTool, Mode and SetMode rely on this and keep no state of their own.
QToolButton* MakeToolButton(QWidget* parent, QButtonGroup* group)
{
    auto* b = new QToolButton(parent);
    b->setCheckable(true);
    b->setAutoRaise(true);
    group->addButton(b);
    return b;
}

}  // namespace

TMaskEditor::TMaskEditor(TAppContext& app, TMaskKind kind, QWidget* parent)
    : QWidget(parent),
      FApp(app),
      FKind(kind),
      FBitmap(CellsX, CellsY, QImage::Format_RGB32),
      FEngine(std::make_unique<TCameraEngine>())
{
    setObjectName(kind == TMaskKind::Detection ? QStringLiteral("DetectionMaskEditor")
                                               : QStringLiteral("PrivacyMaskEditor"));
    // A QImage made from a size has undefined pixels, so it is filled before the overlay below
    // receives it.
    FBitmap.fill(Qt::black);

    LabelTool = new QLabel(this);
    auto* tools = new QButtonGroup(this);
    ToolRectangle = MakeToolButton(this, tools);
    ToolPencil = MakeToolButton(this, tools);
    ToolBrush = MakeToolButton(this, tools);
    LabelMode = new QLabel(this);
    auto* modes = new QButtonGroup(this);
    ModeAdd = MakeToolButton(this, modes);
    ModeSubtract = MakeToolButton(this, modes);
    btClearAll = new QPushButton(this);

    FGrabber = new TVideoGrabber(*FEngine, this);
    FGrabber->setObjectName(kind == TMaskKind::Detection ? QStringLiteral("VideoGrabber1")
                                                         : QStringLiteral("VideoGrabber3"));
    FGrabber->setMinimumSize(160, 120);
    FGrabber->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The filter lets the editor set the cursor on moves beside the picture too, where there is no
    // video position to report.
    FGrabber->installEventFilter(this);
    FGrabber->setCursor(FOutsideCursor);
    FGrabber->OnMouseDown_Video = [this](TVideoGrabber*, int, Qt::MouseButton, Qt::KeyboardModifiers, int X,
                                         int Y) { MouseDownVideo(X, Y); };
    FGrabber->OnMouseMove_Video = [this](TVideoGrabber*, int, Qt::MouseButton, Qt::KeyboardModifiers, int X,
                                         int Y) { MouseMoveVideo(X, Y); };
    FGrabber->OnMouseUp_Video = [this](TVideoGrabber*, int, Qt::MouseButton, Qt::KeyboardModifiers, int,
                                       int) { MouseUpVideo(); };
    // A release beside the picture ends the drag as well.
    FGrabber->OnMouseUp = [this](TVideoGrabber*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        MouseUpVideo();
    };

    auto* bar = new QHBoxLayout;
    bar->addWidget(LabelTool);
    bar->addWidget(ToolRectangle);
    bar->addWidget(ToolPencil);
    bar->addWidget(ToolBrush);
    bar->addSpacing(12);
    bar->addWidget(LabelMode);
    bar->addWidget(ModeAdd);
    bar->addWidget(ModeSubtract);
    bar->addStretch();
    bar->addWidget(btClearAll);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);
    layout->addWidget(FGrabber, 1);

    connect(btClearAll, &QPushButton::clicked, this, [this] { ClearAll(true); });

    // The mask over the preview: black lets the picture through, masked cells veil or hide it.
    TImageOverlay overlay;
    overlay.Enabled = true;
    overlay.Picture = FBitmap;
    overlay.Width = CellsX;
    overlay.Height = CellsY;
    overlay.StretchToVideoSize = true;
    overlay.UseTransparentColor = true;
    // Zero is black, the value of an unmasked cell. The privacy grey is almost black but differs
    // from 0, so masked cells are still drawn.
    overlay.TransparentColor = 0;
    // The detection veil is mixed in at 70 / 255, about 27 percent, so the scene stays visible
    // under it; privacy blocks are drawn without blending.
    overlay.AlphaBlend = kind == TMaskKind::Detection;
    overlay.AlphaBlendValue = kind == TMaskKind::Detection ? kDetectionAlpha : 255;
    overlay.TargetDisplay = OverlayTarget_LiveOnly;
    FEngine->SetImageOverlay(0, overlay);

    TranslateCaptions();
    // Comes last because it uses the buttons, the engine and overlay 0, all of which are set up
    // above.
    Reset();
}

// FGrabber is deleted by hand because the QWidget base deletes its children after the members of
// this class, FEngine among them, are already destroyed. Deleting it here also takes it off the
// parent's child list, so it is not deleted twice.
TMaskEditor::~TMaskEditor()
{
    // The widget goes before the engine it shows.
    delete FGrabber;
    FGrabber = nullptr;
    FEngine->Stop();
}

void TMaskEditor::TranslateCaptions()
{
    auto tr = [this](const char* text) { return FApp.Translate(QString::fromUtf8(text)); };
    LabelTool->setText(tr("Tool:"));
    LabelMode->setText(tr("Mode:"));
    const std::pair<QToolButton*, const char*> buttons[] = {{ToolRectangle, "Rectangle"},
                                                            {ToolPencil, "Pencil"},
                                                            {ToolBrush, "Brush"},
                                                            {ModeAdd, "Add mask"},
                                                            {ModeSubtract, "Subtract mask"}};
    for (const auto& [button, name] : buttons) {
        button->setText(tr(name));
        button->setToolTip(tr(name));
    }
    btClearAll->setText(tr("Clear All"));
}

// ---- the mask ----

QRgb TMaskEditor::MaskColour() const
{
    // The alpha byte is set so that the value equals what QImage::pixel returns for a masked cell
    // of a Format_RGB32 image.
    return 0xFF000000u | (FKind == TMaskKind::Detection ? TMaskBitmap::White : TMaskBitmap::PrivacyGrey);
}

void TMaskEditor::LoadFromGrid(const QString& grid, int sensitivity)
{
    // Conversion starts from a new bitmap and not from FBitmap, so nothing of the former mask
    // shows through where the string is short or skipped.
    TMaskBitmap mask(CellsX, CellsY);
    const std::string text = grid.toStdString();
    if (FKind == TMaskKind::Privacy)
        orvanta::motion::GridToPrivacyMask(text, mask);
    else if (sensitivity != 0)
        orvanta::motion::GridToDetectionMask(text, mask);
    FromMaskBitmap(mask, FBitmap);
    UpdateOverlay();
}

// A detection string written at sensitivity 0 does not bring the mask back, since LoadFromGrid
// skips the conversion at that level.
QString TMaskEditor::ToGrid(int sensitivity) const
{
    const TMaskBitmap mask = ToMaskBitmap(FBitmap);
    return QString::fromStdString(FKind == TMaskKind::Privacy
                                      ? orvanta::motion::PrivacyMaskToGrid(mask)
                                      : orvanta::motion::DetectionMaskToGrid(sensitivity, mask));
}

bool TMaskEditor::ClearAll(bool ask)
{
    // With ask false the dialogs are not touched, which lets Reset clear the mask from the
    // constructor. A refusal returns before the bitmap changes.
    if (ask && !FApp.Dialogs->Ask(TDialogKind::Confirmation,
                                  FApp.Translate(QStringLiteral("Clear the mask completely?"))))
        return false;
    FBitmap.fill(Qt::black);
    UpdateOverlay();
    return true;
}

void TMaskEditor::Reset()
{
    SetTool(TMaskTool::Rectangle);
    SetMode(TMaskMode::Add);
    // Drops a drag in progress without filling it. The outline has to be hidden here as well,
    // because the later MouseUpVideo returns at once when FDrawing is false.
    FDrawing = false;
    TShapeOverlay shape = FEngine->ShapeOverlay();
    shape.Visible = false;
    FEngine->SetShapeOverlay(shape);
    ClearAll(false);
}

void TMaskEditor::UpdateOverlay()
{
    // Replaces the picture alone; stretching, transparency and blending were set once in the
    // constructor.
    FEngine->SetImageOverlay_Picture(0, FBitmap);
}

// ---- tools ----

TMaskTool TMaskEditor::Tool() const
{
    // Rectangle is the fallback, so a tool is reported even when no button is checked.
    if (ToolPencil->isChecked()) return TMaskTool::Pencil;
    if (ToolBrush->isChecked()) return TMaskTool::Brush;
    return TMaskTool::Rectangle;
}

void TMaskEditor::SetTool(TMaskTool tool)
{
    (tool == TMaskTool::Pencil  ? ToolPencil
     : tool == TMaskTool::Brush ? ToolBrush
                                : ToolRectangle)
        ->setChecked(true);
}

TMaskMode TMaskEditor::Mode() const
{
    return ModeSubtract->isChecked() ? TMaskMode::Subtract : TMaskMode::Add;
}

void TMaskEditor::SetMode(TMaskMode mode)
{
    (mode == TMaskMode::Subtract ? ModeSubtract : ModeAdd)->setChecked(true);
}

void TMaskEditor::SetEditingEnabled(bool enabled)
{
    // Painting by the user stops because a disabled grabber gets no mouse input. The painting
    // methods do not look at FEditingEnabled, so direct calls still paint.
    FEditingEnabled = enabled;
    for (QWidget* w : std::initializer_list<QWidget*>{LabelTool, LabelMode, ToolRectangle, ToolPencil,
                                                      ToolBrush, ModeAdd, ModeSubtract, btClearAll, FGrabber})
        w->setEnabled(enabled);
}

// ---- preview ----

void TMaskEditor::StartPreview(const std::function<void(TCameraEngine&)>& configure)
{
    // The preview is stopped first so that configure does not change the source of a running one.
    // Without a configure function the preview restarts with the engine's present settings.
    FEngine->StopPreview();
    if (configure) configure(*FEngine);
    // Read after configure, which may have changed the source.
    FOutsideCursor = FEngine->VideoSource() == vs_VideoCaptureDevice ? Qt::ArrowCursor : Qt::CrossCursor;
    FGrabber->setCursor(FOutsideCursor);
    // The mask is passed on before the start, so the preview does not begin with an outdated one.
    UpdateOverlay();
    FEngine->StartPreview();
}

void TMaskEditor::StopPreview()
{
    FEngine->StopPreview();
}

bool TMaskEditor::eventFilter(QObject* watched, QEvent* event)
{
    // The cross-hair over the picture, the source's own cursor beside it.
    if (watched == FGrabber && event->type() == QEvent::MouseMove) {
        QPoint video;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        FGrabber->setCursor(FGrabber->WidgetToVideo(at, video) ? Qt::CrossCursor : FOutsideCursor);
    }
    // The event is not consumed, so the grabber still handles the move and can report it as a
    // video position.
    return QWidget::eventFilter(watched, event);
}

// ---- painting ----

bool TMaskEditor::ToCell(int X, int Y, QPoint& cell) const
{
    // The result is rounded and may be one past the last cell: on a video 640 wide, X = 639 gives
    // 319.5 and so 320. MouseUpVideo needs that value as its exclusive edge to reach column 319.
    const int w = FEngine->VideoWidth(), h = FEngine->VideoHeight();
    if (w <= 0 || h <= 0) return false;
    cell = QPoint(static_cast<int>(std::lround(double(X) * CellsX / w)),
                  static_cast<int>(std::lround(double(Y) * CellsY / h)));
    return true;
}

QColor TMaskEditor::PaintColour() const
{
    // Subtracting is painting with the colour of an unmasked cell, so both modes share the same
    // drawing code.
    return Mode() == TMaskMode::Add ? QColor::fromRgb(MaskColour()) : QColor(Qt::black);
}

void TMaskEditor::MouseDownVideo(int X, int Y)
{
    QPoint cell;
    // The cell itself is not used; the call checks that the video size is known before a drag
    // begins.
    if (!ToCell(X, Y, cell)) return;
    // Both ends start at the press point, so a click without a move gives the Rectangle tool an
    // empty area. Pencil and Brush paint on moves, so such a click leaves no spot either.
    FStart = FCurrent = QPoint(X, Y);
    FDrawing = true;
    TShapeOverlay shape = FEngine->ShapeOverlay();
    // Clears the size left by the previous drag. The outline becomes visible with the first move,
    // once it has a real extent.
    shape.Width = shape.Height = 0;
    if (Tool() == TMaskTool::Rectangle) {
        shape.Kind = sk_Rectangle;
        shape.BrushHollow = true;
        shape.PenStyle = Qt::SolidLine;
        shape.PenWidth = kOutlineWidth;
        shape.PenColor = Mode() == TMaskMode::Add ? QColor(Qt::green) : QColor(Qt::red);
    }
    FEngine->SetShapeOverlay(shape);
}

void TMaskEditor::MouseMoveVideo(int X, int Y)
{
    FCurrent = QPoint(X, Y);
    if (!FDrawing) return;
    if (Tool() == TMaskTool::Rectangle) {
        // Reading the shape back keeps the kind and pen chosen in MouseDownVideo; just position,
        // size and visibility change here.
        TShapeOverlay shape = FEngine->ShapeOverlay();
        shape.Left = FStart.x();
        shape.Top = FStart.y();
        // The pen width is added to the outline alone: a drag from X = 100 to 200 draws it 115
        // wide, while the fill on release uses the plain points.
        shape.Width = FCurrent.x() - FStart.x() + kOutlineWidth;
        shape.Height = FCurrent.y() - FStart.y() + kOutlineWidth;
        shape.Visible = true;
        FEngine->SetShapeOverlay(shape);
        return;
    }
    QPoint cell;
    if (!ToCell(X, Y, cell)) return;
    const bool pencil = Tool() == TMaskTool::Pencil;
    const int rx = pencil ? kPencilRx : kBrushRx, ry = pencil ? kPencilRy : kBrushRy;
    {
        // The enclosing block ends the painter before UpdateOverlay passes the bitmap on.
        QPainter p(&FBitmap);
        // Smoothed edges would put shades between black and the mask colour into the bitmap, which
        // is meant to hold those two values.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(PaintColour());
        // A pencil move at cell (50, 40) fills the ellipse in the box from (45, 36), 10 wide and 8
        // high. Parts beyond the bitmap are clipped by the painter.
        p.drawEllipse(QRectF(cell.x() - rx, cell.y() - ry, 2 * rx, 2 * ry));
    }
    UpdateOverlay();
}

void TMaskEditor::MouseUpVideo()
{
    // Both release callbacks lead here; the guard makes a second call for the same drag do
    // nothing.
    if (!FDrawing) return;
    FDrawing = false;
    if (Tool() == TMaskTool::Rectangle) {
        TShapeOverlay shape = FEngine->ShapeOverlay();
        shape.Visible = false;
        FEngine->SetShapeOverlay(shape);
        QPoint a, b;
        // QRect includes both corner points, hence the 1 taken off the larger ones. On a 640 x 480
        // video a drag from (200, 100) to (100, 50) gives cells (100, 50) and (50, 25), and fills
        // columns 50 to 99 and rows 25 to 49. Equal corners give an empty rectangle. If the video
        // size has gone by now, nothing is filled.
        if (ToCell(FStart.x(), FStart.y(), a) && ToCell(FCurrent.x(), FCurrent.y(), b)) {
            // Corner to corner in cells, the right and bottom edges left out.
            const QRect cells(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                              QPoint(std::max(a.x(), b.x()) - 1, std::max(a.y(), b.y()) - 1));
            QPainter p(&FBitmap);
            p.fillRect(cells, PaintColour());
        }
    }
    UpdateOverlay();
}
