#pragma once

#include "common/ObList.h"

#include <mutex>

// A list shared between threads. Every operation takes the list's own recursive lock;
// Lock/Unlock bracket a sequence of operations. It never deletes its records: whoever
// removes a record owns it.
class CThreadObList : public CObList {
public:
    CThreadObList() = default;

    const char* GetRuntimeClass() const override { return "CThreadObList"; }

    int GetCount() const override;
    bool IsEmpty() const override;
    CRecordRoot* RemoveHead() override;
    POSITION AddTail(CRecordRoot* record) override;
    POSITION GetHeadPosition() const override;
    CRecordRoot* GetNext(POSITION& position) const override;
    void RemoveAt(POSITION position) override;
    POSITION Find(const CRecordRoot* record, POSITION start = nullptr) const override;

    void Lock() const { m_hMutex.lock(); }
    void Unlock() const { m_hMutex.unlock(); }

private:
    mutable std::recursive_mutex m_hMutex;
};
