/*
 * Runs the command-line tool and a counter program as real processes and checks their exit codes,
 * their output and what they leave in the hive. Each test gets a new temporary folder, which the
 * child processes receive as XDG_CONFIG_HOME, so their default hive is the very file that
 * hiveFile() names. The test opens that file itself to prepare or inspect it, in some tests while
 * the children are using it. The last two tests check that concurrent writers lose nothing and
 * that a killed writer leaves only whole rounds behind.
 */
#include "tst_registry.h"

#include "Counter.h"
#include "RegistryDump.h"
#include "platform/registry/Regedit4.h"
#include "platform/registry/SqliteRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <vector>

using platform::RegValue;
using platform::SqliteRegistry;

namespace {

const QByteArray kGoodText =
    "REGEDIT4\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Fernhill Software\\Dialvane 95\\General]\n"
    "\"Busy Delay\"=dword:00000009\n"
    "\"Chat handle\"=\"Bob\"\n"
    "[HKEY_CURRENT_USER\\RemoteAccess\\Addresses]\n"
    "\"Work\"=\"Phone=123\"\n";
const QByteArray kBadText = "REGEDIT4\n"
                            "[HKEY_CURRENT_USER\\Software\\Fernhill Software]\n"
                            "\"Busy Delay\"=dword:nine\n";

struct Finished {
    int exitCode = -1; // -1: crashed or did not end
    QByteArray out;
    QByteArray err;
};

// Changes only the config folder and keeps the rest of the environment, which the child may need
// in order to start.
void startWithConfig(QProcess& process, const QString& program, const QStringList& args,
                     const QString& config) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    process.setProcessEnvironment(env);
    process.start(program, args);
}

// Waits up to two minutes, then collects the output whatever the outcome. Call it once per
// process: waitForFinished also returns false for a process already known to have ended, and
// exitCode would stay -1.
Finished finish(QProcess& process) {
    Finished done;
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit)
        done.exitCode = process.exitCode();
    done.out = process.readAllStandardOutput();
    done.err = process.readAllStandardError();
    return done;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// A missing file and an empty one both give an empty array, so compare the result only with
// content that is not empty.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Finished runSim(const QStringList& args, const QString& config) {
    QProcess process;
    startWithConfig(process, DIALVANE_SIM_PATH, args, config);
    return finish(process);
}

// Returns null on failure after logging the reason, so callers check the pointer before using it.
std::unique_ptr<SqliteRegistry> openHive(const QString& file) {
    QString error;
    auto registry = SqliteRegistry::open(file, &error);
    if (!registry)
        qWarning("%s", qPrintable(error));
    return registry;
}

} // namespace

// Must agree with the default path the programs derive from XDG_CONFIG_HOME; otherwise the test
// and the tool would look at different hives. Usable only after init() has made the folder.
QString ProcessesTest::hiveFile() const {
    return m_config->filePath("dialvane95/registry.db");
}

void ProcessesTest::init() {
    // Replacing the old object also removes its folder, so no hive passes from one test or data
    // row to the next.
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
}

