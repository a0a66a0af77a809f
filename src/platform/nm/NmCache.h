#pragma once

#include "platform/nm/NmMapping.h"
#include "platform/ras/Ras.h"

#include <QString>
#include <QStringList>
#include <map>
#include <mutex>
#include <vector>

namespace platform::nm {

// A connection as the program sees it: one handle for the life of one activation.
struct Line {
    HRASCONN handle = 0;
    QString activePath;
    Profile profile;
    QString entryName;
    RASCONNSTATE state = RASCS_OpenPort;
    DWORD error = 0;
    qint64 connectTime = 0; // seconds since 1970, 0 until connected
    QString deviceType;
    QString deviceName;
    QStringList devices;
    QString ip;
    QString serverIp;
    bool ipConfigured = false;
    uint32_t deviceReason = 0; // the last failure reason a device gave
    // A dial of this process: its notifier hears each state until the dial ends.
    RasDialFunc notifier = nullptr;
    bool dialing = false;
    // Hung up by this process: it goes once NetworkManager says it is down.
    bool hungUp = false;
};

// What supervision reads: kept up to date from NetworkManager's signals by the service's
// thread, read under the lock by the operations, so a pass costs no round trip.
struct Cache {
    std::mutex mutex;
    bool serviceUp = false;
    bool loaded = false;
    std::vector<Profile> profiles; // listed ones only, in NetworkManager's order
    QStringList entryNames;        // one per profile
    std::map<HRASCONN, Line> lines;
    HRASCONN nextHandle = 1;
    // The password of each profile being dialled, by uuid, for the secret agent.
    std::map<QString, QString> dialSecrets;
    // NetworkManager's words for the last error of each code.
    std::map<DWORD, QString> reasons;

    const Profile* profileNamed(const QString& entryName) const;
    Line* lineForActive(const QString& activePath);
};

} // namespace platform::nm
