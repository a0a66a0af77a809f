// The launch engine on a real X display: a real program opened through the Linux shell,
// found by its title, skipped while it runs, and asked to close.

#include "dial/Supervision.h"
#include "launch/CLaunchEngine.h"
#include "launch/LaunchFixture.h"
#include "platform/services/PlatformServices.h"
#include "platform/shell/LinuxShell.h"
#include "platform/system/SystemClock.h"
#include "platform/windows/X11WindowSystem.h"
#include "support/TestPlatform.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Long enough for a program to start on a loaded machine; the waits end as soon as it shows.
constexpr int kProgramStartMs = 15000;

const QString kTitle = QStringLiteral("Launch Probe Mail");

// Whether the window manager lists the window among the ones it has taken over.
bool Managed(platform::WindowId window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
    if (!xprop.waitForFinished(kProgramStartMs))
        return false;
    const QRegularExpression id(QStringLiteral("\\b0x%1\\b").arg(window, 0, 16));
    return id.match(QString::fromLatin1(xprop.readAllStandardOutput())).hasMatch();
}

} // namespace

class TestLaunchX11 : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void launchesSkipsWhileRunningAndCloses();
    void missingProgramReported();

private:
    std::unique_ptr<TestPlatform> m_platform;
    std::unique_ptr<platform::X11WindowSystem> m_windows;
    std::unique_ptr<platform::LinuxShell> m_shell;
    platform::SystemClock m_clock;
    LaunchFrame m_frame;
    std::unique_ptr<CProviderObj> m_provider;
    std::unique_ptr<CLaunchEngine> m_engine;
};

void TestLaunchX11::init() {
    QVERIFY2(!QStandardPaths::findExecutable("xmessage").isEmpty(),
             "xmessage (x11-utils) is needed as the program to launch");
    m_platform = std::make_unique<TestPlatform>();
    m_windows = platform::X11WindowSystem::create();
    QVERIFY2(m_windows, "no X display");
    m_shell = std::make_unique<platform::LinuxShell>(m_windows.get());
    platform::services().windows = m_windows.get();
    platform::services().shell = m_shell.get();
    platform::services().clock = &m_clock;
    m_provider = std::make_unique<CProviderObj>();
    m_frame.m_trace.clear();
    m_frame.m_provider = m_provider.get();
    m_engine = std::make_unique<CLaunchEngine>(&m_frame);
}

void TestLaunchX11::cleanup() {
    // A program left behind by a failed check goes with its window.
    if (m_windows) {
        if (const platform::WindowId left = FindWindowByTitle(kTitle))
            m_windows->closeRequest(left);
    }
    m_engine.reset();
    m_provider.reset();
    m_platform.reset();
    m_shell.reset();
    m_windows.reset();
}

void TestLaunchX11::launchesSkipsWhileRunningAndCloses() {
    QTemporaryDir directory;
    AddLaunchItem(*m_provider, {"xmessage", "Launch Probe", true, false, 0, 0,
                                "-title \"" + kTitle + "\" \"You have mail\"", directory.path()});
    m_engine->LaunchApplications();
    QCOMPARE(m_frame.m_trace, QStringList{"Launching xmessage"});
    QVERIFY(platform::services().dialogs == &m_platform->dialogs());
    QVERIFY(m_platform->dialogs().messages().isEmpty());
    // Found before it is mapped, the window drops out of the lists for a moment while the
    // window manager takes it over; the checks below begin once it has.
    platform::WindowId window = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            window = FindWindowByTitle("Launch Probe");
            return window != 0 && Managed(window);
        },
        kProgramStartMs));
    QCOMPARE(m_windows->windowTitle(window), kTitle);

    // Running already: not opened a second time, only noted for closing again.
    m_engine->LaunchApplications();
    QCOMPARE(m_frame.m_trace, QStringList{"Launching xmessage"});
    QCOMPARE(m_engine->CloseTitles(), (QStringList{"Launch Probe", "Launch Probe"}));

    m_engine->CloseLaunchedApps();
    QCOMPARE(FindWindowByTitle("Launch Probe"), platform::WindowId(0));
    QCOMPARE(m_frame.m_trace.mid(1),
             (QStringList{"Launch shutting down application (titled): Launch Probe",
                          "Launch title found, sending close request",
                          "Launch shutting down application (titled): Launch Probe",
                          "Launch title NOT found, ignored"}));
    QVERIFY(m_engine->CloseTitles().isEmpty());
}

void TestLaunchX11::missingProgramReported() {
    QTemporaryDir directory;
    const QString missing = directory.filePath("no-such-mailer");
    AddLaunchItem(*m_provider, {missing, "Mailer"});
    m_engine->LaunchApplications();
    QCOMPARE(m_frame.m_trace, QStringList{"Launching " + missing});
    QCOMPARE(m_platform->dialogs().texts(), QStringList{missing + ".. launch autoload failed"});
    QVERIFY(m_engine->CloseTitles().isEmpty());
}

QTEST_MAIN(TestLaunchX11)
#include "tst_launch_x11.moc"
