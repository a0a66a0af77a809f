// The program as `cmake --install` put it in place: its connect signal comes from the
// installed sounds folder unless the start directory has its own, and an absolute path in
// the settings is used as it is. The sound device module is found beside the program, and
// loaded only when the first sound plays; the keyring module only when a password is needed.

#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString kPrefix = QStringLiteral(DV_TEST_PREFIX);

QString SoundLog(const ProgramRun& run) {
    QFile log(run.Path("sounds.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// The files the running program has mapped.
QByteArray MappedFiles(const ProgramRun& run) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(run.ProcessId()));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

} // namespace

class TestInstalledProgram : public QObject {
    Q_OBJECT

private slots:
    void installedTree_data();
    void installedTree();
    void connectSignalFound_data();
    void connectSignalFound();
    void soundModuleWaitsForTheFirstSound();
    void keyringModuleWaitsForTheFirstPassword();
    void startScriptSeedsChatList_data();
    void startScriptSeedsChatList();
    void versionWithoutDisplay();
    void windowNamesItsMenuEntry();
};

void TestInstalledProgram::installedTree_data() {
    QTest::addColumn<QString>("file");
    for (const char* file :
         {"bin/dialvane", "bin/dialvane-sim", "libexec/dialvane95/dialvane-start",
          "share/applications/com.fernhillsoftware.dialvane95.desktop",
          "share/metainfo/com.fernhillsoftware.dialvane95.metainfo.xml",
          "share/icons/hicolor/scalable/apps/com.fernhillsoftware.dialvane95.svg",
          "share/icons/hicolor/48x48/apps/com.fernhillsoftware.dialvane95.png",
          "share/dialvane95/sounds/connect.wav", "share/dialvane95/sounds/hail.wav",
          "share/dialvane95/sounds/newuser.wav", "share/man/man1/dialvane.1.gz",
          "share/man/man1/dialvane-sim.1.gz", "share/man/man5/dialvane.provider.5.gz",
          "share/man/man5/CHATLIST.TXT.5.gz", "share/dialvane95/chatlist.default",
          "share/dialvane95/screenshots/connected.png", DV_SOUND_MODULE, DV_KEYRING_MODULE})
        QTest::newRow(file) << QString::fromLatin1(file);
}

void TestInstalledProgram::installedTree() {
    QFETCH(QString, file);
    QVERIFY2(QFile::exists(QDir(kPrefix).filePath(file)), qPrintable(file));
}

void TestInstalledProgram::connectSignalFound_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("ownCopy");
    QTest::addColumn<QString>("played");
    const QString installed = kPrefix + "/share/dialvane95/sounds/connect.wav";
    QTest::newRow("empty start directory") << QString() << false << installed;
    QTest::newRow("start directory's own copy") << QString() << true << "%START%/connect.wav";
    QTest::newRow("absolute path") << installed << true << installed;
}

void TestInstalledProgram::connectSignalFound() {
    QFETCH(QString, stored);
    QFETCH(bool, ownCopy);
    QFETCH(QString, played);
    ProgramRun run;
    run.SetProgram(kPrefix + "/bin/dialvane");
    run.SetVariable("DIALVANE_SOUND_LOG", run.Path("sounds.log"));
    QVERIFY(run.Sim({"phonebook", "add", "Home Line", "StepMs=50"}));
    QVERIFY(run.ImportStartupDial());
    if (!stored.isEmpty())
        QVERIFY(run.Import("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kProductKey +
                           "\\General]\n\"Connect wav\"=\"" + stored + "\"\n"));
    const QDir start(run.StartDirectory());
    if (ownCopy)
        QVERIFY(QFile::copy(QStringLiteral(DV_SOUNDS_SOURCE) + "/connect.wav",
                            start.filePath("connect.wav")));
    played.replace("%START%", start.absolutePath());

    QVERIFY(run.Start());
    QVERIFY2(QTest::qWaitFor([&] { return SoundLog(run).contains("play "); }, 60000),
             "no connect signal");
    QVERIFY(run.CloseBox());
    QCOMPARE(SoundLog(run).section('\n', 0, 0), "play " + played);
}

