#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// The remote access service's eleven operations with the record layouts and sizes the
// program relies on. Field widths include the terminating zero.

namespace platform {

using DWORD = uint32_t;
using HRASCONN = uint32_t; // 32-bit connection handle; 0 is none

constexpr int RAS_EntryNameLen = 257;
constexpr int RAS_DeviceTypeLen = 17;
constexpr int RAS_DeviceNameLen = 129;
constexpr int RAS_PhoneNumberLen = 129;
constexpr int RAS_CallbackNumberLen = 129;
constexpr int RAS_UserNameLen = 257;
constexpr int RAS_PasswordLen = 257;
constexpr int RAS_DomainLen = 16;
constexpr int RAS_IpAddressLen = 16;
constexpr int RAS_IpxAddressLen = 22;
constexpr int RAS_NetBiosNameLen = 17;

// Result codes.
enum : DWORD {
    RAS_SUCCESS = 0,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_BUFFER_TOO_SMALL = 603,
    ERROR_CANNOT_FIND_PHONEBOOK_ENTRY = 623,
    ERROR_REMOTE_DISCONNECTION = 629,
    ERROR_HARDWARE_FAILURE = 630,
    ERROR_USER_DISCONNECTION = 631,
    ERROR_INVALID_SIZE = 632,
    ERROR_PORT_NOT_AVAILABLE = 633,
    ERROR_NO_CONNECTION = 668,
    ERROR_LINE_BUSY = 676,
    ERROR_VOICE_ANSWER = 677,
    ERROR_NO_ANSWER = 678,
    ERROR_NO_CARRIER = 679,
    ERROR_NO_DIALTONE = 680,
    ERROR_AUTHENTICATION_FAILURE = 691,
    ERROR_PROJECTION_NOT_COMPLETE = 730,
    ERROR_PROTOCOL_NOT_CONFIGURED = 731,
    ERROR_CANCELLED = 1223,
};

// Connection states.
enum RASCONNSTATE : DWORD {
    RASCS_OpenPort = 0,
    RASCS_PortOpened = 1,
    RASCS_ConnectDevice = 2,
    RASCS_DeviceConnected = 3,
    RASCS_AllDevicesConnected = 4,
    RASCS_Authenticate = 5,
    RASCS_AuthNotify = 6,
    RASCS_AuthRetry = 7,
    RASCS_AuthCallback = 8,
    RASCS_AuthChangePassword = 9,
    RASCS_AuthProject = 10,
    RASCS_AuthLinkSpeed = 11,
    RASCS_AuthAck = 12,
    RASCS_ReAuthenticate = 13,
    RASCS_Authenticated = 14,
    RASCS_PrepareForCallback = 15,
    RASCS_WaitForModemReset = 16,
    RASCS_WaitForCallback = 17,
    RASCS_Projected = 18,
    RASCS_StartAuthentication = 19,
    RASCS_CallbackComplete = 20,
    RASCS_LogonNetwork = 21,
    RASCS_Interactive = 0x1000,
    RASCS_RetryAuthentication = 0x1001,
    RASCS_CallbackSetByCaller = 0x1002,
    RASCS_PasswordExpired = 0x1003,
    RASCS_Connected = 0x2000,
    RASCS_Disconnected = 0x2001,
};

// Projection types.
enum RASPROJECTION : DWORD { RASP_PppIp = 0x8021, RASP_PppIpx = 0x802B, RASP_PppNbf = 0x803F };

struct RASENTRYNAMEA {
    DWORD dwSize;
    char szEntryName[RAS_EntryNameLen];
};
static_assert(sizeof(RASENTRYNAMEA) == 264);

struct RASCONNA {
    DWORD dwSize;
    HRASCONN hrasconn;
    char szEntryName[RAS_EntryNameLen];
    char szDeviceType[RAS_DeviceTypeLen];
    char szDeviceName[RAS_DeviceNameLen];
};
static_assert(sizeof(RASCONNA) == 412);

struct RASCONNSTATUSA {
    DWORD dwSize;
    RASCONNSTATE rasconnstate;
    DWORD dwError;
    char szDeviceType[RAS_DeviceTypeLen];
    char szDeviceName[RAS_DeviceNameLen];
};
static_assert(sizeof(RASCONNSTATUSA) == 160);

struct RASDIALPARAMSA {
    DWORD dwSize;
    char szEntryName[RAS_EntryNameLen];
    char szPhoneNumber[RAS_PhoneNumberLen];
    char szCallbackNumber[RAS_CallbackNumberLen];
    char szUserName[RAS_UserNameLen];
    char szPassword[RAS_PasswordLen];
    char szDomain[RAS_DomainLen];
};
static_assert(sizeof(RASDIALPARAMSA) == 1052);

struct RASPPPIPA {
    DWORD dwSize;
    DWORD dwError;
    char szIpAddress[RAS_IpAddressLen];
    char szServerIpAddress[RAS_IpAddressLen];
};
static_assert(sizeof(RASPPPIPA) == 40);

struct RASPPPIPXA {
    DWORD dwSize;
    DWORD dwError;
    char szIpxAddress[RAS_IpxAddressLen];
};
static_assert(sizeof(RASPPPIPXA) == 32);

struct RASPPPNBFA {
    DWORD dwSize;
    DWORD dwError;
    DWORD dwNetBiosError;
    char szNetBiosError[RAS_NetBiosNameLen];
    char szWorkstationName[RAS_NetBiosNameLen];
    uint8_t bLana;
};
static_assert(sizeof(RASPPPNBFA) == 48);

// The message a type 0 notifier is called with.
constexpr unsigned WM_RASDIALEVENT = 0xCCCD;

// Notifier type 0: (message, state, error), called on the service's own thread.
using RasDialFunc = void (*)(unsigned message, RASCONNSTATE state, DWORD error);

// The enumerations' contract: a first record of the right size, and when the buffer is too
// small, the size and count that are needed.
template <class Record>
DWORD CheckEnumRoom(const Record* records, DWORD* byteSize, DWORD* count, size_t needed) {
    if (!byteSize || !count)
        return ERROR_INVALID_PARAMETER;
    if (records ? records->dwSize != sizeof(Record) : *byteSize != 0)
        return ERROR_INVALID_SIZE;
    *count = DWORD(needed);
    if (*byteSize < needed * sizeof(Record)) {
        *byteSize = DWORD(needed * sizeof(Record));
        return ERROR_BUFFER_TOO_SMALL;
    }
    *byteSize = DWORD(needed * sizeof(Record));
    return RAS_SUCCESS;
}

// The record size of a projection type, 0 for a type there is none of.
constexpr DWORD ProjectionRecordSize(RASPROJECTION projection) {
    switch (projection) {
    case RASP_PppIp:
        return sizeof(RASPPPIPA);
    case RASP_PppIpx:
        return sizeof(RASPPPIPXA);
    case RASP_PppNbf:
        return sizeof(RASPPPNBFA);
    }
    return 0;
}

// The service's own text for a code it gives, or null for a code it does not know.
const char* RasErrorText(DWORD code);

// The operations, always on the default phonebook.
class IRas {
public:
    virtual ~IRas() = default;

