/*
 * Runs one command per process and hands its result back as the exit code. main drops the program
 * name, answers help requests itself, then looks the first argument up in kCommands and calls the
 * matching function with what remains. PrintError and OpenSimRegistry are defined here for the
 * command functions to share through SimCommands.h.
 */
#include "SimCommands.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// The name is matched exactly, including case. A new command needs a row in the table and its own
// lines in kUsage, since the help text is not built from the table.
struct SimCommand {
    const char* name;
    int (*run)(const QStringList& args);
};

// One line per command.
// clang-format off
const SimCommand kCommands[] = {
    {"reg", RunReg},
    {"phonebook", RunPhonebook},
    {"dial", RunDial},
    {"hangup", RunHangup},
    {"drop", RunDrop},
    {"status", RunStatus},
};
// clang-format on

const char* const kUsage = R"(Usage: dialvane-sim COMMAND [ARGUMENTS]

The command line of the simulated system behind Dialvane 95.

  phonebook list                      list the phonebook entries
  phonebook add NAME [PROP=VALUE...]  add an entry with the given properties
  phonebook set NAME PROP=VALUE...    change properties of an entry
  phonebook delete NAME               delete an entry
  dial NAME                           connect an entry, as another program would
  hangup [NAME]                       hang up the connection of NAME, or every one
  drop NAME                           drop the line of NAME's connection
  status                              list the connections and their states
  reg import FILE                     apply a REGEDIT4 file to the registry
  reg export [KEY]                    write KEY (default: the whole hive) as REGEDIT4
  --help                              show this text

Exit codes: 0 done, 1 failed, 2 bad usage.
)";

} // namespace

// The message is passed as an argument, not as the format, so a percent sign in a file or key name
// prints literally.
void PrintError(const QString& message) {
    std::fprintf(stderr, "dialvane-sim: %s\n", qPrintable(message));
}

std::unique_ptr<platform::SqliteRegistry> OpenSimRegistry() {
    QString error;
    auto registry = platform::SqliteRegistry::open(platform::SqliteRegistry::defaultPath(), &error);
    // A null result is still returned after printing, so callers must test it before use.
    if (!registry)
        PrintError(error);
    return registry;
}

int main(int argc, char* argv[]) {
    // The application object has to exist before arguments() is called.
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        // A missing command is a usage error, so the text goes to stderr with code 2; --help
        // prints the same text to stdout with code 0.
        std::fputs(kUsage, stderr);
        return ExitUsage;
    }
    // Removing the command leaves only its own arguments: "reg export X" reaches RunReg as
    // "export", "X".
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        std::fputs(kUsage, stdout);
        return ExitDone;
    }
    for (const SimCommand& entry : kCommands) {
        if (command == QLatin1String(entry.name))
            return entry.run(args);
    }
    PrintError(QStringLiteral("unknown command \"%1\"; see dialvane-sim --help").arg(command));
    return ExitUsage;
}
