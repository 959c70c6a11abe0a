/*
 * Expands time fields in overlay texts, works out where an overlay lies and paints a TOverlaySet
 * onto a video picture. Paint goes through images, then texts, then the shape, and asks
 * PlaceOverlay for the rectangle unless a picture is stretched. Images pass through Prepared for
 * colour keying, texts through PaintText, which expands the time before it measures. HasTarget
 * applies similar filters without painting, so a caller can find out beforehand whether there may
 * be work. Prepared pictures and expanded texts are not kept between calls.
 */
#include "media/Overlays.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>

// Copies the text between matches and rebuilds each match run by run. The pattern dd.mm.yyyy hh:nn
// on 5 March 2024 at 14:07 gives 05.03.2024 14:07.
QString ExpandTextOverlayString(const QString& text, const QDateTime& now)
{
    static const QRegularExpression pattern(QStringLiteral("%sys_time\\[([^\\]]*)\\]%"));
    QString result;
    qsizetype last = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        result += text.mid(last, m.capturedStart() - last);
        const QString p = m.captured(1);
        QString out;
        // Walk the pattern: letters runs become fields, everything else is copied.
        for (qsizetype i = 0; i < p.size();) {
            // Case is ignored while a run is measured, so Dd counts as dd. A run of another
            // length, such as ddd, reaches the last branch and is copied in its own case.
            const QChar c = p[i].toLower();
            qsizetype n = 1;
            while (i + n < p.size() && p[i + n].toLower() == c) ++n;
            const QString run = p.mid(i, n);
            auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
            if (c == QLatin1Char('d') && n == 2)
                out += two(now.date().day());
            else if (c == QLatin1Char('m') && n == 2)
                out += two(now.date().month());
            else if (c == QLatin1Char('y') && n == 2)
                out += two(now.date().year() % 100);
            else if (c == QLatin1Char('y') && n == 4)
                out += QString::number(now.date().year());
            else if (c == QLatin1Char('h') && n == 2)
                out += two(now.time().hour());
            else if (c == QLatin1Char('n') && n == 2)
                out += two(now.time().minute());
            else if (c == QLatin1Char('s') && n == 2)
                out += two(now.time().second());
            else if (c == QLatin1Char('z') && n == 3)
                out += QStringLiteral("%1").arg(now.time().msec(), 3, 10, QLatin1Char('0'));
            else
                out += run;
            i += n;
        }
        result += out;
        last = m.capturedEnd();
    }
    // Without a match, last is still 0 and the whole text comes back unchanged.
    result += text.mid(last);
    return result;
}

// At a right or bottom anchor, left and top are margins from that edge: a box 100 wide with left 5
// in a picture 1920 wide starts at 1920 - 100 - 5 = 1815. A centred axis ignores its offset.
// Nothing is clamped, so a box wider than the picture gets a negative x when centred.
QRect PlaceOverlay(TOverlayPosition position, int left, int top, QSize size, QSize video)
{
    const int w = size.width(), h = size.height();
    const int vw = video.width(), vh = video.height();
    switch (position) {
        case op_Custom:
        case op_LeftTop:
            return QRect(left, top, w, h);
        case op_CenterTop:
            return QRect((vw - w) / 2, top, w, h);
        case op_RightTop:
            return QRect(vw - w - left, top, w, h);
        case op_LeftBottom:
            return QRect(left, vh - h - top, w, h);
        case op_CenterBottom:
            return QRect((vw - w) / 2, vh - h - top, w, h);
        case op_RightBottom:
            return QRect(vw - w - left, vh - h - top, w, h);
        case op_Center:
            return QRect((vw - w) / 2, (vh - h) / 2, w, h);
    }
    return QRect(left, top, w, h);
}

namespace {

// A target that is neither of the two constants is painted on no output.
bool Goes(int target, bool liveDisplay)
{
    return target == OverlayTarget_Everywhere || (liveDisplay && target == OverlayTarget_LiveOnly);
}

// The picture ready to draw: the transparent colour keyed out. Done line by line here
// rather than by QImage::convertToFormat, which hands big pictures to Qt's thread pool;
// burn-in runs on the source thread and should not wake other threads per frame.
QImage Prepared(const TImageOverlay& o)
{
    const QImage& source = o.Picture;
    const bool direct = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32;
    const QImage in = direct ? source : source.convertToFormat(QImage::Format_ARGB32);
    QImage img(in.size(), QImage::Format_ARGB32);
    // The top byte of an RGB32 pixel is not alpha; it is set to opaque because the result is
    // ARGB32.
    const bool opaque = in.format() == QImage::Format_RGB32;
    const QRgb key = o.TransparentColor & 0xFFFFFF;
    for (int y = 0; y < img.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = opaque ? (from[x] | 0xFF000000u) : from[x];
            // The key is compared without alpha, and a hit becomes 0, a fully transparent pixel.
            to[x] = o.UseTransparentColor && (p & 0xFFFFFF) == key ? 0 : p;
        }
    }
    return img;
}

