/*
 * Turns numbers and strings into little-endian bytes and back, whatever the byte order of the
 * machine. Each read goes through Take, which checks the remaining length and moves the position.
 * The data carries no type marks, so values must be read in the order in which they were written.
 */
#include "core/BinaryStream.h"

#include <QtEndian>

#include <cstddef>
#include <cstring>
#include <string>

void TBinaryWriter::Int32(int32_t value)
{
    char buf[4];
    qToLittleEndian<int32_t>(value, buf);
    FData.append(buf, 4);
}

void TBinaryWriter::Double(double value)
{
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    char buf[8];
    qToLittleEndian<uint64_t>(bits, buf);
    FData.append(buf, 8);
}

void TBinaryWriter::String(const QString& value)
{
    // The count is of UTF-16 units: "Hi" takes 4 + 2 * 2 = 8 bytes.
    Int32(static_cast<int32_t>(value.size()));
    for (QChar c : value) {
        char buf[2];
        qToLittleEndian<uint16_t>(c.unicode(), buf);
        FData.append(buf, 2);
    }
}

const char* TBinaryReader::Take(qsizetype n)
{
    // Checked before FPos moves, so a failed Take leaves the position as it was.
    if (n < 0 || n > Remaining())
        throw TBinaryReadError("unexpected end of data at offset " + std::to_string(FPos));
    const char* p = FData.data() + FPos;
    FPos += n;
    return p;
}

int32_t TBinaryReader::Int32()
{
    return qFromLittleEndian<int32_t>(Take(4));
}

uint8_t TBinaryReader::Byte()
{
    return static_cast<uint8_t>(*Take(1));
}

double TBinaryReader::Double()
{
    const uint64_t bits = qFromLittleEndian<uint64_t>(Take(8));
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QString TBinaryReader::String()
{
    const qsizetype start = FPos;
    const int32_t n = Int32();
    // Dividing what remains avoids an overflow in n * 2; with 9 bytes left, at most 4 units pass.
    if (n < 0 || static_cast<qsizetype>(n) > Remaining() / 2)
        throw TBinaryReadError("string length " + std::to_string(n) + " at offset " + std::to_string(start) +
                               " exceeds the data");
    const char* p = Take(static_cast<qsizetype>(n) * 2);
    QString s(n, Qt::Uninitialized);
    QChar* out = s.data();
    for (int32_t i = 0; i < n; ++i) out[i] = QChar(qFromLittleEndian<uint16_t>(p + std::ptrdiff_t{2} * i));
    return s;
}

int32_t TBinaryReader::Count(qsizetype minItemSize)
{
    const qsizetype start = FPos;
    const int32_t n = Int32();
    // With 100 bytes left and items of at least 12, a count of 8 passes and 9 throws. A
    // minItemSize of 0 leaves only the check for a negative count.
    if (n < 0 || (minItemSize > 0 && static_cast<qsizetype>(n) > Remaining() / minItemSize))
        throw TBinaryReadError("count " + std::to_string(n) + " at offset " + std::to_string(start) +
                               " exceeds the data");
    return n;
}
