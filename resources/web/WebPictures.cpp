// Draws the web page's pictures: darkblue.jpg (1 x 44, the camera-name cell's
// background), greybg.jpg (1 x 74, the header's background) and connecting.png
// (238 x 94, shown until the first camera frame has been converted).
// Needs a QGuiApplication for the fonts; run it with QT_QPA_PLATFORM=offscreen.
// Usage: WebPictures <output folder>

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

namespace {
// A 1-pixel-wide vertical gradient from top to bottom.
QImage Strip(int height, QColor top, QColor bottom)
{
    QImage image(1, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const double t = height > 1 ? double(y) / (height - 1) : 0.0;
        const auto mix = [t](int a, int b) { return int(a + (b - a) * t + 0.5); };
        image.setPixel(0, y,
                       qRgb(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                            mix(top.blue(), bottom.blue())));
    }
    return image;
}

QImage Connecting()
{
    QImage image(238, 94, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString text = QStringLiteral("Connecting...");
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setItalic(true);
    if (QFontInfo(font).family() != QLatin1String("DejaVu Sans")) {
        std::fprintf(stderr, "WebPictures: DejaVu Sans not found, using %s\n",
                     qPrintable(QFontInfo(font).family()));
    }
    // The largest size that leaves a margin of about a tenth of the width.
    int size = 8;
    for (int s = 8; s <= 60; ++s) {
        font.setPixelSize(s);
        if (QFontMetrics(font).horizontalAdvance(text) > image.width() * 9 / 10) break;
        size = s;
    }
    font.setPixelSize(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}
}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    struct TPicture {
        const char* Name;
        QImage Image;
        const char* Format;
        int Quality;
    };
    const TPicture pictures[] = {
        {"darkblue.jpg", Strip(44, QColor(0x5c, 0xa4, 0xee), QColor(0x1f, 0x5c, 0xa8)), "JPG", 95},
        {"greybg.jpg", Strip(74, QColor(0xf4, 0xf4, 0xf4), QColor(0xdc, 0xdc, 0xdc)), "JPG", 95},
        {"connecting.png", Connecting(), "PNG", -1},
    };
    for (const auto& picture : pictures) {
        if (!picture.Image.save(folder + QLatin1String(picture.Name), picture.Format, picture.Quality)) {
            std::fprintf(stderr, "WebPictures: could not write %s\n", picture.Name);
            return 1;
        }
    }
    return 0;
}
