/*
 * Shows the frames of one camera engine in a grid cell and, on demand, in a full-screen window,
 * and turns mouse, key and drag input into the cell's callbacks. A frame goes from the listener to
 * FDisplay, whose answer decides whether a repaint is queued; Repaint then updates the cell or its
 * full-screen window on the UI thread, and both paint through PaintCell. VideoRectFor and
 * ZoomedSourceRect give the mapping between widget and video pixels that picture, overlays and
 * mouse positions share. SetShown tells FDisplay whether the picture is on screen, and FEngine is
 * null once the engine has gone.
 */
#include "ui/widget/VideoGrabber.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QDateTime>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cmath>

#include "ui/widget/CompressorDialog.h"

namespace {

// Where a picture of device pixels shown at target can be written straight into the memory
// the painter draws into (a window's backing store is an image): only a plain image of 32-bit
// pixels, not shared, drawn at whole device pixels, with the paint's clip around the whole
// picture. Null where the picture has to be drawn as an image instead.
std::uint8_t* DirectPixels(QPainter& p, const QRect& target, QSize device, int& stride)
{
    QPaintEngine* engine = p.paintEngine();
    if (!engine || p.hasClipping()) return nullptr;
    QPaintDevice* d = engine->paintDevice();
    if (!d || d->devType() != QInternal::Image) return nullptr;
    auto* img = static_cast<QImage*>(d);
    const QImage::Format fmt = img->format();
    if (fmt != QImage::Format_RGB32 && fmt != QImage::Format_ARGB32 &&
        fmt != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    if (!img->isDetached()) return nullptr;  // bits() would write into a copy
    const QTransform t = p.deviceTransform();
    // Moving and scaling keep rows and columns straight; a rotated or sheared painter cannot be
    // served by plain row writes.
    if (t.type() > QTransform::TxScale) return nullptr;
    const QRectF r = t.mapRect(QRectF(target));
    const QRect dr(int(std::lround(r.x())), int(std::lround(r.y())), device.width(), device.height());
    // The origin must fall on a whole device pixel, but the size may differ by half a pixel
    // because the caller rounded it: 333 units at ratio 1.5 are 499.5 pixels, and a device width
    // of 500 still passes.
    if (std::abs(r.x() - dr.x()) > 1e-3 || std::abs(r.y() - dr.y()) > 1e-3 ||
        std::abs(r.width() - dr.width()) > 0.5 || std::abs(r.height() - dr.height()) > 0.5)
        return nullptr;
    // The caller writes the whole rectangle through a raw pointer, so one reaching past the image
    // would write outside its memory.
    if (!img->rect().contains(dr)) return nullptr;
    const QRegion clip = engine->systemClip();
    // An empty system clip means no limit. Otherwise each pixel of the picture must lie inside it,
    // since raw writes bypass the painter's clipping and would change areas this paint does not
    // cover.
    if (!clip.isEmpty() && !QRegion(dr).subtracted(clip).isEmpty()) return nullptr;
    stride = static_cast<int>(img->bytesPerLine());
    return img->bits() + static_cast<std::ptrdiff_t>(dr.y()) * stride +
           static_cast<std::ptrdiff_t>(dr.x()) * 4;
}

}  // namespace

// ---- full screen ----

class TFullScreenWindow : public QWidget {
public:
    explicit TFullScreenWindow(TVideoGrabber* owner) : QWidget(nullptr, Qt::Window), FOwner(owner)
    {
        // Closing also deletes the window, which is why the cell holds it in a QPointer that turns
        // null by itself.
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setCursor(Qt::BlankCursor);
        Open().append(this);
    }
    ~TFullScreenWindow() override { Open().removeAll(this); }

