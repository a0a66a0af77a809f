/*
 * A doubly linked list of CRecordRoot pointers whose nodes come from blocks and are recycled
 * through a free list. AddTail takes a node from NewNode; RemoveHead and RemoveAt unlink one and
 * pass it to FreeNode, which also lowers the count. A POSITION is the node itself, so it must not
 * be used once that node is removed. The records are not deleted here.
 */
#include "common/ObList.h"

class CObListNode {
public:
    CObListNode* m_pNext = nullptr;
    CObListNode* m_pPrev = nullptr;
    CRecordRoot* m_data = nullptr;
};

CObList::CObList(int blockSize) : m_nBlockSize(blockSize > 0 ? blockSize : 1) {}

CObList::~CObList() = default;

// With a block size of 3 the first call allocates three nodes, returns the last of them and leaves
// two free.
CObListNode* CObList::NewNode() {
    if (m_pNodeFree == nullptr) {
        m_blocks.push_back(std::make_unique<CObListNode[]>(m_nBlockSize));
        CObListNode* block = m_blocks.back().get();
        for (int i = 0; i < m_nBlockSize; ++i) {
            block[i].m_pNext = m_pNodeFree;
            m_pNodeFree = &block[i];
        }
    }
    CObListNode* node = m_pNodeFree;
    m_pNodeFree = node->m_pNext;
    *node = CObListNode{};
    return node;
}

void CObList::FreeNode(CObListNode* node) {
    *node = CObListNode{};
    node->m_pNext = m_pNodeFree;
    m_pNodeFree = node;
    --m_nCount;
    if (m_nCount == 0) {
        // Every node is free again: give the blocks back.
        m_pNodeFree = nullptr;
        m_blocks.clear();
    }
}

int CObList::GetCount() const {
    return m_nCount;
}

bool CObList::IsEmpty() const {
    return m_nCount == 0;
}

CRecordRoot* CObList::RemoveHead() {
    CObListNode* head = m_pNodeHead;
    if (head == nullptr) {
        return nullptr;
    }
    CRecordRoot* record = head->m_data;
    RemoveAt(head);
    return record;
}

POSITION CObList::AddTail(CRecordRoot* record) {
    CObListNode* node = NewNode();
    node->m_data = record;
    node->m_pPrev = m_pNodeTail;
    if (m_pNodeTail != nullptr) {
        m_pNodeTail->m_pNext = node;
    } else {
        m_pNodeHead = node;
    }
    m_pNodeTail = node;
    ++m_nCount;
    return node;
}

POSITION CObList::GetHeadPosition() const {
    return m_pNodeHead;
}

CRecordRoot* CObList::GetNext(POSITION& position) const {
    CObListNode* node = position;
    if (node == nullptr) {
        return nullptr;
    }
    // Advanced before returning, so the caller may remove the node just read and go on with
    // position.
    position = node->m_pNext;
    return node->m_data;
}

void CObList::RemoveAt(POSITION position) {
    CObListNode* node = position;
    if (node == nullptr) {
        return;
    }
    // A sole node is both head and tail: it takes the first branch of both tests, which leaves
    // both ends null.
    if (node == m_pNodeHead) {
        m_pNodeHead = node->m_pNext;
    } else {
        node->m_pPrev->m_pNext = node->m_pNext;
    }
    if (node == m_pNodeTail) {
        m_pNodeTail = node->m_pPrev;
    } else {
        node->m_pNext->m_pPrev = node->m_pPrev;
    }
    FreeNode(node);
}

// The search begins after start, not at it, so passing the last hit finds the next duplicate; null
// searches from the head.
POSITION CObList::Find(const CRecordRoot* record, POSITION start) const {
    CObListNode* node = start != nullptr ? start->m_pNext : m_pNodeHead;
    while (node != nullptr && node->m_data != record) {
        node = node->m_pNext;
    }
    return node;
}
