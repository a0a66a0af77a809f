/*
 * Runs LinuxShell against real scripts in a temporary directory and judges it by the files those
 * scripts leave behind. init() writes two recording scripts, one to be run as a program and one
 * handed to the shell as its opener, each with its own output file. Which output appears shows the
 * route shellExecute took, and its lines show the working directory and the arguments. Started
 * processes run on their own, so a test polls for their file before reading it. The process group
 * test also follows pids through /proc.
 */
#include "platform/shell/LinuxShell.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

using platform::LinuxShell;

namespace {

// QVERIFY returns only from this helper: a failed open marks the test as failed, but the caller
// runs on. The file must be closed before anyone runs it, because Linux refuses to execute a file
// still open for writing.
void WriteFile(const QString& path, const QByteArray& text, bool executable) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// A missing file and an empty one both give an empty list, so callers read the first line with
// value(0), which tolerates that. Blank lines are dropped, including the empty piece after the
// final newline.
QStringList ReadLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// A script that writes its working directory and each argument in brackets, whole or not
// at all, so a test can wait for it.
QByteArray RecordingScript(const QString& output) {
    // The output is built under a .part name and renamed within the same directory, so it appears
    // in one step. The brackets keep an empty argument visible as [] and show where an argument
    // with spaces ends. The path stands in single quotes and so must not contain one.
    return "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > '" + output.toUtf8() +
           ".part'\nmv '" + output.toUtf8() + ".part' '" + output.toUtf8() + "'\n";
}

// Running, not merely waiting to be reaped.
bool ProcessRuns(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The state letter follows the command name, which is in parentheses and may itself hold
    // spaces or a closing parenthesis, hence the search from the end. In "812 (sleep) S 1" the
    // last parenthesis is at index 10, so the letter is read at 12.
    const QByteArray state = line.mid(line.lastIndexOf(')') + 2, 1);
    return state != "Z" && state != "X";
}

} // namespace

class TestShell : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startsProgramsWithArgumentsInTheirDirectory_data();
    void startsProgramsWithArgumentsInTheirDirectory();
    void opensDocumentsAndFoldersWithTheOpener_data();
    void opensDocumentsAndFoldersWithTheOpener();
    void failuresGiveSmallCodes_data();
    void failuresGiveSmallCodes();
    void folderHandlerStandsInForTheFolder_data();
    void folderHandlerStandsInForTheFolder();
    void failingOrRemovedFolderHandler();
    void endsTheProgramsWholeGroup_data();
    void endsTheProgramsWholeGroup();
    void documentsHaveNoGroup();

private:
    // Held by pointer so that init() can make a new directory for each data row and cleanup() can
    // delete it with everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Appears only once record.sh has been run as a program.
    QString m_output;
    // Appears only once the opener script has run.
    QString m_openerOutput;
    QString m_opener;
};

// Runs before each data row, so no output from an earlier row can satisfy a wait in a later one.
void TestShell::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_output = m_dir->filePath(QStringLiteral("recorded"));
    m_openerOutput = m_dir->filePath(QStringLiteral("opened"));
    WriteFile(m_dir->filePath(QStringLiteral("record.sh")), RecordingScript(m_output), true);
    m_opener = m_dir->filePath(QStringLiteral("opener.sh"));
    WriteFile(m_opener, RecordingScript(m_openerOutput), true);
}

void TestShell::cleanup() {
    m_dir.reset();
}

