#pragma once

#include "billing/FixedText.h"
#include "billing/RecordList.h"
#include "common/RecordRoot.h"

#include <QByteArray>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

class QIODevice;

// Why reading or writing an archive stopped. The numbers are the ones the user sees in the
// unreadable-file question, so they never change.
enum ArchiveCause : int {
    ARCHIVE_OK = 0,
    ARCHIVE_BAD_VALUE = 1, // a text without its zero or longer than its field, or a read error
    ARCHIVE_END_OF_FILE = 3,
    ARCHIVE_BAD_INDEX = 5, // a number not given yet, or more numbered items than a file holds
    ARCHIVE_BAD_CLASS = 6, // an unknown class name or an object of the wrong kind
    ARCHIVE_BAD_SCHEMA = 7,
};

// Thrown inside the archive and the record classes only; the provider file functions turn
// it into a cause number.
struct CArchiveException {
    int m_cause;
};

struct CRecordClass;

// The fixed-size values a record stores.
template <class T>
concept ArchiveScalar = std::same_as<T, uint8_t> || std::same_as<T, uint16_t> ||
    std::same_as<T, int32_t> || std::same_as<T, float>;

// The object archive: little-endian values, 16-bit class and object tags. One archive
// either stores into memory or loads from a device; Serialize asks which.
class CArchive {
public:
    // Numbered classes and objects a file can hold.
    static constexpr int MaxNumberedItems = 32765;

    // Storing: the bytes collect in Stored().
    CArchive();
    // Loading from the device's current position to its end, all read at once.
    explicit CArchive(QIODevice* source);
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsStoring() const { return !m_loading; }
    QByteArrayView Stored() const {
        return QByteArrayView(m_stored.get(), static_cast<qsizetype>(m_storedSize));
    }

    // Each of these writes the values when storing and reads them when loading. Fields that
    // follow one another in the file go in one step: records are read by the thousand.
    template <ArchiveScalar... T> void Exchange(T&... values) {
        constexpr std::size_t size = (sizeof(T) + ...);
        if (IsStoring()) {
            char bytes[size];
            char* at = bytes;
            ((Put(at, values), at += sizeof(T)), ...);
            WriteBytes(bytes, size);
            return;
        }
        GetAll(Take(size), values...);
    }
    template <std::size_t N> void Exchange(std::array<uint8_t, N>& bytes) {
        for (uint8_t& byte : bytes)
            Exchange(byte);
    }
    template <std::size_t N> void Exchange(CFixedText<N>& text) {
        if (IsStoring()) {
            WriteText(text.Bytes());
            return;
        }
        const uint16_t length = ReadU16();
        text.SetBytes(QByteArrayView(Take(CheckedTextLength(length, N)), length));
    }
    // A list field: a "CObList" object reference holding the records.
    template <class T> void ExchangeList(CRecordList<T>& list) {
        if (IsStoring()) {
            WriteListHeader(list.size());
            for (const auto& record : list)
                WriteObject(record.get());
        } else {
            list.clear();
            const DepthGuard guard(m_depth);
            const uint16_t count = ReadListHeader();
            list.reserve(count);
            for (uint16_t i = 0; i < count; ++i)
                list.push_back(TakeAs<T>(ReadObject()));
        }
    }
    // A list field whose records the list holds by value: each is read straight into it.
    template <std::derived_from<CRecordRoot> T> void ExchangeList(std::vector<T>& list) {
        if (IsStoring()) {
            WriteListHeader(list.size());
            for (T& record : list)
                WriteObject(&record);
        } else {
            list.clear();
            const DepthGuard guard(m_depth);
            const uint16_t count = ReadListHeader();
            list.reserve(count);
            const CRecordClass& recordClass = ClassOf(T::ClassName);
            for (uint16_t left = count; left > 0;) {
                const DepthGuard element(m_depth);
                if (const uint16_t read = ReadFittingRecords(list, recordClass, left)) {
                    left -= read;
                    continue;
                }
                ReadObjectHead(recordClass);
                list.emplace_back().Serialize(*this);
                --left;
            }
        }
    }

    // Reads one record whose fields are all known to lie within the source: no bounds checks.
    class FittingRecordReader {
    public:
        explicit FittingRecordReader(const char* at) : m_at(at) {}
        template <ArchiveScalar... T> void Exchange(T&... values) {
            m_at = GetAll(m_at, values...);
        }
        template <std::size_t N> void Exchange(CFixedText<N>& text) {
            const uint16_t length = CheckedTextLength(Get<uint16_t>(m_at), N);
            text.SetFieldBytes(m_at + sizeof(uint16_t), length);
            m_at += sizeof(uint16_t) + length;
        }
        const char* End() const { return m_at; }

