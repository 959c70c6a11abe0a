/*
 * Checks the reader of the camera catalogue, which looks for markers line by line and does not
 * parse XML. A table feeds small byte texts to ParseIPCamCatalogue and compares whole brand lists,
 * including what happens to broken lines, empty brands and different encodings. Further tests
 * cover a missing file, the global IPCamCatalogue that ReadIPCamCatalogue refills, and the port
 * that goes with a prefix. The last test checks the shipped file with its own patterns and then
 * holds its counts against the parser's and builds an address from each model. In a brand, the
 * entries of Models, Prefixes and URLs with the same index belong together.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <array>
#include <QRegularExpression>
#include <QStringDecoder>
#include <ostream>

#include "TestHome.h"
#include "cameras/IPCamCatalogue.h"
#include "cameras/IPCamAddress.h"

// Stands outside the unnamed namespace so that argument-dependent lookup finds it beside TIPCam
// and failures show readable brands.
void PrintTo(const TIPCam& cam, std::ostream* os)
{
    *os << "{" << cam.Brand.toStdString() << ":";
    // Models sets the number of rows. value(k) gives an empty string past the end of a list, so a
    // brand whose three lists differ in length can still be printed.
    for (qsizetype k = 0; k < cam.Models.size(); ++k) {
        *os << " [" << cam.Models[k].toStdString() << " | " << cam.Prefixes.value(k).toStdString() << " | "
            << cam.URLs.value(k).toStdString() << "]";
    }
    *os << "}";
}

namespace {

// Builds an expected brand; each triple is model, prefix, URL. The model is given as the reader
// forms it, version and source together as in "P1435 (RTSP)".
TIPCam Brand(const char* name, std::initializer_list<std::array<const char*, 3>> models = {})
{
    TIPCam cam;
    cam.Brand = QString::fromUtf8(name);
    // One entry goes to each list per model, which keeps the three lists aligned. Without models
    // they stay empty, as expected for a brand whose end marker is missing.
    for (const auto& m : models) {
        cam.Models.append(QString::fromUtf8(m[0]));
        cam.Prefixes.append(QString::fromUtf8(m[1]));
        cam.URLs.append(QString::fromUtf8(m[2]));
    }
    return cam;
}

struct TReaderCase {
    const char* Name;
    // Raw bytes and not a QString, because choosing between UTF-8 and Latin-1 is part of what is
    // tested.
    QByteArray File;
    TIPCamCatalogueList Expected;
};

// Prints the case's name, so a failure does not dump the whole input.
void PrintTo(const TReaderCase& c, std::ostream* os)
{
    *os << c.Name;
}

class TReaderTable : public ::testing::TestWithParam<TReaderCase> {};

// A value runs from its marker to the next quote. In the line for "v4" the quote after "s" is
// missing, so the source becomes "s Prefix=". A missing url gives "/", while an empty or
// unterminated one gives an empty string. A line whose version is empty or unterminated adds no
// model.
TEST_P(TReaderTable, Reads)
{
    // An end marker removes the last brand if it has no models, and models go to whichever brand
    // is then last. With A holding one model and B and C none, the first end removes C, the second
    // B, and the third leaves A alone. Model lines are dropped while the list is empty. When a
    // line repeats a marker, its first occurrence counts, and a brand, its model and its end may
    // share a line.
    EXPECT_EQ(ParseIPCamCatalogue(GetParam().File), GetParam().Expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Catalogue, TReaderTable, ::testing::Values(
    TReaderCase{"FullEntries",
        "<?xml version=\"1.0\"?>\n<Cams>\n"
        "  <Manufacturer name=\"Axis\">\n"
        "    <url version=\"P1435\" Source=\"RTSP\" prefix=\"rtsp://\" url=\"/axis-media/media.amp\"/>\n"
        "    <url version=\"P1435\" Source=\"MJPEG\" prefix=\"http://\" url=\"/axis-cgi/mjpg/video.cgi?a=1&b=2\"/>\n"
        "  </Manufacturer>\n"
        "  <Manufacturer name=\"Sony\">\n"
        "    <url version=\"SNC\" Source=\"JPEG\" prefix=\"http://\" url=\"/oneshotimage.jpg\"/>\n"
        "  </Manufacturer>\n</Cams>\n",
        {Brand("Axis", {{"P1435 (RTSP)", "rtsp://", "/axis-media/media.amp"},
                        {"P1435 (MJPEG)", "http://", "/axis-cgi/mjpg/video.cgi?a=1&b=2"}}),
         Brand("Sony", {{"SNC (JPEG)", "http://", "/oneshotimage.jpg"}})}},
    TReaderCase{"MissingAttributes",
        "<Manufacturer name=\"A\">\n"
        "<url version=\"v1\"/>\n"                                   // no url: "/"
        "<url version=\"v2\" url=\"\"/>\n"                          // empty url stays empty
        "<url version=\"v3\" Source=\"s\" prefix=\"http://\" url=\"/open\n"  // unterminated: empty
        "<url version=\"v4\" Source=\"s Prefix=\"rtsp://\" url=\"/p\"/>\n"   // markers are case-sensitive
        "</Manufacturer>\n",
        {Brand("A", {{"v1 ()", "", "/"}, {"v2 ()", "", ""}, {"v3 (s)", "http://", ""},
                     {"v4 (s Prefix=)", "", "/p"}})}},
    TReaderCase{"ValuesAreLiteral",
        "<Manufacturer name=\"A &amp; B\">\n"
        "<url version=\"v\" Source=\"s\" prefix=\"http://\" url=\"/x?a=1&amp;b=2\" url=\"/second\"/>\n"
        "</Manufacturer>\n",
        {Brand("A &amp; B", {{"v (s)", "http://", "/x?a=1&amp;b=2"}})}},
    TReaderCase{"IgnoredModelLines",
        "<url version=\"early\" Source=\"s\" prefix=\"http://\" url=\"/before-any-brand\"/>\n"
        "<Manufacturer name=\"A\">\n"
        "<url version=\"\" Source=\"s\" prefix=\"http://\" url=\"/empty-version\"/>\n"
        "<url version=\"open Source=\n"
        "<url version= \"spaced\" url=\"/x\"/>\n"
        "<url version=\"kept\" url=\"/k\"/>\n"
        "</Manufacturer>\n",
        {Brand("A", {{"kept ()", "", "/k"}})}},
    TReaderCase{"BrandWithoutModelsIsRemoved",
        "<Manufacturer name=\"A\">\n<url version=\"a1\" url=\"/a\"/>\n</Manufacturer>\n"
        "<Manufacturer name=\"Empty\">\n</Manufacturer>\n"
        "<url version=\"stray\" url=\"/s\"/>\n",  // goes to A again, the current brand once more
        {Brand("A", {{"a1 ()", "", "/a"}, {"stray ()", "", "/s"}})}},
    TReaderCase{"EmptyOrOpenBrandNameAddsToPrevious",
        "<Manufacturer name=\"A\">\n<url version=\"a1\" url=\"/a\"/>\n</Manufacturer>\n"
        "<Manufacturer name=\"\">\n<url version=\"a2\" url=\"/b\"/>\n</Manufacturer>\n"
        "<Manufacturer name=\"Open\n<url version=\"a3\" url=\"/c\"/>\n</Manufacturer>\n"
        "<manufacturer name=\"lower\">\n<Manufacturer name= \"spaced\">\n",
        {Brand("A", {{"a1 ()", "", "/a"}, {"a2 ()", "", "/b"}, {"a3 ()", "", "/c"}})}},
    TReaderCase{"MissingEndKeepsBrand",
        "<Manufacturer name=\"A\">\n<url version=\"a1\" url=\"/a\"/>\n</Manufacturer>\n"
        "<Manufacturer name=\"NoEnd\">\n",
        {Brand("A", {{"a1 ()", "", "/a"}}), Brand("NoEnd")}},
    TReaderCase{"EndMarkersRemoveBackwards",
        // B has no end and no models; the two ends remove C, then B.
        "<Manufacturer name=\"A\">\n<url version=\"a1\" url=\"/a\"/>\n</Manufacturer>\n"
        "<Manufacturer name=\"B\">\n<Manufacturer name=\"C\">\n</Manufacturer>\n</Manufacturer>\n"
        "</Manufacturer>\n",
        {Brand("A", {{"a1 ()", "", "/a"}})}},
    TReaderCase{"ModelBeforeBrandIsIgnoredEvenAfterRemoval",
        "<Manufacturer name=\"A\">\n</Manufacturer>\n<url version=\"x\" url=\"/x\"/>\n",
        {}},
    TReaderCase{"DuplicatesAllAppear",
        "<Manufacturer name=\"A\">\n<url version=\"m\" url=\"/1\"/>\n<url version=\"m\" url=\"/1\"/>\n</Manufacturer>\n"
        "<Manufacturer name=\"A\">\n<url version=\"m\" url=\"/1\"/>\n</Manufacturer>\n",
        {Brand("A", {{"m ()", "", "/1"}, {"m ()", "", "/1"}}), Brand("A", {{"m ()", "", "/1"}})}},
    TReaderCase{"SeveralMarkersOnOneLine",
        "<Manufacturer name=\"A\"><url version=\"a1\" Source=\"s\" prefix=\"rtsp://\" url=\"/a\"/></Manufacturer>\n"
        "<Manufacturer name=\"Gone\"></Manufacturer>\n"
        "<Manufacturer name=\"B\"><Manufacturer name=\"ignored\">\n"
        "<url version=\"b1\" url=\"/b\"/></Manufacturer>\n",
        {Brand("A", {{"a1 (s)", "rtsp://", "/a"}}), Brand("B", {{"b1 ()", "", "/b"}})}},
    TReaderCase{"LineEndings",
        // CR LF ends a line like LF; a lone CR does not, and a last line needs no end.
        "<Manufacturer name=\"A\">\r\n<url version=\"a1\" url=\"/a\r\n"
        "<url version=\"a2\" url=\"/b\"/>\r<url version=\"skipped\" url=\"/c\"/>\r\n"
        "<url version=\"last\" url=\"/z\"/>",
        {Brand("A", {{"a1 ()", "", ""}, {"a2 ()", "", "/b"}, {"last ()", "", "/z"}})}},
    TReaderCase{"Latin1WhenNotUtf8",
        "<Manufacturer name=\"Cam\xe9ra\">\n<url version=\"\xb5-1\" url=\"/x\"/>\n</Manufacturer>\n",
        {Brand("Cam\u00e9ra", {{"\u00b5-1 ()", "", "/x"}})}},
    TReaderCase{"Utf8WhenValid",
        "<Manufacturer name=\"Cam\xc3\xa9ra\">\n<url version=\"\xe6\x91\x84\" url=\"/x\"/>\n</Manufacturer>\n",
        {Brand("Cam\u00e9ra", {{"\u6444 ()", "", "/x"}})}},
    // The choice is made for the whole file: one byte that is not UTF-8, even a
    // cut-off sequence at the very end, makes every line Latin-1.
    TReaderCase{"OneStrayByteMakesAllLatin1",
        "<Manufacturer name=\"Cam\xc3\xa9ra\">\n<url version=\"v\" url=\"/x\"/>\n</Manufacturer>\n<!-- \xc3",
        {Brand("Cam\u00c3\u00a9ra", {{"v ()", "", "/x"}})}},
    TReaderCase{"Empty", "", {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });
// clang-format on

TEST(Catalogue, ModelPortRule)
{
    EXPECT_EQ(IPCamModelPort(QStringLiteral("rtsp://")), QStringLiteral("554"));
    for (const char* prefix : {"http://", "onvif://", "RTSP://", "rtsp", "rtsps://", ""})
        EXPECT_EQ(IPCamModelPort(QString::fromLatin1(prefix)), QStringLiteral("80")) << prefix;
}

// A file that cannot be opened, or an empty path, gives an empty list and no exception.
TEST(Catalogue, MissingFileGivesEmptyCatalogue)
{
    EXPECT_TRUE(LoadIPCamCatalogue(QStringLiteral("/nonexistent/ipcamdata.xml")).isEmpty());
    EXPECT_TRUE(LoadIPCamCatalogue(QString()).isEmpty());
}

// Points into the source tree, while ReadIPCamCatalogue finds its file without being given a path.
QString ShippedPath()
{
    return SourceDir() + QStringLiteral("/resources/data/ipcamdata.xml");
}

TEST(Catalogue, ReadingRebuildsFromTheFileBesideTheProgram)
{
    const TIPCamCatalogueList shipped = LoadIPCamCatalogue(ShippedPath());
    // With an empty list the comparisons below could pass without anything having been read.
    ASSERT_FALSE(shipped.isEmpty());
    // A leftover brand shows that reading replaces the global list and does not add to it.
    IPCamCatalogue = {Brand("Stale", {{"old ()", "", "/"}})};
    // The second round would find twice the brands if reading appended to the previous result.
    for (int reading = 0; reading < 2; ++reading) {
        ReadIPCamCatalogue();
        ASSERT_EQ(IPCamCatalogue.size(), shipped.size()) << "reading " << reading;
        // Compared inside EXPECT_TRUE on purpose of output: a failure names the reading and does
        // not print both catalogues in full.
        EXPECT_TRUE(IPCamCatalogue == shipped) << "reading " << reading;
    }
    // The list is global, so it is emptied to keep later tests independent of this one.
    IPCamCatalogue.clear();
}

// The shipped file, checked line by line independently of the reader: every
// model line is complete and well formed, so nothing is absorbed silently.
TEST(Catalogue, ShippedCatalogueIsWellFormed)
{
    QFile file(ShippedPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Stateless makes a sequence cut off at the end of the data count as an error. Otherwise the
    // decoder would keep it and wait for more input.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // decode() returns a lazy object, and the conversion happens on assignment to the QString.
    // hasError() below means something only after that, so this must not become auto.
    const QString text = utf8.decode(bytes);
    // With an invalid byte the reader would take the whole file as Latin-1, and the text examined
    // here would no longer be the one it sees.
    ASSERT_FALSE(utf8.hasError());

    // The marker must stand alone on its line, with a name that is not empty.
    const QRegularExpression brandLine(QString::fromLatin1(R"re(^\s*<Manufacturer name="[^"]+">\s*$)re"));
    // Fixes the order of the attributes and allows three prefixes. Groups 3 and 4, prefix and url,
    // are used below; only the url may be empty.
    const QRegularExpression modelLine(QString::fromLatin1(
        R"re(^\s*<url version="([^"]+)" Source="([^"]+)" prefix="(http://|rtsp://|onvif://)" url="([^"]*)"/>\s*$)re"));
    // Matches anything in square brackets, so a misspelt placeholder is found as well as a known
    // one.
    const QRegularExpression placeholder(QString::fromLatin1(R"re(\[[^\]]*\])re"));
    // Narrower than what the address builders fill in: [WIDTH] and [HEIGHT] would be reported
    // here. The comparison is also case-sensitive.
    const QStringList known{"[USERNAME]", "[PASSWORD]", "[CHANNEL]"};

    int brandLines = 0, modelLines = 0, endLines = 0;
    // Enforces strict nesting: a brand opens only when none is open, and models and ends need an
    // open one.
    bool inBrand = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        const QString& line = lines[n];
        // Lines are counted from 1, as an editor shows them.
        const std::string where = "line " + std::to_string(n + 1) + ": " + line.toStdString();
        // These loose searches only pick the kind of line. A line with the marker but a faulty
        // rest is therefore still sent to the strict pattern and reported, not skipped.
        const bool brand = line.contains(QLatin1String("<Manufacturer name=\""));
        const bool model = line.contains(QLatin1String("<url version=\""));
        const bool end = line.contains(QLatin1String("</Manufacturer>"));
        // The reader accepts several markers on a line; the shipped file is held to one.
        EXPECT_LE(int(brand) + int(model) + int(end), 1) << where;
        EXPECT_FALSE(line.contains(QLatin1Char('\r'))) << where;
        if (brand) {
            EXPECT_FALSE(inBrand) << where;
            EXPECT_TRUE(brandLine.match(line).hasMatch()) << where;
            inBrand = true;
            ++brandLines;
        } else if (model) {
            EXPECT_TRUE(inBrand) << where;
            const auto m = modelLine.match(line);
            // Ends the test here, because without a match the captured prefix and url would be
            // empty and the checks on them meaningless.
            ASSERT_TRUE(m.hasMatch()) << where;
            const QString prefix = m.captured(3), url = m.captured(4);
            // An ONVIF entry has no path of its own, so its address ends after the port. The other
            // prefixes need a path from the root.
            if (prefix == QLatin1String("onvif://"))
                EXPECT_TRUE(url.isEmpty()) << where;
            else
                EXPECT_TRUE(url.startsWith(QLatin1Char('/'))) << where;
            for (auto it = placeholder.globalMatch(url); it.hasNext();)
                EXPECT_TRUE(known.contains(it.next().captured(0))) << where;
            ++modelLines;
        } else if (end) {
            EXPECT_TRUE(inBrand) << where;
            inBrand = false;
            ++endLines;
        }
    }
    EXPECT_FALSE(inBrand);
    EXPECT_EQ(brandLines, endLines);

    const TIPCamCatalogueList catalogue = ParseIPCamCatalogue(bytes);
    // Equality means that no brand line was overlooked and no brand was removed for having no
    // models.
    ASSERT_EQ(catalogue.size(), brandLines);
    int models = 0;
    for (const TIPCam& cam : catalogue) {
        EXPECT_FALSE(cam.Models.isEmpty()) << cam.Brand.toStdString();
        models += cam.Models.size();
        for (qsizetype k = 0; k < cam.Models.size(); ++k) {
            const QString port = IPCamModelPort(cam.Prefixes[k]);
            const QString address =
                GetCameraStreamURL({"192.168.1.20", port, cam.URLs[k], cam.Prefixes[k], "admin", "secret"});
            EXPECT_TRUE(address.startsWith(cam.Prefixes[k] + "192.168.1.20:" + port))
                << address.toStdString();
            // Neither sample credential contains a bracket, so one left in the address is a
            // placeholder that was not filled.
            EXPECT_FALSE(address.contains(QLatin1Char('['))) << address.toStdString();
        }
    }
    // The reader kept exactly as many models as there are model lines, so none was dropped or
    // counted twice.
    EXPECT_EQ(models, modelLines);
}

}  // namespace
