#pragma once
// The web server's built-in page template, style sheets and pictures, compiled into
// the program; loaded once, never changed at run time.
// Thread: any (the first call loads them; later calls only read).
#include <QByteArray>
#include <QImage>
#include <QStringList>
struct TWebAssets {
    QStringList PageTemplate;  // the template's lines, without line ends
    QByteArray ScreenCss;      // served as "/s.css"
    QByteArray PrintCss;       // served as "/print.css"
    QByteArray DarkBlueJpg;    // 1 x 44, served byte for byte
    QByteArray GreyBgJpg;      // 1 x 74, served byte for byte
    QImage Connecting;         // 238 x 94, the first web picture
};
const TWebAssets& WebAssets();
