#pragma once
// The list of devices found on the local network, as the camera window offers it.
// Both ONVIF searches hand their result over as one text, one block of lines per
// device; ParseDeviceListText reads it and MergeFoundDevices folds it into the list,
// so that a device that answers twice is listed once. Pure: no network here.

#include <QList>
#include <QString>

struct TFoundDevice {
    QString Brand;
    QString Model;
    QString Address;     // dotted host, as written in the text
    QString Port;        // empty: the default port
    QString UniqueName;  // UPnP unique device name; empty for ONVIF entries
    bool operator==(const TFoundDevice&) const = default;
};
using TFoundDevices = QList<TFoundDevice>;

// Lines (CR LF, LF or CR) are read in blocks: "-new-" opens a device, "-ip-" gives its
// address and port, "/name/" its brand and "/model/" its model (the rest of the line,
// as written). Markers are found in any letter case; other lines, and every line
// before the first "-new-", are ignored. Devices are returned in text order, unmerged.
TFoundDevices ParseDeviceListText(const QString& text);

// Values are trimmed and devices without an address skipped. A device whose address
// (any letter case) is listed with the same port, or with no port on either side,
// only fills that entry's empty brand, model and port; any other is appended.
void MergeFoundDevices(TFoundDevices& found, const TFoundDevices& devices);

// A device that answered the UPnP search: the first entry with exactly this address
// takes its brand and model (also an ONVIF entry, which keeps its place); without
// one, an entry is appended with the unique name and no port. No address: nothing.
void MergeUPnPDevice(TFoundDevices& found, const QString& brand, const QString& model, const QString& address,
                     const QString& uniqueName);

// At the end of the search: the entries that came from ONVIF (the first onvifCount)
// are marked as probable cameras.
void MarkOnvifEntries(TFoundDevices& found, qsizetype onvifCount);

// The device list box line of one entry: "brand model (IP: address)".
QString DeviceListLine(const TFoundDevice& device);
