#pragma once
// The video component as the window shows it: a camera's grid cell. It is a widget that
// shows one camera engine (CameraEngine.h, where sources, frames, recording, the player, the
// detector and the engine's events live); it does not own the engine. This class adds
// painting, the overlays on screen, mouse and keys, drag, full screen and zoom, and raises
// the widget's own events (mouse, keys, drag) with itself as Sender.
//
// The cell's picture is made at the size it is shown at (DisplayStage.h): while the cell is
// on screen, the camera's thread converts and scales each frame for it; a hidden or covered
// cell costs nothing. An engine destroyed before its cell leaves the cell showing its panel.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "media/CameraEngine.h"
#include "media/DisplayStage.h"

enum TAspectRatio { ar_Stretch, ar_Box, ar_NoResize };
enum TDragKind { dkDrag, dkDock };
enum TDragMode { dmManual, dmAutomatic };
enum TBevelCut { bvNone, bvLowered, bvRaised };

// The panel look of a cell: what shows around and instead of the picture.
struct TPanelLook {
    QColor Color = QColor(0x22, 0x22, 0x22);  // the panel around the display
    QColor FontColor = Qt::white;
    bool ShowCaption = true;  // the caption while no picture shows
    Qt::CursorShape Cursor = Qt::ArrowCursor;
    TBevelCut BevelOuter = bvNone;
    int BorderWidth = 0;
    int Margin = 0;  // on all four sides, inside the cell
};

class TVideoGrabber : public QWidget {
    Q_OBJECT
public:
    // Shows engine, which must outlive the widget or say it has gone through its Context().
    explicit TVideoGrabber(TCameraEngine& engine, QWidget* parent = nullptr);
    ~TVideoGrabber() override;

    // The engine shown; null once it has been destroyed.
    TCameraEngine* Engine() const { return FEngine; }

    // ---- Events (UI thread) ----
    // Key is the character typed; Escape arrives as QChar(27). A handler may change it.
    std::function<void(TVideoGrabber* Sender, QChar& Key)> OnKeyPress;
    // Mouse on the video, X and Y in video pixels (the picture's own size, before
    // zoom and rotation to the screen); VideoWindow is the display number (0).
    std::function<void(TVideoGrabber*Sender, int VideoWindow, Qt::MouseButton Button,
                       Qt::KeyboardModifiers Shift, int X, int Y)>
        OnMouseDown_Video, OnMouseMove_Video, OnMouseUp_Video;
    // Mouse anywhere on the cell, in widget pixels.
    std::function<void(TVideoGrabber* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X,
                       int Y)>
        OnMouseUp;

    // ---- Display ----
    TPanelLook PanelLook() const { return FPanelLook; }
    void SetPanelLook(const TPanelLook& look);
    QColor BackgroundColor() const { return FBackgroundColor; }  // bars around the picture
    void SetBackgroundColor(const QColor& color);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    TAspectRatio DisplayAspectRatio() const { return FAspectRatio; }
    void SetDisplayAspectRatio(TAspectRatio value);
    // Digital zoom in thousandths: 1000 the whole picture, 2000 the middle half of
    // width and height. Values below 1000 become 1000.
    int ZoomCoeff() const { return FZoomCoeff; }
    void SetZoomCoeff(int value);
    // Display 0 embedded in the cell (true) or in a window of its own.
    bool Display_Embedded() const { return FDisplayEmbedded; }
    void SetDisplay_Embedded(bool value) { FDisplayEmbedded = value; }
    bool Display_Visible() const { return FDisplayVisible; }
    void SetDisplay_Visible(bool value);
    int MonitorsCount() const;
    int Display_Monitor() const { return FMonitor; }
    void SetDisplay_Monitor(int monitor);  // clamped to the screens present
    bool Display_FullScreen() const;
    void SetDisplay_FullScreen(bool value);
    // Where the picture is drawn inside the cell, widget pixels (aspect box, margins).
    QRect VideoRect() const;
    // Widget point to video pixel; false outside the picture or before the first frame.
    bool WidgetToVideo(QPoint widgetPoint, QPoint& videoPoint) const;
    // The cell as it would be painted now, at the given size (default: the widget's).
    QImage RenderCell(QSize size = QSize()) const;
    // Whether the cell is on screen now: shown, its window not minimised, not covered by
    // another cell's full-screen window (the full-screen window of this cell counts as shown).
    bool IsOnScreen() const;
    // How many pictures were made for this cell, on the camera's thread and at paint, and
    // how many frames the cell has handled (its repaint asked for, where one is due).
    TDisplayStage::TCounts DisplayCounts() const
    {
        TDisplayStage::TCounts c = FDisplay.Counts();
        c.Frames = FFramesOffered;
        return c;
    }

