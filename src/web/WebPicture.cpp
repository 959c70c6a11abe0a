#include "web/WebPicture.h"

#include "media/Jpeg.h"

#include <QPainter>

TWebPicture::TWebPicture(QImage first) : FPicture(std::move(first))
{
    // The first picture is encoded at start; only frames count as taken and encoded.
    if (!FPicture.isNull()) {
        Jpeg();
        FEncodes = 0;
    }
}

void TWebPicture::Assign(QImage picture)
{
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    std::lock_guard lock(FMutex);
    FPicture = std::move(picture);
    // Released through the inline destructor, whose reference count the sanitizers see.
    FJpeg = QByteArray();
    ++FFramesTaken;
}

QByteArray TWebPicture::Jpeg()
{
    std::lock_guard lock(FMutex);
    if (FJpeg.isEmpty()) {
        if (FPicture.format() != QImage::Format_RGB32 && FPicture.format() != QImage::Format_ARGB32)
            FPicture = FPicture.convertToFormat(QImage::Format_RGB32);
        // 32-bit pixels are blue, green, red, alpha in memory on this little-endian machine.
        const std::vector<uint8_t> bytes =
            EncodeJpeg(FPicture.constBits(), FPicture.width(), static_cast<int>(FPicture.bytesPerLine()),
                       FPicture.height(), 90);
        FJpeg = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        ++FEncodes;
    }
    return FJpeg;
}

uint64_t TWebPicture::FramesTaken() const
{
    std::lock_guard lock(FMutex);
    return FFramesTaken;
}

uint64_t TWebPicture::Encodes() const
{
    std::lock_guard lock(FMutex);
    return FEncodes;
}

void DrawWebStatusMarks(QImage& picture, bool recording, bool monitoring)
{
    if (picture.width() <= 0) return;
    QPainter p(&picture);
    const int h = picture.height();
    auto brush = [&](QColor c) {
        p.setPen(c);
        p.setBrush(c);
    };
    if (recording) {
        brush(QColor(255, 0, 0));
        p.drawEllipse(QRect(10, 10, 40, 40));
    }
    if (monitoring) {
        const QRect box(10, h - 50, 40, 40);
        brush(QColor(0, 128, 0));
        p.drawEllipse(box);
        // From the radius towards the lower right corner of the box counter-clockwise
        // up to the radius towards the middle of its top: 135 degrees on the right.
        brush(QColor(124, 206, 61));
        p.drawPie(box, -45 * 16, 135 * 16);
    }
}
