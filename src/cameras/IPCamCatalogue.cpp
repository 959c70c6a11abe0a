#include "cameras/IPCamCatalogue.h"

#include <QFile>
#include <QStringDecoder>

#include "platform/Folders.h"

TIPCamCatalogueList IPCamCatalogue;

namespace {

// The catalogue is 8-bit text in the system code page. On Linux there is no
// such code page, so: a file that is valid UTF-8 as a whole (every file that a
// current editor writes, and plain ASCII) is read as UTF-8; anything else is an
// older 8-bit catalogue and is read as Latin-1, which keeps every byte as one
// character and can never fail.
QString DecodeCatalogueText(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(bytes.data(), bytes.size());
}

struct TMarkerValue {
    bool Found = false;   // the marker occurs in the line
    bool Closed = false;  // a double quote ends the value
    QString Text;         // empty unless Closed
};

// The value after the first occurrence of marker, up to the next double quote.
TMarkerValue ValueAfter(QStringView line, QLatin1StringView marker)
{
    TMarkerValue value;
    const qsizetype at = line.indexOf(marker);
    if (at < 0) return value;
    value.Found = true;
    const qsizetype start = at + marker.size();
    const qsizetype end = line.indexOf(u'"', start);
    if (end < 0) return value;
    value.Closed = true;
    value.Text = line.mid(start, end - start).toString();
    return value;
}

void HandleLine(QStringView line, TIPCamCatalogueList& catalogue)
{
    // One line may carry several markers; they act in the order brand, model, end.
    const TMarkerValue brand = ValueAfter(line, QLatin1StringView("<Manufacturer name=\""));
    if (!brand.Text.isEmpty()) catalogue.append(TIPCam{brand.Text, {}, {}, {}});

    // The current brand is always the last one: brands are only ever appended,
    // and only the current one is ever removed.
    const TMarkerValue version = ValueAfter(line, QLatin1StringView("<url version=\""));
    if (!version.Text.isEmpty() && !catalogue.isEmpty()) {
        const QString source = ValueAfter(line, QLatin1StringView("Source=\"")).Text;
        const QString prefix = ValueAfter(line, QLatin1StringView("prefix=\"")).Text;
        const TMarkerValue url = ValueAfter(line, QLatin1StringView("url=\""));
        TIPCam& current = catalogue.last();
        current.Models.append(version.Text + QStringLiteral(" (") + source + QLatin1Char(')'));
        current.Prefixes.append(prefix);
        current.URLs.append(url.Found ? url.Text : QStringLiteral("/"));
    }

    if (line.contains(QLatin1StringView("</Manufacturer>")) && !catalogue.isEmpty() &&
        catalogue.last().Models.isEmpty()) {
        catalogue.removeLast();
    }
}

}  // namespace

TIPCamCatalogueList ParseIPCamCatalogue(QByteArrayView fileBytes)
{
    const QString text = DecodeCatalogueText(fileBytes);
    const QStringView all(text);
    TIPCamCatalogueList catalogue;
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0) end = all.size();
        QStringView line = all.mid(start, end - start);
        if (line.endsWith(u'\r')) line.chop(1);
        HandleLine(line, catalogue);
        start = end + 1;
    }
    return catalogue;
}

TIPCamCatalogueList LoadIPCamCatalogue(const QString& path)
{
    if (path.isEmpty()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return ParseIPCamCatalogue(file.readAll());
}

void ReadIPCamCatalogue()
{
    IPCamCatalogue = LoadIPCamCatalogue(FindShippedFile(QStringLiteral("ipcamdata.xml")));
}

QString IPCamModelPort(const QString& prefix)
{
    return prefix == QLatin1StringView("rtsp://") ? QStringLiteral("554") : QStringLiteral("80");
}