    private:
        const char* m_at;
    };
    // Adds up the most bytes the fields of a record can take in a file.
    class StoredSizeBound {
    public:
        template <ArchiveScalar... T> void Exchange(T&...) { m_size += (sizeof(T) + ...); }
        template <std::size_t N> void Exchange(CFixedText<N>&) { m_size += sizeof(uint16_t) + N; }
        std::size_t Size() const { return m_size; }

    private:
        std::size_t m_size = 0;
    };

    void WriteObject(CRecordRoot* object);
    // Any record the file holds, or null for "no object".
    std::unique_ptr<CRecordRoot> ReadObject();
    // The count and elements of a list object, for the archive's own list class.
    std::vector<std::unique_ptr<CRecordRoot>> ReadElements();
    // Ownership passes only when the record is a T; otherwise a bad-class failure.
    template <class T> static std::unique_ptr<T> TakeAs(std::unique_ptr<CRecordRoot> record) {
        // Nearly always the very class: much cheaper to see than a cast that searches.
        T* typed = record && typeid(*record) == typeid(T) ? static_cast<T*>(record.get())
                                                          : dynamic_cast<T*>(record.get());
        if (typed == nullptr)
            throw CArchiveException{ARCHIVE_BAD_CLASS};
        record.release();
        return std::unique_ptr<T>(typed);
    }

private:
    template <class T>
    using Bits = std::conditional_t<sizeof(T) == 1, uint8_t,
                                    std::conditional_t<sizeof(T) == 2, uint16_t, uint32_t>>;

    template <ArchiveScalar T> static void Put(char* at, T value) {
        qToLittleEndian(std::bit_cast<Bits<T>>(value), at);
    }
    template <ArchiveScalar T> static T Get(const char* at) {
        return std::bit_cast<T>(qFromLittleEndian<Bits<T>>(at));
    }
    // The top bit of what this gives is set when the value is a NaN or infinite: only then
    // do its exponent bits, all set, carry into it.
    template <ArchiveScalar T> static uint32_t NonFiniteBit(T value) {
        if constexpr (std::same_as<T, float>)
            return (std::bit_cast<uint32_t>(value) & 0x7F800000u) + 0x00800000u;
        return 0;
    }
    template <ArchiveScalar T> static void ZeroIfNonFinite(T& value) {
        if (NonFiniteBit(value) & 0x80000000u)
            value = T{};
    }
    // Reads the values one after another from at and gives where they end. The amounts are
    // checked together: nearly always all are finite.
    template <ArchiveScalar... T> static const char* GetAll(const char* at, T&... values) {
        ((values = Get<T>(at), at += sizeof(T)), ...);
        // A NaN or infinite rate or amount would upset every sum and comparison made with it.
        if ((NonFiniteBit(values) | ...) & 0x80000000u) [[unlikely]]
            (ZeroIfNonFinite(values), ...);
        return at;
    }
    // The next length bytes of the source; they stay valid as long as the archive.
    const char* Take(std::size_t length) {
        if (static_cast<std::size_t>(m_end - m_next) < length)
            RanShort();
        const char* data = m_next;
        m_next += length;
        return data;
    }
    [[noreturn]] void RanShort() const;
    [[noreturn]] static void Fail(int cause);

    // Counts nesting while loading; a file nested deeper than any provider is refused.
    static constexpr int MaxDepth = 8;
    struct DepthGuard {
        explicit DepthGuard(int& depth) : m_depth(depth) {
            if (m_depth >= MaxDepth)
                Fail(ARCHIVE_BAD_CLASS);
            ++m_depth;
        }
        ~DepthGuard() { --m_depth; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
        int& m_depth;
    };

