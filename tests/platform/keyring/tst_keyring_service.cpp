// The keyring layer against a real Secret Service on a private session bus (see
// tests/support/keyring-session.sh): what the program stores, `secret-tool` finds.

#include "platform/keyring/QtKeychainKeyring.h"
#include "support/KeyringSession.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

using namespace platform;

namespace {

// Well below the bus's own 25 seconds, so a test sees the layer's bound and not the bus's.
constexpr int kBoundMs = 3000;

} // namespace

class KeyringServiceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void writeReadOverwriteDelete_data();
    void writeReadOverwriteDelete();
    void emptyPasswordIsSavedAndIsNotNone();
    void namesThatDifferOnlyInCaseAreTwoItems();
    void lockedKeyringFallsBackToMemoryOnce();
    void unansweringKeyringIsWaitedForWithinTheBound();
    void stalledKeyringIsAskedAgainOnceItAnswers();
    // Last: the keyring is gone afterwards.
    void keyringThatGoesAwayFallsBackToMemoryOnce();
};

void KeyringServiceTest::init() {
    if (const QString why = WrongKeyringSession(QTest::currentTestFunction()); !why.isEmpty())
        QSKIP(qPrintable(why));
}

void KeyringServiceTest::writeReadOverwriteDelete_data() {
    QTest::addColumn<QString>("entry");
    QTest::newRow("plain") << QStringLiteral("Work");
    QTest::newRow("blanks") << QStringLiteral("Home ISP  dial-in");
    QTest::newRow("non-ASCII") << QStringLiteral("Z\u00fcrich B\u00fcro \u00e9t\u00e9");
}

void KeyringServiceTest::writeReadOverwriteDelete() {
    QFETCH(QString, entry);
    QtKeychainKeyring keyring(nullptr, kBoundMs);
    QCOMPARE(keyring.readPassword(entry), std::nullopt);
    QVERIFY(keyring.writePassword(entry, QStringLiteral("first p\u00e4ss")));
    QCOMPARE(keyring.readPassword(entry), std::optional(QStringLiteral("first p\u00e4ss")));
    QCOMPARE(KeyringLookup(entry), std::optional(QStringLiteral("first p\u00e4ss")));

    QVERIFY(keyring.writePassword(entry, QStringLiteral("second")));
    QCOMPARE(keyring.readPassword(entry), std::optional(QStringLiteral("second")));
    QCOMPARE(KeyringLookup(entry), std::optional(QStringLiteral("second")));
    // Another run of the program finds it too.
    QCOMPARE(QtKeychainKeyring(nullptr, kBoundMs).readPassword(entry),
             std::optional(QStringLiteral("second")));

    QVERIFY(keyring.deletePassword(entry));
    QCOMPARE(keyring.readPassword(entry), std::nullopt);
    QCOMPARE(KeyringLookup(entry), std::nullopt);
    QVERIFY(keyring.deletePassword(entry));
    QVERIFY(!keyring.fellBack());
}

void KeyringServiceTest::emptyPasswordIsSavedAndIsNotNone() {
    QtKeychainKeyring keyring(nullptr, kBoundMs);
    QVERIFY(keyring.writePassword(QStringLiteral("Empty"), QString()));
    QCOMPARE(keyring.readPassword(QStringLiteral("Empty")), std::optional(QString()));
    QCOMPARE(KeyringLookup(QStringLiteral("Empty")), std::optional(QString()));
    QCOMPARE(keyring.readPassword(QStringLiteral("Never saved")), std::nullopt);
    QVERIFY(keyring.deletePassword(QStringLiteral("Empty")));
    QVERIFY(!keyring.fellBack());
}

void KeyringServiceTest::namesThatDifferOnlyInCaseAreTwoItems() {
    QtKeychainKeyring keyring(nullptr, kBoundMs);
    QVERIFY(keyring.writePassword(QStringLiteral("Office"), QStringLiteral("upper")));
    QVERIFY(keyring.writePassword(QStringLiteral("office"), QStringLiteral("lower")));
    QCOMPARE(keyring.readPassword(QStringLiteral("Office")),
             std::optional(QStringLiteral("upper")));
    QCOMPARE(KeyringLookup(QStringLiteral("office")), std::optional(QStringLiteral("lower")));
    QVERIFY(keyring.deletePassword(QStringLiteral("office")));
    QCOMPARE(keyring.readPassword(QStringLiteral("Office")),
             std::optional(QStringLiteral("upper")));
    QVERIFY(keyring.deletePassword(QStringLiteral("Office")));
    QVERIFY(!keyring.fellBack());
}

