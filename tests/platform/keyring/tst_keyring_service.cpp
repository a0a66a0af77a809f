// The keyring layer against a real Secret Service on a private session bus (see
// tests/support/keyring-session.sh): what the program stores, `secret-tool` finds; a keyring
// that stops answering holds no caller, and the changes asked meanwhile land once it answers.

#include "KeyringWaits.h"
#include "platform/keyring/DesktopKeyring.h"
#include "support/KeyringSession.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <memory>

using namespace platform;

namespace {

// Well below the bus's own 25 seconds, so a test sees the layer's bound and not the bus's.
constexpr int kBoundMs = 3000;

const QString kModule = QStringLiteral(DV_KEYRING_MODULE);

// The program's keyring on the private session, a spy on what it says when it falls back,
// and the keyring daemon, which a test may stop (it goes on again when the run ends).
class KeyringRun {
public:
    KeyringRun() : m_daemon(qEnvironmentVariableIntValue("DV_KEYRING_PID")) {}
    ~KeyringRun() {
        if (m_stopped)
            Resume();
    }

    DesktopKeyring keyring{kModule, kBoundMs};
    QSignalSpy fellBack{&keyring, &DesktopKeyring::fellBackToMemory};

    bool HasDaemon() const { return m_daemon > 0; }
    // Saves the password and waits until the keyring has taken it.
    bool Save(const QString& entry, const QString& password) {
        return keyring.writePassword(entry, password) && Settle(keyring) &&
               KeyringLookup(entry) == password;
    }
    // The daemon takes calls and answers none of them.
    bool Stop() {
        m_stopped = ::kill(m_daemon, SIGSTOP) == 0;
        return m_stopped;
    }
    bool Resume() {
        m_stopped = false;
        return ::kill(m_daemon, SIGCONT) == 0;
    }
    bool End() { return ::kill(m_daemon, SIGTERM) == 0; }

private:
    pid_t m_daemon;
    bool m_stopped = false;
};

} // namespace

class KeyringServiceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void writeReadOverwriteDelete_data();
    void writeReadOverwriteDelete();
    void emptyPasswordIsSavedAndIsNotNone();
    void namesThatDifferOnlyInCaseAreTwoItems();
    void renameMovesTheItem_data();
    void renameMovesTheItem();
    void lockedKeyringFallsBackToMemoryOnce();
    void unansweringKeyringTakesTheWriteOnceItAnswers();
    void stalledKeyringIsAskedAgainOnceItAnswers();
    void preparedReadWaitsForTheAnswerWithoutHolding();
    void preparedReadGivesUpAtTheBound();
    void renameAndDeleteWaitForStalledKeyring();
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
    KeyringRun run;
    DesktopKeyring& keyring = run.keyring;
    QCOMPARE(PreparedRead(keyring, entry), std::nullopt);
    QVERIFY(run.Save(entry, QStringLiteral("first p\u00e4ss")));
    QCOMPARE(PreparedRead(keyring, entry), std::optional(QStringLiteral("first p\u00e4ss")));

    QVERIFY(keyring.writePassword(entry, QStringLiteral("second")));
    QCOMPARE(PreparedRead(keyring, entry), std::optional(QStringLiteral("second")));
    QVERIFY(Settle(keyring));
    QCOMPARE(KeyringLookup(entry), std::optional(QStringLiteral("second")));
    // Another run of the program finds it too.
    DesktopKeyring another(kModule, kBoundMs);
    QCOMPARE(PreparedRead(another, entry), std::optional(QStringLiteral("second")));

    QVERIFY(keyring.deletePassword(entry));
    QCOMPARE(PreparedRead(keyring, entry), std::nullopt);
    QVERIFY(Settle(keyring));
    QCOMPARE(KeyringLookup(entry), std::nullopt);
    QCOMPARE(PreparedRead(another, entry), std::nullopt);
    QVERIFY(keyring.deletePassword(entry));
    QVERIFY(Settle(keyring));
    QVERIFY(!keyring.fellBack());
}

