// The camera list reader on arbitrary bytes: header, then the records, then
// nothing; a read error is the only acceptable outcome of bad input. A file
// that reads whole must read the same after being written again.

#include "core/StoredCameraList.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::vector<TCamera> cameras;
    std::vector<TStoredCell> cells;
    TCameraListHeader header;
    try {
        TCameraListReader reader(bytes, {}, QStringLiteral("/legacy"));
        header = reader.ReadHeader();
        for (int32_t i = 0; i < header.CameraCount; ++i) {
            cameras.emplace_back();
            cells.push_back(reader.ReadCamera(cameras.back()));
        }
        reader.ReadEnd();
    } catch (const TBinaryReadError&) {
        return 0;
    }
    TBinaryWriter out;
    WriteCameraListHeader(out, header.ColumnPercents, header.RowPercents, header.CameraCount);
    for (size_t i = 0; i < cameras.size(); ++i) WriteCameraRecord(out, cameras[i], cells[i], {});
    TBinaryWriter again;
    try {
        TCameraListReader reader(out.Data(), {}, QString());
        const TCameraListHeader& h = reader.ReadHeader();
        WriteCameraListHeader(again, h.ColumnPercents, h.RowPercents, h.CameraCount);
        for (int32_t i = 0; i < h.CameraCount; ++i) {
            TCamera c;
            const TStoredCell cell = reader.ReadCamera(c);
            WriteCameraRecord(again, c, cell, {});
        }
        reader.ReadEnd();
    } catch (const TBinaryReadError&) {
        std::abort();  // what the writer wrote must read back
    }
    if (again.Data() != out.Data()) std::abort();
    return 0;
}
