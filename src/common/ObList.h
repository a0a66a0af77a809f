#pragma once

#include "common/RecordRoot.h"

#include <memory>
#include <vector>

class CObListNode;
// A node of a list; stays valid until its own node is removed. nullptr is "none".
using POSITION = CObListNode*;

// Doubly linked list of record pointers with stable positions. It never deletes its
// records; owning lists do that themselves.
class CObList : public CRecordRoot {
public:
    explicit CObList(int blockSize = 10);
    ~CObList() override;
    CObList(const CObList&) = delete;
    CObList& operator=(const CObList&) = delete;

    const char* GetRuntimeClass() const override { return "CObList"; }

    virtual int GetCount() const;
    virtual bool IsEmpty() const;
    // The list must not be empty.
    virtual CRecordRoot* RemoveHead();
    virtual POSITION AddTail(CRecordRoot* record);
    virtual POSITION GetHeadPosition() const;
    // Returns the record at position and moves position to the following node.
    virtual CRecordRoot* GetNext(POSITION& position) const;
    virtual void RemoveAt(POSITION position);
    // Searches after start, or from the head when start is none.
    virtual POSITION Find(const CRecordRoot* record, POSITION start = nullptr) const;

private:
    CObListNode* NewNode();
    void FreeNode(CObListNode* node);

    CObListNode* m_pNodeHead = nullptr;
    CObListNode* m_pNodeTail = nullptr;
    int m_nCount = 0;
    CObListNode* m_pNodeFree = nullptr;
    int m_nBlockSize;
    std::vector<std::unique_ptr<CObListNode[]>> m_blocks;
};
