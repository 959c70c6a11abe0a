/*
 * Turns device search text into entries, folds them into the caller's list and formats that list
 * for display. Parsed devices go through MergeFoundDevices, which trims them and joins those that
 * agree on address and port; UPnP answers go to MergeUPnPDevice, which matches on the address
 * alone. Both append at the end and never reorder, and MarkOnvifEntries depends on that, because
 * it picks its entries by position.
 */
#include "net/DeviceList.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

bool IsAddressChar(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.');
}

// The first run of digits and dots is the address; a ':' right after it and the
// run that follows give the port ("http://10.0.0.5:8080/onvif" -> 10.0.0.5, 8080).
void ReadAddressLine(const QString& line, TFoundDevice& device)
{
    device.Address.clear();
    device.Port.clear();
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && !IsAddressChar(line[i])) ++i;
    const qsizetype start = i;
    while (i < n && IsAddressChar(line[i])) ++i;
    device.Address = line.mid(start, i - start);
    if (device.Address.isEmpty() || i >= n || line[i] != QLatin1Char(':')) return;
    const qsizetype portStart = ++i;
    while (i < n && IsAddressChar(line[i])) ++i;
    device.Port = line.mid(portStart, i - portStart);
}

QString After(const QString& line, qsizetype markerAt, qsizetype markerSize)
{
    return line.mid(markerAt + markerSize);
}

// An empty port matches any port, so the relation is not transitive: an entry without a port
// matches both 80 and 8080, which do not match each other.
bool SamePort(const QString& a, const QString& b)
{
    return a.isEmpty() || b.isEmpty() || a.compare(b, Qt::CaseInsensitive) == 0;
}

void FillIfEmpty(QString& field, const QString& value)
{
    if (field.isEmpty() && !value.isEmpty()) field = value;
}

}  // namespace

TFoundDevices ParseDeviceListText(const QString& text)
{
    // CR LF yields an extra empty line, which holds no marker and changes nothing.
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
    const QLatin1String newMarker("-new-"), ipMarker("-ip-"), nameMarker("/name/"), modelMarker("/model/");
    TFoundDevices devices;
    bool open = false;
    TFoundDevice device;
    for (const QString& line : text.split(lineBreak)) {
        if (line.contains(newMarker, Qt::CaseInsensitive)) {
            if (open) devices.append(device);
            device = TFoundDevice();
            open = true;
            continue;
        }
        if (!open) continue;
        qsizetype at = -1;
        if (line.contains(ipMarker, Qt::CaseInsensitive))
            ReadAddressLine(line, device);
        else if ((at = line.indexOf(nameMarker, 0, Qt::CaseInsensitive)) >= 0)
            device.Brand = After(line, at, nameMarker.size());
        else if ((at = line.indexOf(modelMarker, 0, Qt::CaseInsensitive)) >= 0)
            device.Model = After(line, at, modelMarker.size());
    }
    // A device is stored when the next one opens, so the last is still pending here.
    if (open) devices.append(device);
    return devices;
}

void MergeFoundDevices(TFoundDevices& found, const TFoundDevices& devices)
{
    for (const TFoundDevice& d : devices) {
        const TFoundDevice device{d.Brand.trimmed(), d.Model.trimmed(), d.Address.trimmed(), d.Port.trimmed(),
                                  d.UniqueName.trimmed()};
        if (device.Address.isEmpty()) continue;
        // This pointer into found stays valid because the list grows only when no entry matched.
        TFoundDevice* entry = nullptr;
        for (TFoundDevice& e : found) {
            if (e.Address.compare(device.Address, Qt::CaseInsensitive) == 0 &&
                SamePort(e.Port, device.Port)) {
                entry = &e;
                break;
            }
        }
        if (!entry) {
            found.append(TFoundDevice{device.Brand, device.Model, device.Address, device.Port, QString()});
            continue;
        }
        FillIfEmpty(entry->Brand, device.Brand);
        FillIfEmpty(entry->Model, device.Model);
        // Once filled, the port tells devices apart: after 80 is stored here, a later 8080 no
        // longer matches this entry.
        FillIfEmpty(entry->Port, device.Port);
    }
}

void MergeUPnPDevice(TFoundDevices& found, const QString& brand, const QString& model, const QString& address,
                     const QString& uniqueName)
{
    if (address.isEmpty()) return;
    for (TFoundDevice& e : found) {
        if (e.Address == address) {
            e.Brand = brand;
            e.Model = model;
            return;
        }
    }
    found.append(TFoundDevice{brand, model, address, QString(), uniqueName});
}

void MarkOnvifEntries(TFoundDevices& found, qsizetype onvifCount)
{
    // The bound covers a count larger than the list; a negative count marks nothing. Each call
    // adds the suffix again, so call it once per list.
    const qsizetype n = std::min(onvifCount, found.size());
    for (qsizetype i = 0; i < n; ++i) found[i].Model += QStringLiteral(" (IP camera?)");
}

QString DeviceListLine(const TFoundDevice& device)
{
    return device.Brand + QLatin1Char(' ') + device.Model + QStringLiteral(" (IP: ") + device.Address +
           QLatin1Char(')');
}
