#pragma once

#include <QByteArray>
#include <QtEndian>
#include <bit>
#include <cstdint>

// Builds archive bytes by hand, one field at a time, so tests can state what a file holds
// without going through the archive under test.
class ArchiveBytes {
public:
    ArchiveBytes& u8(uint8_t value) {
        m_bytes.append(static_cast<char>(value));
        return *this;
    }
    ArchiveBytes& u16(uint16_t value) {
        u8(static_cast<uint8_t>(value & 0xFF));
        return u8(static_cast<uint8_t>(value >> 8));
    }
    ArchiveBytes& i32(int32_t value) {
        const auto bits = static_cast<uint32_t>(value);
        u16(static_cast<uint16_t>(bits & 0xFFFF));
        return u16(static_cast<uint16_t>(bits >> 16));
    }
    ArchiveBytes& f32(float value) { return i32(std::bit_cast<int32_t>(value)); }
    // A text field: its length counts the terminating zero.
    ArchiveBytes& text(const QByteArray& value) {
        u16(static_cast<uint16_t>(value.size() + 1));
        m_bytes.append(value);
        return u8(0);
    }
    ArchiveBytes& newClass(const QByteArray& name, uint16_t schema = 0) {
        u16(0xFFFF).u16(schema).u16(static_cast<uint16_t>(name.size()));
        m_bytes.append(name);
        return *this;
    }
    ArchiveBytes& classTag(uint16_t number) { return u16(0x8000 + number); }
    ArchiveBytes& raw(const QByteArray& bytes) {
        m_bytes.append(bytes);
        return *this;
    }

    // The provider's fields before its rate list, all at their defaults.
    ArchiveBytes& defaultProviderHead() {
        return f32(0.0f).f32(9999.0f).f32(0.0f).u8(0).i32(0).i32(0).f32(-1.0f).f32(0.0f).f32(0.0f);
    }
    ArchiveBytes& defaultRateFields() {
        u16(0).u16(0).u16(23).u16(59).f32(0.0f);
        for (int day = 0; day < 7; ++day)
            u8(1);
        return *this;
    }

    const QByteArray& bytes() const { return m_bytes; }
    operator QByteArray() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// The file of a provider with its defaults, exactly as a user's disk holds it.
inline QByteArray WorkedExampleBytes() {
    return QByteArray::fromHex("FFFF00000C00"
                               "4350726F76696465724F626A" // CProviderObj
                               "00000000"
                               "003C1C46"
                               "00000000"
                               "00"
                               "0000000000000000"
                               "000080BF"
                               "0000000000000000"
                               "FFFF00000700"
                               "434F624C697374" // CObList
                               "0100"
                               "FFFF00001200"
                               "434461696C79427265616B646F776E4F626A" // CDailyBreakdownObj
                               "000000001700"
                               "3B00"
                               "00000000"
                               "01010101010101"
                               "03800000"
                               "0000000000000000"
                               "03800000");
}