// Exit code 2 stands for a command line the tool does not understand, and 1 for a well-formed
// command that could not be carried out.
void ProcessesTest::toolExitCodes_data() {
    QTest::addColumn<QStringList>("args"); // %DIR% stands for the test's folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says"); // on stdout when done, on stderr otherwise
    QTest::newRow("no arguments") << QStringList() << 2 << "Usage: dialvane-sim";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "reg export [KEY]";
    QTest::newRow("help lists the phonebook") << QStringList{"--help"} << 0 << "phonebook add NAME";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << "unknown command";
    QTest::newRow("reg alone") << QStringList{"reg"} << 2 << "reg needs import or export";
    QTest::newRow("unknown reg command") << QStringList{"reg", "list"} << 2 << "unknown reg";
    QTest::newRow("import without a file") << QStringList{"reg", "import"} << 2 << "usage:";
    QTest::newRow("import of two files")
        << QStringList{"reg", "import", "a.reg", "b.reg"} << 2 << "usage:";
    QTest::newRow("export of two keys") << QStringList{"reg", "export", "A", "B"} << 2 << "usage:";
    QTest::newRow("import of a missing file")
        << QStringList{"reg", "import", "%DIR%/missing.reg"} << 1 << "cannot read";
    QTest::newRow("import of bad text")
        << QStringList{"reg", "import", "%DIR%/bad.reg"} << 1 << "line 3: ";
    QTest::newRow("import") << QStringList{"reg", "import", "%DIR%/good.reg"} << 0 << "";
    QTest::newRow("export of the hive") << QStringList{"reg", "export"} << 0 << "REGEDIT4\n";
    // The key is typed in lower case, but the output shows it as stored. Seed is the value the
    // test writes before it runs the tool.
    QTest::newRow("export by full name")
        << QStringList{"reg", "export", "HKEY_CURRENT_USER\\software"} << 0
        << "[HKEY_CURRENT_USER\\Software]\n\"Seed\"=dword:00000001\n";
    QTest::newRow("export of a missing key")
        << QStringList{"reg", "export", "Missing"} << 1 << "does not exist";
    QTest::newRow("export of another hive")
        << QStringList{"reg", "export", "HKEY_LOCAL_MACHINE\\Software"} << 1
        << "only HKEY_CURRENT_USER";
}

void ProcessesTest::toolExitCodes() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QVERIFY(writeFile(m_config->filePath("good.reg"), kGoodText));
    QVERIFY(writeFile(m_config->filePath("bad.reg"), kBadText));
    {
        // The block closes the test's connection before the tool starts, so these rows run against
        // a hive nobody else has open.
        const auto hive = openHive(hiveFile());
        QVERIFY(hive);
        QVERIFY(hive->writeValue("Software", "Seed", RegValue::fromDword(1)));
    }
    // The rows cannot hold the real path, because Qt Test calls the data function before init()
    // creates the folder.
    args.replaceInStrings("%DIR%", m_config->path());

    const Finished done = runSim(args, m_config->path());
    QCOMPARE(done.exitCode, exitCode);
    // On success stderr must be empty and the text is looked for on stdout. On failure the text is
    // looked for on stderr, which must begin with the tool's name or the usage text.
    if (exitCode == 0) {
        QCOMPARE(done.err, QByteArray());
        QVERIFY2(done.out.contains(says.toUtf8()), done.out.constData());
    } else {
        QVERIFY2(done.err.startsWith("dialvane-sim: ") || done.err.startsWith("Usage:"),
                 done.err.constData());
        QVERIFY2(done.err.contains(says.toUtf8()), done.err.constData());
    }
}

void ProcessesTest::toolImportsAndExports() {
    const QString good = m_config->filePath("good.reg");
    const QString bad = m_config->filePath("bad.reg");
    QVERIFY(writeFile(good, kGoodText));
    QVERIFY(writeFile(bad, kBadText));

    // A bad file does not even create the hive.
    QCOMPARE(runSim({"reg", "import", bad}, m_config->path()).exitCode, 1);
    QVERIFY(!QFile::exists(hiveFile()));

    const Finished imported = runSim({"reg", "import", good}, m_config->path());
    QCOMPARE(imported.exitCode, 0);
    QCOMPARE(imported.out, QByteArray());

    // Stays open to the end of the test, so the later runs of the tool share the hive with another
    // connection.
    const auto hive = openHive(hiveFile());
    QVERIFY(hive);
    const QString general = "Software\\Fernhill Software\\Dialvane 95\\General";
    QCOMPARE(hive->readValue(general, "Busy Delay")->toDword(), 9u);
    QCOMPARE(hive->readValue("RemoteAccess\\Addresses", "Work")->toString(),
             QStringLiteral("Phone=123"));

    const Finished exported =
        runSim({"reg", "export", "software\\fernhill software"}, m_config->path());
    QCOMPARE(exported.exitCode, 0);
    // The tool was given the key in lower case, yet must print exactly what the library exports
    // for the stored name.
    QCOMPARE(exported.out, platform::ExportRegedit4(*hive, "Software\\Fernhill Software").value());

    // Refused text next to a hive in use changes nothing in it.
    QVERIFY(writeFile(bad, "REGEDIT4\n[-HKEY_CURRENT_USER\\Software]\n\"x\"=bad\n"));
    const QStringList before = DumpRegistry(*hive);
    const Finished refused = runSim({"reg", "import", bad}, m_config->path());
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains("line 3: ") && refused.err.contains("nothing was imported"),
             refused.err.constData());
    QCOMPARE(DumpRegistry(*hive), before);
}

