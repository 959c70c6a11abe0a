/*
 * Turns a picture number into an icon by using it twice: as an index into the theme names and as
 * the case of a switch that paints a substitute. The substitute is passed to Qt as the fallback
 * for a theme without that name. Both tables must therefore keep the same order, and the range
 * check at the entry must match their length.
 */
#include "ui/ToolbarPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
// The position is the picture number, so a new name goes at the end, together with a case in Draw
// and a higher limit in ToolbarPicture.
const char* const kThemeNames[] = {
    "list-add",              // 0 add camera
    "list-remove",           // 1 remove camera
    "document-properties",   // 2 edit camera
    "media-playback-start",  // 3 start monitoring
    "media-playback-pause",  // 4 monitoring running
    "view-fullscreen",       // 5 full screen
    "preferences-system",    // 6 general settings
    "help-contents",         // 7 manual
    "view-grid",             // 8 layout
    "media-record",          // 9 start recording
    "media-playback-stop",   // 10 recording running
    "video-x-generic",       // 11 media player
    "network-server",        // 12 web access
    "camera-web",            // 13 camera
    "view-refresh",          // 14 reconnect
};

// Paints the shared rounded tile first and then the symbol for n on top. Coordinates are pixels in
// the 48 x 48 square, with its centre at 24, 24.
QPixmap Draw(int n)
{
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 90, 120), 2));
    p.setBrush(QColor(235, 240, 248));
    p.drawRoundedRect(QRectF(3, 3, 42, 42), 8, 8);
    // The default pen for the symbols; cases that need thinner lines or no outline replace it for
    // themselves.
    QPen ink(QColor(30, 60, 110), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(ink);
    p.setBrush(Qt::NoBrush);
    switch (n) {
        case 0:
            p.drawLine(24, 13, 24, 35);
            p.drawLine(13, 24, 35, 24);
            break;
        case 1:
            p.drawLine(13, 24, 35, 24);
            break;
        case 2:
            p.drawLine(14, 34, 32, 16);
            p.drawLine(14, 34, 13, 36);
            p.drawLine(30, 14, 34, 18);
            break;
        case 3: {
            QPainterPath tri;
            tri.moveTo(18, 13);
            tri.lineTo(35, 24);
            tri.lineTo(18, 35);
            tri.closeSubpath();
            p.fillPath(tri, QColor(30, 130, 60));
            break;
        }
        // The bars cover x 16 to 22 and 26 to 32, which leaves a gap of 4 around the centre line.
        case 4:
            p.fillRect(QRectF(16, 14, 6, 20), QColor(200, 120, 20));
            p.fillRect(QRectF(26, 14, 6, 20), QColor(200, 120, 20));
            break;
        case 5:
            p.drawLine(12, 18, 12, 12);
            p.drawLine(12, 12, 18, 12);
            p.drawLine(30, 12, 36, 12);
            p.drawLine(36, 12, 36, 18);
            p.drawLine(36, 30, 36, 36);
            p.drawLine(36, 36, 30, 36);
            p.drawLine(18, 36, 12, 36);
            p.drawLine(12, 36, 12, 30);
            break;
        case 6:
            p.drawEllipse(QPointF(24, 24), 7, 7);
            for (int i = 0; i < 8; ++i) {
                // Save and restore keep the turns from adding up: each tooth starts from the
                // untouched axes, so i = 2 gives 90 degrees. The tooth runs from 10 to 14 pixels
                // off the centre, clear of the circle of radius 7.
                p.save();
                p.translate(24, 24);
                p.rotate(i * 45);
                p.drawLine(0, 10, 0, 14);
                p.restore();
            }
            break;
        case 7: {
            QFont f = p.font();
            // A size in pixels keeps the question mark in proportion to the tile whatever the
            // screen's DPI.
            f.setPixelSize(28);
            f.setBold(true);
            p.setFont(f);
            p.drawText(QRectF(3, 3, 42, 42), Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
        case 8:
            p.setPen(QPen(QColor(30, 60, 110), 3));
            p.drawRect(QRectF(12, 12, 24, 24));
            p.drawLine(24, 12, 24, 36);
            p.drawLine(12, 24, 36, 24);
            break;
        case 9:
            // Without this the 4-pixel ink would draw a blue ring around the red disc.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(210, 30, 30));
            p.drawEllipse(QPointF(24, 24), 10, 10);
            break;
        case 10:
            p.fillRect(QRectF(15, 15, 18, 18), QColor(210, 30, 30));
            break;
        case 11:
            p.setPen(QPen(QColor(30, 60, 110), 3));
            p.drawRect(QRectF(11, 14, 26, 20));
            for (int y : {17, 24, 31}) {
                p.drawPoint(14, y);
                p.drawPoint(34, y);
            }
            break;
        case 12:
            p.setPen(QPen(QColor(30, 60, 110), 3));
            p.drawEllipse(QPointF(24, 24), 12, 12);
            p.drawEllipse(QRectF(18, 12, 12, 24));
            p.drawLine(12, 24, 36, 24);
            break;
        case 13:
            p.drawRect(QRectF(11, 17, 20, 15));
            p.drawLine(31, 22, 37, 18);
            p.drawLine(37, 18, 37, 31);
            p.drawLine(37, 31, 31, 27);
            break;
        // Number 14 ends here. Qt counts arc angles in sixteenths of a degree, counter-clockwise
        // from three o'clock: the arc starts at 30 and spans 280 degrees, to 310, leaving an
        // 80-degree gap on the right. The two lines form the arrow head near its start.
        default:
            p.drawArc(QRectF(13, 13, 22, 22), 30 * 16, 280 * 16);
            p.drawLine(33, 14, 34, 20);
            p.drawLine(34, 20, 28, 20);
            break;
    }
    return pm;
}
}  // namespace

QIcon ToolbarPicture(int number)
{
    // Guards the array index below; a number outside the range gives a null icon.
    if (number < 0 || number > 14) return {};
    // The fallback is an ordinary argument, so Draw runs on every call, even when the theme has
    // the icon.
    return QIcon::fromTheme(QString::fromLatin1(kThemeNames[number]), QIcon(Draw(number)));
}