    void WriteU16(uint16_t value) {
        char bytes[2];
        Put(bytes, value);
        WriteBytes(bytes, sizeof bytes);
    }
    void WriteBytes(const void* data, std::size_t length) {
        if (m_storedCapacity - m_storedSize < length)
            GrowStored(length);
        // A constant length, as most are, copies without a call.
        std::memcpy(m_stored.get() + m_storedSize, data, length);
        m_storedSize += length;
    }
    void WriteText(QByteArrayView text);
    void GrowStored(std::size_t length);
    void WriteClassReference(const CRecordClass& recordClass);
    void WriteListHeader(std::size_t count);
    // Classes and objects are numbered in one sequence; only classes are looked up by it.
    void TakeObjectNumber() {
        if (m_numberCount >= MaxNumberedItems)
            Fail(ARCHIVE_BAD_INDEX);
        ++m_numberCount;
    }
    uint16_t TakeClassNumber(const CRecordClass& recordClass);
    const CRecordClass* ClassNumbered(uint16_t number) const; // null for an object

    uint16_t ReadU16() { return Get<uint16_t>(Take(2)); }
    // A stored text's length counts its zero, and the text fits its field.
    static uint16_t CheckedTextLength(uint16_t length, std::size_t capacity) {
        // 0 wraps round to the largest value.
        if (static_cast<uint16_t>(length - 1) >= capacity)
            Fail(ARCHIVE_BAD_VALUE);
        return length;
    }
    const CRecordClass& ReadNewClass();
    const CRecordClass& ReadClassOfTag(uint16_t tag);
    std::unique_ptr<CRecordRoot> ReadObjectOf(const CRecordClass& recordClass);
    static const CRecordClass& ClassOf(const char* name);
    // The tag of an object that must be of recordClass, up to its fields; anything else
    // fails as TakeAs would once it was read.
    void ReadObjectHead(const CRecordClass& recordClass) {
        const uint16_t tag = ReadU16();
        // The records of a list nearly always name their class by the tag the one before did.
        if (tag != m_knownTag.first || m_knownTag.second != &recordClass)
            ReadHeadOfTag(tag, recordClass);
        TakeObjectNumber();
    }
    void ReadHeadOfTag(uint16_t tag, const CRecordClass& recordClass);
    template <class T> static std::size_t MostStoredBytes() {
        static const std::size_t most = [] {
            StoredSizeBound bound;
            T record;
            record.ExchangeFields(bound);
            return bound.Size();
        }();
        return most;
    }
    // The records that follow under the class tag the one before used, as long as each fits
    // whole in what is left of the source: one bounds check a record. Gives how many were
    // read, at most most; 0 leaves the next record to the checked path.
    template <class T>
    uint16_t ReadFittingRecords(std::vector<T>& list, const CRecordClass& recordClass,
                                uint16_t most) {
        if (m_knownTag.second != &recordClass)
            return 0;
        // Held apart from the members: the texts' bytes could otherwise be stores into them.
        const std::size_t fitting = sizeof(uint16_t) + MostStoredBytes<T>();
        if (static_cast<std::size_t>(m_end - m_next) < fitting)
            return 0;
        const char* const last = m_end - fitting; // the last start a record fits from
        const uint16_t tag = m_knownTag.first;
        const int numbers = std::min<int>(most, MaxNumberedItems - m_numberCount);
        const char* at = m_next;
        int read = 0;
        for (; read < numbers && at <= last && Get<uint16_t>(at) == tag; ++read) {
            FittingRecordReader reader(at + sizeof(uint16_t));
            list.emplace_back().ExchangeFields(reader);
            at = reader.End();
        }
        m_next = at;
        m_numberCount += static_cast<uint16_t>(read);
        return static_cast<uint16_t>(read);
    }
    uint16_t ReadListHeader();

    bool m_loading = false;
    // Storing: appends of a few bytes each, cheaper in a buffer of our own than in any string.
    std::unique_ptr<char[]> m_stored;
    std::size_t m_storedSize = 0;
    std::size_t m_storedCapacity = 0;
    // Loading: the whole source, read at once.
    QByteArray m_buffer;
    const char* m_next = nullptr; // the bytes not read yet, up to m_end
    const char* m_end = nullptr;
    bool m_readFailed = false;
    uint16_t m_numberCount = 0;
    std::vector<std::pair<uint16_t, const CRecordClass*>> m_numberedClasses; // by number
    // A class tag read before and the class it names: its meaning never changes.
    std::pair<uint16_t, const CRecordClass*> m_knownTag{0, nullptr};
    std::vector<std::pair<const CRecordClass*, uint16_t>> m_storedClasses;
    // The class of the object stored last, found by its name's address: lists hold many alike.
    std::pair<const char*, const CRecordClass*> m_lastClass{nullptr, nullptr};
    int m_depth = 0;
};