void ProcessesTest::toolRefusesDamagedHive() {
    // 22 bytes repeated 100 times make 2200, more than SQLite's 100-byte file header, so the file
    // has content where the header belongs and does not look like a new, empty database.
    const QByteArray damaged = QByteArray("not a database at all\n").repeated(100);
    // No program has run yet in this test, so the folder for the hive has to be made first.
    QVERIFY(QDir().mkpath(QFileInfo(hiveFile()).absolutePath()));
    QVERIFY(writeFile(hiveFile(), damaged));
    const QString good = m_config->filePath("good.reg");
    QVERIFY(writeFile(good, kGoodText));

    // One command reads and the other writes. Both must refuse the file, name it in the message
    // and leave its bytes as they were.
    for (const QStringList& args :
         {QStringList{"reg", "export"}, QStringList{"reg", "import", good}}) {
        const Finished done = runSim(args, m_config->path());
        QCOMPARE(done.exitCode, 1);
        QVERIFY2(done.err.contains("cannot be used"), done.err.constData());
        QVERIFY2(done.err.contains(hiveFile().toUtf8()), done.err.constData());
        QCOMPARE(done.out, QByteArray());
        QCOMPARE(readFile(hiveFile()), damaged);
    }
}

// A named pipe where the hive should be made the tool wait for ever; now it says why it
// cannot use the path and leaves it as it is.
void ProcessesTest::toolRefusesPathThatIsNotAFile() {
    QVERIFY(QDir().mkpath(QFileInfo(hiveFile()).absolutePath()));
    const QByteArray name = QFile::encodeName(hiveFile());
    QCOMPARE(mkfifo(name.constData(), 0600), 0);
    const Finished pipe = runSim({"reg", "export"}, m_config->path());
    QCOMPARE(pipe.exitCode, 1);
    QVERIFY2(pipe.err.contains(hiveFile().toUtf8() + "\" cannot be used: it is a named pipe"),
             pipe.err.constData());
    // The path must still exist and still not be a regular file: the tool neither removed the pipe
    // nor put a database in its place.
    QVERIFY(QFileInfo(hiveFile()).exists() && !QFileInfo(hiveFile()).isFile());

    // The pipe has to go first, because a link cannot be created under a name already in use.
    QVERIFY(QFile::remove(hiveFile()));
    QVERIFY(QFile::link(m_config->filePath("elsewhere/registry.db"), hiveFile()));
    const Finished dangling = runSim({"reg", "export"}, m_config->path());
    QCOMPARE(dangling.exitCode, 1);
    QVERIFY2(dangling.err.contains("it is a link to a file that does not exist"),
             dangling.err.constData());
    // Opening through the link must not create the folder or the file it points to.
    QVERIFY(!QFileInfo::exists(m_config->filePath("elsewhere")));
}