void KeyringServiceTest::lockedKeyringFallsBackToMemoryOnce() {
    QtKeychainKeyring keyring(nullptr, kBoundMs);
    QSignalSpy spy(&keyring, &QtKeychainKeyring::fellBackToMemory);
    QVERIFY(keyring.writePassword(QStringLiteral("Work"), QStringLiteral("hunter2")));
    QVERIFY(keyring.writePassword(QStringLiteral("Home"), QStringLiteral("other")));
    QCOMPARE(spy.count(), 1);
    QVERIFY(!keyring.fallbackReason().contains(QStringLiteral("hunter2")));
    QCOMPARE(keyring.readPassword(QStringLiteral("Work")),
             std::optional(QStringLiteral("hunter2")));
    // Nothing reached the keyring behind the user's back.
    QCOMPARE(KeyringLookup(QStringLiteral("Work")), std::nullopt);
    QCOMPARE(spy.count(), 1);
}

void KeyringServiceTest::unansweringKeyringIsWaitedForWithinTheBound() {
    const pid_t daemon = qEnvironmentVariableIntValue("DV_KEYRING_PID");
    QVERIFY(daemon > 0);
    QtKeychainKeyring keyring(nullptr, kBoundMs);
    QVERIFY(keyring.writePassword(QStringLiteral("Work"), QStringLiteral("before")));

    QVERIFY(::kill(daemon, SIGSTOP) == 0);
    QElapsedTimer waited;
    waited.start();
    const bool written = keyring.writePassword(QStringLiteral("Work"), QStringLiteral("during"));
    const qint64 elapsed = waited.elapsed();
    QVERIFY(::kill(daemon, SIGCONT) == 0);
    QVERIFY(written);
    QVERIFY(keyring.fellBack());
    // The bus would give up only after 25 seconds.
    QVERIFY2(elapsed < 20000, qPrintable(QString::number(elapsed)));
    QCOMPARE(keyring.readPassword(QStringLiteral("Work")), std::optional(QStringLiteral("during")));
    QVERIFY(QtKeychainKeyring(nullptr, kBoundMs).deletePassword(QStringLiteral("Work")));
}

// One stall must not cost the saved password for the rest of the run.
void KeyringServiceTest::stalledKeyringIsAskedAgainOnceItAnswers() {
    const pid_t daemon = qEnvironmentVariableIntValue("DV_KEYRING_PID");
    QVERIFY(daemon > 0);
    QtKeychainKeyring keyring(nullptr, kBoundMs);
    QSignalSpy spy(&keyring, &QtKeychainKeyring::fellBackToMemory);
    QVERIFY(keyring.writePassword(QStringLiteral("Work"), QStringLiteral("saved")));

    QVERIFY(::kill(daemon, SIGSTOP) == 0);
    const std::optional<QString> duringStall = keyring.readPassword(QStringLiteral("Work"));
    // While the call is unanswered the keyring is not asked again.
    const std::optional<QString> stillStalled = keyring.readPassword(QStringLiteral("Work"));
    QVERIFY(::kill(daemon, SIGCONT) == 0);
    QCOMPARE(duringStall, std::nullopt);
    QCOMPARE(stillStalled, std::nullopt);
    QCOMPARE(spy.count(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(keyring.readPassword(QStringLiteral("Work")),
                              std::optional(QStringLiteral("saved")), 20000);
    QVERIFY(!keyring.fellBack());
    QVERIFY(keyring.deletePassword(QStringLiteral("Work")));
}

void KeyringServiceTest::keyringThatGoesAwayFallsBackToMemoryOnce() {
    const pid_t daemon = qEnvironmentVariableIntValue("DV_KEYRING_PID");
    QVERIFY(daemon > 0);
    QtKeychainKeyring keyring(nullptr, kBoundMs);
    QSignalSpy spy(&keyring, &QtKeychainKeyring::fellBackToMemory);
    QVERIFY(keyring.writePassword(QStringLiteral("Work"), QStringLiteral("kept")));
    QCOMPARE(spy.count(), 0);

    QVERIFY(::kill(daemon, SIGTERM) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!KeyringOnBus(), 20000);
    QVERIFY(keyring.writePassword(QStringLiteral("Work"), QStringLiteral("in memory")));
    QVERIFY(keyring.writePassword(QStringLiteral("Home"), QStringLiteral("also")));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(keyring.readPassword(QStringLiteral("Work")),
             std::optional(QStringLiteral("in memory")));
    QCOMPARE(spy.count(), 1);
}

QTEST_GUILESS_MAIN(KeyringServiceTest)
#include "tst_keyring_service.moc"
