// The phonebook entry commands through the real program, from the keyboard: an entry made in
// the service's dialog shows in the tree and is deleted again, deleting is refused while a
// dial or a connection is under way, and the credentials dialog stores a password in the
// keyring only; the Dial-Up Networking folder opens the service's phonebook window.

#include "EntryDriving.h"

#include <QTest>

namespace {

const QString kPassword = QStringLiteral("Zq7-unique-pass");

QStringList PhonebookNames(ProgramRun& run) {
    QStringList names;
    for (const QString& line : run.Sim({"phonebook", "list"}).value_or(QString()).split('\n')) {
        if (!line.trimmed().isEmpty())
            names.append(line.section('\t', 0, 0));
    }
    names.sort();
    return names;
}

// Opens the credentials dialog of the selected entry and closes it with Escape. Keys are
// handled in order, so once the dialog shows, every key pressed before it was handled.
bool CredentialsDialogOpensFor(ProgramRun& run, const QString& entry) {
    if (!run.Keys({"alt+p", "e"}))
        return false;
    const platform::WindowId dialog = WaitForDialog(run, "^" + entry + "$");
    return dialog != 0 && run.Keys({"Escape"}, dialog) && DialogGone(run, "^" + entry + "$");
}

} // namespace

class TestProgramEntries : public QObject {
    Q_OBJECT

private slots:
    void createdEntryShowsAndIsDeleted();
    void deleteIsRefusedWhileDiallingOrConnected();
    void credentialsGoToTheKeyringOnly();
    void dialUpNetworkingFolderOpensThePhonebookWindow();
};

void TestProgramEntries::createdEntryShowsAndIsDeleted() {
    ProgramRun run;
    QVERIFY(run.Sim({"phonebook", "add", "Locked"}));
    QVERIFY(run.Start());

    QVERIFY(run.Keys({"alt+p", "n"}));
    const platform::WindowId dialog = WaitForDialog(run, "^Make New Connection$");
    QVERIFY(dialog != 0);
    QVERIFY(TypeInto(dialog, "Fresh Net"));
    QVERIFY(run.Keys({"Tab"}, dialog));
    QVERIFY(TypeInto(dialog, "555-0123"));
    QVERIFY(run.Keys({"Return"}, dialog));
    QVERIFY(DialogGone(run, "^Make New Connection$"));
    QCOMPARE(PhonebookNames(run), (QStringList{"Fresh Net", "Locked"}));

    // The new entry is the tree's first item now.
    QVERIFY(run.Keys({"Home", "space"}));
    QVERIFY(CredentialsDialogOpensFor(run, "Fresh Net"));

    QVERIFY(run.Keys({"alt+p", "l"}));
    QTRY_COMPARE_WITH_TIMEOUT(PhonebookNames(run), QStringList{"Locked"}, kProgramWaitMs);
    QVERIFY(run.Keys({"Home", "space"}));
    QVERIFY(CredentialsDialogOpensFor(run, "Locked"));

    QVERIFY(run.CloseBox());
    QVERIFY(run.Text(kEntriesKey + "\\Locked", "Provider").has_value());
    QVERIFY(!run.Text(kEntriesKey + "\\Fresh Net", "Provider").has_value());
}

