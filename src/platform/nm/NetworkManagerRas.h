#pragma once

#include "platform/nm/NmCache.h"
#include "platform/ras/Ras.h"

#include <QObject>
#include <QThread>
#include <map>
#include <memory>
#include <set>

class QTimer;
class QWidget;

namespace platform {

class IKeyring;
class IDialogs;
class RasStatusWindow;
class RasReestablishDialog;

namespace nm {
class Client;
}

// The remote access service on the user's real connection profiles, kept by NetworkManager
// on the system bus. The operations read a cache that the service's own thread keeps up to
// date from NetworkManager's signals; dials, hang-ups and deletions go to that thread, and
// every call there has a time limit. Like the simulated service it shows "Connected to" and
// "Reestablish Connection" windows for its lines. Create and call it on the GUI thread.
class NetworkManagerRas final : public QObject, public IRas {
    Q_OBJECT
public:
    struct Options {
        // Every profile instead of the dial-up, mobile, PPPoE and VPN ones.
        bool showAllConnections = false;
        int callTimeoutMs = 5000;
        QString editorProgram = QStringLiteral("nm-connection-editor");
    };

    NetworkManagerRas(IKeyring& keyring, IDialogs& dialogs, const Options& options,
                      QObject* parent = nullptr);
    ~NetworkManagerRas() override;

    // Whether NetworkManager owns its name on the system bus.
    static bool IsOnSystemBus(int timeoutMs);

    DWORD RasEnumEntriesA(RASENTRYNAMEA* entries, DWORD* byteSize, DWORD* count) override;
    DWORD RasEnumConnectionsA(RASCONNA* connections, DWORD* byteSize, DWORD* count) override;
    DWORD RasGetConnectStatusA(HRASCONN conn, RASCONNSTATUSA* status) override;
    DWORD RasGetProjectionInfoA(HRASCONN conn, RASPROJECTION projection, void* record,
                                DWORD* size) override;
    DWORD RasDialA(const RASDIALPARAMSA* params, RasDialFunc notifier, HRASCONN* conn) override;
    DWORD RasHangUpA(HRASCONN conn) override;
    DWORD RasGetEntryDialParamsA(RASDIALPARAMSA* params, int* passwordSaved) override;
    void PrepareEntryDialParams(const char* entryName, std::function<void()> ready) override;
    DWORD RasSetEntryDialParamsA(const RASDIALPARAMSA* params, int removePassword) override;
    DWORD RasCreatePhonebookEntryA(void* owner) override;
    DWORD RasEditPhonebookEntryA(void* owner, const char* entryName) override;
    DWORD RasGetErrorStringA(DWORD code, char* buffer, DWORD bufferSize) override;
    DWORD RasDeleteEntryA(void* owner, const char* entryName) override;

    // The Dial-Up Networking folder: the connection editor (false when it is missing).
    bool ShowConnectionEditor();
    // Makes the service's windows match the lines.
    void SyncSystemWindows();

signals:
    void trace(const QString& line);
    // The cache changed: a profile, a line or its state.
    void changed();
    void dialProgress(quint32 conn, quint32 state, quint32 error);

private:
    template <class Work> auto onServiceThread(Work work);
    bool runEditor(QWidget* owner, const QStringList& arguments);
    void missingEditor(QWidget* owner);
    std::optional<nm::Profile> profileNamed(const QString& name);
    std::optional<nm::Profile> profileOf(const RASDIALPARAMSA& params);
    bool hasGui() const;

    IKeyring& m_keyring;
    IDialogs& m_dialogs;
    Options m_options;
    nm::Cache m_cache;
    QThread m_thread;
    nm::Client* m_client; // lives on m_thread, deleted when it finishes
    std::map<HRASCONN, std::unique_ptr<RasStatusWindow>> m_statusWindows;
    std::map<HRASCONN, std::unique_ptr<RasReestablishDialog>> m_reestablishDialogs;
    std::set<HRASCONN> m_dropsSeen;
    QTimer* m_windowTimer;
};

} // namespace platform
