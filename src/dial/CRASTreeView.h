#pragma once

#include "common/CommandTarget.h"
#include "common/RASObList.h"
#include "dial/CEntryCommands.h"

#include <QList>
#include <QPixmap>
#include <QSet>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDataObj;
class CDialEngine;
class CDialvaneDoc;
class CTreeObj;
class IMainFrame;
class QComboBox;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

// The phonebook tree pane: one top item per phonebook entry, with the entry's provider and
// call statistics below it. It owns the entry records and the item records.
class CRASTreeView : public QWidget, public CCmdTarget {
    Q_OBJECT
public:
    CRASTreeView(IMainFrame* frame, CDialvaneDoc* doc, QWidget* parent);
    ~CRASTreeView() override;

    // Fills the tree and reads the statistics, once; the first show of the pane runs it.
    // A refresh that fills the tree first reads the statistics too.
    void OnInitialUpdate();

    bool RefreshEntries(bool load);
    bool LoadStatistics();
    bool SaveStatistics();
    // Writes the statistics of every entry in the tree over what the registry holds, and
    // leaves the other entries' values alone.
    bool WriteStatistics();

    QTreeWidgetItem* FindEntryItem(const QString& entryName) const;
    CTreeObj* GetItemRecord(QTreeWidgetItem* item) const;
    CTreeObj* GetSelectedRecord() const;
    QTreeWidgetItem* GetSelectedEntryItem() const;

    // Both act on m_dialEntry.
    void BumpAttempts();
    void BumpConnects();
    void BumpDrops(const QString& entryName);
    void SetLastCallElapsed(const QString& entryName, int32_t span);
    void SetLastCallCost(const QString& entryName, float cost);

    // Assigns the selected entry to the provider.
    void AssignProvider(const QString& providerName);
    uint16_t CountProviderEntries(const QString& providerName) const;
    // Sums of drops, attempts and connects of the provider's entries, "%04d" each.
    void SumProviderStatistics(const QString& providerName, QString& drops, QString& attempts,
                               QString& connects) const;

    void ToggleSkip();

    // The dial commands need the engine; without one they do nothing.
    void SetEngine(CDialEngine* engine) { m_engine = engine; }
    void DialSelected();
    // Starts at the given entry item, else the selected entry, else the first entry.
    void ProviderDial(QTreeWidgetItem* start);
    // Chooses the entry and starts one attempt.
    void StartDial();

    // Marks the item as the one being dialled; none clears the mark.
    void SetDropHighlight(QTreeWidgetItem* item);
    QTreeWidgetItem* DropHighlight() const { return m_dropHighlight; }

    // The context menu asked for at a screen point; false (after a beep) when no item is
    // under it.
    bool ShowContextMenu(const QPoint& globalPos);

    bool OnUpdateCommand(CCmdUI& ui) override;
    bool OnCommand(int id) override;
    bool HandlesCommand(int id) override;

    CEntryCommands& EntryCommands() { return m_entryCommands; }
    QTreeWidget* Tree() const { return m_tree; }
    QMenu* ContextMenu() const { return m_contextMenu; }
    const CRASObList& Entries() const { return m_entries; }
    const QList<QPixmap>& Images() const { return m_images; }

    // Where the next provider-dial search starts, and the entry being dialled now.
    QTreeWidgetItem* m_dialCursor = nullptr;
    CDataObj* m_dialEntry = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Entries whose statistics key had to be written otherwise, told once in the trace.
    QSet<QString> m_escapedNamesTold;
    bool EnumerateEntries(QStringList& names);
    void RemoveEntry(CDataObj* record);
    void InsertEntryItems(CDataObj* record);
    QTreeWidgetItem* InsertItem(QTreeWidgetItem* parent, uint16_t kind, CDataObj* entry,
                                int normalImage, int selectedImage, const QString& text);
    void InsertTopItem(QTreeWidgetItem* item, const QString& entryName);
    CDataObj* EntryOfTopItem(QTreeWidgetItem* item) const;
    CDataObj* FindEntry(const QString& entryName) const;
    QTreeWidgetItem* SelectedItem() const;
    void SelectFirstItemWhenNoneSelected();
    bool ConnectionOrDialing() const;
    // One walk from m_dialCursor to the last item; the entry it found, or none.
    CDataObj* FindNextProviderEntry(const QString& providerName);
    void BuildContextMenu();
    // What a command of this pane does; empty for a command the pane does not carry out.
    std::function<void()> CommandHandler(int id);
    void OnContextMenuEvent(QContextMenuEvent* event);

    IMainFrame* m_frame;
    CDialvaneDoc* m_doc;
    CDialEngine* m_engine = nullptr;
    QComboBox* m_providerSelector;
    QTreeWidget* m_tree;
    QMenu* m_contextMenu = nullptr;
    QList<QPixmap> m_images;
    CRASObList m_entries;
    std::vector<std::unique_ptr<CTreeObj>> m_itemRecords;
    QTreeWidgetItem* m_dropHighlight = nullptr;
    int16_t m_comboHeight = 0;
    bool m_initialUpdateDone = false;
    bool m_statisticsRead = false;
    CEntryCommands m_entryCommands;
};
