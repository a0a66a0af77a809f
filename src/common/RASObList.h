#pragma once

#include "common/ObList.h"

class CDataObj;
class QString;

// The phonebook entry records of the main thread. It owns them: whatever is still in
// the list when it is destroyed is deleted. Records other than CDataObj are skipped by
// the searches.
class CRASObList : public CObList {
public:
    CRASObList() = default;
    ~CRASObList() override;

    const char* GetRuntimeClass() const override { return "CRASObList"; }

    // Exact, case-sensitive match of the entry name.
    CDataObj* FindByName(const QString& entryName) const;
    void MarkAllNotSeen();
    CDataObj* FindNotSeen() const;
};
