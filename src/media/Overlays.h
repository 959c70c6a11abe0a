#pragma once
// Image, text and shape overlays of the video component, drawn in video pixels.
// The same painting serves the live display (with a transform from video to
// widget coordinates) and the burn-in into a copy of a frame (recordings,
// snapshots), so both show the overlays at the same place.
// Pure value types; TOverlaySet is copied under the component's overlay lock.

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <map>

class QPainter;

// Where an overlay sits in the picture. op_Custom uses Left/Top as given.
enum TOverlayPosition {
    op_Custom,
    op_LeftTop,
    op_CenterTop,
    op_RightTop,
    op_LeftBottom,
    op_CenterBottom,
    op_RightBottom,
    op_Center,
};

// Alignment of a text inside its own box (several lines).
enum TTextAlign { ta_Left, ta_Center, ta_Right };

// Target display: -1 every output (display, recordings, snapshots), -2 the live display only.
constexpr int OverlayTarget_Everywhere = -1;
constexpr int OverlayTarget_LiveOnly = -2;

struct TImageOverlay {
    bool Enabled = false;
    QImage Picture;  // any format; converted for painting
    TOverlayPosition Position = op_Custom;
    int Left = 0;  // offset from the anchoring edge, video pixels
    int Top = 0;
    int Width = -1;  // drawn size; -1 takes the picture's own size
    int Height = -1;
    bool StretchToVideoSize = false;
    bool UseTransparentColor = false;
    QRgb TransparentColor = 0;  // RGB only; 0 is black
    bool AlphaBlend = false;
    int AlphaBlendValue = 255;  // 0 invisible .. 255 opaque
    int TargetDisplay = OverlayTarget_LiveOnly;
};

struct TTextOverlay {
    bool Enabled = false;
    QString String;  // may hold %sys_time[pattern]%
    QString FontName = QStringLiteral("Arial");
    int FontSize = 14;  // points at 96 dpi of the video picture
    bool Bold = false;
    QColor FontColor = Qt::white;
    bool Shadow = false;  // a copy in ShadowColor one pixel per 14 points to the east
    QColor ShadowColor = Qt::black;
    bool HighResFont = true;  // antialiased glyphs
    TTextAlign Align = ta_Left;
    TOverlayPosition Position = op_LeftTop;
    int Left = 5;  // margin from the anchoring edge, video pixels
    int Top = 5;
    int TargetDisplay = OverlayTarget_LiveOnly;
};

enum TShapeKind { sk_Rectangle, sk_Ellipse };

// The outline the mask editor draws while the user drags a rectangle.
struct TShapeOverlay {
    bool Visible = false;
    TShapeKind Kind = sk_Rectangle;
    int Left = 0, Top = 0, Width = 0, Height = 0;  // video pixels
    QColor PenColor = Qt::green;
    int PenWidth = 1;
    Qt::PenStyle PenStyle = Qt::SolidLine;
    bool BrushHollow = true;
    QColor BrushColor = Qt::transparent;
};

// Replaces every %sys_time[pattern]% by the time in that pattern; the pattern
// letters are the component's: dd day, mm month (minutes after hh), yy or yyyy year,
// hh hours, nn minutes, ss seconds, zzz milliseconds. Other text stays as it is.
QString ExpandTextOverlayString(const QString& text, const QDateTime& now);

struct TOverlaySet {
    std::map<int, TImageOverlay> Images;
    std::map<int, TTextOverlay> Texts;
    TShapeOverlay Shape;

    bool HasTarget(bool liveDisplay) const;
    // Paints, in video coordinates (the painter's transform maps them to the device),
    // every enabled overlay that goes to the live display (liveDisplay) or to every output.
    // Slots paint in increasing number, images before texts, the shape last (live only).
    void Paint(QPainter& painter, QSize videoSize, bool liveDisplay, const QDateTime& now) const;
};

// The rectangle an overlay of the given size takes in a picture of videoSize.
QRect PlaceOverlay(TOverlayPosition position, int left, int top, QSize size, QSize videoSize);
