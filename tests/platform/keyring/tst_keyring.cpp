#include "platform/keyring/MemoryKeyring.h"
#include "platform/keyring/QtKeychainKeyring.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

class KeyringTest : public QObject {
    Q_OBJECT
private slots:
    void memoryKeepsPasswordPerEntry();
    void withoutKeyringFallsBackToMemoryOnce();
    void withoutSessionBusNoneIsStarted();
};

void KeyringTest::memoryKeepsPasswordPerEntry() {
    MemoryKeyring keyring;
    QCOMPARE(keyring.readPassword(QStringLiteral("Work")), std::nullopt);
    QVERIFY(keyring.writePassword(QStringLiteral("Work"), QStringLiteral("one")));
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
    QVERIFY(keyring.deletePassword(QStringLiteral("Nobody")));
}

// The test runs with a session bus address that leads nowhere, so no keyring answers.
void KeyringTest::withoutKeyringFallsBackToMemoryOnce() {
    QtKeychainKeyring keyring(nullptr, 5000);
    QSignalSpy spy(&keyring, &QtKeychainKeyring::fellBackToMemory);
    QVERIFY(!keyring.fellBack());

    QVERIFY(keyring.writePassword(QStringLiteral("Work"), QStringLiteral("hunter2")));
    QVERIFY(keyring.fellBack());
    QCOMPARE(spy.count(), 1);
    QVERIFY(!keyring.fallbackReason().isEmpty());
    QVERIFY(!keyring.fallbackReason().contains(QStringLiteral("hunter2")));

    QCOMPARE(keyring.readPassword(QStringLiteral("Work")),
             std::optional(QStringLiteral("hunter2")));
    QVERIFY(keyring.deletePassword(QStringLiteral("Work")));
    QCOMPARE(keyring.readPassword(QStringLiteral("Work")), std::nullopt);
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
    QtKeychainKeyring keyring(nullptr, 5000);
    QSignalSpy spy(&keyring, &QtKeychainKeyring::fellBackToMemory);
    const bool written = keyring.writePassword(QStringLiteral("Work"), QStringLiteral("hunter2"));
    const std::optional<QString> read = keyring.readPassword(QStringLiteral("Work"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("XDG_RUNTIME_DIR", runtime);
    QVERIFY(written);
    QCOMPARE(read, std::optional(QStringLiteral("hunter2")));
    QCOMPARE(spy.count(), 1);
    QVERIFY2(keyring.fallbackReason().startsWith(QStringLiteral("no session bus")),
             qPrintable(keyring.fallbackReason()));
}

QTEST_GUILESS_MAIN(KeyringTest)
#include "tst_keyring.moc"