void KeyringServiceTest::emptyPasswordIsSavedAndIsNotNone() {
    KeyringRun run;
    QVERIFY(run.Save(QStringLiteral("Empty"), QString()));
    QCOMPARE(PreparedRead(DesktopKeyring(kModule, kBoundMs), QStringLiteral("Empty")),
             std::optional(QString()));
    QCOMPARE(PreparedRead(run.keyring, QStringLiteral("Never saved")), std::nullopt);
    QVERIFY(run.keyring.deletePassword(QStringLiteral("Empty")));
    QVERIFY(Settle(run.keyring));
    QVERIFY(!run.keyring.fellBack());
}

void KeyringServiceTest::namesThatDifferOnlyInCaseAreTwoItems() {
    KeyringRun run;
    DesktopKeyring& keyring = run.keyring;
    QVERIFY(run.Save(QStringLiteral("Office"), QStringLiteral("upper")));
    QVERIFY(run.Save(QStringLiteral("office"), QStringLiteral("lower")));
    QCOMPARE(PreparedRead(keyring, QStringLiteral("Office")),
             std::optional(QStringLiteral("upper")));
    QVERIFY(keyring.deletePassword(QStringLiteral("office")));
    QVERIFY(Settle(keyring));
    QCOMPARE(KeyringLookup(QStringLiteral("office")), std::nullopt);
    QCOMPARE(PreparedRead(DesktopKeyring(kModule, kBoundMs), QStringLiteral("Office")),
             std::optional(QStringLiteral("upper")));
    QVERIFY(keyring.deletePassword(QStringLiteral("Office")));
    QVERIFY(Settle(keyring));
    QVERIFY(!keyring.fellBack());
}

void KeyringServiceTest::renameMovesTheItem_data() {
    QTest::addColumn<bool>("savedBefore");
    // Only the keyring knows the password: it is read, written anew and the old item goes.
    QTest::newRow("in the keyring") << true;
    // Still on its way: the rename comes after the write.
    QTest::newRow("just saved") << false;
}

void KeyringServiceTest::renameMovesTheItem() {
    QFETCH(bool, savedBefore);
    KeyringRun run;
    DesktopKeyring& keyring = run.keyring;
    QVERIFY(run.Save(QStringLiteral("Stale"), QStringLiteral("of a deleted entry")));
    if (savedBefore)
        QVERIFY(run.Save(QStringLiteral("Before"), QStringLiteral("moved")));
    else
        QVERIFY(keyring.writePassword(QStringLiteral("Before"), QStringLiteral("moved")));
    keyring.renamePassword(QStringLiteral("Before"), QStringLiteral("After"));
    keyring.renamePassword(QStringLiteral("Never saved"), QStringLiteral("Stale"));
    QCOMPARE(PreparedRead(keyring, QStringLiteral("After")),
             std::optional(QStringLiteral("moved")));
    QVERIFY(Settle(keyring));
    QCOMPARE(KeyringLookup(QStringLiteral("After")), std::optional(QStringLiteral("moved")));
    QCOMPARE(KeyringLookup(QStringLiteral("Before")), std::nullopt);
    QCOMPARE(KeyringLookup(QStringLiteral("Stale")), std::nullopt);
    QCOMPARE(PreparedRead(DesktopKeyring(kModule, kBoundMs), QStringLiteral("After")),
             std::optional(QStringLiteral("moved")));
    QVERIFY(keyring.deletePassword(QStringLiteral("After")));
    QVERIFY(Settle(keyring));
    QVERIFY(!keyring.fellBack());
}

void KeyringServiceTest::lockedKeyringFallsBackToMemoryOnce() {
    KeyringRun run;
    DesktopKeyring& keyring = run.keyring;
    QVERIFY(keyring.writePassword(QStringLiteral("Work"), QStringLiteral("hunter2")));
    QVERIFY(keyring.writePassword(QStringLiteral("Home"), QStringLiteral("other")));
    QVERIFY(Settle(keyring));
    QCOMPARE(run.fellBack.count(), 1);
    QVERIFY(!keyring.fallbackReason().contains(QStringLiteral("hunter2")));
    QCOMPARE(PreparedRead(keyring, QStringLiteral("Work")),
             std::optional(QStringLiteral("hunter2")));
    // Nothing reached the keyring behind the user's back.
    QCOMPARE(KeyringLookup(QStringLiteral("Work")), std::nullopt);
    QCOMPARE(run.fellBack.count(), 1);
}

