// Saved passwords in a real keyring through the real program, on the private keyring session
// of tests/support/keyring-session.sh: a password typed in the credentials dialog comes back
// from the keyring at the next start and the dial connects with it; a locked keyring and one
// that does not answer or goes away mid-run leave the passwords in memory, said once in the
// trace, and written nowhere else. While the keyring does not answer, dialling, the
// credentials dialog, renaming and deleting an entry leave the window taking keys, and what
// they asked for is done once it answers.

#include "EntryDriving.h"
#include "support/KeyringSession.h"

#include <QTest>
#include <csignal>
#include <sys/types.h>

namespace {

const QString kInMemory =
    QStringLiteral("saved passwords are kept in memory while it cannot be reached");
const QString kStartLine = QStringLiteral("Remote access service: simulated");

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

// The program, run on an entry the remote end lets in with the password only, and the
// session's keyring daemon, which a test stops, lets go on or ends; the daemon is never left
// stopped. The standard error of every start is kept.
class KeyringRun {
public:
    KeyringRun() : m_daemon(qEnvironmentVariableIntValue("DV_KEYRING_PID")) {
        run.CaptureErrorOutput();
    }
    ~KeyringRun() {
        if (m_stopped)
            ResumeKeyring();
    }
    KeyringRun(const KeyringRun&) = delete;
    KeyringRun& operator=(const KeyringRun&) = delete;

    ProgramRun run;

    bool AddGuardedEntry(const QString& password) {
        return run.Sim({"phonebook", "add", "Guarded", "Password=" + password, "StepMs=40"})
            .has_value();
    }
    // Started with the entry selected.
    bool StartOnGuardedEntry(const QString& password) {
        return AddGuardedEntry(password) && ImportChatOff(run) && run.Start() &&
               run.Keys({"Home", "space"});
    }
    // The same, with the password saved in the keyring through the credentials dialog by an
    // earlier run: this one has it from the keyring alone.
    bool StartWithKeyringPassword(const QString& password) {
        if (!StartOnGuardedEntry(password) || !SavePassword(run, "Guarded", password) ||
            !QTest::qWaitFor([&] { return KeyringLookup("Guarded") == password; },
                             kProgramWaitMs) ||
            !run.CloseBox())
            return false;
        m_errors += run.ErrorOutput();
        return run.Start() && run.Keys({"Home", "space"});
    }
    // In the service's entry dialog, reached through "Modify RAS entry Properties...".
    bool RenameGuardedEntry(const QString& name) {
        if (!run.Keys({"alt+p", "m"}))
            return false;
        const platform::WindowId dialog = WaitForDialog(run, "^Guarded$");
        return dialog != 0 && run.Keys({"ctrl+a"}, dialog) && TypeInto(dialog, name) &&
               run.Keys({"Return"}, dialog) && DialogGone(run, "^Guarded$");
    }
    // The daemon takes the calls and answers none of them.
    bool StopKeyring() {
        m_stopped = m_daemon > 0 && ::kill(m_daemon, SIGSTOP) == 0;
        return m_stopped;
    }
    bool ResumeKeyring() {
        m_stopped = false;
        return ::kill(m_daemon, SIGCONT) == 0;
    }
    bool EndKeyring() { return m_daemon > 0 && ::kill(m_daemon, SIGTERM) == 0; }