void TestProgramEntries::deleteIsRefusedWhileDiallingOrConnected() {
    ProgramRun run;
    // Long enough between states to press keys while it dials.
    QVERIFY(run.Sim({"phonebook", "add", "Slow", "StepMs=700"}));
    QVERIFY(ImportChatOff(run));
    QVERIFY(run.Start());
    QVERIFY(run.Keys(QStringList{"Home", "space"} + kDialSelected));
    QTRY_VERIFY_WITH_TIMEOUT(!ConnectionStates(run, "Slow").isEmpty(), kProgramWaitMs);
    QVERIFY(!ConnectionStates(run, "Slow").contains("Connected"));

    QVERIFY(run.Keys({"alt+p", "l", "Escape"}));
    QVERIFY(CredentialsDialogOpensFor(run, "Slow"));
    QCOMPARE(PhonebookNames(run), QStringList{"Slow"});
    QVERIFY2(!ConnectionStates(run, "Slow").contains("Connected"),
             "the dial ended before the check; give the entry a longer StepMs");

    QTRY_COMPARE_WITH_TIMEOUT(ConnectionStates(run, "Slow"), QStringList{"Connected"},
                              kProgramWaitMs);
    // The service's "Connected to" window takes the focus while it shows: keys wait for it.
    QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^Connected to Slow$") != 0, kProgramWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^Connected to Slow$") == 0, kProgramWaitMs);
    QVERIFY(run.Keys({"alt+p", "l", "Escape"}));
    QVERIFY(CredentialsDialogOpensFor(run, "Slow"));
    QCOMPARE(PhonebookNames(run), QStringList{"Slow"});

    QVERIFY(run.Keys({"alt+p", "d"}));
    QTRY_VERIFY_WITH_TIMEOUT(ConnectionStates(run, "Slow").isEmpty(), kProgramWaitMs);
    QVERIFY(run.Keys({"alt+p", "l"}));
    QTRY_VERIFY_WITH_TIMEOUT(PhonebookNames(run).isEmpty(), kProgramWaitMs);
    QVERIFY(run.CloseBox());
}

void TestProgramEntries::credentialsGoToTheKeyringOnly() {
    ProgramRun run;
    QVERIFY(run.Sim({"phonebook", "add", "Locked", "Password=" + kPassword, "StepMs=40"}));
    QVERIFY(ImportChatOff(run));
    QVERIFY(run.Start());
    QVERIFY(run.Keys({"Home", "space", "alt+p", "e"}));
    platform::WindowId dialog = WaitForDialog(run, "^Locked$");
    QVERIFY(dialog != 0);
    QVERIFY(TypeInto(dialog, "joe"));
    QVERIFY(run.Keys({"Tab"}, dialog));
    QVERIFY(TypeInto(dialog, kPassword));
    QVERIFY(run.Keys({"Return"}, dialog));
    QVERIFY(DialogGone(run, "^Locked$"));

    DialAndHangUp(run, "Locked");

    // Cancel keeps the password saved before.
    QVERIFY(run.Keys({"alt+p", "e"}));
    dialog = WaitForDialog(run, "^Locked$");
    QVERIFY(run.Keys({"Tab", "ctrl+a", "BackSpace"}, dialog));
    QVERIFY(TypeInto(dialog, "wrong"));
    QVERIFY(run.Keys({"Escape"}, dialog));
    QVERIFY(DialogGone(run, "^Locked$"));
    DialAndHangUp(run, "Locked");

    // OK on an emptied password saves the empty one: the remote end refuses it.
    QVERIFY(SavePassword(run, "Locked", QString()));
    QVERIFY(run.Keys(kDialSelected));
    const QString trace = CopiedTrace(run, "Access denied");
    QVERIFY2(trace.contains("Access denied"), qPrintable(trace));
    QVERIFY2(trace.contains("Dialing Locked"), qPrintable(trace));
    QVERIFY(!trace.contains(kPassword));
    QVERIFY(run.CloseBox());

    QCOMPARE(run.Dword(kEntriesKey + "\\Locked", "Attempts"), std::optional<uint32_t>(3));
    QCOMPARE(run.Dword(kEntriesKey + "\\Locked", "Connects"), std::optional<uint32_t>(2));
    QCOMPARE(FilesHolding(run, kPassword.toUtf8()), QStringList());
    QVERIFY(!run.Sim({"reg", "export"}).value_or(kPassword).contains(kPassword));
    QVERIFY(run.Sim({"reg", "export"}).value_or(QString()).contains("joe"));
}

void TestProgramEntries::dialUpNetworkingFolderOpensThePhonebookWindow() {
    ProgramRun run;
    QVERIFY(run.Sim({"phonebook", "add", "Locked"}));
    QVERIFY(run.Start());
    QVERIFY(run.Keys({"alt+p", "u"}));
    QVERIFY(WaitForDialog(run, "^Dial-Up Networking$") != 0);
    QVERIFY(run.CloseBox());
}

QTEST_MAIN(TestProgramEntries)
#include "e2e_entries.moc"
