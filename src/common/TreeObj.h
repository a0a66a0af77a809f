#pragma once

#include "common/RecordRoot.h"

#include <QString>
#include <cstdint>

class CDataObj;
class QTreeWidgetItem;

enum TreeItemKind : uint16_t {
    ITEM_NONE = 0,
    ITEM_ENTRY = 1,
    ITEM_CALL_STATS = 2,
    ITEM_ATTEMPTS = 3,
    ITEM_CONNECTS = 4,
    ITEM_DROPS = 5,
    ITEM_BILLING = 6,
    ITEM_LAST_ELAPSED = 7,
    ITEM_LAST_COST = 8,
    ITEM_PROVIDER = 9,
};

// The record behind one phonebook tree item.
class CTreeObj : public CRecordRoot {
public:
    const char* GetRuntimeClass() const override { return "CTreeObj"; }

    uint16_t m_kind = ITEM_NONE;
    CDataObj* m_entry = nullptr;
    int32_t m_skip = 0; // only the entry's top item uses it
};

constexpr int kStatTextSize = 40;
constexpr int kProviderTextSize = 256;

// One phonebook entry with its provider and call statistics. The item texts live in
// the record's buffers because the tree shows them from there.
class CDataObj : public CTreeObj {
public:
    CDataObj();

    const char* GetRuntimeClass() const override { return "CDataObj"; }

    QString m_entryName;
    QString m_providerName;
    QTreeWidgetItem* m_itemEntry = nullptr;
    QTreeWidgetItem* m_itemProvider = nullptr;
    QTreeWidgetItem* m_itemAttempts = nullptr;
    QTreeWidgetItem* m_itemConnects = nullptr;
    QTreeWidgetItem* m_itemDrops = nullptr;
    QTreeWidgetItem* m_itemElapsed = nullptr;
    QTreeWidgetItem* m_itemCost = nullptr;
    int32_t m_notSeen = 1;
    int32_t m_attempts = 0;
    int32_t m_connects = 0;
    int32_t m_drops = 0;
    int32_t m_lastElapsed = 0; // seconds
    float m_lastCost = 0.0f;
    char m_costText[kStatTextSize] = {};
    char m_elapsedText[kStatTextSize] = {};
    char m_providerText[kProviderTextSize] = {};
    char m_attemptsText[kStatTextSize] = {};
    char m_dropsText[kStatTextSize] = {};
    char m_connectsText[kStatTextSize] = {};
};
