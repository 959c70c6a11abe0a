/*
 * Turns the byte arrays linked into the program into template lines, style sheets and pictures.
 * The first call of WebAssets runs Load, which copies and decodes everything; later calls return
 * the same constant object, so request threads can read it without a lock.
 */
#include "web/WebAssets.h"

#include <cstddef>

// Made by the build from resources/web (WebAssetsData.cpp in the build tree).
namespace WebAssetsData {
extern const unsigned char PageHtml[];
extern const std::size_t PageHtmlSize;
extern const unsigned char ScreenCss[];
extern const std::size_t ScreenCssSize;
extern const unsigned char PrintCss[];
extern const std::size_t PrintCssSize;
extern const unsigned char DarkBlueJpg[];
extern const std::size_t DarkBlueJpgSize;
extern const unsigned char GreyBgJpg[];
extern const std::size_t GreyBgJpgSize;
extern const unsigned char ConnectingPng[];
extern const std::size_t ConnectingPngSize;
}  // namespace WebAssetsData

namespace {
QByteArray Bytes(const unsigned char* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

TWebAssets Load()
{
    namespace D = WebAssetsData;
    TWebAssets a;
    const QString page = QString::fromUtf8(Bytes(D::PageHtml, D::PageHtmlSize));
    a.PageTemplate = page.split(QLatin1Char('\n'));
    // A line that ended in CR LF was cut at the line feed and still carries the CR; BuildWebPage
    // adds its own CR LF, so it is dropped here.
    for (QString& line : a.PageTemplate) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    }
    // The file's last line end does not begin another line.
    if (!a.PageTemplate.isEmpty() && a.PageTemplate.last().isEmpty()) a.PageTemplate.removeLast();
    a.ScreenCss = Bytes(D::ScreenCss, D::ScreenCssSize);
    a.PrintCss = Bytes(D::PrintCss, D::PrintCssSize);
    a.DarkBlueJpg = Bytes(D::DarkBlueJpg, D::DarkBlueJpgSize);
    a.GreyBgJpg = Bytes(D::GreyBgJpg, D::GreyBgJpgSize);
    a.Connecting = QImage::fromData(Bytes(D::ConnectingPng, D::ConnectingPngSize), "PNG")
                       .convertToFormat(QImage::Format_RGB32);
    return a;
}
}  // namespace

const TWebAssets& WebAssets()
{
    // A local static is initialised once even when several threads arrive together; the others
    // wait until Load has returned.
    static const TWebAssets assets = Load();
    return assets;
}
