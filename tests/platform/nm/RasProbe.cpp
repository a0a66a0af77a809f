/*
 * Wraps the C-style operations of IRas, with their sized structures and return codes, in Qt and
 * standard types for the tests. Dial empties g_heard and passes Notifier to the service, which
 * reports into g_heard from whatever thread it uses; the mutex guards both sides. Status reads a
 * line once and WaitForState repeats it while events are processed. As g_heard is shared by the
 * whole process, one dial at a time can be followed.
 */
#include "RasProbe.h"

#include "platform/ras/RasStore.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

using namespace platform;

Heard g_heard;

namespace {

// The callback carries no pointer of the caller's, hence the global. onGuiThread stays true once a
// single call came on the application's thread.
void Notifier(unsigned message, RASCONNSTATE state, DWORD error) {
    std::lock_guard lock(g_heard.mutex);
    if (message == WM_RASDIALEVENT)
        g_heard.events.emplace_back(state, error);
    g_heard.onGuiThread |= QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

QStringList Entries(IRas& ras) {
    DWORD size = 0;
    DWORD count = 0;
    // The first call passes no buffer and just learns the count. At least one element is then
    // made, so that entries[0] can carry dwSize even for an empty phonebook; three entries give a
    // buffer of three structures.
    ras.RasEnumEntriesA(nullptr, &size, &count);
    std::vector<RASENTRYNAMEA> entries(count ? count : 1);
    entries[0].dwSize = sizeof(RASENTRYNAMEA);
    size = DWORD(entries.size() * sizeof(RASENTRYNAMEA));
    QStringList names;
    if (ras.RasEnumEntriesA(entries.data(), &size, &count) != RAS_SUCCESS)
        return names;
    for (DWORD i = 0; i < count; ++i)
        names << QString::fromUtf8(entries[i].szEntryName);
    return names;
}

HRASCONN Dial(IRas& ras, const QString& name, const QString& password) {
    {
        // Cleared before dialling so that no early event is lost. The block frees the mutex first,
        // as a notifier called from within RasDialA would otherwise wait on it for good.
        std::lock_guard lock(g_heard.mutex);
        g_heard.events.clear();
        g_heard.onGuiThread = false;
    }
    RASDIALPARAMSA params{};
    params.dwSize = sizeof params;
    CopyText(params.szEntryName, sizeof params.szEntryName, name);
    CopyText(params.szPassword, sizeof params.szPassword, password);
    HRASCONN conn = 0;
    return ras.RasDialA(&params, Notifier, &conn) == RAS_SUCCESS ? conn : 0;
}

// Empty when the service no longer knows the line, which is how tests see that a hang-up is
// complete.
std::optional<RASCONNSTATUSA> Status(IRas& ras, HRASCONN conn) {
    RASCONNSTATUSA status{};
    status.dwSize = sizeof status;
    if (ras.RasGetConnectStatusA(conn, &status) != RAS_SUCCESS)
        return std::nullopt;
    return status;
}

// A line that has gone does not end the wait: the result is then false after the full 20 seconds.
bool WaitForState(IRas& ras, HRASCONN conn, RASCONNSTATE wanted) {
    return QTest::qWaitFor(
        [&] {
            const auto status = Status(ras, conn);
            return status && status->rasconnstate == wanted;
        },
        20000);
}

QString ErrorString(IRas& ras, DWORD code) {
    char text[512] = {};
    return ras.RasGetErrorStringA(code, text, sizeof text) == RAS_SUCCESS ? QString::fromUtf8(text)
                                                                          : QString();
}

// Returns a copy, so the caller can walk it while the notifier goes on adding.
std::vector<std::pair<RASCONNSTATE, DWORD>> HeardEvents() {
    std::lock_guard lock(g_heard.mutex);
    return g_heard.events;
}
