/*
 * Supplies the program's names and addresses, lets branding text replace them, and cuts a branded
 * tool-bar strip into pictures. Defaults gives the starting values, and ApplyCndIni then works
 * over them. ManualURL is built from HomePageURL but ApplyCndIni does not touch it, so
 * DeriveManualURL has to run again after the home page changes.
 */
#include "core/Branding.h"

#include <QList>

const char* const kProgramVersion = ORVANTA_VERSION;

namespace {
const QString kBuiltInTitle = QStringLiteral("Orvanta");
const QString kMakerHomePage = QStringLiteral("http://www.orvanta.net");
const QString kMakerSupport = QStringLiteral("support@orvanta.net");
}  // namespace

TBranding TBranding::Defaults()
{
    TBranding b;
    b.AppTitle = kBuiltInTitle;
    b.PublisherName = b.AppTitle + QStringLiteral(" Software");
    b.SupportEmail = kMakerSupport;
    b.HomePageURL = kMakerHomePage;
    b.DefaultHomePageURL = kMakerHomePage;
    b.UpdateURL = b.HomePageURL + QStringLiteral("/download/version.html");
    b.IsBranded = false;
    b.DeriveManualURL();
    return b;
}

QString CutAfterHost(const QString& url)
{
    const int scheme = url.indexOf(QStringLiteral("://"));
    const int from = scheme >= 0 ? scheme + 3 : 0;
    const int slash = url.indexOf(QLatin1Char('/'), from);
    return slash >= 0 ? url.left(slash) : url;
}

void TBranding::ApplyCndIni(const QByteArray& raw)
{
    IsBranded = true;
    UpdateURL.clear();
    PublisherName.clear();
    // cnd.ini is 8-bit text in the system code page; Latin-1 keeps every byte.
    const QString text = QString::fromLatin1(raw);
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString appName, appPub, appPubURL, support, update;
    // The flags tell a missing key from an empty value: AppName="" sets an empty title, while no
    // AppName line keeps the old one. When a key is repeated, its last line wins.
    bool hasName = false, hasPub = false, hasPubURL = false, hasSupport = false, hasUpdate = false;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty()) continue;
        line.chop(1);  // the closing quote
        auto take = [&line](const char* key, QString& value, bool& has) {
            const QString prefix = QLatin1String(key) + QStringLiteral("=\"");
            if (!line.startsWith(prefix)) return false;
            value = line.mid(prefix.size());
            has = true;
            return true;
        };
        // The "=" and quote after each key keep "AppPub" from taking "AppPubURL" lines.
        if (take("AppName", appName, hasName)) continue;
        if (take("AppPub", appPub, hasPub)) continue;
        if (take("AppPubURL", appPubURL, hasPubURL)) continue;
        if (take("AppSupportEmail", support, hasSupport)) continue;
        take("UpdateURL", update, hasUpdate);
    }
    if (hasName) AppTitle = appName;
    if (hasPub) PublisherName = appPub;
    if (hasPubURL) {
        AppPubURLFull = appPubURL;
        HomePageURL = CutAfterHost(appPubURL);
    }
    if (hasSupport) SupportEmail = support;
    if (hasUpdate) UpdateURL = update;
}

void TBranding::DeriveManualURL()
{
    ManualURL = HomePageURL + QStringLiteral("/go") + QStringLiteral("/manual/");
}

std::vector<QImage> SplitToolbarBitmap(const QImage& bitmap)
{
    std::vector<QImage> pictures;
    // 624 is 13 * 48, so the copies below stay inside the bitmap.
    if (bitmap.width() != 624 || bitmap.height() != 48) return pictures;
    // The scan-line cast below relies on this format's one QRgb per pixel, and the cleared pixels
    // need its alpha channel.
    const QImage argb = bitmap.convertToFormat(QImage::Format_ARGB32);
    // One colour, from the corner of the whole strip, serves all 13 pictures.
    const QRgb transparent = argb.pixel(0, 0);
    for (int i = 0; i < 13; ++i) {
        QImage p = argb.copy(i * 48, 0, 48, 48);
        for (int y = 0; y < 48; ++y) {
            auto* line = reinterpret_cast<QRgb*>(p.scanLine(y));
            // The mask leaves alpha out of the comparison; a matching pixel becomes 0, which is
            // fully transparent.
            for (int x = 0; x < 48; ++x)
                if ((line[x] & 0xFFFFFF) == (transparent & 0xFFFFFF)) line[x] = 0;
        }
        pictures.push_back(p);
    }
    return pictures;
}
