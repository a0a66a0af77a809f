#pragma once

#include "platform/text/Utf8Cut.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Texts are copied sixteen bytes at a time: as many as one vector compare takes.
inline constexpr std::size_t kTextChunk = 16;
using TextChunk = char __attribute__((vector_size(kTextChunk)));
// One bit a byte of the chunk, set where the byte is zero; the lowest is the first in memory.
inline uint32_t ZeroBitsOf(TextChunk bytes) {
    const auto zeros = bytes == TextChunk{};
#ifdef __SSE2__
    return static_cast<uint32_t>(_mm_movemask_epi8(std::bit_cast<__m128i>(zeros)));
#else
    uint32_t bits = 0;
    for (std::size_t at = 0; at < kTextChunk; ++at)
        bits |= static_cast<uint32_t>(zeros[at] != 0) << at;
    return bits;
#endif
}

// Where the chunk's first zero byte is; kTextChunk for none.
inline std::size_t FirstZeroOf(TextChunk bytes) {
    return static_cast<std::size_t>(std::countr_zero(ZeroBitsOf(bytes) | (1u << kTextChunk)));
}

// Copies size bytes to to, up to the first zero byte, and gives how many came before it (size
// when there is none). Records are read by the thousand: a chunk at a time, with no call.
inline std::size_t CopyToZero(char* to, const char* from, std::size_t size) {
    constexpr std::size_t chunk = kTextChunk;
    if (size < chunk) {
        for (std::size_t at = 0; at < size; ++at)
            if ((to[at] = from[at]) == '\0')
                return at;
        return size;
    }
    // Copies the chunk at offset at and gives where its first zero is, chunk for none.
    const auto copyChunk = [to, from](std::size_t at) -> std::size_t {
        TextChunk bytes;
        std::memcpy(&bytes, from + at, chunk);
        std::memcpy(to + at, &bytes, chunk);
        return FirstZeroOf(bytes);
    };
    std::size_t at = 0;
    for (; at + chunk <= size; at += chunk) {
        if (const std::size_t zero = copyChunk(at); zero < chunk)
            return at + zero;
    }
    if (at == size)
        return size;
    // The last chunk overlaps bytes already seen to be no zero.
    const std::size_t last = size - chunk;
    const std::size_t zero = copyChunk(last);
    return zero < chunk ? last + zero : size;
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
        EndAt(CopyToZero(m_data.data(), bytes.data(), size));
    }
    // The same for a file's field of size bytes, at most N, when the N bytes from its start
    // can all be read: a text of up to two chunks, as nearly all are, is copied whole, with
    // no loop.
    void SetFieldBytes(const char* from, std::size_t size) {
        constexpr std::size_t pair = 2 * kTextChunk;
        if constexpr (N >= pair) {
            if (size <= pair) {
                TextChunk low;
                TextChunk high;
                std::memcpy(&low, from, kTextChunk);
                std::memcpy(&high, from + kTextChunk, kTextChunk);
                std::memcpy(m_data.data(), &low, kTextChunk);
                std::memcpy(m_data.data() + kTextChunk, &high, kTextChunk);
                // The bit at size stands for the field's end.
                const uint64_t zeros = ZeroBitsOf(low) |
                                       static_cast<uint64_t>(ZeroBitsOf(high)) << kTextChunk |
                                       uint64_t{1} << size;
                EndAt(static_cast<std::size_t>(std::countr_zero(zeros)));
                return;
            }
        }
        SetBytes(QByteArrayView(from, static_cast<qsizetype>(size)));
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
    // The text is the length bytes copied to the array; all N of them are cut to N - 1.
    void EndAt(std::size_t length) {
        if (length == N)
            length = platform::Utf8CutLength(std::string_view(m_data.data(), N), N - 1);
        m_data[length] = '\0';
        m_length = static_cast<LengthType>(length);
    }

    // The smallest that holds N - 1: a long history holds thousands of texts.
    using LengthType = std::conditional_t<N <= 256, uint8_t, uint16_t>;
    static_assert(N - 1 <= std::numeric_limits<LengthType>::max());

    LengthType m_length = 0;
    std::array<char, N> m_data;
};
