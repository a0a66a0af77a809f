#pragma once

#include "common/RecordRoot.h"
#include "platform/ras/Ras.h"
#include "platform/windows/IWindowSystem.h"

#include <cstdint>
#include <memory>

// What was read from the service's "Connected to" status window.
class CConnectedToInfo : public CRecordRoot {
public:
    const char* GetRuntimeClass() const override { return "CConnectedToInfo"; }

    platform::WindowId m_window = 0;
    char m_speedText[41] = {};
    int32_t m_hours = 0;
    int32_t m_minutes = 0;
    int32_t m_seconds = 0;
    char m_detailText[101] = {};
};

// The one connection that is up. Texts are zero-terminated and empty at creation.
class CConnectObj : public CRecordRoot {
public:
    CConnectObj() = default;
    CConnectObj(const CConnectObj&) = delete;
    CConnectObj& operator=(const CConnectObj&) = delete;
    // Supervision may have hidden the service's status window; it comes back, unactivated.
    ~CConnectObj() override;

    const char* GetRuntimeClass() const override { return "CConnectObj"; }

    int32_t m_complete = 0;
    char m_entryName[platform::RAS_EntryNameLen] = {};
    char m_hostName[256] = {};
    char m_ipAddress[50] = {};
    char m_serverIpAddress[50] = {};
    char m_ipxAddress[50] = {};
    char m_netbeuiName[17] = {};
    uint8_t m_lana = 0;
    char m_elapsedText[16] = {};
    char m_rateText[10] = {};
    char m_costText[10] = {};
    int32_t m_connectTime = 0;
    platform::HRASCONN m_hRasConn = 0;
    std::unique_ptr<CConnectedToInfo> m_connectedWindow;
    char m_deviceType[100] = {};
    char m_deviceName[200] = {};
};