    // The full-screen windows that exist, of every cell.
    static QList<TFullScreenWindow*>& Open()
    {
        static QList<TFullScreenWindow*> windows;
        return windows;
    }
    const TVideoGrabber* Owner() const { return FOwner; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (FOwner) FOwner->PaintCell(p, size(), devicePixelRatioF(), true);
    }
    // The cell sees the key first, so its OnKeyPress works in full screen too. A key event sent to
    // this window never reaches the cell otherwise, because the window has no parent widget.
    void keyPressEvent(QKeyEvent* e) override
    {
        if (FOwner) FOwner->keyPressEvent(e);
        if (e->key() == Qt::Key_Escape) close();
    }
    void mouseDoubleClickEvent(QMouseEvent*) override { close(); }
    void hideEvent(QHideEvent*) override
    {
        // The cells it covered are shown again.
        for (QWidget* w : QApplication::allWidgets())
            if (auto* g = qobject_cast<TVideoGrabber*>(w)) g->update();
    }

private:
    QPointer<TVideoGrabber> FOwner;
};

// ---- TVideoGrabber ----

TVideoGrabber::TVideoGrabber(TCameraEngine& engine, QWidget* parent) : QWidget(parent), FEngine(&engine)
{
    // Qt does not clear the background before a paint, so PaintCell has to cover the whole cell
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(true);
    // Moves arrive without a button held, so OnMouseMove_Video also reports plain hovering.
    setMouseTracking(true);
    // This callback and the frame listener capture a bare this, so the destructor has to take both
    // back from an engine that is still there.
    engine.SetEventSink([this](TEngineEvent& e) { HandleEngineEvent(e); });
    engine.SetFrameListener([this](const TVideoFramePtr& f) {
        if (FDisplay.Offer(f)) RequestRepaint();
        ++FFramesOffered;
    });
    // An engine that goes first leaves the cell showing its panel.
    connect(engine.Context(), &QObject::destroyed, this, [this] {
        FEngine = nullptr;
        update();
    });
}

TVideoGrabber::~TVideoGrabber()
{
    // Frames stop reaching this widget before its parts go; the engine goes on without it.
    if (FEngine) {
        FEngine->SetFrameListener(nullptr);
        FEngine->SetEventSink(nullptr);
    }
    // The window has no parent, so Qt would not delete it along with the cell.
    if (FFullScreenWindow) delete FFullScreenWindow.data();
}

void TVideoGrabber::HandleEngineEvent(TEngineEvent& e)
{
    // The other events are the engine's own, for the camera code.
    if (e.Kind != TEngineEvent::ee_StateChanged) return;
    // PaintCell looks at the engine's state, so a change can swap the picture for the panel and
    // caption without a new frame arriving.
    update();
    if (FFullScreenWindow) FFullScreenWindow->update();
}

bool TVideoGrabber::IsOnScreen() const
{
    // The cell's own full-screen window is asked first: it shows the picture even while the cell
    // itself is hidden or its window minimised.
    if (FFullScreenWindow && FFullScreenWindow->isVisible()) return true;
    if (!isVisible() || !FDisplayVisible) return false;
    const QWidget* top = window();
    if (!top || top->isMinimized()) return false;
    const QScreen* mine = top->screen();
    for (const TFullScreenWindow* w : TFullScreenWindow::Open())
        if (w->Owner() != this && w->isVisible() && w->screen() == mine) return false;
    return true;
}

void TVideoGrabber::RequestRepaint()
{
    // One repaint request at a time: a busy UI thread shows fewer frames, it does not queue them.
    if (!FRepaintPending.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { Repaint(); }, Qt::QueuedConnection);
}

void TVideoGrabber::Repaint()
{
    // Cleared before the work, so a frame arriving from now on can queue the next repaint. Cleared
    // at the end, the flag would swallow that request and the newest frame could stay unpainted.
    FRepaintPending = false;
    const bool shown = IsOnScreen();
    FDisplay.SetShown(shown);
    if (!shown) return;
    if (FFullScreenWindow && FFullScreenWindow->isVisible())
        FFullScreenWindow->update();
    else
        update();
}

void TVideoGrabber::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The interval is cut to whole milliseconds: 60 Hz gives 1000 / 60 = 16. A screen reporting
    // less than 1 Hz leaves the interval as it was, which also avoids a division by zero.
    if (const QScreen* s = screen(); s && s->refreshRate() >= 1)
        FDisplay.SetRefreshIntervalMs(static_cast<int>(1000 / s->refreshRate()));
    FDisplay.SetShown(IsOnScreen());
}

void TVideoGrabber::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // Not simply false: the full-screen window may still be showing this camera.
    FDisplay.SetShown(IsOnScreen());
}

// ---- display ----

void TVideoGrabber::SetPanelLook(const TPanelLook& look)
{
    FPanelLook = look;
    setCursor(look.Cursor);
    update();
}

