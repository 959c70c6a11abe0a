#pragma once
// The camera list format (cameras.dat and the .cams exchange files): a header
// with the grid's columns and rows, then one record per camera. Bytes to
// records and back, with no file access and no program state, so that the
// readers, the writers, the fixture writer of the tests and the fuzzer share it.

#include "core/BinaryStream.h"
#include "core/Camera.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <vector>

constexpr int32_t kCameraListVersion = 49;
// The oldest layout the reader knows; a smaller version number is damage, not
// an older file, and reading the body by it would misread every field.
constexpr int32_t kOldestCameraListVersion = 33;
// The most columns and the most rows a grid can have: the layout window goes
// up to 64 each (the presets to 8), and the automatic layout stays within it
// up to 4096 cameras. A larger grid in a file is damage.
constexpr int32_t kMaxGridSide = 64;

// Turns a secret field's clear value into its stored form (field, value);
// throws TStoreError when it cannot. Empty: stored in clear.
using TSecretWriter = std::function<QString(const QString&, const QString&)>;
// Turns a stored value into the clear value (field, stored). Empty: as stored.
using TSecretReader = std::function<QString(const QString&, const QString&)>;

// The four secret fields of a camera record, by the names their protection uses.
extern const char* const kCameraSecretFields[4];

struct TStoredCell {
    int32_t Col = -1;
    int32_t Row = -1;
};

struct TCameraListHeader {
    int32_t Version = 0;           // as stored
    int32_t EffectiveVersion = 0;  // versions above the current one read as the current one
    std::vector<double> ColumnPercents;
    std::vector<double> RowPercents;
    int32_t CameraCount = 0;
};

// Appends the header; the percentages give the counts of columns and rows.
void WriteCameraListHeader(TBinaryWriter& out, const std::vector<double>& columnPercents,
                           const std::vector<double>& rowPercents, int32_t cameraCount);
// Appends one camera record in the current version.
void WriteCameraRecord(TBinaryWriter& out, const TCamera& camera, TStoredCell cell,
                       const TSecretWriter& secrets);

// Reads a camera list step by step, so that the caller can create each camera
// as soon as its record is complete. Every read throws TBinaryReadError when
// the data ends early or a count, the version or the grid's size cannot be right.
class TCameraListReader {
public:
    TCameraListReader(QByteArrayView data, TSecretReader secrets, QString legacyOutputFolder);

    const TCameraListHeader& ReadHeader();
    // Fills a fresh camera from the next record; fields the record's version
    // lacks get the values older files imply.
    TStoredCell ReadCamera(TCamera& camera);
    // After the last record: throws when bytes are left, which a file of a
    // known version never has.
    void ReadEnd();

    const TCameraListHeader& Header() const { return FHeader; }

private:
    QString Secret(const char* field);
    TBinaryReader FIn;
    TSecretReader FSecrets;
    QString FLegacyOutputFolder;
    TCameraListHeader FHeader;
};

// True when the header and every record it announces can be read, and nothing follows.
bool CameraListDecodesWhole(QByteArrayView data);
