/*
 * Maps a result code to a fixed English sentence through a single switch that keeps no state, and
 * gives null for a code without a case.
 */
#include "platform/ras/Ras.h"

namespace platform {

// The texts are string literals, so the pointer stays valid for the whole run and must not be
// freed. They are plain ASCII and read the same as Latin-1 or UTF-8.
const char* RasErrorText(DWORD code) {
    switch (code) {
    case ERROR_INVALID_HANDLE:
        return "The connection handle is not valid.";
    case ERROR_NOT_ENOUGH_MEMORY:
        return "There is not enough memory.";
    case ERROR_INVALID_PARAMETER:
        return "A parameter is not valid.";
    case ERROR_BUFFER_TOO_SMALL:
        return "The buffer is too small.";
    case ERROR_CANNOT_FIND_PHONEBOOK_ENTRY:
        return "The phonebook entry does not exist.";
    case ERROR_REMOTE_DISCONNECTION:
        return "The remote computer hung up.";
    case ERROR_HARDWARE_FAILURE:
        return "The line was cut off by a hardware failure.";
    case ERROR_USER_DISCONNECTION:
        return "The connection was ended by the user.";
    case ERROR_INVALID_SIZE:
        return "The record size is not valid.";
    case ERROR_PORT_NOT_AVAILABLE:
        return "The port is not available.";
    case ERROR_NO_CONNECTION:
        return "The connection was lost.";
    case ERROR_LINE_BUSY:
        return "The line is busy.";
    case ERROR_VOICE_ANSWER:
        return "A person answered instead of a modem.";
    case ERROR_NO_ANSWER:
        return "There was no answer.";
    case ERROR_NO_CARRIER:
        return "No carrier was detected.";
    case ERROR_NO_DIALTONE:
        return "There is no dial tone.";
    case ERROR_AUTHENTICATION_FAILURE:
        return "Access denied: the user name or password is not valid on the remote computer.";
    case ERROR_PROJECTION_NOT_COMPLETE:
        return "The network protocols are not set up yet.";
    case ERROR_PROTOCOL_NOT_CONFIGURED:
        return "The protocol is not set up for this connection.";
    case ERROR_CANCELLED:
        return "The operation was cancelled.";
    // RAS_SUCCESS and ERROR_ACCESS_DENIED have no case and end here too. An Outcomes number may be
    // any 32-bit value, so a caller has to expect null for a code that a dial really ended in.
    default:
        return nullptr;
    }
}

} // namespace platform