void TVideoGrabber::SetBackgroundColor(const QColor& color)
{
    FBackgroundColor = color;
    update();
}

void TVideoGrabber::SetCaption(const QString& caption)
{
    FCaption = caption;
    update();
}

void TVideoGrabber::SetDisplayAspectRatio(TAspectRatio value)
{
    FAspectRatio = value;
    update();
}

void TVideoGrabber::SetZoomCoeff(int value)
{
    // The lower limit keeps the visible part within the frame and keeps zero out of the division
    // in ZoomedSourceRect.
    FZoomCoeff = std::max(1000, value);
    update();
}

void TVideoGrabber::SetDisplay_Visible(bool value)
{
    FDisplayVisible = value;
    FDisplay.SetShown(IsOnScreen());
    update();
}

int TVideoGrabber::MonitorsCount() const
{
    return static_cast<int>(QGuiApplication::screens().size());
}

void TVideoGrabber::SetDisplay_Monitor(int monitor)
{
    // With two screens a request for 5 becomes 1. The inner max keeps the upper bound at 0 when no
    // screen is present, as clamp needs bounds in order. The number is kept for the next switch to
    // full screen; an open window moves at once.
    FMonitor = std::clamp(monitor, 0, std::max(0, MonitorsCount() - 1));
    if (FFullScreenWindow) {
        QScreen* screen = QGuiApplication::screens().value(FMonitor);
        if (screen) {
            FFullScreenWindow->setGeometry(screen->geometry());
            FFullScreenWindow->showFullScreen();
        }
    }
}

bool TVideoGrabber::Display_FullScreen() const
{
    return FFullScreenWindow && FFullScreenWindow->isVisible();
}

void TVideoGrabber::SetDisplay_FullScreen(bool value)
{
    if (!value) {
        if (FFullScreenWindow) FFullScreenWindow->close();
        return;
    }
    if (!FFullScreenWindow) FFullScreenWindow = new TFullScreenWindow(this);
    QScreen* screen = QGuiApplication::screens().value(FMonitor);
    // The stored number can be stale after a screen was unplugged; value() then gives null and the
    // primary screen takes over.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        FFullScreenWindow->setGeometry(screen->geometry());
        // The native window handle exists only once the window has been created, so a new window
        // is placed by its geometry alone.
        if (FFullScreenWindow->windowHandle()) FFullScreenWindow->windowHandle()->setScreen(screen);
    }
    FFullScreenWindow->showFullScreen();
    FFullScreenWindow->activateWindow();
    FDisplay.SetShown(true);
}

// Centres the picture inside margin and border. With both 0, a 1920x1080 frame in a 320x240 cell
// under ar_Box becomes 320x180 at y = (240 - 180) / 2 = 30. ar_NoResize shrinks a frame that is
// too large but never enlarges one. Without a frame the whole inner area is returned.
QRect TVideoGrabber::VideoRectFor(QSize cell) const
{
    const int m = FPanelLook.Margin + FPanelLook.BorderWidth;
    const QRect inner = QRect(QPoint(0, 0), cell).adjusted(m, m, -m, -m);
    const TVideoFramePtr f = LatestFrame();
    if (!f || inner.isEmpty()) return inner;
    if (FAspectRatio == ar_Stretch) return inner;
    QSize s(f->Width, f->Height);
    if (FAspectRatio == ar_NoResize) {
        if (s.width() > inner.width() || s.height() > inner.height())
            s.scale(inner.size(), Qt::KeepAspectRatio);
    } else {
        s.scale(inner.size(), Qt::KeepAspectRatio);
    }
    return QRect(inner.x() + (inner.width() - s.width()) / 2, inner.y() + (inner.height() - s.height()) / 2,
                 s.width(), s.height());
}

QRect TVideoGrabber::VideoRect() const
{
    return VideoRectFor(size());
}

QRectF TVideoGrabber::ZoomedSourceRect() const
{
    const TVideoFramePtr f = LatestFrame();
    if (!f) return QRectF();
    // ZoomCoeff/1000 is the enlargement; the visible part stays centred.
    const double k = 1000.0 / FZoomCoeff;
    const double w = f->Width * k, h = f->Height * k;
    return QRectF((f->Width - w) / 2, (f->Height - h) / 2, w, h);
}

