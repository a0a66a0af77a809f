/*
 * Looks up a stored show-mode value in a fixed table of window states and names, and answers
 * values past its end with a nameless normal entry.
 */
#include "launch/ShowModes.h"

#include "platform/shell/IShell.h"

#include <QtGlobal>
#include <array>

namespace {

using namespace platform;

// The position is the stored value, 5 being "Hidden", so reordering changes what saved items mean.
constexpr std::array<CShowMode, kShowModeCount> kShowModes{{
    {SW_SHOWDEFAULT, "Normal", "Normal"},
    {SW_SHOWNOACTIVATE, "Normal, don't activate", "Normal, don't activate"},
    {SW_SHOWMINIMIZED, "Minimized", "Minimized"},
    {SW_SHOWMINNOACTIVE, "Minimized, don't activate", "Min., don't activate"},
    {SW_SHOWMAXIMIZED, "Maximized", "Maximized"},
    {SW_HIDE, "Hidden", "Hidden"},
}};

constexpr CShowMode kUnnamed{SW_SHOWDEFAULT, "", ""};

} // namespace

const CShowMode& ShowModeOf(uint16_t value) {
    return value < kShowModes.size() ? kShowModes[value] : kUnnamed;
}
