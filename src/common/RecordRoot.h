#pragma once

#include <cstdint>

class CArchive;

// Root of every record class. The provider file carries the class name and schema number,
// so both are part of the format.
class CRecordRoot {
public:
    virtual const char* GetRuntimeClass() const = 0;
    virtual ~CRecordRoot() = default;
    virtual void Serialize(CArchive& archive);
    virtual bool AssertValid() const { return true; }
    virtual void Dump() const {}

    virtual uint16_t GetSchema() const { return 0; }
};