bool TVideoGrabber::WidgetToVideo(QPoint p, QPoint& video) const
{
    const TVideoFramePtr f = LatestFrame();
    const QRect r = VideoRect();
    if (!f || r.isEmpty() || !r.contains(p)) return false;
    const QRectF src = ZoomedSourceRect();
    // The half pixel takes the middle of the widget pixel. With the 960 wide part from x = 480
    // shown 320 wide, the leftmost pixel gives 480 + 0.5 * 3 = 481.5, hence 481. The clamp below
    // keeps rounding from leaving the frame.
    const double x = src.x() + (p.x() - r.x() + 0.5) * src.width() / r.width();
    const double y = src.y() + (p.y() - r.y() + 0.5) * src.height() / r.height();
    video = QPoint(std::clamp(int(x), 0, f->Width - 1), std::clamp(int(y), 0, f->Height - 1));
    return true;
}

// Paints panel, bevel, bars, picture and overlays, or the caption when there is no picture. An
// empty target stands for "no picture": the bars then fill the whole inner area. The size is a
// parameter because the cell, its full-screen window and RenderCell all paint through here.
void TVideoGrabber::PaintCell(QPainter& p, QSize cell, qreal dpr, bool onScreen) const
{
    const QRect all(QPoint(0, 0), cell);
    const int m = FPanelLook.Margin + FPanelLook.BorderWidth;
    const QRect inner = all.adjusted(m, m, -m, -m);
    const TVideoFramePtr f = LatestFrame();
    QRect target;
    QRectF src;
    QImage picture;
    std::uint8_t* direct = nullptr;  // the picture is written into the painted memory itself
    if (f && FDisplayVisible && FEngine && FEngine->CurrentState() != cs_Down) {
        target = VideoRectFor(cell);
        src = ZoomedSourceRect();
        // The picture is made at the device pixels it covers and drawn without scaling.
        const QSize device(std::max(1, int(std::lround(target.width() * dpr))),
                           std::max(1, int(std::lround(target.height() * dpr))));
        if (onScreen) {
            // Only screen paints set the size for coming frames; a RenderCell at another size must
            // not disturb it.
            FDisplay.SetTarget(device, src);
            int stride = 0;
            direct = DirectPixels(p, target, device, stride);
            if (direct) FDisplay.PaintInto(f, device, src, direct, stride);
        }
        if (!direct) {
            picture = FDisplay.Picture(f, device, src);
            if (picture.isNull()) target = QRect();
            // The ratio makes the painter map image pixels to device pixels one to one: at 1.5 a
            // 480x270 picture covers 320x180 units.
            if (picture.devicePixelRatio() != dpr) picture.setDevicePixelRatio(dpr);
        }
    }
    // Every pixel is written once: the panel around the inner area, the bars around the
    // picture, the picture (a full-window cell is several megabytes a frame).
    for (const QRect& r : QRegion(all).subtracted(inner)) p.fillRect(r, FPanelLook.Color);
    if (FPanelLook.BevelOuter != bvNone && cell.width() > 2 && cell.height() > 2) {
        const QColor light = FPanelLook.Color.lighter(160), dark = FPanelLook.Color.darker(200);
        const bool raised = FPanelLook.BevelOuter == bvRaised;
        p.setPen(raised ? light : dark);
        p.drawLine(all.topLeft(), all.topRight());
        p.drawLine(all.topLeft(), all.bottomLeft());
        p.setPen(raised ? dark : light);
        p.drawLine(all.bottomLeft(), all.bottomRight());
        p.drawLine(all.topRight(), all.bottomRight());
    }
    for (const QRect& r : QRegion(inner).subtracted(target)) p.fillRect(r, FBackgroundColor);
    if (!target.isEmpty()) {
        p.save();
        // Overlays drawn past the picture's edge must not spill onto the bars or the panel.
        p.setClipRect(target);
        if (!direct) p.drawImage(target.topLeft(), picture);
        // Overlays in video pixels, through the same mapping as the picture.
        QTransform t;
        // Qt applies the last call first: a video point is shifted by the source corner, scaled,
        // then moved to the target. With source (480, 270, 960x540) and target (0, 30, 320x180),
        // point (960, 540) becomes (480, 270), then (160, 90), then (160, 120), the centre of the
        // target.
        t.translate(target.x(), target.y());
        t.scale(target.width() / src.width(), target.height() / src.height());
        t.translate(-src.x(), -src.y());
        // Combined with the painter's current transform rather than replacing it.
        p.setTransform(t, true);
        FEngine->Overlays().Paint(p, QSize(f->Width, f->Height), true, QDateTime::currentDateTime());
        p.restore();
    } else if (FPanelLook.ShowCaption && !FCaption.isEmpty()) {
        p.setPen(FPanelLook.FontColor);
        p.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap, FCaption);
    }
}