// The write returns at once, the stall is said at the bound, and the keyring gets the
// password when it answers again.
void KeyringServiceTest::unansweringKeyringTakesTheWriteOnceItAnswers() {
    KeyringRun run;
    QVERIFY(run.HasDaemon());
    DesktopKeyring& keyring = run.keyring;
    QVERIFY(run.Save(QStringLiteral("Work"), QStringLiteral("before")));

    QVERIFY(run.Stop());
    QVERIFY(keyring.writePassword(QStringLiteral("Work"), QStringLiteral("during")));
    QCOMPARE(keyring.readPassword(QStringLiteral("Work")), std::optional(QStringLiteral("during")));
    QVERIFY(QTest::qWaitFor([&] { return keyring.fellBack(); }, 20000));
    QCOMPARE(run.fellBack.count(), 1);
    QCOMPARE(PreparedRead(keyring, QStringLiteral("Work")),
             std::optional(QStringLiteral("during")));
    QVERIFY(run.Resume());

    // Its answer to the write shows the keyring is back.
    QTRY_VERIFY_WITH_TIMEOUT(!keyring.fellBack(), 20000);
    QCOMPARE(KeyringLookup(QStringLiteral("Work")), std::optional(QStringLiteral("during")));
    QCOMPARE(PreparedRead(DesktopKeyring(kModule, kBoundMs), QStringLiteral("Work")),
             std::optional(QStringLiteral("during")));
    QVERIFY(keyring.deletePassword(QStringLiteral("Work")));
    QVERIFY(Settle(keyring));
}

