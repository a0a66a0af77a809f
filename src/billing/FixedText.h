#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <array>
#include <cstddef>

// Length of the longest prefix of bytes that fits maxBytes without splitting a UTF-8
// character; a zero byte ends the text.
std::size_t CutTextLength(QByteArrayView bytes, std::size_t maxBytes);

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
    void SetBytes(QByteArrayView bytes) {
        m_length = CutTextLength(bytes, N - 1);
        std::copy_n(bytes.data(), m_length, m_data.begin());
        m_data[m_length] = '\0';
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
    std::array<char, N> m_data;
    std::size_t m_length = 0;
};
