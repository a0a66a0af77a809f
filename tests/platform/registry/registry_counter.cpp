// registry_counter WRITER ROUNDS: adds ROUNDS to the shared counter of the default hive.
#include "Counter.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

// Exits with 2 for a wrong number of arguments and with 1 if the hive cannot be opened or a round
// fails; earlier rounds stay in the hive.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3)
        return 2;
    QString error;
    const auto registry =
        platform::SqliteRegistry::open(platform::SqliteRegistry::defaultPath(), &error);
    if (!registry) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Text that is no number gives 0, so nothing is added and the exit code is 0.
    const int rounds = args[2].toInt();
    for (int round = 0; round < rounds; ++round) {
        if (!AddToSharedCounter(*registry, args[1], round)) {
            std::fprintf(stderr, "round %d failed\n", round);
            return 1;
        }
    }
    return 0;
}
