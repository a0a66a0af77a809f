// The phonebook entry commands through the real program, from the keyboard: an entry made in
// the service's dialog shows in the tree and is deleted again, deleting is refused while a
// dial or a connection is under way, and the credentials dialog stores a password in the
// keyring only.

#include "ProgramRun.h"
#include "TraceClipboard.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

const QString kEntriesKey = kProductKey + QStringLiteral("\\RAS Entries");
const QString kPassword = QStringLiteral("Zq7-unique-pass");

// Types into the window as the keyboard would, with the focus there first.
bool TypeInto(platform::WindowId window, const QString& text) {
    QProcess xdotool;
    xdotool.start("xdotool", {"windowfocus", "--sync", QString::number(window), "type", "--delay",
                              "20", text});
    return xdotool.waitForFinished(30000) && xdotool.exitCode() == 0;
}

QStringList PhonebookNames(ProgramRun& run) {
    QStringList names;
    for (const QString& line : run.Sim({"phonebook", "list"}).value_or(QString()).split('\n')) {
        if (!line.trimmed().isEmpty())
            names.append(line.section('\t', 0, 0));
    }
    names.sort();
    return names;
}

// The states of the entry's connection records, as "dialvane-sim status" lists them.
QStringList ConnectionStates(ProgramRun& run, const QString& entry) {
    QStringList states;
    for (const QString& line : run.Sim({"status"}).value_or(QString()).split('\n')) {
        const QStringList fields = line.split('\t');
        if (fields.size() >= 3 && fields.at(1) == entry)
            states.append(fields.at(2));
    }
    return states;
}

// The dialog of the program whose title matches, once it is mapped.
platform::WindowId WaitForDialog(ProgramRun& run, const QString& titlePattern) {
    platform::WindowId window = 0;
    return QTest::qWaitFor([&] { return (window = run.FindWindow(titlePattern)) != 0; }, 20000)
               ? window
               : 0;
}

bool DialogGone(ProgramRun& run, const QString& titlePattern) {
    return QTest::qWaitFor([&] { return run.FindWindow(titlePattern) == 0; }, 20000);
}

// Opens the credentials dialog of the selected entry and closes it with Escape. Keys are
// handled in order, so once the dialog shows, every key pressed before it was handled.
bool CredentialsDialogOpensFor(ProgramRun& run, const QString& entry) {
    if (!run.Keys({"alt+p", "e"}))
        return false;
    const platform::WindowId dialog = WaitForDialog(run, "^" + entry + "$");
    return dialog != 0 && run.Keys({"Escape"}, dialog) && DialogGone(run, "^" + entry + "$");
}

// "Dial &selected entry" shares its letter with the scripting tool, so it is reached as the
// first item of the menu.
inline const QStringList kDialSelected{"alt+p", "Home", "Return"};

// Every file the run left, searched for the bytes.
QStringList FilesHolding(const ProgramRun& run, const QByteArray& bytes) {
    QStringList holding;
    QDirIterator files(run.Path(QString()), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
            holding.append(file.fileName());
    }
    return holding;
}

} // namespace

class TestProgramEntries : public QObject {
    Q_OBJECT

private slots:
    void createdEntryShowsAndIsDeleted();
    void deleteIsRefusedWhileDiallingOrConnected();
    void credentialsGoToTheKeyringOnly();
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
    QTRY_COMPARE_WITH_TIMEOUT(PhonebookNames(run), QStringList{"Locked"}, 20000);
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
    QVERIFY(run.Start());
    QVERIFY(run.Keys(QStringList{"Home", "space"} + kDialSelected));
    QTRY_VERIFY_WITH_TIMEOUT(!ConnectionStates(run, "Slow").isEmpty(), 20000);
    QVERIFY(!ConnectionStates(run, "Slow").contains("Connected"));

    QVERIFY(run.Keys({"alt+p", "l", "Escape"}));
    QVERIFY(CredentialsDialogOpensFor(run, "Slow"));
    QCOMPARE(PhonebookNames(run), QStringList{"Slow"});
    QVERIFY2(!ConnectionStates(run, "Slow").contains("Connected"),
             "the dial ended before the check; give the entry a longer StepMs");

    QTRY_COMPARE_WITH_TIMEOUT(ConnectionStates(run, "Slow"), QStringList{"Connected"}, 30000);
    QVERIFY(run.Keys({"alt+p", "l", "Escape"}));
    QVERIFY(CredentialsDialogOpensFor(run, "Slow"));
    QCOMPARE(PhonebookNames(run), QStringList{"Slow"});

    QVERIFY(run.Keys({"alt+p", "d"}));
    QTRY_VERIFY_WITH_TIMEOUT(ConnectionStates(run, "Slow").isEmpty(), 20000);
    QVERIFY(run.Keys({"alt+p", "l"}));
    QTRY_VERIFY_WITH_TIMEOUT(PhonebookNames(run).isEmpty(), 20000);
    QVERIFY(run.CloseBox());
}

void TestProgramEntries::credentialsGoToTheKeyringOnly() {
    ProgramRun run;
    QVERIFY(run.Sim({"phonebook", "add", "Locked", "Password=" + kPassword, "StepMs=40"}));
    QVERIFY(run.Start());
    QVERIFY(run.Keys({"Home", "space", "alt+p", "e"}));
    platform::WindowId dialog = WaitForDialog(run, "^Locked$");
    QVERIFY(dialog != 0);
    QVERIFY(TypeInto(dialog, "joe"));
    QVERIFY(run.Keys({"Tab"}, dialog));
    QVERIFY(TypeInto(dialog, kPassword));
    QVERIFY(run.Keys({"Return"}, dialog));
    QVERIFY(DialogGone(run, "^Locked$"));

    const auto dialAndHangUp = [&] {
        QVERIFY(run.Keys(kDialSelected));
        QTRY_COMPARE_WITH_TIMEOUT(ConnectionStates(run, "Locked"), QStringList{"Connected"}, 30000);
        // The connect counts once the program has read and hidden the status window.
        QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^Connected to Locked$") != 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^Connected to Locked$") == 0, 20000);
        QVERIFY(run.Keys({"alt+p", "d"}));
        QTRY_VERIFY_WITH_TIMEOUT(ConnectionStates(run, "Locked").isEmpty(), 20000);
    };
    dialAndHangUp();

    // Cancel keeps the password saved before.
    QVERIFY(run.Keys({"alt+p", "e"}));
    dialog = WaitForDialog(run, "^Locked$");
    QVERIFY(run.Keys({"Tab", "ctrl+a", "BackSpace"}, dialog));
    QVERIFY(TypeInto(dialog, "wrong"));
    QVERIFY(run.Keys({"Escape"}, dialog));
    QVERIFY(DialogGone(run, "^Locked$"));
    dialAndHangUp();

    // OK on an emptied password saves the empty one: the remote end refuses it.
    QVERIFY(run.Keys({"alt+p", "e"}));
    dialog = WaitForDialog(run, "^Locked$");
    QVERIFY(run.Keys({"Tab", "ctrl+a", "BackSpace", "Return"}, dialog));
    QVERIFY(DialogGone(run, "^Locked$"));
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

QTEST_MAIN(TestProgramEntries)
#include "e2e_entries.moc"