    // Closes the program; then the password shows nowhere it left, nor in the trace.
    void CloseLeavingPasswordNowhere(const QString& password, const QString& trace) {
        QVERIFY(run.CloseBox());
        m_errors += run.ErrorOutput();
        ExpectPasswordNowhere(run, password, trace, m_errors);
    }
    // Dials the selected entry with the password saved for it, which the remote end lets in,
    // and hangs up; the keyring was never given up on. Then closes the program.
    void DialWithSavedPasswordAndClose(const QString& entry, const QString& password) {
        DialAndHangUp(run, entry);
        const QString trace = CopiedTrace(run, "Dialing " + entry);
        QVERIFY2(trace.contains("Dialing " + entry), qPrintable(trace));
        QVERIFY2(!trace.contains("Access denied"), qPrintable(trace));
        QVERIFY2(!trace.contains(kInMemory), qPrintable(trace));
        CloseLeavingPasswordNowhere(password, trace);
    }
    // The window took the keys pressed so far while the keyring was stopped: a window held
    // until the keyring's bound ran out would copy a trace that already says it gave up on
    // the keyring.
    void ExpectWindowTookKeys(const QString& mustHold) {
        const QString trace = CopiedTrace(run, mustHold);
        QVERIFY2(trace.contains(mustHold), qPrintable(trace));
        QVERIFY2(!trace.contains(kInMemory), qPrintable(trace));
    }

private:
    pid_t m_daemon;
    bool m_stopped = false;
    QString m_errors;
};

} // namespace

class TestProgramKeyring : public QObject {
    Q_OBJECT

private slots:
    void init();
    void passwordComesBackFromTheKeyring();
    void lockedKeyringKeepsPasswordsInMemory();
    void unansweringKeyringIsWaitedForOnlyBriefly();
    void dialWaitsForStalledKeyringWithoutHoldingTheWindow();
    void credentialsDialogWaitsForStalledKeyringWithoutHoldingTheWindow();
    void savedPasswordReachesStalledKeyringLater();
    void renamedEntryTakesItsPasswordFromStalledKeyring();
    void renameRightBeforeTheCloseIsFinished();
    void deletedEntryLosesItsPasswordInStalledKeyring();
    // Last: the keyring is gone afterwards.
    void keyringGoingAwayKeepsPasswordsInMemory();
};

void TestProgramKeyring::init() {
    if (const QString why = WrongKeyringSession(QTest::currentTestFunction()); !why.isEmpty())
        QSKIP(qPrintable(why));
}

void TestProgramKeyring::passwordComesBackFromTheKeyring() {
    const QString password = QStringLiteral("secret");
    KeyringRun keyring;
    QVERIFY(keyring.StartWithKeyringPassword(password));
    keyring.DialWithSavedPasswordAndClose("Guarded", password);
    QCOMPARE(keyring.run.Dword(kEntriesKey + "\\Guarded", "Connects"), std::optional<uint32_t>(1));
    QCOMPARE(KeyringLookup("Guarded"), std::optional(password));
}

