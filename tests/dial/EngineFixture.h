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
#include <utility>
#include <vector>

class CDataObj;

// The keyring in memory, whose answers to a prepared read a test can hold back, as a slow
// keyring does.
class HeldKeyring final : public platform::IKeyring {
public:
    std::optional<QString> readPassword(const QString& entry) override {
        return m_memory.readPassword(entry);
    }
    bool writePassword(const QString& entry, const QString& password) override {
        return m_memory.writePassword(entry, password);
    }
    bool deletePassword(const QString& entry) override { return m_memory.deletePassword(entry); }
    void prepareRead(const QString& /*entry*/, std::function<void()> ready) override {
        if (m_holding)
            m_held.push_back(std::move(ready));
        else
            ready();
    }
    // Lets every read held back go on.
    void Release() {
        for (const auto& ready : std::exchange(m_held, {}))
            ready();
    }

    bool m_holding = false;

private:
    platform::MemoryKeyring m_memory;
    std::vector<std::function<void()>> m_held;
};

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
    HeldKeyring m_keyring;
    std::unique_ptr<platform::SimulatedRas> m_ras;
    CDialvaneDoc m_doc;
    std::unique_ptr<CMainFrame> m_frame;
};
