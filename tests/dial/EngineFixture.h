#pragma once

#include "doc/CDialvaneDoc.h"
#include "frame/CMainFrame.h"
#include "platform/keyring/MemoryKeyring.h"
#include "platform/ras/SimulatedRas.h"
#include "platform/raswindows/RasWindows.h"
#include "platform/system/SystemClock.h"
#include "platform/system/TimeScale.h"
#include "support/TestPlatform.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class CDataObj;

// The main window on the simulated service with short dial steps, a one-second busy delay
// and a real clock, in a start directory of its own. Refresh ticks are two minutes apart,
// so a test runs supervision passes itself unless it asks for the ticks. The program's own
// waits (deferred actions, busy delays, pump waits) last a twentieth of their time.
struct EngineFixture {
    static constexpr double kTimeScale = 0.05;

    EngineFixture();
    ~EngineFixture();

    // A phonebook entry of the provider with simulation properties ("Outcomes=busy").
    void AddEntry(const QString& name, const QStringList& properties,
                  const QString& provider = QStringLiteral("Primary provider"));
    CMainFrame& Start();

    // The trace without its time stamps; an empty line stays empty.
    QStringList TraceLines() const;
    // The entries of the "Dialing " lines, in order.
    QStringList Dialled() const;
    int Count(const QString& line) const;
    CDataObj* Entry(const QString& name) const;
    void Select(const QString& name);
    // A connection made by another program, up when this returns (0 when it failed).
    platform::HRASCONN DialFromOutside(const QString& name);
    // Waits for the connection record to be complete.
    bool WaitConnected(int timeoutMs = 8000);
    // Hangs up what is left so a test ends without a dial of its own running.
    void Finish();

    platform::ScopedTimeScale m_timeScale{kTimeScale};
    QTemporaryDir m_directory;
    QString m_previousDirectory;
    TestPlatform m_platform;
    platform::SystemClock m_clock;
    platform::MemoryKeyring m_keyring;
    std::unique_ptr<platform::SimulatedRas> m_ras;
    CDialvaneDoc m_doc;
    std::unique_ptr<CMainFrame> m_frame;
};
