#pragma once

#include "common/IMainFrame.h"
#include "dial/CActiveConnView.h"
#include "dial/CRASTreeView.h"
#include "doc/CDialvaneDoc.h"
#include "platform/ras/Ras.h"
#include "support/TestPlatform.h"

#include <QComboBox>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <memory>

// A phonebook of given names. It answers 603 with the count when the buffer is too small,
// as the service does.
class FakeRas : public platform::IRas {
public:
    platform::DWORD RasEnumEntriesA(platform::RASENTRYNAMEA* entries, platform::DWORD* byteSize,
                                    platform::DWORD* count) override;
    platform::DWORD RasEnumConnectionsA(platform::RASCONNA*, platform::DWORD*,
                                        platform::DWORD* count) override;
    platform::DWORD RasGetConnectStatusA(platform::HRASCONN, platform::RASCONNSTATUSA*) override;
    platform::DWORD RasGetProjectionInfoA(platform::HRASCONN, platform::RASPROJECTION, void*,
                                          platform::DWORD*) override;
    platform::DWORD RasDialA(const platform::RASDIALPARAMSA*, platform::RasDialFunc,
                             platform::HRASCONN*) override;
    platform::DWORD RasHangUpA(platform::HRASCONN) override;
    platform::DWORD RasGetEntryDialParamsA(platform::RASDIALPARAMSA*, int*) override;
    platform::DWORD RasSetEntryDialParamsA(const platform::RASDIALPARAMSA*, int) override;
    platform::DWORD RasCreatePhonebookEntryA(void*) override;
    platform::DWORD RasEditPhonebookEntryA(void*, const char*) override;
    platform::DWORD RasGetErrorStringA(platform::DWORD, char*, platform::DWORD) override;
    // Takes the name out of the phonebook.
    platform::DWORD RasDeleteEntryA(void*, const char* entryName) override;

    QStringList m_names;
    // Returned by every enumeration while non-zero.
    platform::DWORD m_failure = 0;
    // The byte size handed in by each enumeration call.
    QList<platform::DWORD> m_byteSizes;
};

class FakeFrame : public IMainFrame {
public:
    FakeFrame();
    ~FakeFrame() override;

    void LogTrace(const QString& text) override { m_trace.append(text); }
    void ReportRasError(uint32_t code) override { m_rasErrors.push_back(code); }
    QComboBox* ProviderSelector() override { return m_selector; }
    QString StartDirectory() const override { return {}; }
    QWidget* Window() override { return nullptr; }

    QStringList m_trace;
    QList<uint32_t> m_rasErrors;
    // The pane takes the selector over as its child.
    QPointer<QComboBox> m_selector;
};

// The tree pane on a fake phonebook, an in-memory registry and the real document.
struct DialFixture {
    explicit DialFixture(const QStringList& names = {});

    // A pane with its initial update done.
    std::unique_ptr<CRASTreeView> makeTree();
    // Opens the record of a connection; complete gives it what IsConnected asks for.
    void connect(bool complete);
    void selectItem(QTreeWidgetItem* item);

    FakeRas ras;
    TestPlatform platform;
    FakeFrame frame;
    CDialvaneDoc doc;
    CActiveConnView connectionPane{&frame, &doc, nullptr};
};