QImage TVideoGrabber::RenderCell(QSize s) const
{
    if (!s.isValid() || s.isEmpty()) s = size();
    QImage img(s, QImage::Format_RGB32);
    QPainter p(&img);
    // Ratio 1 makes one image pixel per widget unit, so the result has exactly the requested size
    // whatever the screen's scaling.
    PaintCell(p, s, 1.0, false);
    return img;
}

void TVideoGrabber::paintEvent(QPaintEvent*)
{
    // A cell under its own full-screen window is not drawn twice.
    const bool covered =
        FFullScreenWindow && FFullScreenWindow->isVisible() && FFullScreenWindow->screen() == screen();
    QPainter p(this);
    if (covered) {
        p.fillRect(rect(), FBackgroundColor);
        return;
    }
    // Minimising, or another cell's full-screen window, changes what is on screen without a hide
    // event here, so each paint settles the state again.
    FDisplay.SetShown(IsOnScreen());
    PaintCell(p, size(), devicePixelRatioF(), true);
}

// ---- mouse, keys, drag ----

void TVideoGrabber::MouseVideo(QMouseEvent* e, TVideoMouseEvent kind)
{
    QPoint v;
    // Presses, moves and releases on the bars or the panel raise no video event, nor does anything
    // before the first frame.
    if (!WidgetToVideo(e->position().toPoint(), v)) return;
    const auto& handler = kind == vmDown   ? OnMouseDown_Video
                          : kind == vmMove ? OnMouseMove_Video
                                           : OnMouseUp_Video;
    // A move carries the buttons held, not one that changed: it reports none.
    if (handler) handler(this, 0, kind == vmMove ? Qt::NoButton : e->button(), e->modifiers(), v.x(), v.y());
}

void TVideoGrabber::mousePressEvent(QMouseEvent* e)
{
    FPressed = true;
    FPressPos = e->position().toPoint();
    // The handler may delete this cell; the guarded pointer tells whether members can still be
    // touched afterwards.
    QPointer<TVideoGrabber> self(this);
    MouseVideo(e, vmDown);
    if (!self) return;
    // A handler may have started a drag already (the grid does on any press).
    if (FDragMode == dmAutomatic && FPressed && e->button() == Qt::LeftButton) BeginDrag(false);
}

void TVideoGrabber::mouseMoveEvent(QMouseEvent* e)
{
    MouseVideo(e, vmMove);
    if (FDragMode == dmAutomatic && FPressed && (e->buttons() & Qt::LeftButton) &&
        (e->position().toPoint() - FPressPos).manhattanLength() >= QApplication::startDragDistance())
        BeginDrag(true);
}

void TVideoGrabber::mouseReleaseEvent(QMouseEvent* e)
{
    FPressed = false;
    QPointer<TVideoGrabber> self(this);
    MouseVideo(e, vmUp);
    if (!self) return;
    // Raised after the video event and for the whole cell, so a release on the picture reports
    // twice: first in video pixels, then in widget pixels.
    if (OnMouseUp)
        OnMouseUp(this, e->button(), e->modifiers(), int(e->position().x()), int(e->position().y()));
}

void TVideoGrabber::keyPressEvent(QKeyEvent* e)
{
    QChar key = e->key() == Qt::Key_Escape ? QChar(27) : e->text().isEmpty() ? QChar() : e->text().at(0);
    // Keys that type nothing, such as the arrows, go to the base class, which leaves them for the
    // parent widget.
    if (key.isNull()) {
        QWidget::keyPressEvent(e);
        return;
    }
    if (OnKeyPress) OnKeyPress(this, key);
    // Tests the event's key, not the character, so a handler that changes Key cannot keep full
    // screen open.
    if (e->key() == Qt::Key_Escape && FFullScreenWindow) FFullScreenWindow->close();
}

