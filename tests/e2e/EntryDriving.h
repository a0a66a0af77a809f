#pragma once

// Driving the phonebook entry commands of a running program from the keyboard, and reading
// what it showed and left behind.

#include "ProgramRun.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

inline const QString kEntriesKey = kProductKey + QStringLiteral("\\RAS Entries");

// "Dial &selected entry" shares its letter with the scripting tool, so it is reached as the
// first item of the menu.
inline const QStringList kDialSelected{"alt+p", "Home", "Return"};

// Chat off: a connection would start it, and another program on the machine may hold its
// port, which a message box would then say in the middle of the keys.
inline bool ImportChatOff(ProgramRun& run) {
    return run.Import("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kProductKey +
                      "\\General]\n\"ChatEnabled\"=dword:00000000\n");
}

// Types into the window as the keyboard would, with the focus there first.
inline bool TypeInto(platform::WindowId window, const QString& text) {
    QProcess xdotool;
    xdotool.start("xdotool", {"windowfocus", "--sync", QString::number(window), "type", "--delay",
                              "20", text});
    return xdotool.waitForFinished(30000) && xdotool.exitCode() == 0;
}

// The dialog of the program whose title matches, once it is mapped.
inline platform::WindowId WaitForDialog(ProgramRun& run, const QString& titlePattern) {
    platform::WindowId window = 0;
    return QTest::qWaitFor([&] { return (window = run.FindWindow(titlePattern)) != 0; }, 20000)
               ? window
               : 0;
}

inline bool DialogGone(ProgramRun& run, const QString& titlePattern) {
    return QTest::qWaitFor([&] { return run.FindWindow(titlePattern) == 0; }, kProgramWaitMs);
}

// Opens the credentials dialog of the selected entry, puts the password in place of the one
// shown and presses OK.
inline bool SavePassword(ProgramRun& run, const QString& entry, const QString& password) {
    if (!run.Keys({"alt+p", "e"}))
        return false;
    const platform::WindowId dialog = WaitForDialog(run, "^" + entry + "$");
    return dialog != 0 && run.Keys({"Tab", "ctrl+a", "BackSpace"}, dialog) &&
           (password.isEmpty() || TypeInto(dialog, password)) && run.Keys({"Return"}, dialog) &&
           DialogGone(run, "^" + entry + "$");
}

// The states of the entry's connection records, as "dialvane-sim status" lists them.
inline QStringList ConnectionStates(ProgramRun& run, const QString& entry) {
    QStringList states;
    for (const QString& line : run.Sim({"status"}).value_or(QString()).split('\n')) {
        const QStringList fields = line.split('\t');
        if (fields.size() >= 3 && fields.at(1) == entry)
            states.append(fields.at(2));
    }
    return states;
}

// Dials the selected entry, waits until the program counted the connect (it has read and
// hidden the status window), and hangs up.
inline void DialAndHangUp(ProgramRun& run, const QString& entry) {
    QVERIFY(run.Keys(kDialSelected));
    QTRY_COMPARE_WITH_TIMEOUT(ConnectionStates(run, entry), QStringList{"Connected"},
                              kProgramWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^Connected to " + entry + "$") != 0, kProgramWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^Connected to " + entry + "$") == 0, kProgramWaitMs);
    QVERIFY(run.Keys({"alt+p", "d"}));
    QTRY_VERIFY_WITH_TIMEOUT(ConnectionStates(run, entry).isEmpty(), kProgramWaitMs);
}

// The dialing trace, read as its user would: from the phonebook tree two panes back to the
// trace, select all, copy, and two panes on to the tree again. The program may still be
// writing what the test looks for, so the trace is copied again until it holds it; and a
// copy that brought nothing, or not the trace (which always holds the line the program
// starts it with), starts one pane further on, in case the focus was not in the tree (a
// busy machine may give it back late after a dialog).
inline QString CopiedTrace(ProgramRun& run, const QString& mustHold,
                           int timeoutMs = kProgramWaitMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QString text;
    bool copiedElsewhere = false;
    do {
        if (copiedElsewhere && !run.Keys({"F6"}))
            return {};
        QGuiApplication::clipboard()->clear();
        if (!run.Keys({"shift+F6", "shift+F6", "ctrl+a", "ctrl+c", "F6", "F6"}))
            return {};
        // The copy comes to this program's clipboard through the X server.
        (void)QTest::qWaitFor(
            [&] {
                text = QGuiApplication::clipboard()->text();
                return !text.isEmpty();
            },
            2000);
        copiedElsewhere = !text.contains(QLatin1String("Remote access service: "));
    } while (!text.contains(mustHold) && !deadline.hasExpired());
    return text;
}

// Every file the run left, searched for the bytes.
inline QStringList FilesHolding(const ProgramRun& run, const QByteArray& bytes) {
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
