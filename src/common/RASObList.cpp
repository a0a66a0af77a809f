/*
 * Owns phonebook records and searches them by walking from the head; a search returns the first
 * match in list order, or null.
 */
#include "common/RASObList.h"

#include "common/TreeObj.h"

CRASObList::~CRASObList() {
    // Each record leaves the list before its deletion, so none is deleted twice.
    while (!IsEmpty()) {
        delete RemoveHead();
    }
}

CDataObj* CRASObList::FindByName(const QString& entryName) const {
    for (POSITION pos = GetHeadPosition(); pos != nullptr;) {
        // GetNext has already moved pos on, so skipping a record of another class cannot stall the
        // loop.
        auto* entry = dynamic_cast<CDataObj*>(GetNext(pos));
        if (entry != nullptr && entry->m_entryName == entryName) {
            return entry;
        }
    }
    return nullptr;
}

void CRASObList::MarkAllNotSeen() {
    for (POSITION pos = GetHeadPosition(); pos != nullptr;) {
        if (auto* entry = dynamic_cast<CDataObj*>(GetNext(pos))) {
            entry->m_notSeen = 1;
        }
    }
}

CDataObj* CRASObList::FindNotSeen() const {
    for (POSITION pos = GetHeadPosition(); pos != nullptr;) {
        auto* entry = dynamic_cast<CDataObj*>(GetNext(pos));
        if (entry != nullptr && entry->m_notSeen != 0) {
            return entry;
        }
    }
    return nullptr;
}
