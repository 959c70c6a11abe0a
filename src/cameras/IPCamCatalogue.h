#pragma once
// The catalogue of network-camera brands and models that the camera window
// offers, read from "ipcamdata.xml" beside the program.
//
// The file only looks like XML. It is read line by line and only three
// markers count: `<Manufacturer name="`, `<url version="` and
// `</Manufacturer>`, each at its first occurrence in the line, matched
// case-sensitively. A value runs from its marker to the next double quote and
// is taken literally (no entity decoding, so "&" is written as itself).
// Anything else in the file is ignored, and a malformed line is absorbed:
// ignored, or with its missing values taken as empty.
//
// Thread: the main thread (the global catalogue); the parsing functions are pure.

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// One catalogue brand. The three lists are index-aligned: entry k of each
// describes model k.
struct TIPCam {
    QString Brand;
    QStringList Models;    // display text: version + " (" + source + ")"
    QStringList Prefixes;  // scheme prefix such as "rtsp://"; may be empty
    QStringList URLs;      // stream-path template with its placeholders

    bool operator==(const TIPCam&) const = default;
};

using TIPCamCatalogueList = QList<TIPCam>;

// The catalogue from the file's bytes, brands and models in file order.
TIPCamCatalogueList ParseIPCamCatalogue(QByteArrayView fileBytes);
// The catalogue from a file; a missing or unreadable file gives an empty one.
TIPCamCatalogueList LoadIPCamCatalogue(const QString& path);

// The program's catalogue, rebuilt completely by every ReadIPCamCatalogue.
extern TIPCamCatalogueList IPCamCatalogue;
// Rebuilds IPCamCatalogue from the shipped "ipcamdata.xml" (empty when the
// file is missing, which is not an error: the user can still type an address).
void ReadIPCamCatalogue();

// The port that applying a catalogue model puts into the port edit: "554"
// for the prefix "rtsp://" exactly, "80" for every other prefix.
QString IPCamModelPort(const QString& prefix);
