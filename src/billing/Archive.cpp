#include "billing/Archive.h"

#include "billing/BillHistoryObj.h"
#include "billing/DailyBreakdownObj.h"
#include "billing/LaunchObj.h"
#include "billing/ProviderObj.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>

struct CRecordClass {
    const char* name;
    uint16_t schema;
    std::unique_ptr<CRecordRoot> (*create)();
};

namespace {

// The list class of the file, as read. Its elements may be of any record class until a
// typed list takes them over.
class CArchiveList : public CRecordRoot {
public:
    const char* GetRuntimeClass() const override { return "CObList"; }
    void Serialize(CArchive& archive) override { m_elements = archive.ReadElements(); }

    std::vector<std::unique_ptr<CRecordRoot>> m_elements;
};

constexpr uint16_t NullTag = 0x0000;
constexpr uint16_t NewClassTag = 0xFFFF;
constexpr uint16_t ClassTag = 0x8000;
constexpr std::size_t MaxClassNameLength = 63;

// Every field has its initialiser; zeroing each record first would only cost.
template <class T> std::unique_ptr<CRecordRoot> Create() {
    return std::make_unique_for_overwrite<T>();
}

std::unique_ptr<CRecordRoot> CreateBareProvider() {
    return std::make_unique<CProviderObj>(CProviderObj::Bare);
}

const CRecordClass RecordClasses[] = {
    {"CProviderObj", CProviderObj::Schema, CreateBareProvider},
    {"CObList", 0, Create<CArchiveList>},
    {"CDailyBreakdownObj", CDailyBreakdownObj::Schema, Create<CDailyBreakdownObj>},
    {"CBillHistoryObj", CBillHistoryObj::Schema, Create<CBillHistoryObj>},
    {"CLaunchObj", CLaunchObj::Schema, Create<CLaunchObj>},
};

const CRecordClass* FindClass(QByteArrayView name) {
    for (const CRecordClass& recordClass : RecordClasses)
        if (name == QByteArrayView(recordClass.name))
            return &recordClass;
    return nullptr;
}

} // namespace

void CArchive::Fail(int cause) {
    throw CArchiveException{cause};
}

CArchive::CArchive() = default;

// The records are parsed in place from the file's bytes, read whole: a mapping would turn a
// file truncated by another program during the load into SIGBUS.
CArchive::CArchive(QIODevice* source) : m_loading(true) {
    m_buffer = source->readAll();
    m_next = m_buffer.constData();
    m_end = m_next + m_buffer.size();
    m_readFailed = !source->atEnd();
}

CArchive::~CArchive() = default;

// Storing.

void CArchive::WriteText(QByteArrayView text) {
    WriteU16(static_cast<uint16_t>(text.size() + 1));
    WriteBytes(text.data(), static_cast<std::size_t>(text.size()));
    WriteBytes("", 1);
}

void CArchive::GrowStored(std::size_t length) {
    const std::size_t capacity =
        std::max({m_storedCapacity * 2, m_storedSize + length, std::size_t(4096)});
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (m_storedSize > 0)
        std::memcpy(grown.get(), m_stored.get(), m_storedSize);
    m_stored = std::move(grown);
    m_storedCapacity = capacity;
}

uint16_t CArchive::TakeClassNumber(const CRecordClass& recordClass) {
    TakeObjectNumber();
    m_numberedClasses.emplace_back(m_numberCount, &recordClass);
    return m_numberCount;
}

const CRecordClass* CArchive::ClassNumbered(uint16_t number) const {
    const auto found = std::lower_bound(m_numberedClasses.begin(), m_numberedClasses.end(), number,
                                        [](const std::pair<uint16_t, const CRecordClass*>& item,
                                           uint16_t wanted) { return item.first < wanted; });
    return found != m_numberedClasses.end() && found->first == number ? found->second : nullptr;
}

void CArchive::WriteClassReference(const CRecordClass& recordClass) {
    for (const auto& [known, number] : m_storedClasses) {
        if (known == &recordClass) {
            WriteU16(ClassTag + number);
            return;
        }
    }
    WriteU16(NewClassTag);
    WriteU16(recordClass.schema);
    const auto length = static_cast<uint16_t>(std::strlen(recordClass.name));
    WriteU16(length);
    WriteBytes(recordClass.name, length);
    m_storedClasses.emplace_back(&recordClass, TakeClassNumber(recordClass));
}

