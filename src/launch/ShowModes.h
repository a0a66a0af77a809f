#pragma once

#include <cstdint>

// How a launch item's window is shown: the state asked of the system, and its names in
// the launch page's selection list and in the launch list's "Run wnd" column.
struct CShowMode {
    int command;
    const char* listName;
    const char* columnName;
};

// Show-mode values 0 up to this count have names; any other launches as "Normal".
inline constexpr int kShowModeCount = 6;

const CShowMode& ShowModeOf(uint16_t value);