// One stall must not cost the saved password for the rest of the run.
void KeyringServiceTest::stalledKeyringIsAskedAgainOnceItAnswers() {
    KeyringRun run;
    QVERIFY(run.HasDaemon());
    DesktopKeyring& keyring = run.keyring;
    QVERIFY(run.Save(QStringLiteral("Work"), QStringLiteral("saved")));

    QVERIFY(run.Stop());
    const std::optional<QString> duringStall = PreparedRead(keyring, QStringLiteral("Work"));
    // While the call is unanswered the keyring is not asked again: the caller goes on at once.
    bool readyAtOnce = false;
    keyring.prepareRead(QStringLiteral("Work"), [&readyAtOnce] { readyAtOnce = true; });
    const std::optional<QString> stillStalled = keyring.readPassword(QStringLiteral("Work"));
    QVERIFY(run.Resume());
    QCOMPARE(duringStall, std::nullopt);
    QVERIFY(readyAtOnce);
    QCOMPARE(stillStalled, std::nullopt);
    QCOMPARE(run.fellBack.count(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(PreparedRead(keyring, QStringLiteral("Work")),
                              std::optional(QStringLiteral("saved")), 20000);
    QVERIFY(!keyring.fellBack());
    QVERIFY(keyring.deletePassword(QStringLiteral("Work")));
    QVERIFY(Settle(keyring));
}

// The answer a prepared read waited for is what the next read returns, without asking again.
void KeyringServiceTest::preparedReadWaitsForTheAnswerWithoutHolding() {
    KeyringRun run;
    QVERIFY(run.HasDaemon());
    DesktopKeyring& keyring = run.keyring;
    QVERIFY(run.Save(QStringLiteral("Work"), QStringLiteral("saved")));

    QVERIFY(run.Stop());
    bool ready = false;
    keyring.prepareRead(QStringLiteral("Work"), [&ready] { ready = true; });
    const bool readyAtOnce = ready;
    QVERIFY(run.Resume());
    QVERIFY(!readyAtOnce);
    QTRY_VERIFY_WITH_TIMEOUT(ready, 20000);

    QVERIFY(run.Stop());
    const std::optional<QString> read = keyring.readPassword(QStringLiteral("Work"));
    QVERIFY(run.Resume());
    QCOMPARE(read, std::optional(QStringLiteral("saved")));
    QCOMPARE(run.fellBack.count(), 0);
    QVERIFY(keyring.deletePassword(QStringLiteral("Work")));
    QVERIFY(Settle(keyring));
}

void KeyringServiceTest::preparedReadGivesUpAtTheBound() {
    KeyringRun run;
    QVERIFY(run.HasDaemon());
    DesktopKeyring& keyring = run.keyring;
    QVERIFY(run.Save(QStringLiteral("Work"), QStringLiteral("saved")));

    QVERIFY(run.Stop());
    int readyCalls = 0;
    keyring.prepareRead(QStringLiteral("Work"), [&readyCalls] { ++readyCalls; });
    const bool gaveUp = QTest::qWaitFor([&] { return readyCalls > 0; }, 20000);
    const bool fellBack = keyring.fellBack();
    // The stalled call is not repeated: memory answers, and it holds nothing for the entry.
    const std::optional<QString> read = keyring.readPassword(QStringLiteral("Work"));
    QVERIFY(run.Resume());
    QVERIFY(gaveUp);
    QVERIFY(fellBack);
    QCOMPARE(run.fellBack.count(), 1);
    QCOMPARE(read, std::nullopt);

    // The late answer does not call the waiter a second time, and the keyring is asked again.
    QTRY_COMPARE_WITH_TIMEOUT(PreparedRead(keyring, QStringLiteral("Work")),
                              std::optional(QStringLiteral("saved")), 20000);
    QCOMPARE(readyCalls, 1);
    QVERIFY(keyring.deletePassword(QStringLiteral("Work")));
    QVERIFY(Settle(keyring));
}

// Asked while the keyring is stopped, both return at once; a later read sees their result
// once it answers.
void KeyringServiceTest::renameAndDeleteWaitForStalledKeyring() {
    KeyringRun run;
    QVERIFY(run.HasDaemon());
    DesktopKeyring& keyring = run.keyring;
    QVERIFY(run.Save(QStringLiteral("Before"), QStringLiteral("moved")));
    QVERIFY(run.Save(QStringLiteral("Gone"), QStringLiteral("deleted")));

    QVERIFY(run.Stop());
    keyring.renamePassword(QStringLiteral("Before"), QStringLiteral("After"));
    QVERIFY(keyring.deletePassword(QStringLiteral("Gone")));
    bool ready = false;
    keyring.prepareRead(QStringLiteral("After"), [&ready] { ready = true; });
    QCOMPARE(keyring.readPassword(QStringLiteral("Gone")), std::nullopt);
    QVERIFY(run.Resume());

    QTRY_VERIFY_WITH_TIMEOUT(ready, 20000);
    QVERIFY(Settle(keyring));
    QCOMPARE(PreparedRead(keyring, QStringLiteral("After")),
             std::optional(QStringLiteral("moved")));
    QCOMPARE(PreparedRead(keyring, QStringLiteral("Before")), std::nullopt);
    QCOMPARE(PreparedRead(keyring, QStringLiteral("Gone")), std::nullopt);
    QCOMPARE(KeyringLookup(QStringLiteral("After")), std::optional(QStringLiteral("moved")));
    QCOMPARE(KeyringLookup(QStringLiteral("Before")), std::nullopt);
    QCOMPARE(KeyringLookup(QStringLiteral("Gone")), std::nullopt);
    QVERIFY(keyring.deletePassword(QStringLiteral("After")));
    QVERIFY(Settle(keyring));
}

void KeyringServiceTest::keyringThatGoesAwayFallsBackToMemoryOnce() {
    KeyringRun run;
    QVERIFY(run.HasDaemon());
    DesktopKeyring& keyring = run.keyring;
    QVERIFY(run.Save(QStringLiteral("Work"), QStringLiteral("kept")));
    QCOMPARE(run.fellBack.count(), 0);

    QVERIFY(run.End());
    QTRY_VERIFY_WITH_TIMEOUT(!KeyringOnBus(), 20000);
    QVERIFY(keyring.writePassword(QStringLiteral("Work"), QStringLiteral("in memory")));
    QVERIFY(keyring.writePassword(QStringLiteral("Home"), QStringLiteral("also")));
    QVERIFY(Settle(keyring));
    QCOMPARE(run.fellBack.count(), 1);
    QCOMPARE(PreparedRead(keyring, QStringLiteral("Work")),
             std::optional(QStringLiteral("in memory")));
    QCOMPARE(run.fellBack.count(), 1);
}

QTEST_GUILESS_MAIN(KeyringServiceTest)
#include "tst_keyring_service.moc"
