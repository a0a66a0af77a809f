#pragma once

#include "billing/ProviderObj.h"
#include "launch/CLaunchEngine.h"

#include <QList>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <utility>

// What a launch item holds; the trailing fields are rarely needed.
struct ItemFields {
    ItemFields(QString application, QString windowTitle, bool closeOnEnd = true,
               bool multiple = false, uint16_t delay = 0, uint16_t showMode = 0,
               QString parameters = {}, QString directory = {})
        : application(std::move(application)), windowTitle(std::move(windowTitle)),
          closeOnEnd(closeOnEnd), multiple(multiple), delay(delay), showMode(showMode),
          parameters(std::move(parameters)), directory(std::move(directory)) {}

    QString application;
    QString windowTitle;
    bool closeOnEnd;
    bool multiple;
    uint16_t delay;
    uint16_t showMode;
    QString parameters;
    QString directory;
};

inline void AddLaunchItem(CProviderObj& provider, const ItemFields& fields) {
    auto item = std::make_unique<CLaunchObj>();
    item->m_application.Set(fields.application);
    item->m_parameters.Set(fields.parameters);
    item->m_directory.Set(fields.directory);
    item->m_windowTitle.Set(fields.windowTitle);
    item->m_closeOnEnd = fields.closeOnEnd ? 1 : 0;
    item->m_multiple = fields.multiple ? 1 : 0;
    item->m_delay = fields.delay;
    item->m_showMode = fields.showMode;
    provider.m_launchItems.push_back(std::move(item));
}

// The main window as the launch engine sees it: a connection that is complete or not, the
// provider of its entry, and a forced-disconnect timer that only notes its periods.
class LaunchFrame : public ILaunchHost {
public:
    void LogTrace(const QString& text) override { m_trace.append(text); }
    QWidget* Window() override { return &m_window; }
    bool IsConnected() override { return m_connected; }
    CProviderObj* ConnectionProvider() override { return m_provider; }
    int StartForcedDisconnectTimer(int milliseconds) override {
        m_timerPeriods.append(milliseconds);
        return m_timerId;
    }

    QWidget m_window; // never shown, so it is not listed among the programs
    QStringList m_trace;
    bool m_connected = true;
    CProviderObj* m_provider = nullptr;
    QList<int> m_timerPeriods;
    int m_timerId = 4;
};