namespace {
// Marks a drag as started by a cell: BeginDrag sets this format and DraggedGrabber looks for it.
const char* const GrabberMime = "application/x-orvanta-video-grabber";
}

TVideoGrabber* TVideoGrabber::DraggedGrabber(const QDropEvent* e)
{
    if (!e || !e->mimeData() || !e->mimeData()->hasFormat(QString::fromLatin1(GrabberMime))) return nullptr;
    // The drag's source is the component that started it (QDrag's parent), known only for
    // drags of this process; the data itself is never trusted.
    return qobject_cast<TVideoGrabber*>(e->source());
}

void TVideoGrabber::BeginDrag(bool)
{
    if (FDragKind != dkDrag) return;
    // Cleared before the drag, which takes over the mouse, so that the press handler that called
    // in here does not start a second one.
    FPressed = false;
    if (FOnStartDrag) FOnStartDrag(this);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(GrabberMime), QByteArray());
    QPointer<TVideoGrabber> self(this);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // Runs its own event loop until the drop or a cancel. The cell may be destroyed meanwhile,
    // hence the guarded pointer for the end callback. The action is Qt::IgnoreAction when nobody
    // took the drop, which is reported as not dropped.
    const Qt::DropAction action = drag->exec(Qt::MoveAction);
    if (self && FOnEndDrag) FOnEndDrag(this, action != Qt::IgnoreAction);
}

void TVideoGrabber::DragOver(QDragMoveEvent* e)
{
    TVideoGrabber* source = DraggedGrabber(e);
    // Refusal is the default: without a cell as source or without a handler the drop is not
    // allowed here.
    bool accept = false;
    if (source && FOnDragOver)
        FOnDragOver(this, source, int(e->position().x()), int(e->position().y()), accept);
    if (accept)
        e->acceptProposedAction();
    else
        e->ignore();
}

void TVideoGrabber::dragEnterEvent(QDragEnterEvent* e)
{
    DragOver(e);
}

void TVideoGrabber::dragMoveEvent(QDragMoveEvent* e)
{
    DragOver(e);
}

void TVideoGrabber::dropEvent(QDropEvent* e)
{
    TVideoGrabber* source = DraggedGrabber(e);
    if (!source) return;
    e->acceptProposedAction();
    if (FOnDragDrop) FOnDragDrop(this, source, int(e->position().x()), int(e->position().y()));
}

// ---- dialogs and the player's slider ----

bool TVideoGrabber::ShowDialog(TDialog Dialog)
{
    if (Dialog != dlg_VideoCompressor) return false;
    return TCompressorDialog::Edit(window(), TranslateText);
}

void TVideoGrabber::SetPlayerTrackBar(QAbstractSlider* bar)
{
    // The previous slider must stop seeking the player once another one, or none, takes its place.
    if (FTrackBar) FTrackBar->disconnect(this);
    FTrackBar = bar;
    if (!FTrackTimer) {
        // Follows the position a few times a second; the slider's range is the duration in ms.
        FTrackTimer = new QTimer(this);
        FTrackTimer->setInterval(200);
        connect(FTrackTimer, &QTimer::timeout, this, [this] {
            // While the user holds the handle the position is theirs; updating it would pull the
            // handle away.
            if (!FEngine || !FTrackBar || FTrackBar->isSliderDown()) return;
            // Without the block, setValue would emit valueChanged and the connection below would
            // seek the player on each tick.
            const QSignalBlocker block(FTrackBar);
            // The range goes first because setValue clamps to it. The cap keeps 64-bit
            // milliseconds within int, which holds about 24.8 days.
            FTrackBar->setRange(0, static_cast<int>(std::min<int64_t>(FEngine->PlayerDuration(), INT_MAX)));
            FTrackBar->setValue(static_cast<int>(std::min<int64_t>(FEngine->PlayerTimePosition(), INT_MAX)));
        });
    }
    if (!bar) {
        FTrackTimer->stop();
        return;
    }
    connect(bar, &QAbstractSlider::valueChanged, this, [this](int value) {
        if (FEngine && FEngine->PlayerState() != ps_Closed) FEngine->SetPlayerTimePosition(value);
    });
    FTrackTimer->start();
}