    // The program's translation of the texts of the dialogs the cell shows; the window sets it.
    std::function<QString(const QString&)> TranslateText;
    // dlg_VideoCompressor: the compressor's settings dialog; true when confirmed.
    bool ShowDialog(TDialog Dialog);
    // A slider that follows the player's position and seeks when the user moves it.
    void SetPlayerTrackBar(class QAbstractSlider* bar);

protected:
    // Drag support; TAdvancedVideoGrabber makes these public.
    TDragKind DragKind() const { return FDragKind; }
    void SetDragKind(TDragKind value) { FDragKind = value; }
    TDragMode DragMode() const { return FDragMode; }
    void SetDragMode(TDragMode value) { FDragMode = value; }
    // Starts dragging this component (with dmAutomatic a left press does it too).
    void BeginDrag(bool Immediate = true);
    std::function<void(TVideoGrabber* Sender)> FOnStartDrag;
    std::function<void(TVideoGrabber* Sender, TVideoGrabber* Source, int X, int Y, bool& Accept)> FOnDragOver;
    std::function<void(TVideoGrabber* Sender, TVideoGrabber* Source, int X, int Y)> FOnDragDrop;
    std::function<void(TVideoGrabber* Sender, bool Dropped)> FOnEndDrag;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

public:
    // The component being dragged when a drag event comes from one of ours in this
    // process, else null. Foreign data, even of our format, is never taken for a component.
    static TVideoGrabber* DraggedGrabber(const class QDropEvent* event);

private:
    void HandleEngineEvent(TEngineEvent& event);
    void RequestRepaint();  // any thread
    void Repaint();
    // onScreen: the picture is for the screen, so the camera's thread makes the next ones at this size.
    void PaintCell(QPainter& painter, QSize size, qreal devicePixelRatio, bool onScreen) const;
    QRect VideoRectFor(QSize cellSize) const;
    QRectF ZoomedSourceRect() const;
    // Which of the three video mouse events a Qt mouse event raises.
    enum TVideoMouseEvent { vmDown, vmMove, vmUp };
    void MouseVideo(QMouseEvent* event, TVideoMouseEvent kind);
    TVideoFramePtr LatestFrame() const { return FEngine ? FEngine->LatestFrame() : nullptr; }
    void DragOver(class QDragMoveEvent* event);  // entering or moving: may it drop here?

    TCameraEngine* FEngine;
    std::atomic<bool> FRepaintPending{false};
    std::atomic<uint64_t> FFramesOffered{0};
    mutable TDisplayStage FDisplay;

    TPanelLook FPanelLook;
    QColor FBackgroundColor = QColor(0x22, 0x22, 0x22);
    QString FCaption;
    TAspectRatio FAspectRatio = ar_Box;
    int FZoomCoeff = 1000;
    bool FDisplayEmbedded = true;
    bool FDisplayVisible = true;
    int FMonitor = 0;
    QPointer<QWidget> FFullScreenWindow;
    TDragKind FDragKind = dkDrag;
    TDragMode FDragMode = dmManual;
    QPoint FPressPos;
    bool FPressed = false;

    QPointer<class QAbstractSlider> FTrackBar;
    class QTimer* FTrackTimer = nullptr;

    friend class TFullScreenWindow;
};

// The component with its drag properties public, so that a camera cell can be
// dragged onto another cell.
class TAdvancedVideoGrabber : public TVideoGrabber {
    Q_OBJECT
public:
    using TVideoGrabber::BeginDrag;
    using TVideoGrabber::DragKind;
    using TVideoGrabber::DragMode;
    using TVideoGrabber::SetDragKind;
    using TVideoGrabber::SetDragMode;
    using TVideoGrabber::TVideoGrabber;
    std::function<void(TVideoGrabber* Sender)>& OnStartDrag = FOnStartDrag;
    std::function<void(TVideoGrabber* Sender, TVideoGrabber* Source, int X, int Y, bool& Accept)>&
        OnDragOver = FOnDragOver;
    std::function<void(TVideoGrabber* Sender, TVideoGrabber* Source, int X, int Y)>& OnDragDrop = FOnDragDrop;
    std::function<void(TVideoGrabber* Sender, bool Dropped)>& OnEndDrag = FOnEndDrag;
};
