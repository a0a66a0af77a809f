// Saved passwords in a real keyring through the real program, on the private keyring session
// of tests/support/keyring-session.sh: a password typed in the credentials dialog comes back
// from the keyring at the next start and the dial connects with it; a locked keyring and one
// that does not answer or goes away mid-run leave the passwords in memory, said once in the
// trace, and written nowhere else.

#include "EntryDriving.h"
#include "support/KeyringSession.h"

#include <QTest>
#include <csignal>

namespace {

const QString kInMemory =
    QStringLiteral("saved passwords are kept in memory while it cannot be reached");

// The program started on an entry the remote end lets in with the password only, selected;
// its standard error is kept for the test.
bool StartOnGuardedEntry(ProgramRun& run, const QString& password) {
    run.CaptureErrorOutput();
    return run.Sim({"phonebook", "add", "Guarded", "Password=" + password, "StepMs=40"}) &&
           ImportChatOff(run) && run.Start() && run.Keys({"Home", "space"});
}

// The registry, every file the run left, the trace and standard error hold no trace of the
// password.
void ExpectPasswordNowhere(ProgramRun& run, const QString& password, const QString& trace,
                           const QString& errors) {
    QVERIFY(!trace.contains(password));
    QVERIFY2(!errors.contains(password), qPrintable(errors));
    QCOMPARE(FilesHolding(run, password.toUtf8()), QStringList());
    const auto registry = run.Sim({"reg", "export"});
    QVERIFY(registry.has_value());
    QVERIFY(!registry->contains(password));
}

} // namespace

class TestProgramKeyring : public QObject {
    Q_OBJECT

private slots:
    void init();
    void passwordComesBackFromTheKeyring();
    void lockedKeyringKeepsPasswordsInMemory();
    void unansweringKeyringIsWaitedForOnlyBriefly();
    // Last: the keyring is gone afterwards.
    void keyringGoingAwayKeepsPasswordsInMemory();
};

void TestProgramKeyring::init() {
    if (const QString why = WrongKeyringSession(QTest::currentTestFunction()); !why.isEmpty())
        QSKIP(qPrintable(why));
}

void TestProgramKeyring::passwordComesBackFromTheKeyring() {
    const QString password = QStringLiteral("secret");
    ProgramRun run;
    QVERIFY(StartOnGuardedEntry(run, password));
    QVERIFY(SavePassword(run, "Guarded", password));
    QTRY_COMPARE_WITH_TIMEOUT(KeyringLookup("Guarded"), std::optional(password), kProgramWaitMs);
    QVERIFY(run.CloseBox());
    QString errors = run.ErrorOutput();

    QVERIFY(run.Start());
    QVERIFY(run.Keys({"Home", "space"}));
    DialAndHangUp(run, "Guarded");
    const QString trace = CopiedTrace(run, "Dialing Guarded");
    QVERIFY2(trace.contains("Dialing Guarded"), qPrintable(trace));
    QVERIFY2(!trace.contains(kInMemory), qPrintable(trace));
    QVERIFY(run.CloseBox());
    errors += run.ErrorOutput();

    QCOMPARE(run.Dword(kEntriesKey + "\\Guarded", "Connects"), std::optional<uint32_t>(1));
    ExpectPasswordNowhere(run, password, trace, errors);
    QCOMPARE(KeyringLookup("Guarded"), std::optional(password));
}

void TestProgramKeyring::lockedKeyringKeepsPasswordsInMemory() {
    const QString password = QStringLiteral("Zq7-locked-pass");
    ProgramRun run;
    QVERIFY(StartOnGuardedEntry(run, password));
    QVERIFY(SavePassword(run, "Guarded", "first try"));
    QVERIFY(SavePassword(run, "Guarded", password));
    DialAndHangUp(run, "Guarded");

    const QString trace = CopiedTrace(run, "Dialing Guarded");
    QVERIFY2(trace.count(kInMemory) == 1, qPrintable(trace));
    QVERIFY(run.CloseBox());
    ExpectPasswordNowhere(run, password, trace, run.ErrorOutput());
    QCOMPARE(KeyringLookup("Guarded"), std::nullopt);
}

void TestProgramKeyring::unansweringKeyringIsWaitedForOnlyBriefly() {
    const QString password = QStringLiteral("Zq7-stopped-pass");
    const pid_t daemon = qEnvironmentVariableIntValue("DV_KEYRING_PID");
    QVERIFY(daemon > 0);
    ProgramRun run;
    QVERIFY(StartOnGuardedEntry(run, password));

    // A keyring that takes the calls and never answers them.
    QVERIFY(::kill(daemon, SIGSTOP) == 0);
    const bool saved = SavePassword(run, "Guarded", password);
    if (saved)
        DialAndHangUp(run, "Guarded");
    const QString trace = CopiedTrace(run, kInMemory);
    QVERIFY(::kill(daemon, SIGCONT) == 0);
    QVERIFY(saved);
    QVERIFY2(trace.count(kInMemory) == 1, qPrintable(trace));
    QVERIFY(run.CloseBox());
    ExpectPasswordNowhere(run, password, trace, run.ErrorOutput());
}

void TestProgramKeyring::keyringGoingAwayKeepsPasswordsInMemory() {
    const QString password = QStringLiteral("Zq7-moved-pass");
    const pid_t daemon = qEnvironmentVariableIntValue("DV_KEYRING_PID");
    QVERIFY(daemon > 0);
    ProgramRun run;
    QVERIFY(StartOnGuardedEntry(run, password));
    QVERIFY(SavePassword(run, "Guarded", password));
    QTRY_COMPARE_WITH_TIMEOUT(KeyringLookup("Guarded"), std::optional(password), kProgramWaitMs);

    QVERIFY(::kill(daemon, SIGTERM) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!KeyringOnBus(), kProgramWaitMs);
    // The dialog finds no keyring to read from; what is typed now stays in memory.
    QVERIFY(SavePassword(run, "Guarded", password));
    DialAndHangUp(run, "Guarded");
    QVERIFY(SavePassword(run, "Guarded", password));

    const QString trace = CopiedTrace(run, "Dialing Guarded");
    QVERIFY2(trace.count(kInMemory) == 1, qPrintable(trace));
    QVERIFY(run.CloseBox());
    ExpectPasswordNowhere(run, password, trace, run.ErrorOutput());
}

QTEST_MAIN(TestProgramKeyring)
#include "e2e_keyring.moc"
