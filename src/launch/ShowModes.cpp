#include "launch/ShowModes.h"

#include "platform/shell/IShell.h"

#include <QtGlobal>
#include <array>

namespace {

using namespace platform;

constexpr std::array<CShowMode, kShowModeCount> kShowModes{{
    {SW_SHOWDEFAULT, QT_TRANSLATE_NOOP("CShowMode", "Normal"),
     QT_TRANSLATE_NOOP("CShowMode", "Normal")},
    {SW_SHOWNOACTIVATE, QT_TRANSLATE_NOOP("CShowMode", "Normal, don't activate"),
     QT_TRANSLATE_NOOP("CShowMode", "Normal, don't activate")},
    {SW_SHOWMINIMIZED, QT_TRANSLATE_NOOP("CShowMode", "Minimized"),
     QT_TRANSLATE_NOOP("CShowMode", "Minimized")},
    {SW_SHOWMINNOACTIVE, QT_TRANSLATE_NOOP("CShowMode", "Minimized, don't activate"),
     QT_TRANSLATE_NOOP("CShowMode", "Min., don't activate")},
    {SW_SHOWMAXIMIZED, QT_TRANSLATE_NOOP("CShowMode", "Maximized"),
     QT_TRANSLATE_NOOP("CShowMode", "Maximized")},
    {SW_HIDE, QT_TRANSLATE_NOOP("CShowMode", "Hidden"), QT_TRANSLATE_NOOP("CShowMode", "Hidden")},
}};

constexpr CShowMode kUnnamed{SW_SHOWDEFAULT, "", ""};

} // namespace

const CShowMode& ShowModeOf(uint16_t value) {
    return value < kShowModes.size() ? kShowModes[value] : kUnnamed;
}
