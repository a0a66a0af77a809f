/*
 * Wraps each list operation in the list's own lock, so single calls from several threads do not
 * overlap. The lock is recursive, so a thread that holds it through Lock can still call these
 * methods.
 */
#include "common/ThreadObList.h"

int CThreadObList::GetCount() const {
    std::scoped_lock lock(m_hMutex);
    return CObList::GetCount();
}

bool CThreadObList::IsEmpty() const {
    std::scoped_lock lock(m_hMutex);
    return CObList::IsEmpty();
}

// A separate IsEmpty check can be outdated by now; hold Lock across both calls.
CRecordRoot* CThreadObList::RemoveHead() {
    std::scoped_lock lock(m_hMutex);
    return CObList::RemoveHead();
}

POSITION CThreadObList::AddTail(CRecordRoot* record) {
    std::scoped_lock lock(m_hMutex);
    return CObList::AddTail(record);
}

POSITION CThreadObList::GetHeadPosition() const {
    std::scoped_lock lock(m_hMutex);
    return CObList::GetHeadPosition();
}

// The lock ends with each call, so a walk must hold Lock throughout or another thread may remove
// the node at position.
CRecordRoot* CThreadObList::GetNext(POSITION& position) const {
    std::scoped_lock lock(m_hMutex);
    return CObList::GetNext(position);
}

void CThreadObList::RemoveAt(POSITION position) {
    std::scoped_lock lock(m_hMutex);
    CObList::RemoveAt(position);
}

POSITION CThreadObList::Find(const CRecordRoot* record, POSITION start) const {
    std::scoped_lock lock(m_hMutex);
    return CObList::Find(record, start);
}