// A rename reaches the keyring in steps, each after the keyring's answer to the last; a
// program that closes meanwhile waits for them, within the bound, after its window has gone.
void TestProgramKeyring::renameRightBeforeTheCloseIsFinished() {
    const QString password = QStringLiteral("Zq7-closing-pass");
    KeyringRun keyring;
    QVERIFY(keyring.StartWithKeyringPassword(password));

    QVERIFY(keyring.StopKeyring());
    QVERIFY(keyring.RenameGuardedEntry("Renamed"));
    QVERIFY(::kill(pid_t(keyring.run.ProcessId()), SIGTERM) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(keyring.run.FindWindow() == 0, kProgramWaitMs);
    QVERIFY(keyring.ResumeKeyring());
    QVERIFY(keyring.run.WaitForExit());
    QCOMPARE(KeyringLookup("Renamed"), std::optional(password));
    QCOMPARE(KeyringLookup("Guarded"), std::nullopt);
}

void TestProgramKeyring::lockedKeyringKeepsPasswordsInMemory() {
    const QString password = QStringLiteral("Zq7-locked-pass");
    KeyringRun keyring;
    QVERIFY(keyring.StartOnGuardedEntry(password));
    QVERIFY(SavePassword(keyring.run, "Guarded", "first try"));
    QVERIFY(SavePassword(keyring.run, "Guarded", password));
    DialAndHangUp(keyring.run, "Guarded");

    const QString trace = CopiedTrace(keyring.run, "Dialing Guarded");
    QVERIFY2(trace.count(kInMemory) == 1, qPrintable(trace));
    keyring.CloseLeavingPasswordNowhere(password, trace);
    QCOMPARE(KeyringLookup("Guarded"), std::nullopt);
}

void TestProgramKeyring::unansweringKeyringIsWaitedForOnlyBriefly() {
    const QString password = QStringLiteral("Zq7-stopped-pass");
    KeyringRun keyring;
    QVERIFY(keyring.StartOnGuardedEntry(password));

    QVERIFY(keyring.StopKeyring());
    const bool saved = SavePassword(keyring.run, "Guarded", password);
    if (saved)
        DialAndHangUp(keyring.run, "Guarded");
    const QString trace = CopiedTrace(keyring.run, kInMemory);
    QVERIFY(keyring.ResumeKeyring());
    QVERIFY(saved);
    QVERIFY2(trace.count(kInMemory) == 1, qPrintable(trace));
    keyring.CloseLeavingPasswordNowhere(password, trace);
}

void TestProgramKeyring::dialWaitsForStalledKeyringWithoutHoldingTheWindow() {
    const QString password = QStringLiteral("Zq7-paused-pass");
    KeyringRun keyring;
    QVERIFY(keyring.StartWithKeyringPassword(password));

    QVERIFY(keyring.StopKeyring());
    QVERIFY(keyring.run.Keys(kDialSelected));
    keyring.ExpectWindowTookKeys("Dialing Guarded");
    QCOMPARE(ConnectionStates(keyring.run, "Guarded"), QStringList());
    QVERIFY(keyring.ResumeKeyring());

    // The saved password arrives and the remote end lets it in.
    QTRY_COMPARE_WITH_TIMEOUT(ConnectionStates(keyring.run, "Guarded"), QStringList{"Connected"},
                              kProgramWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(keyring.run.FindWindow("^Connected to Guarded$") == 0, kProgramWaitMs);
    QVERIFY(keyring.run.Keys({"alt+p", "d"}));
    QTRY_VERIFY_WITH_TIMEOUT(ConnectionStates(keyring.run, "Guarded").isEmpty(), kProgramWaitMs);
    const QString trace = CopiedTrace(keyring.run, "Dialing Guarded");
    QVERIFY2(!trace.contains("Access denied"), qPrintable(trace));
    QVERIFY2(!trace.contains(kInMemory), qPrintable(trace));
    keyring.CloseLeavingPasswordNowhere(password, trace);
    QCOMPARE(keyring.run.Dword(kEntriesKey + "\\Guarded", "Connects"), std::optional<uint32_t>(1));
}

// The dialog opens once the keyring hands over the password; OK then keeps the saved one.
void TestProgramKeyring::credentialsDialogWaitsForStalledKeyringWithoutHoldingTheWindow() {
    const QString password = QStringLiteral("Zq7-dialog-pass");
    KeyringRun keyring;
    QVERIFY(keyring.StartWithKeyringPassword(password));

    QVERIFY(keyring.StopKeyring());
    QVERIFY(keyring.run.Keys({"alt+p", "e"}));
    keyring.ExpectWindowTookKeys(kStartLine);
    QCOMPARE(keyring.run.FindWindow("^Guarded$"), platform::WindowId(0));
    QVERIFY(keyring.ResumeKeyring());

    const platform::WindowId dialog = WaitForDialog(keyring.run, "^Guarded$");
    QVERIFY(dialog != 0);
    QVERIFY(keyring.run.Keys({"Return"}, dialog));
    QVERIFY(DialogGone(keyring.run, "^Guarded$"));
    keyring.DialWithSavedPasswordAndClose("Guarded", password);
    QCOMPARE(KeyringLookup("Guarded"), std::optional(password));
}

// OK closes the dialog at once; the keyring takes the password when it answers again.
void TestProgramKeyring::savedPasswordReachesStalledKeyringLater() {
    const QString password = QStringLiteral("Zq7-later-pass");
    KeyringRun keyring;
    QVERIFY(keyring.StartOnGuardedEntry(password));
    QVERIFY(keyring.run.Keys({"alt+p", "e"}));
    const platform::WindowId dialog = WaitForDialog(keyring.run, "^Guarded$");
    QVERIFY(dialog != 0);
    QVERIFY(keyring.run.Keys({"Tab"}, dialog));
    QVERIFY(TypeInto(dialog, password));

    QVERIFY(keyring.StopKeyring());
    QVERIFY(keyring.run.Keys({"Return"}, dialog));
    QVERIFY(DialogGone(keyring.run, "^Guarded$"));
    keyring.ExpectWindowTookKeys(kStartLine);
    QVERIFY(keyring.ResumeKeyring());

    QTRY_COMPARE_WITH_TIMEOUT(KeyringLookup("Guarded"), std::optional(password), kProgramWaitMs);
    keyring.DialWithSavedPasswordAndClose("Guarded", password);
}

// Renamed in the service's entry dialog, the entry takes its password to the new name.
void TestProgramKeyring::renamedEntryTakesItsPasswordFromStalledKeyring() {
    const QString password = QStringLiteral("Zq7-renamed-pass");
    KeyringRun keyring;
    QVERIFY(keyring.StartWithKeyringPassword(password));

    QVERIFY(keyring.StopKeyring());
    QVERIFY(keyring.RenameGuardedEntry("Renamed"));
    keyring.ExpectWindowTookKeys(kStartLine);
    QVERIFY(keyring.ResumeKeyring());

    QTRY_COMPARE_WITH_TIMEOUT(KeyringLookup("Renamed"), std::optional(password), kProgramWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(KeyringLookup("Guarded"), std::nullopt, kProgramWaitMs);
    QVERIFY(keyring.run.Keys({"alt+p", "r", "Home", "space"}));
    keyring.DialWithSavedPasswordAndClose("Renamed", password);
}

// Deleted from the tree, the entry's password goes too: a new entry of that name has none.
void TestProgramKeyring::deletedEntryLosesItsPasswordInStalledKeyring() {
    const QString password = QStringLiteral("Zq7-deleted-pass");
    KeyringRun keyring;
    QVERIFY(keyring.StartWithKeyringPassword(password));

    QVERIFY(keyring.StopKeyring());
    QVERIFY(keyring.run.Keys({"alt+p", "l"}));
    keyring.ExpectWindowTookKeys(kStartLine);
    QTRY_VERIFY_WITH_TIMEOUT(
        !keyring.run.Sim({"phonebook", "list"}).value_or("Guarded").contains("Guarded"),
        kProgramWaitMs);
    QVERIFY(keyring.ResumeKeyring());

    QTRY_COMPARE_WITH_TIMEOUT(KeyringLookup("Guarded"), std::nullopt, kProgramWaitMs);
    QVERIFY(keyring.AddGuardedEntry(password));
    QVERIFY(keyring.run.Keys({"alt+p", "r", "Home", "space"}));
    QVERIFY(keyring.run.Keys(kDialSelected));
    const QString trace = CopiedTrace(keyring.run, "Access denied");
    QVERIFY2(trace.contains("Access denied"), qPrintable(trace));
    QVERIFY2(!trace.contains(kInMemory), qPrintable(trace));
    keyring.CloseLeavingPasswordNowhere(password, trace);
}

void TestProgramKeyring::keyringGoingAwayKeepsPasswordsInMemory() {
    const QString password = QStringLiteral("Zq7-moved-pass");
    KeyringRun keyring;
    QVERIFY(keyring.StartWithKeyringPassword(password));

    QVERIFY(keyring.EndKeyring());
    QTRY_VERIFY_WITH_TIMEOUT(!KeyringOnBus(), kProgramWaitMs);
    // The dialog finds no keyring to read from; what is typed now stays in memory.
    QVERIFY(SavePassword(keyring.run, "Guarded", password));
    DialAndHangUp(keyring.run, "Guarded");
    QVERIFY(SavePassword(keyring.run, "Guarded", password));

    const QString trace = CopiedTrace(keyring.run, "Dialing Guarded");
    QVERIFY2(trace.count(kInMemory) == 1, qPrintable(trace));
    keyring.CloseLeavingPasswordNowhere(password, trace);
}

QTEST_MAIN(TestProgramKeyring)
#include "e2e_keyring.moc"
