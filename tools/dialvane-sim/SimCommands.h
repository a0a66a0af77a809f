#pragma once

#include "platform/registry/SqliteRegistry.h"

#include <QStringList>
#include <memory>

// Exit codes of every command.
enum SimExit { ExitDone = 0, ExitFailed = 1, ExitUsage = 2 };

// One line on stderr, prefixed with the tool's name.
void PrintError(const QString& message);
// The registry at its default place; null after printing why it cannot be used.
std::unique_ptr<platform::SqliteRegistry> OpenSimRegistry();

// Each command gets the arguments after its own name.
int RunReg(const QStringList& args);
int RunPhonebook(const QStringList& args);
int RunDial(const QStringList& args);
int RunHangup(const QStringList& args);
int RunDrop(const QStringList& args);
int RunStatus(const QStringList& args);