// Three counter processes, two imports and the test itself all write to one hive at the same time.
// Transactions have to keep the count exact and both imports complete.
void ProcessesTest::processesShareHiveWithoutLosingWrites() {
    constexpr int kRounds = 150;
    constexpr int kImportValues = 200;
    // Opened before any child starts, so the hive already exists when they all arrive at once.
    const auto hive = openHive(hiveFile());
    QVERIFY(hive);
    const QStringList writers{"first", "second", "third"};
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QString& writer : writers) {
        processes.push_back(std::make_unique<QProcess>());
        startWithConfig(*processes.back(), REGISTRY_COUNTER_PATH,
                        {writer, QString::number(kRounds)}, m_config->path());
    }
    for (const char* key : {"A", "B"}) {
        QByteArray text = "REGEDIT4\n[HKEY_CURRENT_USER\\Import\\" + QByteArray(key) + "]\n";
        // Each value is named after its decimal number and holds the same number in hex: the last
        // one is "199"=dword:c7.
        for (int i = 0; i < kImportValues; ++i)
            text += "\"" + QByteArray::number(i) + "\"=dword:" + QByteArray::number(i, 16) + "\n";
        const QString file = m_config->filePath(QStringLiteral("%1.reg").arg(key));
        QVERIFY(writeFile(file, text));
        processes.push_back(std::make_unique<QProcess>());
        startWithConfig(*processes.back(), DIALVANE_SIM_PATH, {"reg", "import", file},
                        m_config->path());
    }
    // The test adds its own rounds before it waits for anyone, so that it competes with the
    // children.
    for (int round = 0; round < kRounds; ++round)
        QVERIFY(AddToSharedCounter(*hive, "test", round));
    for (const auto& process : processes) {
        const Finished done = finish(*process);
        QVERIFY2(done.exitCode == 0, done.err.constData());
    }

    // The test is the fourth writer, so the final count is 4 * 150 = 600.
    const int writerCount = int(writers.size()) + 1;
    QCOMPARE(hive->readValue("Counter", "Count")->toDword(), uint32_t(writerCount * kRounds));
    // Every writer saw a different count: no update was lost or made twice.
    std::vector<uint32_t> seen;
    // Every writer left one note per round with the count it found, 600 notes in all.
    for (const QString& writer : writers + QStringList{"test"}) {
        const QString key = "Counter\\" + writer;
        QCOMPARE(hive->valueNames(key).size(), kRounds);
        for (const QString& name : hive->valueNames(key))
            seen.push_back(hive->readValue(key, name)->toDword().value());
    }
    // Sorted, the notes must read 0, 1, 2 up to 599. If two writers had both started from 41, then
    // 41 would appear twice and the final numbers would be missing.
    std::sort(seen.begin(), seen.end());
    std::vector<uint32_t> expected(size_t(writerCount * kRounds));
    std::iota(expected.begin(), expected.end(), 0u);
    QVERIFY(seen == expected);
    for (const char* key : {"Import\\A", "Import\\B"}) {
        QCOMPARE(hive->valueNames(key).size(), kImportValues);
        QCOMPARE(hive->readValue(key, "199")->toDword(), 199u);
    }
}

void ProcessesTest::killedWriterLeavesNoHalfWrite() {
    const auto hive = openHive(hiveFile());
    QVERIFY(hive);
    // Reads through the connection opened before the writer started, so it also shows that commits
    // by another process become visible here. It gives 0 until the first round is stored.
    auto count = [&] {
        const auto stored = hive->readValue("Counter", "Count");
        return stored ? stored->toDword().value_or(0) : 0u;
    };
    QProcess writer;
    // Far too many rounds to finish, so the writer is still at work when it is killed.
    startWithConfig(writer, REGISTRY_COUNTER_PATH, {"killed", "100000000"}, m_config->path());
    QVERIFY(writer.waitForStarted());
    // Waits for 200 stored rounds, so that the kill hits a writer in full swing and not one still
    // starting.
    QTRY_VERIFY_WITH_TIMEOUT(count() >= 200, 60000);
    // The process gets no chance to finish or roll back its transaction; that is left to the next
    // one to use the hive.
    writer.kill();
    QVERIFY(writer.waitForFinished());

    // Each round wrote the count and its note together, or neither.
    const auto reopened = openHive(hiveFile());
    QVERIFY(reopened);
    const uint32_t total = reopened->readValue("Counter", "Count")->toDword().value();
    const QStringList notes = reopened->valueNames("Counter\\killed");
    QCOMPARE(uint32_t(notes.size()), total);
    // Names come back in the order they were created, so the last note belongs to the last stored
    // round. With a count of 250 that is round 249, which saw 249.
    QCOMPARE(reopened->readValue("Counter\\killed", notes.last())->toDword(), total - 1);
    // Another round must go through, so the dead writer has left no lock behind. The older
    // connection then has to see it too.
    QVERIFY(AddToSharedCounter(*reopened, "after", 0));
    QCOMPARE(count(), total + 1);
}
