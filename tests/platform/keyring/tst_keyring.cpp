/*
 * Checks that passwords stay usable by entry name when no keyring can be reached. MemoryKeyring is
 * tried alone first, then DesktopKeyring is denied its module, an answering keyring or a session
 * bus, and must go on from memory and signal that once. Reads go either straight to readPassword
 * or through PreparedRead, which runs the event loop until the keyring lets the caller go; Settle
 * uses such a read to wait behind earlier changes. All tests share one process, so a library or
 * environment change from one is still there for the next.
 */
#include "KeyringWaits.h"
#include "platform/keyring/DesktopKeyring.h"
#include "platform/keyring/MemoryKeyring.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

namespace {

const QString kModule = QStringLiteral(DV_KEYRING_MODULE);

// Searches this process's own memory map, so it sees the library whoever loaded it. An unreadable
// map also gives false, which is why a caller needs a check for true as well.
bool KeychainLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libqt6keychain");
}

} // namespace

class KeyringTest : public QObject {
    Q_OBJECT
private slots:
    void memoryKeepsPasswordPerEntry();
    void renameMovesThePasswordOnly_data();
    void renameMovesThePasswordOnly();
    // Qt Test runs the slots in declared order, so this one must stay above those that use
    // kModule. The memory tests before it load no module.
    void moduleLoadsAtTheFirstNeed();
    void missingModuleKeepsPasswordsInMemory();
    void withoutKeyringFallsBackToMemoryOnce();
    void withoutSessionBusNoneIsStarted();
};

void KeyringTest::memoryKeepsPasswordPerEntry() {
    MemoryKeyring keyring;
    QCOMPARE(keyring.readPassword(QStringLiteral("Work")), std::nullopt);
    QVERIFY(keyring.writePassword(QStringLiteral("Work"), QStringLiteral("one")));
    // Differs from the entry above only in case: if names were folded, the read of "Work" below
    // would give "two".
    QVERIFY(keyring.writePassword(QStringLiteral("work"), QStringLiteral("two")));
    QVERIFY(keyring.writePassword(QStringLiteral("Empty"), QString()));
    QCOMPARE(keyring.readPassword(QStringLiteral("Work")), std::optional(QStringLiteral("one")));
    QCOMPARE(keyring.readPassword(QStringLiteral("work")), std::optional(QStringLiteral("two")));
    // An empty password is saved, which is not the same as none.
    QCOMPARE(keyring.readPassword(QStringLiteral("Empty")), std::optional(QString()));

    QVERIFY(keyring.writePassword(QStringLiteral("Work"), QStringLiteral("three")));
    QCOMPARE(keyring.readPassword(QStringLiteral("Work")), std::optional(QStringLiteral("three")));
    QVERIFY(keyring.deletePassword(QStringLiteral("Work")));
    QCOMPARE(keyring.readPassword(QStringLiteral("Work")), std::nullopt);
    QCOMPARE(keyring.readPassword(QStringLiteral("work")), std::optional(QStringLiteral("two")));
    // Deleting a name that was never saved still reports success.
    QVERIFY(keyring.deletePassword(QStringLiteral("Nobody")));
}

void KeyringTest::renameMovesThePasswordOnly_data() {
    QTest::addColumn<std::optional<QString>>("saved");
    QTest::newRow("a password") << std::optional(QStringLiteral("hunter2"));
    QTest::newRow("an empty one") << std::optional(QString());
    // A stale password under the new name must not come to the renamed entry.
    QTest::newRow("none") << std::optional<QString>();
}

// The column is both setup and expected result. With "hunter2", Old is written, New goes from
// "stale" to "hunter2" and Old ends empty; with no value, Old is never written and New must lose
// "stale".
void KeyringTest::renameMovesThePasswordOnly() {
    QFETCH(std::optional<QString>, saved);
    MemoryKeyring keyring;
    if (saved)
        QVERIFY(keyring.writePassword(QStringLiteral("Old"), *saved));
    QVERIFY(keyring.writePassword(QStringLiteral("New"), QStringLiteral("stale")));
    QVERIFY(keyring.writePassword(QStringLiteral("Other"), QStringLiteral("kept")));
    // A rename onto the same name must change nothing; writing the new name and then removing the
    // old would lose "kept".
    keyring.renamePassword(QStringLiteral("Other"), QStringLiteral("Other"));
    keyring.renamePassword(QStringLiteral("Old"), QStringLiteral("New"));
    QCOMPARE(keyring.readPassword(QStringLiteral("New")), saved);
    QCOMPARE(keyring.readPassword(QStringLiteral("Old")), std::nullopt);
    QCOMPARE(keyring.readPassword(QStringLiteral("Other")), std::optional(QStringLiteral("kept")));
}

