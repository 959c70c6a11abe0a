#include "media/DisplayStage.h"

#include <chrono>

#include "media/CellScaler.h"
#include "media/YuvToBgra.h"

namespace {

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void TDisplayStage::SetTarget(QSize devicePixels, const QRectF& source)
{
    std::lock_guard lock(FMutex);
    FTargetSize = devicePixels;
    FTargetSource = source;
}

void TDisplayStage::SetShown(bool shown)
{
    std::lock_guard lock(FMutex);
    FShown = shown;
}

bool TDisplayStage::Shown() const
{
    std::lock_guard lock(FMutex);
    return FShown;
}

void TDisplayStage::SetRefreshIntervalMs(int ms)
{
    std::lock_guard lock(FMutex);
    FRefreshMs = std::max(1, ms);
}

void TDisplayStage::Scale(const TVideoFrame& f, QSize size, const QRectF& wanted, std::uint8_t* dst,
                          int stride)
{
    // A frame of another size than the one the part was chosen for shows what it has of it.
    const QRectF src = wanted.intersected(QRectF(0, 0, f.Width, f.Height));
    if (src.isEmpty()) return;
    TScaleSource s;
    s.Width = f.Width;
    s.Height = f.Height;
    TYuvPlanes planes;
    if (f.Lazy && f.Lazy->Yuv.Conversion) {
        // The decoder's planes read less memory than the converted pixels, even when those exist.
        const orvanta::motion::TYuvSource& y = f.Lazy->Yuv;
        planes = TYuvPlanes{y.Y,
                            y.U,
                            y.V,
                            static_cast<int>(y.YStride),
                            static_cast<int>(y.UStride),
                            static_cast<int>(y.VStride),
                            y.ChromaHalfHeight};
        s.Yuv = &planes;
        s.Matrix = &static_cast<const TYuvConversion*>(y.Conversion)->Matrix;
    } else {
        f.EnsurePixels();
        s.Bgra = f.Pixels.data();
        s.BgraStride = f.Stride;
    }
    ScaleToBgra(s, src.x(), src.y(), src.width(), src.height(), size.width(), size.height(), dst, stride);
}

QImage TDisplayStage::Make(const TVideoFrame& f, QSize size, const QRectF& wanted, QImage img)
{
    if (wanted.intersected(QRectF(0, 0, f.Width, f.Height)).isEmpty()) return QImage();
    // A picture a paint still holds is shared: writing into it would change what it shows.
    if (img.size() != size || !img.isDetached()) img = QImage(size, QImage::Format_RGB32);
    if (img.isNull()) return QImage();
    Scale(f, size, wanted, img.bits(), static_cast<int>(img.bytesPerLine()));
    return img;
}

void TDisplayStage::PaintInto(const TVideoFramePtr& frame, QSize size, const QRectF& source,
                              std::uint8_t* dst, int stride)
{
    if (!frame || size.isEmpty() || source.isEmpty() || !dst) return;
    Scale(*frame, size, source, dst, stride);
    std::lock_guard lock(FMutex);
    if (!FDirect) {
        // The pictures of the other way are not used any more.
        FDirect = true;
        FPicture = QImage();
        FSpare = QImage();
        FPictureFrame.reset();
    }
    FRepaintPending = false;
    ++FCounts.AtPaint;
}

bool TDisplayStage::Offer(const TVideoFramePtr& frame)
{
    QSize size;
    QRectF source;
    {
        std::lock_guard lock(FMutex);
        if (!FShown) return true;  // the display decides at once whether it is shown again
        if (FTargetSize.isEmpty() || FTargetSource.isEmpty()) return true;
        if (FDirect) {
            // The paint scales the newest frame itself: one repaint per screen refresh is enough.
            const int64_t now = SteadyMs();
            if (FRepaintPending && now - FRepaintAskedMs < FRefreshMs) return false;
            FRepaintPending = true;
            FRepaintAskedMs = now;
            return true;
        }
        // A picture not painted yet is not replaced within one screen refresh: the display
        // could not show both.
        if (!FPicturePainted && SteadyMs() - FPictureMadeMs < FRefreshMs) return false;
        size = FTargetSize;
        source = FTargetSource;
    }
    Keep(Make(*frame, size, source, TakeSpare()), frame, size, source, false);
    return true;
}

QImage TDisplayStage::Picture(const TVideoFramePtr& frame, QSize size, const QRectF& source)
{
    if (!frame || size.isEmpty() || source.isEmpty()) return QImage();
    {
        std::lock_guard lock(FMutex);
        FDirect = false;
        FRepaintPending = false;
        if (FPictureFrame == frame && FPictureSize == size && FPictureSource == source &&
            !FPicture.isNull()) {
            FPicturePainted = true;
            return FPicture;
        }
    }
    QImage picture = Make(*frame, size, source, TakeSpare());
    Keep(picture, frame, size, source, true);
    return picture;
}

void TDisplayStage::Keep(QImage picture, const TVideoFramePtr& frame, QSize size, const QRectF& source,
                         bool painted)
{
    std::lock_guard lock(FMutex);
    FSpare = std::move(FPicture);
    FPicture = std::move(picture);
    FPictureFrame = frame;
    FPictureSize = size;
    FPictureSource = source;
    FPicturePainted = painted;
    FPictureMadeMs = SteadyMs();
    ++(painted ? FCounts.AtPaint : FCounts.OnCameraThread);
}

QImage TDisplayStage::TakeSpare()
{
    std::lock_guard lock(FMutex);
    return std::move(FSpare);
}

TDisplayStage::TCounts TDisplayStage::Counts() const
{
    std::lock_guard lock(FMutex);
    return FCounts;
}
