#pragma once

#include "billing/FixedText.h"
#include "billing/RecordList.h"
#include "common/RecordRoot.h"

#include <QByteArray>
#include <QtEndian>
#include <array>
#include <bit>
#include <cmath>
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
        const char* at = Take(size);
        ((values = Get<T>(at), at += sizeof(T)), ...);
    }
    template <std::size_t N> void Exchange(std::array<uint8_t, N>& bytes) {
        for (uint8_t& byte : bytes)
            Exchange(byte);
    }
    template <std::size_t N> void Exchange(CFixedText<N>& text) {
        if (IsStoring())
            WriteText(text.Bytes());
        else
            text.SetBytes(ReadText(N));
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
            for (uint16_t i = 0; i < count; ++i) {
                const DepthGuard element(m_depth);
                ReadObjectHead(recordClass);
                list.emplace_back().Serialize(*this);
            }
        }
    }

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
        const T value = std::bit_cast<T>(qFromLittleEndian<Bits<T>>(at));
        // A NaN or infinite rate or amount would upset every sum and comparison made with it.
        if constexpr (std::same_as<T, float>) {
            if (!std::isfinite(value))
                return 0.0f;
        }
        return value;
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
    QByteArrayView ReadText(std::size_t capacity) {
        const uint16_t length = ReadU16();
        if (length == 0 || length > capacity)
            Fail(ARCHIVE_BAD_VALUE);
        return QByteArrayView(Take(length), length);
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