void TestShell::startsProgramsWithArgumentsInTheirDirectory_data() {
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("found in its directory")
        << "open"
        << "record.sh"
        << R"("two words" plain)" << QStringList{"[two words]", "[plain]"};
    // An empty verb has to act like "open", and empty parameters must give no argument at all
    // rather than one empty argument.
    QTest::newRow("default verb, no parameters") << ""
                                                 << "record.sh"
                                                 << "" << QStringList{};
    // Quotes may open in the middle of an argument without splitting it, so a"b c"d becomes ab cd.
    // Three quotes in a row stand for one literal quote, so """x""" keeps its quotes. The verb is
    // matched in any case.
    QTest::newRow("quotes inside") << "OPEN"
                                   << "record.sh"
                                   << R"(a"b c"d """x""")" << QStringList{"[ab cd]", "[\"x\"]"};
    // There is no sh in the test directory, so it has to come from PATH. It takes record.sh as its
    // script, relative to the working directory, which leaves only "x y" as a recorded argument.
    QTest::newRow("along PATH") << "open"
                                << "sh"
                                << R"(record.sh "x y")" << QStringList{"[x y]"};
}

void TestShell::startsProgramsWithArgumentsInTheirDirectory() {
    QFETCH(QString, verb);
    QFETCH(QString, file);
    QFETCH(QString, parameters);
    QFETCH(QStringList, arguments);
    LinuxShell shell(nullptr, m_opener);
    // As with the Windows call, a result above 32 means success and smaller values are error
    // codes.
    QVERIFY(shell.shellExecute(verb, file, parameters, m_dir->path(), platform::SW_SHOWDEFAULT) >
            32);
    QTRY_VERIFY(QFile::exists(m_output));
    const QStringList lines = ReadLines(m_output);
    // The temporary path may lead through a symbolic link, while the script can report the
    // resolved directory, so the expected path is resolved too.
    QCOMPARE(lines.value(0), QDir(m_dir->path()).canonicalPath());
    QCOMPARE(lines.mid(1), arguments);
    // A program must be started directly, never by way of the opener.
    QVERIFY(!QFile::exists(m_openerOutput));
}

void TestShell::opensDocumentsAndFoldersWithTheOpener_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    // Written without the executable bit, which is what sets it apart from the programs in the
    // other tests.
    QTest::newRow("document") << "CHATLIST.TXT" << false;
    QTest::newRow("folder") << "Mail" << true;
}

void TestShell::opensDocumentsAndFoldersWithTheOpener() {
    QFETCH(QString, name);
    QFETCH(bool, folder);
    const QString path = m_dir->filePath(name);
    if (folder)
        QVERIFY(QDir().mkdir(path));
    else
        WriteFile(path, "127.0.0.1 ; me\n", false);
    LinuxShell shell(nullptr, m_opener);
    // Parameters belong to programs; the opener gets only the path.
    QVERIFY(shell.shellExecute("open", name, "-x", m_dir->path(), platform::SW_SHOWNORMAL) > 32);
    QTRY_VERIFY(QFile::exists(m_openerOutput));
    // The name was given relative to the working directory, but the opener must receive the full
    // path. The first recorded line, the opener's own directory, is skipped.
    QCOMPARE(ReadLines(m_openerOutput).mid(1), QStringList{"[" + path + "]"});
    QVERIFY(!QFile::exists(m_output));
}

void TestShell::failuresGiveSmallCodes_data() {
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("opener");
    QTest::addColumn<int>("result");
    QTest::newRow("missing") << "open"
                             << "scripter.exe"
                             << ""
                             << "" << int(platform::SE_ERR_FNF);
    QTest::newRow("empty") << "open"
                           << ""
                           << ""
                           << "" << int(platform::SE_ERR_FNF);
    QTest::newRow("blank") << "open"
                           << " "
                           << ""
                           << "" << int(platform::SE_ERR_FNF);
    // The directory is the test's own, where record.sh exists and could be started, so only the
    // verb can cause this failure.
    QTest::newRow("other verb") << "print"
                                << "record.sh"
                                << "."
                                << "" << int(platform::SE_ERR_NOASSOC);
    // The program is given by its full path and exists, so the failure comes from the working
    // directory alone.
    QTest::newRow("no such working directory") << "open"
                                               << "ABS:record.sh"
                                               << "missing-dir"
                                               << "" << int(platform::SE_ERR_ACCESSDENIED);
    QTest::newRow("nothing opens documents")
        << "open"
        << "ABS:note.txt"
        << ""
        << "/nonexistent/opener" << int(platform::SE_ERR_NOASSOC);
}

void TestShell::failuresGiveSmallCodes() {
    QFETCH(QString, verb);
    QFETCH(QString, file);
    QFETCH(QString, directory);
    QFETCH(QString, opener);
    QFETCH(int, result);
    WriteFile(m_dir->filePath(QStringLiteral("note.txt")), "text", false);
    // Qt Test collects the rows before init() has made the directory, so a row can only mark a
    // path with ABS: and the test completes it here. ABS:note.txt becomes note.txt inside the
    // temporary directory.
    if (file.startsWith(u"ABS:"))
        file = m_dir->filePath(file.mid(4));
    if (!directory.isEmpty())
        directory = m_dir->filePath(directory);
    // An empty opener column means the usual recording script.
    LinuxShell shell(nullptr, opener.isEmpty() ? m_opener : opener);
    QCOMPARE(shell.shellExecute(verb, file, QString(), directory, platform::SW_SHOWDEFAULT),
             result);
}

void TestShell::folderHandlerStandsInForTheFolder_data() {
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<bool>("handled");
    const QString folder = QString::fromLatin1(platform::kDialUpNetworkingFolder);
    QTest::newRow("file manager asked for it") << ""
                                               << "EXPLORER.EXE" << folder << true;
    QTest::newRow("any case") << "open"
                              << "explorer.exe" << folder.toLower() << true;
    QTest::newRow("the folder itself") << "open" << folder << "" << true;
    // The folder as a parameter counts only for the file manager. Here the handler must stay
    // untouched and the absent program is reported as not found.
    QTest::newRow("another program") << "open"
                                     << "scripter.exe" << folder << false;
    QTest::newRow("file manager, other folder") << ""
                                                << "EXPLORER.EXE"
                                                << "C:\\" << false;
}

void TestShell::folderHandlerStandsInForTheFolder() {
    QFETCH(QString, verb);
    QFETCH(QString, file);
    QFETCH(QString, parameters);
    QFETCH(bool, handled);
    // The handler captures this local by reference, so it must not stay registered after the
    // function returns.
    int opened = 0;
    platform::RegisterFolderHandler(QString::fromLatin1(platform::kDialUpNetworkingFolder),
                                    [&opened] {
                                        ++opened;
                                        return true;
                                    });
    LinuxShell shell(nullptr, m_opener);
    const int result = shell.shellExecute(verb, file, parameters, {}, platform::SW_SHOWDEFAULT);
    // Unregistered before the comparisons, because a failing QCOMPARE returns at once and would
    // leave a handler pointing at a dead local.
    platform::UnregisterFolderHandler(QString::fromLatin1(platform::kDialUpNetworkingFolder));
    QCOMPARE(opened, handled ? 1 : 0);
    QCOMPARE(result, handled ? platform::kShellSuccess : int(platform::SE_ERR_FNF));
}

void TestShell::failingOrRemovedFolderHandler() {
    const QString folder = QString::fromLatin1(platform::kDialUpNetworkingFolder);
    LinuxShell shell(nullptr, m_opener);
    // The shell already exists at this point, so registration has to reach shells made earlier. A
    // handler that returns false must turn into an error code, not a success.
    platform::RegisterFolderHandler(folder, [] { return false; });
    QVERIFY(shell.shellExecute({}, "EXPLORER.EXE", folder, {}, platform::SW_SHOWDEFAULT) <= 32);
    platform::UnregisterFolderHandler(folder);
    QCOMPARE(shell.shellExecute({}, "EXPLORER.EXE", folder, {}, platform::SW_SHOWDEFAULT),
             int(platform::SE_ERR_FNF));
}

void TestShell::endsTheProgramsWholeGroup_data() {
    QTest::addColumn<QByteArray>("script");
    // Each writes the pids of what it left running, whole, once they run.
    QTest::newRow("program and its child")
        << QByteArray("sleep 300 & echo $$ $! > pids.part; mv pids.part pids; wait");
    // The ignored TERM signal is inherited by sleep, so neither process ends on it and only a
    // signal that cannot be ignored will do. The loop keeps the script itself running.
    QTest::newRow("deaf to a polite request")
        << QByteArray("trap '' TERM; sleep 300 & echo $$ $! > pids.part; mv pids.part pids; "
                      "while :; do wait; done");
    // The script exits at once, so the group has to be found and ended through the remaining
    // child. Only that child's pid is written.
    QTest::newRow("launcher gone, its child left")
        << QByteArray("sleep 300 & echo $! > pids.part; mv pids.part pids; exit 0");
}

void TestShell::endsTheProgramsWholeGroup() {
    QFETCH(QByteArray, script);
    WriteFile(m_dir->filePath("program.sh"), "#!/bin/sh\n" + script + "\n", true);
    LinuxShell shell(nullptr, m_opener);
    QVERIFY(shell.shellExecute("open", "program.sh", "", m_dir->path(), platform::SW_SHOWNORMAL) >
            32);
    const int64_t group = shell.lastProcessGroup();
    // To kill(), 0 means the caller's own group and -1 means every process it may signal, so
    // neither 0 nor 1 is usable as a group to end.
    QVERIFY(group > 1);
    // Sharing the test's own group would make ending the program end the test run as well.
    QVERIFY(group != ::getpgrp());
    const QString pidsFile = m_dir->filePath("pids");
    QTRY_VERIFY(QFile::exists(pidsFile));
    QList<qint64> pids;
    for (const QString& field : ReadLines(pidsFile).value(0).split(u' ', Qt::SkipEmptyParts))
        pids.append(field.toLongLong());
    // With no pids the loops below would pass without checking anything.
    QVERIFY(!pids.isEmpty());
    QVERIFY(shell.processGroupAlive(group));

    for (qint64 pid : pids)
        QVERIFY(ProcessRuns(pid));

    shell.endProcessGroup(group, 300);
    // A kill is delivered in the system's own time.
    QTRY_VERIFY(!shell.processGroupAlive(group));
    // A process that has ended but is not yet reaped counts as gone. The message names the pid
    // that survived.
    for (qint64 pid : pids)
        QVERIFY2(!ProcessRuns(pid), qPrintable(QString::number(pid)));
    QVERIFY(ProcessRuns(::getpid()));
}

void TestShell::documentsHaveNoGroup() {
    WriteFile(m_dir->filePath("notes.txt"), "text\n", false);
    LinuxShell shell(nullptr, m_opener);
    QVERIFY(shell.shellExecute("open", "notes.txt", "", m_dir->path(), platform::SW_SHOWNORMAL) >
            32);
    // The opener was started, yet it is not a program the caller may end, so no group is reported.
    QCOMPARE(shell.lastProcessGroup(), int64_t(0));
    QVERIFY(shell.shellExecute("open", "missing.sh", "", m_dir->path(), platform::SW_SHOWNORMAL) <=
            32);
    QCOMPARE(shell.lastProcessGroup(), int64_t(0));
    // Group 0 must be treated as no group, although asking the system about it would find the
    // caller's own.
    QVERIFY(!shell.processGroupAlive(0));
    // Waits for the opener to finish, since cleanup() removes the directory it writes to.
    QTRY_VERIFY(QFile::exists(m_openerOutput));
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