// The keyring library is not loaded with the program, only when a password is needed. Runs
// before any other test loads it.
void KeyringTest::moduleLoadsAtTheFirstNeed() {
    DesktopKeyring keyring(kModule, 5000);
    QVERIFY(!keyring.fellBack());
    QVERIFY(!KeychainLoaded());
    QVERIFY(keyring.writePassword(QStringLiteral("Work"), QStringLiteral("hunter2")));
    QVERIFY(KeychainLoaded());
}

void KeyringTest::missingModuleKeepsPasswordsInMemory() {
    DesktopKeyring keyring(QStringLiteral("/nonexistent/libdialvane-keyring.so"), 5000);
    // Connected before the first write, since a spy counts only signals sent after it exists.
    QSignalSpy spy(&keyring, &DesktopKeyring::fellBackToMemory);
    QVERIFY(keyring.writePassword(QStringLiteral("Work"), QStringLiteral("hunter2")));
    keyring.renamePassword(QStringLiteral("Work"), QStringLiteral("Office"));
    QCOMPARE(PreparedRead(keyring, QStringLiteral("Office")),
             std::optional(QStringLiteral("hunter2")));
    QCOMPARE(PreparedRead(keyring, QStringLiteral("Work")), std::nullopt);
    QCOMPARE(spy.count(), 1);
    QVERIFY(keyring.fellBack());
    // The reason's opening words show which failure led to memory, here the module and not the
    // bus.
    QVERIFY2(keyring.fallbackReason().startsWith(QStringLiteral("no keyring module")),
             qPrintable(keyring.fallbackReason()));
}

// The test runs with a session bus address that leads nowhere, so no keyring answers.
void KeyringTest::withoutKeyringFallsBackToMemoryOnce() {
    DesktopKeyring keyring(kModule, 5000);
    QSignalSpy spy(&keyring, &DesktopKeyring::fellBackToMemory);

    QVERIFY(keyring.writePassword(QStringLiteral("Work"), QStringLiteral("hunter2")));
    // Read without waiting, so a password just written must be there before any keyring has
    // answered.
    QCOMPARE(keyring.readPassword(QStringLiteral("Work")),
             std::optional(QStringLiteral("hunter2")));
    // Runs the event loop until the write's failure has arrived; the fallback checks below depend
    // on that.
    QVERIFY(Settle(keyring));
    QVERIFY(keyring.fellBack());
    QCOMPARE(spy.count(), 1);
    QVERIFY(!keyring.fallbackReason().isEmpty());
    QVERIFY(!keyring.fallbackReason().contains(QStringLiteral("hunter2")));

    QCOMPARE(PreparedRead(keyring, QStringLiteral("Work")),
             std::optional(QStringLiteral("hunter2")));
    QVERIFY(keyring.deletePassword(QStringLiteral("Work")));
    QCOMPARE(PreparedRead(keyring, QStringLiteral("Work")), std::nullopt);
    QVERIFY(Settle(keyring));
    QCOMPARE(spy.count(), 1);
}

// No bus named and none in the runtime folder: asking would start a bus that outlives us.
void KeyringTest::withoutSessionBusNoneIsStarted() {
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir emptyRuntime;
    QVERIFY(emptyRuntime.isValid());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(emptyRuntime.path()));
    DesktopKeyring keyring(kModule, 5000);
    QSignalSpy spy(&keyring, &DesktopKeyring::fellBackToMemory);
    // Results are kept and checked after the environment is restored, because a failing QVERIFY
    // returns at once and would skip the restoring.
    const bool written = keyring.writePassword(QStringLiteral("Work"), QStringLiteral("hunter2"));
    const std::optional<QString> read = PreparedRead(keyring, QStringLiteral("Work"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("XDG_RUNTIME_DIR", runtime);
    QVERIFY(written);
    QCOMPARE(read, std::optional(QStringLiteral("hunter2")));
    QCOMPARE(spy.count(), 1);
    QVERIFY2(keyring.fallbackReason().startsWith(QStringLiteral("no session bus")),
             qPrintable(keyring.fallbackReason()));
}

// Without a GUI no display is needed, yet there is still an application object for the waits.
QTEST_GUILESS_MAIN(KeyringTest)
#include "tst_keyring.moc"
