#pragma once
// The mask editor of the camera properties: the user paints one of the camera's two masks
// with the mouse on a live preview of the camera. The mask is a bitmap of 320 x 240 cells,
// one pixel per cell: black is a cell that is not masked; white (detection mask, cells the
// motion detector ignores) or the privacy grey RGB(17, 17, 17) (privacy mask, cells hidden
// in the picture) is a masked one. The bitmap becomes the camera's grid string and back
// through the conversions of motion/MotionMasks.h.
//
// The preview shows the bitmap stretched over the video as image overlay 0: a faint white
// veil (detection) or solid dark blocks (privacy). The Rectangle tool draws its outline as
// the preview's shape overlay while the user drags.
//
// One editor per tab. The enable check box stays with the tab, which switches the editor
// with SetEditingEnabled and starts and stops its preview.
// Thread: main thread.

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QToolButton;
class TAppContext;
class TCameraEngine;
class TVideoGrabber;

enum class TMaskKind { Detection, Privacy };
enum class TMaskTool { Rectangle, Pencil, Brush };
enum class TMaskMode { Add, Subtract };

class TMaskEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int CellsX = 320;
    static constexpr int CellsY = 240;

    TMaskEditor(TAppContext& app, TMaskKind kind, QWidget* parent = nullptr);
    ~TMaskEditor() override;

    TMaskKind Kind() const { return FKind; }

    // ---- The mask ----
    // 320 x 240, Format_RGB32.
    const QImage& Bitmap() const { return FBitmap; }
    // The colour of a masked cell: white or the privacy grey.
    QRgb MaskColour() const;
    // Replaces the whole mask by the grid string's; cells the string does not reach are not
    // masked. sensitivity is the detection level the string was written with: at 0 every
    // cell of a detection string is "0" and tells nothing, so the mask loads empty. The
    // privacy mask has no level and ignores it.
    void LoadFromGrid(const QString& grid, int sensitivity);
    // The grid string of the mask; a detection string writes unmasked cells as the digit of
    // sensitivity (0 to 9), the privacy mask ignores it.
    QString ToGrid(int sensitivity) const;
    // Unmasks every cell; with ask, only once the user has said Yes to "Clear the mask
    // completely?". False when the user said No.
    bool ClearAll(bool ask);
    // For a new camera: Rectangle tool, mode Add, empty mask, no question.
    void Reset();

    // ---- Tools ----
    TMaskTool Tool() const;
    void SetTool(TMaskTool tool);
    TMaskMode Mode() const;
    void SetMode(TMaskMode mode);
    // Enables or disables the labels, tool and mode buttons, Clear All and the preview
    // together, as the tab's enable box is on or off.
    void SetEditingEnabled(bool enabled);
    bool EditingEnabled() const { return FEditingEnabled; }

    // ---- Preview ----
    // The engine of the preview and the widget that shows it.
    TCameraEngine& Preview() { return *FEngine; }
    TVideoGrabber* PreviewWidget() const { return FGrabber; }
    // Stops the preview, lets configure set the source (address, credentials or capture
    // device, rotation), hands the mask to the overlay and starts the preview. Outside the
    // picture the cursor is the cross-hair for a network source and the arrow for a capture
    // device; over the picture it is always the cross-hair.
    void StartPreview(const std::function<void(TCameraEngine&)>& configure);
    void StopPreview();

    // ---- Painting, in the video's own pixels (what the preview's video mouse events report) ----
    // Mouse events that come while the preview has no video size are ignored.
    void MouseDownVideo(int X, int Y);
    void MouseMoveVideo(int X, int Y);
    // Ends a drag; the Rectangle tool fills at the position of the last move.
    void MouseUpVideo();
    bool Drawing() const { return FDrawing; }

    QLabel* LabelTool = nullptr;  // "Tool:"
    QLabel* LabelMode = nullptr;  // "Mode:"
    QToolButton* ToolRectangle = nullptr;
    QToolButton* ToolPencil = nullptr;
    QToolButton* ToolBrush = nullptr;
    QToolButton* ModeAdd = nullptr;       // "Add mask"
    QToolButton* ModeSubtract = nullptr;  // "Subtract mask"
    QPushButton* btClearAll = nullptr;    // "Clear All"

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TranslateCaptions();
    void UpdateOverlay();
    // Cell of a video position; false while the video size is not known.
    bool ToCell(int X, int Y, QPoint& cell) const;
    QColor PaintColour() const;

    TAppContext& FApp;
    const TMaskKind FKind;
    QImage FBitmap;
    std::unique_ptr<TCameraEngine> FEngine;
    TVideoGrabber* FGrabber = nullptr;
    bool FEditingEnabled = true;
    Qt::CursorShape FOutsideCursor = Qt::CrossCursor;

    // The drag, in video pixels.
    bool FDrawing = false;
    QPoint FStart;
    QPoint FCurrent;
};
