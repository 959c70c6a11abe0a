#pragma once
// The picture a display shows of its camera, made at the size it is shown at: each frame is
// converted and scaled from the decoder's planes (or the frame's BGRA pixels) straight to
// the display's device pixels in one pass, so the cost follows the display and not the
// camera. The camera's thread makes it for every frame while the display is shown, at most
// once per screen refresh; a display that is hidden or covered costs nothing. The display's
// own thread makes it only when it paints something the camera's thread has not made
// (another size, another zoom, the first paint). A display that paints into memory it may
// write (a window's backing store) has the frame scaled straight into it at paint time:
// no picture is made and none is copied.

#include <QImage>
#include <QRectF>
#include <QSize>
#include <cstdint>
#include <mutex>

#include "media/VideoFrame.h"

class TDisplayStage {
public:
    // What the display shows now (its thread): the device-pixel size of the picture, the part
    // of the frame it shows (frame pixels), and whether it is on screen at all.
    void SetTarget(QSize devicePixels, const QRectF& source);
    void SetShown(bool shown);
    bool Shown() const;
    // The screen's refresh interval: a picture waiting to be painted is not replaced sooner.
    void SetRefreshIntervalMs(int ms);

    // A new frame (camera's thread). Makes its picture when the display is shown; true when
    // the display should repaint.
    bool Offer(const TVideoFramePtr& frame);

    // The picture of frame at size and part (display's thread, at paint time): the one made
    // already when it fits, otherwise made now. Marks it painted.
    QImage Picture(const TVideoFramePtr& frame, QSize devicePixels, const QRectF& source);

    // Scales frame straight into dst, stride bytes a row (display's thread, at paint). While
    // the display paints this way, the camera's thread makes no pictures; it only asks for
    // a repaint, at most once per screen refresh.
    void PaintInto(const TVideoFramePtr& frame, QSize devicePixels, const QRectF& source, std::uint8_t* dst,
                   int stride);

    // Pictures made so far on each side, for tests.
    struct TCounts {
        uint64_t OnCameraThread = 0;
        uint64_t AtPaint = 0;
        uint64_t Frames = 0;  // frames the display has handled; filled in by the display
    };
    TCounts Counts() const;

private:
    // Made in img when that has the size and nobody else holds it, else in a new picture.
    QImage TakeSpare();
    // The newest picture made, at paint (painted) or on the camera's thread.
    void Keep(QImage picture, const TVideoFramePtr& frame, QSize size, const QRectF& source, bool painted);
    static QImage Make(const TVideoFrame& frame, QSize devicePixels, const QRectF& source, QImage into);
    static void Scale(const TVideoFrame& frame, QSize devicePixels, const QRectF& source, std::uint8_t* dst,
                      int stride);

    mutable std::mutex FMutex;
    QSize FTargetSize;
    QRectF FTargetSource;
    bool FShown = false;
    int FRefreshMs = 16;
    // The newest picture made, what it shows, and whether a paint has taken it.
    QImage FPicture;
    TVideoFramePtr FPictureFrame;  // held, so that its address names it
    QSize FPictureSize;
    QRectF FPictureSource;
    bool FPicturePainted = true;
    QImage FSpare;  // the picture before, for the next one to reuse
    int64_t FPictureMadeMs = 0;
    // Painting straight into the display's memory: whether a repaint asked for has not run yet.
    bool FDirect = false;
    bool FRepaintPending = false;
    int64_t FRepaintAskedMs = 0;
    TCounts FCounts;
};
