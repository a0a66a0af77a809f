#pragma once

#include "platform/text/Utf8Cut.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

// Copies size bytes to to, up to the first zero byte, and gives how many came before it (size
// when there is none). Records are read by the thousand: a word at a time, with no call.
inline std::size_t CopyToZero(char* to, const char* from, std::size_t size) {
    if (size < 8) {
        for (std::size_t at = 0; at < size; ++at)
            if ((to[at] = from[at]) == '\0')
                return at;
        return size;
    }
    // Copies the word at offset at and gives where its first zero is, 8 for none. The lowest
    // zero byte sets the lowest mark; only marks above it can be false.
    const auto copyWord = [to, from](std::size_t at) -> std::size_t {
        uint64_t word;
        std::memcpy(&word, from + at, sizeof word);
        std::memcpy(to + at, &word, sizeof word);
        word = qFromLittleEndian(word);
        const uint64_t marks = (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
        return marks == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    };
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        if (const std::size_t zero = copyWord(at); zero < 8)
            return at + zero;
    }
    if (at == size)
        return size;
    // The last word overlaps bytes already seen to be no zero.
    const std::size_t last = size - 8;
    const std::size_t zero = copyWord(last);
    return zero < 8 ? last + zero : size;
}

// A terminated text in a fixed array of N bytes, terminator included, as the records keep
// them. Whatever is stored is cut to N - 1 bytes.
template <std::size_t N> class CFixedText {
    static_assert(N >= 1);

public:
    static constexpr std::size_t Capacity = N;

    // Only the bytes up to the terminator are ever set or read: records are made by the
    // thousand when a long history is read, and clearing whole arrays would dominate.
    CFixedText() { m_data[0] = '\0'; }
    explicit CFixedText(const QString& text) { Set(text); }
    CFixedText(const CFixedText& other) { SetBytes(other.Bytes()); }
    CFixedText& operator=(const CFixedText& other) {
        if (this != &other)
            SetBytes(other.Bytes());
        return *this;
    }

    void Set(const QString& text) { SetBytes(text.toUtf8()); }
    // A zero byte ends the text.
    void SetBytes(QByteArrayView bytes) {
        const std::size_t size = std::min(static_cast<std::size_t>(bytes.size()), N);
        std::size_t length = CopyToZero(m_data.data(), bytes.data(), size);
        if (length == N)
            length = platform::Utf8CutLength(std::string_view(m_data.data(), N), N - 1);
        m_data[length] = '\0';
        m_length = static_cast<LengthType>(length);
    }

    QString Text() const { return QString::fromUtf8(m_data.data(), Length()); }
    QByteArrayView Bytes() const { return QByteArrayView(m_data.data(), Length()); }
    const char* c_str() const { return m_data.data(); }
    qsizetype Length() const { return static_cast<qsizetype>(m_length); }
    bool IsEmpty() const { return m_length == 0; }

    friend bool operator==(const CFixedText& a, const CFixedText& b) {
        return a.Bytes() == b.Bytes();
    }

private:
    // The smallest that holds N - 1: a long history holds thousands of texts.
    using LengthType = std::conditional_t<N <= 256, uint8_t, uint16_t>;
    static_assert(N - 1 <= std::numeric_limits<LengthType>::max());

    LengthType m_length = 0;
    std::array<char, N> m_data;
};
