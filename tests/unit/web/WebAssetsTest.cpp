// The web page's built-in files: the pictures decode at their stated sizes, the
// Connecting picture shows dark writing in the middle of white, the template
// carries every placeholder and the picture refresh script, and the screen
// style sheet carries the rules that lay out the page.

#include "web/WebAssets.h"

#include <QBuffer>
#include <QImageReader>
#include <gtest/gtest.h>

namespace {
QImage DecodeJpeg(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "JPEG");
    return reader.read();
}

int Grey(QRgb c)
{
    return qGray(c);
}
}  // namespace

TEST(WebAssets, TheStripsAreJpegsOfTheirSizesAndColours)
{
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        int Height;
    };
    const TWebAssets& a = WebAssets();
    const TCase cases[] = {{"darkblue.jpg", a.DarkBlueJpg, 44}, {"greybg.jpg", a.GreyBgJpg, 74}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(c.Bytes.startsWith("\xFF\xD8\xFF"));  // served as stored: a JPEG file
        const QImage image = DecodeJpeg(c.Bytes);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(1, c.Height));
    }
    // Blue and darker at the bottom; light grey.
    const QImage blue = DecodeJpeg(a.DarkBlueJpg);
    for (int y : {0, 21, 43}) {
        const QColor c = blue.pixelColor(0, y);
        EXPECT_GT(c.blue(), c.red() + 60) << y;
        EXPECT_GT(c.blue(), c.green() + 20) << y;
    }
    EXPECT_GT(Grey(blue.pixel(0, 0)), Grey(blue.pixel(0, 43)) + 40);
    const QImage grey = DecodeJpeg(a.GreyBgJpg);
    for (int y : {0, 37, 73}) {
        const QColor c = grey.pixelColor(0, y);
        EXPECT_NEAR(c.red(), 232, 16) << y;
        EXPECT_LE(std::abs(c.red() - c.blue()), 4) << y;
    }
}

TEST(WebAssets, ConnectingIsDarkWritingInTheMiddleOfWhite)
{
    const QImage& image = WebAssets().Connecting;
    ASSERT_EQ(image.size(), QSize(238, 94));
    EXPECT_TRUE(image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32);
    int white = 0;
    int dark = 0;
    QRect ink;  // the box around the dark pixels
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int g = Grey(image.pixel(x, y));
            if (g >= 250) ++white;
            if (g < 80) {
                ++dark;
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    EXPECT_GT(white, image.width() * image.height() * 3 / 4);
    EXPECT_GT(dark, 500);
    // The word fills most of the width, leaves a margin all round and sits in the centre.
    EXPECT_TRUE(QRect(4, 16, 230, 62).contains(ink))
        << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    EXPECT_GT(ink.width(), 180);
    EXPECT_NEAR(ink.center().x(), image.width() / 2, 8);
    EXPECT_NEAR(ink.center().y(), image.height() / 2, 8);
}

TEST(WebAssets, TheTemplateHoldsThePlaceholdersAndTheRefreshScript)
{
    const QStringList& lines = WebAssets().PageTemplate;
    ASSERT_GT(lines.size(), 20);
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')));
    }
    EXPECT_EQ(lines.first(), QLatin1String("<html>"));
    EXPECT_EQ(lines.last(), QLatin1String("</html>"));
    const QString page = lines.join(QLatin1Char('\n'));
    const char* expected[] = {
        "{camera_name}",
        "{monitoring}",
        "{recording}",
        "{links_to_cameras_here}",
        "<title>Web Access</title>",
        "href=\"s.css\"",
        "href=\"print.css\" media=\"print\"",
        "<a href=\"/left\" style=\"text-decoration:none\"><b>&#8678;</b></a>",
        "<a href=\"/right\" style=\"text-decoration:none\"><b>&#8680;</b></a>",
        "<a href=\"/logoff\">Logoff</a>",
        "web browser&amp;#39;s help",
        "var c = 1476475488;",
        "pl.src = \"frame.jpg?id=\" + c;",
        "setTimeout(updatelink, 333);",
        "setTimeout(updatelink, 0);",
        "StartScreen();",
        "<img name=\"img\" id=\"img\" class=\"center-fit\" src=\"frame.jpg?id=1476475612\">",
    };
    for (const char* text : expected) {
        EXPECT_TRUE(page.contains(QLatin1String(text))) << text;
    }
    // The placeholders are kept apart from each other, each on one line.
    for (const char* p : {"{camera_name}", "{monitoring}", "{recording}", "{links_to_cameras_here}"}) {
        EXPECT_EQ(page.count(QLatin1String(p)), 1) << p;
    }
}

TEST(WebAssets, TheStyleSheetsHoldThePageRules)
{
    const TWebAssets& a = WebAssets();
    const char* screen[] = {
        ".center-fit {\n  max-width: 100%;\n  max-height: calc(100vh - 75px);\n  margin: auto;\n}",
        ".headertable {\n  width: 100%;\n  background-color: #e8e8e8;\n  background-image: url(greybg.jpg);",
        "background: #4192e5 url(darkblue.jpg);",
        ".headertable th, .headertable td {\n  vertical-align: middle;\n}",
        "a:hover, a:active {\n  color: #1e9000;\n}",
        ".headerrow2 {\n  height: 30px;\n}",
        ".imgbox {\n  height: 100%;\n}",
    };
    for (const char* rule : screen) {
        EXPECT_TRUE(a.ScreenCss.contains(rule)) << rule;
    }
    EXPECT_TRUE(a.PrintCss.contains(".noprint {\n  display: none;\n}"));
    EXPECT_TRUE(a.PrintCss.contains("font-size: 9pt;"));
}
