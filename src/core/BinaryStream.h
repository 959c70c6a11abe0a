#pragma once
// Little-endian primitives of the program's data files: int32, byte (a Boolean
// is 0 or 1), double, and strings as an int32 count of UTF-16 code units
// followed by the code units. The reader never trusts a count: one that is
// negative or larger than what remains is a read error, not an allocation.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <stdexcept>

// The data ended before its content did, or a count cannot be right.
class TBinaryReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The content could not be built (a secret that could not be protected).
class TStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TBinaryWriter {
public:
    void Int32(int32_t value);
    void Byte(uint8_t value) { FData.append(static_cast<char>(value)); }
    void Bool(bool value) { Byte(value ? 1 : 0); }
    void Double(double value);
    void String(const QString& value);

    const QByteArray& Data() const { return FData; }

private:
    QByteArray FData;
};

class TBinaryReader {
public:
    explicit TBinaryReader(QByteArrayView data) : FData(data) {}

    int32_t Int32();
    uint8_t Byte();
    bool Bool() { return Byte() != 0; }
    double Double();
    QString String();
    // A count of items that take at least minItemSize bytes each.
    int32_t Count(qsizetype minItemSize);

    qsizetype Position() const { return FPos; }
    qsizetype Remaining() const { return FData.size() - FPos; }
    bool AtEnd() const { return FPos >= FData.size(); }

private:
    const char* Take(qsizetype n);
    QByteArrayView FData;
    qsizetype FPos = 0;
};
