#pragma once

#include "platform/nm/NetworkManagerRas.h"

#include <mutex>
#include <optional>
#include <vector>

// The operations as the program calls them, and what the notifier of the last dial heard.
struct Heard {
    std::mutex mutex;
    std::vector<std::pair<platform::RASCONNSTATE, platform::DWORD>> events;
    bool onGuiThread = false;
};
extern Heard g_heard;

QStringList Entries(platform::IRas& ras);
platform::HRASCONN Dial(platform::IRas& ras, const QString& name,
                        const QString& password = QString());
std::optional<platform::RASCONNSTATUSA> Status(platform::IRas& ras, platform::HRASCONN conn);
// Waits for the line to reach a state, following the service's own changes.
bool WaitForState(platform::IRas& ras, platform::HRASCONN conn, platform::RASCONNSTATE wanted);
QString ErrorString(platform::IRas& ras, platform::DWORD code);
std::vector<std::pair<platform::RASCONNSTATE, platform::DWORD>> HeardEvents();