void CArchive::WriteListHeader(std::size_t count) {
    WriteClassReference(*FindClass("CObList"));
    TakeObjectNumber();
    WriteU16(static_cast<uint16_t>(count));
}

// Records are owned by exactly one list, so no object is reached twice and no object
// number is ever written.
void CArchive::WriteObject(CRecordRoot* object) {
    if (object == nullptr) {
        WriteU16(NullTag);
        return;
    }
    const char* name = object->GetRuntimeClass();
    if (name != m_lastClass.first)
        m_lastClass = {name, FindClass(name)};
    const CRecordClass* recordClass = m_lastClass.second;
    if (recordClass == nullptr)
        Fail(ARCHIVE_BAD_CLASS);
    WriteClassReference(*recordClass);
    TakeObjectNumber();
    object->Serialize(*this);
}

// Loading.

void CArchive::RanShort() const {
    Fail(m_readFailed ? ARCHIVE_BAD_VALUE : ARCHIVE_END_OF_FILE);
}

const CRecordClass& CArchive::ReadNewClass() {
    const uint16_t schema = ReadU16();
    const uint16_t length = ReadU16();
    if (length > MaxClassNameLength)
        Fail(ARCHIVE_BAD_CLASS);
    const CRecordClass* recordClass = FindClass(QByteArrayView(Take(length), length));
    if (recordClass == nullptr)
        Fail(ARCHIVE_BAD_CLASS);
    if (recordClass->schema != schema)
        Fail(ARCHIVE_BAD_SCHEMA);
    TakeClassNumber(*recordClass);
    return *recordClass;
}

const CRecordClass& CArchive::ReadClassOfTag(uint16_t tag) {
    if (tag == NewClassTag)
        return ReadNewClass();
    const bool isClassTag = (tag & ClassTag) != 0;
    const uint16_t number = tag & ~ClassTag;
    if (number == 0 || number > m_numberCount)
        Fail(ARCHIVE_BAD_INDEX);
    const CRecordClass* recordClass = ClassNumbered(number);
    if (isClassTag && recordClass != nullptr)
        return *recordClass;
    // A plain number refers back to something read before: a class is no object, and an
    // object taken again would have two owners.
    Fail(isClassTag || recordClass != nullptr ? ARCHIVE_BAD_INDEX : ARCHIVE_BAD_CLASS);
}

std::unique_ptr<CRecordRoot> CArchive::ReadObject() {
    const DepthGuard guard(m_depth);
    const uint16_t tag = ReadU16();
    if (tag == NullTag)
        return nullptr;
    return ReadObjectOf(ReadClassOfTag(tag));
}

std::unique_ptr<CRecordRoot> CArchive::ReadObjectOf(const CRecordClass& recordClass) {
    std::unique_ptr<CRecordRoot> object = recordClass.create();
    TakeObjectNumber();
    object->Serialize(*this);
    return object;
}

std::vector<std::unique_ptr<CRecordRoot>> CArchive::ReadElements() {
    const uint16_t count = ReadU16();
    std::vector<std::unique_ptr<CRecordRoot>> elements;
    elements.reserve(count);
    for (uint16_t i = 0; i < count; ++i)
        elements.push_back(ReadObject());
    return elements;
}

const CRecordClass& CArchive::ClassOf(const char* name) {
    return *FindClass(name);
}

void CArchive::ReadHeadOfTag(uint16_t tag, const CRecordClass& recordClass) {
    if (tag == NullTag)
        Fail(ARCHIVE_BAD_CLASS);
    const CRecordClass& found = ReadClassOfTag(tag);
    if (&found != &recordClass) {
        // Read whole first, as any object is: a file that ends inside it says so.
        ReadObjectOf(found);
        Fail(ARCHIVE_BAD_CLASS);
    }
    if ((tag & ClassTag) != 0 && tag != NewClassTag)
        m_knownTag = {tag, &recordClass};
}

// The list object a typed list field refers to, up to its element count.
uint16_t CArchive::ReadListHeader() {
    ReadObjectHead(ClassOf("CObList"));
    return ReadU16();
}
