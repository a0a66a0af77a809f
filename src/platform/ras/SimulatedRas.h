#pragma once

#include "platform/keyring/IKeyring.h"
#include "platform/ras/Ras.h"
#include "platform/ras/RasStore.h"
#include "platform/ras/ServiceWindows.h"
#include "platform/registry/IRegistry.h"

#include <QObject>
#include <map>
#include <memory>

class QTimer;
class QWidget;

namespace platform {

// The remote access service of this system: a simulated one whose phonebook and live
// connections are in the registry, so every process using the same hive sees the same
// state. Dials run on threads of the service; the registry must be safe to use from
// several threads (SqliteRegistry is). Given its windows (ShowWindows), the service also
// shows "Connected to" for each connection that is up, "Reestablish Connection" when a
// line drops, the entry dialog and the phonebook window.
// Create and call it on the GUI thread.
class SimulatedRas final : public QObject, public IRas {
    Q_OBJECT
public:
    SimulatedRas(IRegistry& registry, IKeyring& keyring, QObject* parent = nullptr);
    // Dials of this process that are still under way end with it; connections that are up
    // stay up.
    ~SimulatedRas() override;

    DWORD RasEnumEntriesA(RASENTRYNAMEA* entries, DWORD* byteSize, DWORD* count) override;
    DWORD RasEnumConnectionsA(RASCONNA* connections, DWORD* byteSize, DWORD* count) override;
    DWORD RasGetConnectStatusA(HRASCONN conn, RASCONNSTATUSA* status) override;
    DWORD RasGetProjectionInfoA(HRASCONN conn, RASPROJECTION projection, void* record,
                                DWORD* size) override;
    DWORD RasDialA(const RASDIALPARAMSA* params, RasDialFunc notifier, HRASCONN* conn) override;
    DWORD RasHangUpA(HRASCONN conn) override;
    DWORD RasGetEntryDialParamsA(RASDIALPARAMSA* params, int* passwordSaved) override;
    DWORD RasSetEntryDialParamsA(const RASDIALPARAMSA* params, int removePassword) override;
    DWORD RasCreatePhonebookEntryA(void* owner) override;
    DWORD RasEditPhonebookEntryA(void* owner, const char* entryName) override;
    DWORD RasGetErrorStringA(DWORD code, char* buffer, DWORD bufferSize) override;
    DWORD RasDeleteEntryA(void* owner, const char* entryName) override;

    // The line of a connection that is up reads disconnected from now on.
    DWORD DropLine(HRASCONN conn);
    // From now on the service shows its windows through these.
    void ShowWindows(std::unique_ptr<IServiceWindows> windows);
    // Ends the service's own redial of a dropped line and releases it.
    void ReleaseLine(HRASCONN conn);
    // The Dial-Up Networking folder: shows the phonebook window (false without windows).
    bool ShowPhonebookWindow();

    RasPhonebook& phonebook() { return m_phonebook; }
    RasConnectionStore& connections() { return m_connections; }

    // Makes the service's windows match the connections: a status window for each line
    // that is up, the re-establish dialog once for each line that dropped.
    void SyncSystemWindows();

    // Creates or edits an entry in the service's entry dialog; the name it was saved
    // under, or nothing when cancelled. Shared by the entry operations and the phonebook
    // window.
    std::optional<QString> RunEntryDialog(QWidget* owner, const std::optional<QString>& name);
    // Deletes an entry with its dial parameters and saved password.
    bool DeleteEntry(const QString& name);

signals:
    // A dial of this process reached a state; the registry already holds it.
    void dialProgress(quint32 conn, quint32 state, quint32 error);

private:
    struct Dial;
    void walk(Dial& dial, std::vector<std::pair<RASCONNSTATE, DWORD>> steps, int stepMs,
              RasDialFunc notifier);
    void stopDial(HRASCONN conn);

    RasPhonebook m_phonebook;
    RasConnectionStore m_connections;
    IKeyring& m_keyring;
    std::map<HRASCONN, std::unique_ptr<Dial>> m_dials;

    QTimer* m_windowTimer;
    std::unique_ptr<IServiceWindows> m_windows;
};

} // namespace platform
