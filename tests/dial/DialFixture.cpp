/*
 * Supplies what the dial tests need in place of a real dial-up service and main window. The fake
 * service lists and deletes entries from a plain list of names and gives fixed answers to the
 * remaining calls. The fixture registers it with the platform on construction, before makeTree
 * builds a tree on the fake frame and document. The other helpers set up a connection or select an
 * item.
 */
#include "DialFixture.h"

#include "common/ConnectObj.h"

#include <QTreeWidget>
#include <cstring>

using namespace platform;

DWORD FakeRas::RasEnumEntriesA(RASENTRYNAMEA* entries, DWORD* byteSize, DWORD* count) {
    // Recorded before the early returns, so calls that fail are counted too.
    m_byteSizes.push_back(*byteSize);
    if (m_failure != 0) {
        return m_failure;
    }
    *count = static_cast<DWORD>(m_names.size());
    // The count is already set, so a caller with room for two of three entries gets the error and
    // the number 3, and can retry with a larger buffer.
    if (*byteSize < *count * sizeof(RASENTRYNAMEA)) {
        return ERROR_BUFFER_TOO_SMALL;
    }
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        const QByteArray name = m_names[i].toUtf8();
        // Clearing the field first and copying at most RAS_EntryNameLen - 1 bytes leaves a
        // terminating zero after a long name.
        std::memset(entries[i].szEntryName, 0, sizeof entries[i].szEntryName);
        std::memcpy(entries[i].szEntryName, name.constData(),
                    std::min<std::size_t>(name.size(), RAS_EntryNameLen - 1));
    }
    return RAS_SUCCESS;
}

DWORD FakeRas::RasEnumConnectionsA(RASCONNA*, DWORD*, DWORD* count) {
    *count = 0;
    return RAS_SUCCESS;
}
DWORD FakeRas::RasGetConnectStatusA(HRASCONN, RASCONNSTATUSA*) {
    return ERROR_INVALID_HANDLE;
}
DWORD FakeRas::RasGetProjectionInfoA(HRASCONN, RASPROJECTION, void*, DWORD*) {
    return ERROR_INVALID_HANDLE;
}
DWORD FakeRas::RasDialA(const RASDIALPARAMSA*, RasDialFunc, HRASCONN*) {
    return ERROR_PORT_NOT_AVAILABLE;
}
DWORD FakeRas::RasHangUpA(HRASCONN) {
    return ERROR_INVALID_HANDLE;
}
DWORD FakeRas::RasGetEntryDialParamsA(RASDIALPARAMSA*, int*) {
    return RAS_SUCCESS;
}
DWORD FakeRas::RasSetEntryDialParamsA(const RASDIALPARAMSA*, int) {
    return RAS_SUCCESS;
}
DWORD FakeRas::RasCreatePhonebookEntryA(void*) {
    return RAS_SUCCESS;
}
DWORD FakeRas::RasEditPhonebookEntryA(void*, const char*) {
    return RAS_SUCCESS;
}
DWORD FakeRas::RasDeleteEntryA(void*, const char* entryName) {
    // removeAll returns how many names it removed, so an unknown name gives 0 and the error.
    return m_names.removeAll(QString::fromUtf8(entryName)) ? RAS_SUCCESS
                                                           : ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
}
DWORD FakeRas::RasGetErrorStringA(DWORD, char*, DWORD) {
    return ERROR_INVALID_PARAMETER;
}

FakeFrame::FakeFrame() : m_selector(new QComboBox) {}

FakeFrame::~FakeFrame() {
    // Still ours only when no pane took it.
    if (m_selector && m_selector->parent() == nullptr) {
        // A selector with a parent is deleted by that parent, and deleting it here as well would
        // free it twice.
        delete m_selector;
    }
}

DialFixture::DialFixture(const QStringList& names) {
    ras.m_names = names;
    platform.setRas(&ras);
}

std::unique_ptr<CRASTreeView> DialFixture::makeTree() {
    // A pane destroyed before took its selector with it, as the main window's would be.
    if (!frame.m_selector) {
        frame.m_selector = new QComboBox;
    }
    auto tree = std::make_unique<CRASTreeView>(&frame, &doc, nullptr);
    tree->OnInitialUpdate();
    return tree;
}

void DialFixture::connect(bool complete) {
    // Replaces and destroys any earlier connection. Unless complete is set, the new object keeps
    // the values its constructor gave it.
    connectionPane.m_pConnection = std::make_unique<CConnectObj>();
    if (complete) {
        connectionPane.m_pConnection->m_hRasConn = 7;
        connectionPane.m_pConnection->m_connectedWindow = std::make_unique<CConnectedToInfo>();
        connectionPane.m_pConnection->m_complete = 1;
    }
}

void DialFixture::selectItem(QTreeWidgetItem* item) {
    // The item must already belong to a tree, since treeWidget() is null otherwise.
    item->treeWidget()->setCurrentItem(item);
}