    virtual DWORD RasEnumEntriesA(RASENTRYNAMEA* entries, DWORD* byteSize, DWORD* count) = 0;
    virtual DWORD RasEnumConnectionsA(RASCONNA* connections, DWORD* byteSize, DWORD* count) = 0;
    virtual DWORD RasGetConnectStatusA(HRASCONN conn, RASCONNSTATUSA* status) = 0;
    virtual DWORD RasGetProjectionInfoA(HRASCONN conn, RASPROJECTION projection, void* record,
                                        DWORD* size) = 0;
    // The handle is written through *conn as soon as the dial starts, before any
    // notification.
    virtual DWORD RasDialA(const RASDIALPARAMSA* params, RasDialFunc notifier, HRASCONN* conn) = 0;
    virtual DWORD RasHangUpA(HRASCONN conn) = 0;
    virtual DWORD RasGetEntryDialParamsA(RASDIALPARAMSA* params, int* passwordSaved) = 0;
    virtual DWORD RasSetEntryDialParamsA(const RASDIALPARAMSA* params, int removePassword) = 0;
    // owner is the QWidget the dialog belongs to, or null.
    virtual DWORD RasCreatePhonebookEntryA(void* owner) = 0;
    virtual DWORD RasEditPhonebookEntryA(void* owner, const char* entryName) = 0;
    virtual DWORD RasGetErrorStringA(DWORD code, char* buffer, DWORD bufferSize) = 0;
    // Removes a named entry from the phonebook the service keeps; a service whose entries
    // are the user's own may ask first.
    virtual DWORD RasDeleteEntryA(void* owner, const char* entryName) = 0;
};

} // namespace platform