void TestInstalledProgram::soundModuleWaitsForTheFirstSound() {
    ProgramRun run;
    run.SetProgram(kPrefix + "/bin/dialvane");
    run.SetVariable("DIALVANE_SOUND_LOG", run.Path("sounds.log"));
    // Slow enough that the window is up long before the connect signal.
    QVERIFY(run.Sim({"phonebook", "add", "Home Line", "StepMs=1500"}));
    QVERIFY(run.ImportStartupDial());
    QVERIFY(run.Start());
    const QByteArray atStart = MappedFiles(run);
    QVERIFY2(SoundLog(run).isEmpty(), "the line connected before the window could be looked at");
    QVERIFY(atStart.contains("libQt6Widgets"));
    QVERIFY(!atStart.contains("libcanberra"));
    QVERIFY(!atStart.contains("dialvane95/libdialvane-sound"));

    QVERIFY2(QTest::qWaitFor([&] { return SoundLog(run).contains("play "); }, 60000),
             "no connect signal");
    // The sound is recorded before the module is loaded, and loading it maps the module
    // before the libraries it needs.
    const QByteArray module = QDir(kPrefix).filePath(DV_SOUND_MODULE).toUtf8();
    QTRY_VERIFY_WITH_TIMEOUT(MappedFiles(run).contains(module), kProgramWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(MappedFiles(run).contains("libcanberra"), kProgramWaitMs);
    QVERIFY2(!SoundLog(run).contains("no sound module"), qPrintable(SoundLog(run)));
    QVERIFY(run.CloseBox());
}

void TestInstalledProgram::keyringModuleWaitsForTheFirstPassword() {
    ProgramRun run;
    run.SetProgram(kPrefix + "/bin/dialvane");
    // No keyring to reach: loading the module is what counts here.
    run.SetVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    QVERIFY(run.Sim({"phonebook", "add", "Home Line"}));
    QVERIFY(run.Start());
    const QByteArray atStart = MappedFiles(run);
    QVERIFY(atStart.contains("libQt6Widgets"));
    QVERIFY(!atStart.contains("libqt6keychain"));
    QVERIFY(!atStart.contains("dialvane95/libdialvane-keyring"));

    // The credentials dialog of the first entry asks for its saved password.
    QVERIFY(run.Keys({"Home", "space", "alt+p", "e"}));
    QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^Home Line$") != 0, kProgramWaitMs);
    const QByteArray afterDialog = MappedFiles(run);
    QVERIFY(afterDialog.contains(QDir(kPrefix).filePath(DV_KEYRING_MODULE).toUtf8()));
    QVERIFY(afterDialog.contains("libqt6keychain"));
    QVERIFY(run.Keys({"Escape"}, run.FindWindow("^Home Line$")));
    QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^Home Line$") == 0, kProgramWaitMs);
    QVERIFY(run.CloseBox());
}

void TestInstalledProgram::startScriptSeedsChatList_data() {
    QTest::addColumn<QByteArray>("own");
    QTest::newRow("first start") << QByteArray();
    QTest::newRow("the user's own list") << QByteArray("192.0.2.7 ; the office\n");
}

// Started from the menu with no peer list, every connect would report a missing one.
void TestInstalledProgram::startScriptSeedsChatList() {
    QFETCH(QByteArray, own);
    ProgramRun run;
    const QString folder = run.Path("data/dialvane95");
    const QString list = folder + "/CHATLIST.TXT";
    if (!own.isEmpty()) {
        QVERIFY(QDir().mkpath(folder));
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(own);
    }
    QProcess start;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", run.Path("data"));
    start.setProcessEnvironment(env);
    start.start(kPrefix + "/libexec/dialvane95/dialvane-start", {"--version"});
    QVERIFY(start.waitForFinished(30000));
    QCOMPARE(start.exitCode(), 0);
    QVERIFY(start.readAllStandardOutput().startsWith("Dialvane 95 "));

    QFile seeded(list);
    QVERIFY(seeded.open(QIODevice::ReadOnly));
    QFile installed(kPrefix + "/share/dialvane95/chatlist.default");
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QCOMPARE(seeded.readAll(), own.isEmpty() ? installed.readAll() : own);
}

// Packaging scripts and bug reports ask for the version where no display is.
void TestInstalledProgram::versionWithoutDisplay() {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    program.setProcessEnvironment(env);
    program.start(kPrefix + "/bin/dialvane", {"--version"});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardOutput(), QByteArray("Dialvane 95 " DV_VERSION "\n"));
    QCOMPARE(program.readAllStandardError(), QByteArray());
}

// Docks group the window under the menu entry by the desktop file it names and by the
// entry's StartupWMClass, which must be the window's class.
void TestInstalledProgram::windowNamesItsMenuEntry() {
    QFile entry(kPrefix + "/share/applications/com.fernhillsoftware.dialvane95.desktop");
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    const QRegularExpressionMatch wmClass =
        QRegularExpression(QStringLiteral("^StartupWMClass=(.*)$"),
                           QRegularExpression::MultilineOption)
            .match(text);
    QVERIFY(wmClass.hasMatch());

    ProgramRun run;
    run.SetProgram(kPrefix + "/bin/dialvane");
    QVERIFY(run.Start());
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(run.MainWindow()), "-notype", "WM_CLASS",
                          "_KDE_NET_WM_DESKTOP_FILE"});
    QVERIFY(xprop.waitForFinished(30000));
    const QString properties = QString::fromUtf8(xprop.readAllStandardOutput());
    QVERIFY(run.CloseBox());
    QVERIFY2(properties.contains("_KDE_NET_WM_DESKTOP_FILE = \"com.fernhillsoftware.dialvane95\""),
             qPrintable(properties));
    QVERIFY2(properties.contains(", \"" + wmClass.captured(1) + "\"\n"), qPrintable(properties));
}

QTEST_MAIN(TestInstalledProgram)
#include "e2e_installed.moc"
