#pragma once

#include <QString>
#include <functional>
#include <optional>

// The two start-up switches, each present only when it was on the command line.
struct CCommandLineSwitches {
    std::optional<QString> provider;
    std::optional<float> disconnectMinutes;
};

// Finds "/PROVIDER:" and "/DISCONNECT:" ignoring case and cuts their values from the line as
// typed. trace receives one line per switch found, the provider line first.
CCommandLineSwitches ParseCommandLine(const QString& tail,
                                      const std::function<void(const QString&)>& trace);