void PaintText(QPainter& p, const TTextOverlay& t, QSize video, const QDateTime& now)
{
    const QString text = ExpandTextOverlayString(t.String, now);
    if (text.isEmpty()) return;
    QFont font(t.FontName);
    // Sizes are points on a 96 dpi picture, the same on every device we paint on.
    font.setPixelSize(std::max(1, (t.FontSize * 96 + 36) / 72));
    font.setBold(t.Bold);
    font.setStyleStrategy(t.HighResFont ? QFont::PreferAntialias : QFont::NoAntialias);
    p.setFont(font);
    const QFontMetrics fm(font);
    const int align = t.Align == ta_Right    ? Qt::AlignRight
                      : t.Align == ta_Center ? Qt::AlignHCenter
                                             : Qt::AlignLeft;
    const QRect bounds = fm.boundingRect(QRect(0, 0, video.width(), video.height()), align, text);
    // Integer division: 28 points give 2 pixels, and anything under 28 gives 1.
    const int shadow = t.Shadow ? std::max(1, t.FontSize / 14) : 0;
    QRect box =
        PlaceOverlay(t.Position, t.Left, t.Top, QSize(bounds.width() + shadow, bounds.height()), video);
    // Placement counts the shadow, so it keeps the right margin too. The box then shrinks to the
    // bare text width, or right-aligned and centred lines would shift into the shadow's room.
    box.setWidth(bounds.width());
    if (t.Shadow) {
        p.setPen(t.ShadowColor);
        p.drawText(box.translated(shadow, 0), align, text);
    }
    p.setPen(t.FontColor);
    p.drawText(box, align, text);
}

}  // namespace

bool TOverlaySet::HasTarget(bool liveDisplay) const
{
    for (const auto& [slot, o] : Images)
        if (o.Enabled && !o.Picture.isNull() && Goes(o.TargetDisplay, liveDisplay)) return true;
    for (const auto& [slot, t] : Texts)
        if (t.Enabled && !t.String.isEmpty() && Goes(t.TargetDisplay, liveDisplay)) return true;
    return liveDisplay && Shape.Visible;
}

void TOverlaySet::Paint(QPainter& p, QSize video, bool liveDisplay, const QDateTime& now) const
{
    p.save();
    for (const auto& [slot, o] : Images) {
        if (!o.Enabled || o.Picture.isNull() || !Goes(o.TargetDisplay, liveDisplay)) continue;
        QRect target;
        if (o.StretchToVideoSize)
            target = QRect(QPoint(0, 0), video);
        else {
            const QSize size(o.Width > 0 ? o.Width : o.Picture.width(),
                             o.Height > 0 ? o.Height : o.Picture.height());
            target = PlaceOverlay(o.Position, o.Left, o.Top, size, video);
        }
        // A value of 128 paints at about half strength; values outside 0 to 255 are clamped first.
        p.setOpacity(o.AlphaBlend ? std::clamp(o.AlphaBlendValue, 0, 255) / 255.0 : 1.0);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);  // masks keep hard cell edges
        p.drawImage(target, Prepared(o));
    }
    // The last image may have left its own opacity on the painter, which would dim the texts and
    // the shape.
    p.setOpacity(1.0);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    for (const auto& [slot, t] : Texts)
        if (t.Enabled && Goes(t.TargetDisplay, liveDisplay)) PaintText(p, t, video, now);
    // A drag up or to the left gives a negative size, which normalized() turns round: Left 100
    // with Width -40 spans 60 to 100, and a pen of 2 then runs along 61 and 99.
    if (liveDisplay && Shape.Visible && Shape.Width != 0 && Shape.Height != 0) {
        QPen pen(Shape.PenColor, Shape.PenWidth, Shape.PenStyle);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Shape.BrushHollow ? QBrush(Qt::NoBrush) : QBrush(Shape.BrushColor));
        // The pen lies inside the outline, as the editor measures its rectangle.
        const QRectF r = QRectF(Shape.Left, Shape.Top, Shape.Width, Shape.Height)
                             .normalized()
                             .adjusted(Shape.PenWidth / 2.0, Shape.PenWidth / 2.0, -Shape.PenWidth / 2.0,
                                       -Shape.PenWidth / 2.0);
        if (Shape.Kind == sk_Ellipse)
            p.drawEllipse(r);
        else
            p.drawRect(r);
    }
    p.restore();
}
