#pragma once

// A provider dialled at start-up whose file carries a given launch list.

#include "ProgramRun.h"
#include "billing/ArchiveBytes.h"

#include <QByteArray>
#include <QString>

inline const QString kEntry = QStringLiteral("Home Line");
// Per minute, all day, every day: a quarter-minute call costs something.
inline constexpr float kRate = 6.0f;

inline QByteArray ProviderFileBytes(const QByteArray& launchList) {
    return ArchiveBytes()
        .newClass("CProviderObj")
        .defaultProviderHead()
        .newClass("CObList")
        .u16(1)
        .newClass("CDailyBreakdownObj")
        .u16(0)
        .u16(0)
        .u16(23)
        .u16(59)
        .f32(kRate)
        .u8(1)
        .u8(1)
        .u8(1)
        .u8(1)
        .u8(1)
        .u8(1)
        .u8(1)
        .classTag(3)
        .u16(0) // no history yet
        .i32(0)
        .i32(0)
        .raw(launchList)
        .bytes();
}

// An entry that connects at once, dialled at start-up, and the provider's launch list.
inline bool PrepareDialAtStart(ProgramRun& run, const QByteArray& launchList) {
    // Chat would start with the connection and stop at a message when another program on
    // this machine holds its port; the launch does not need it.
    return run.Sim({"phonebook", "add", kEntry, "StepMs=50"}) && run.ImportStartupDial() &&
           run.Import("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kProductKey +
                      "\\General]\n\"ChatEnabled\"=dword:00000000\n") &&
           WriteFile(run.Path("start/Primary provider.provider"), ProviderFileBytes(launchList));
}
