// Draws the three 64 x 64 overlay pictures of a camera's cell: radar.png
// (monitoring on), timer.png (a delayed start pending) and rec.png (recording).
// Black is the transparent colour of these overlays, so the background is black.
// Usage: OverlayPictures <output folder>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>

namespace {
// The image starts with undefined pixels, so the fill must come before any drawing. RGB32 has no
// alpha channel: translucent strokes are mixed with the black here, and untouched pixels stay pure
// black.
QImage Canvas()
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

QImage Radar()
{
    QImage image = Canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor green(40, 230, 90);
    p.setPen(QPen(green, 2));
    for (int r : {28, 19, 10}) p.drawEllipse(QPointF(32, 32), r, r);
    p.drawLine(32, 4, 32, 60);
    p.drawLine(4, 32, 60, 32);
    // The sweep: a filled wedge that fades away from the beam.
    for (int i = 0; i < 40; ++i) {
        QColor c = green;
        // Runs from 200 at i = 0 down to 5 at i = 39, so the alpha stays in range and the last
        // slice nearly vanishes.
        c.setAlpha(200 - i * 5);
        // Without this the green ring pen would outline each slice. It also holds for the yellow
        // dot after the loop.
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // Qt counts pie angles in sixteenths of a degree, anticlockwise from three o'clock. Each
        // turn paints one degree, so 40 turns cover 45 to 85 degrees.
        p.drawPie(QRectF(4, 4, 56, 56), (45 + i) * 16, 16);
    }
    p.setBrush(QColor(255, 255, 120));
    p.drawEllipse(QPointF(44, 22), 3, 3);
    return image;
}

QImage Timer()
{
    QImage image = Canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor amber(255, 190, 40);
    p.setPen(QPen(amber, 4));
    p.drawEllipse(QPointF(32, 35), 24, 24);
    p.drawLine(26, 6, 38, 6);
    p.drawLine(32, 6, 32, 11);
    for (int h = 0; h < 12; ++h) {
        // Clockwise angle from twelve o'clock; y grows downwards, hence the minus before the
        // cosine. h = 3 gives a tick from (51, 35) to (54, 35).
        const double a = h * M_PI / 6;
        p.setPen(QPen(amber, 2));
        p.drawLine(QPointF(32 + 19 * std::sin(a), 35 - 19 * std::cos(a)), QPointF(32 + 22 * std::sin(a), 35 - 22 * std::cos(a)));
    }
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(32, 35, 32, 19);
    p.drawLine(32, 35, 43, 41);
    return image;
}

QImage Rec()
{
    QImage image = Canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255), 3));
    p.setBrush(QColor(230, 20, 20));
    p.drawEllipse(QPointF(32, 32), 24, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 120, 120));
    p.drawEllipse(QPointF(25, 25), 6, 6);
    return image;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const std::pair<const char*, QImage> pictures[] = {{"radar.png", Radar()}, {"timer.png", Timer()}, {"rec.png", Rec()}};
    for (const auto& [name, image] : pictures) {
        // No format is passed, so Qt takes it from the .png suffix. A failure ends the run but
        // leaves the files already written.
        if (!image.save(folder + QLatin1Char('/') + QLatin1String(name))) {
            std::fprintf(stderr, "could not write %s\n", name);
            return 1;
        }
    }
    return 0;
}
