/*
 * Starts the application object inside the test process and checks its start-up, refusals,
 * shutdown, help and about commands and version text. Qt Test calls init() and cleanup() around
 * each test function and data row, so each run gets a new TestPlatform and simulated RAS. A test
 * first sets platform facts, settings or files, then builds CDialvaneApp and calls InitInstance(),
 * because start-up reads them. Results are read from the recorded dialogs, the stored settings and
 * the visible windows. The command-line help alone is tested on the real executable in a process
 * of its own.
 */
#include "app/CAboutDlg.h"
#include "app/CDialvaneApp.h"
#include "common/Commands.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "frame/CMainFrame.h"
#include "platform/ras/SimulatedRas.h"
#include "platform/raswindows/RasWindows.h"
#include "support/TestPlatform.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <memory>

namespace {

const QString kProductKey = QStringLiteral("Software\\Fernhill Software\\Dialvane 95");

// Comparing the whole list of titles also catches an unexpected extra window, not just a missing
// one.
QStringList VisibleWindows() {
    QStringList titles;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
            titles << widget->windowTitle();
        }
    }
    return titles;
}

} // namespace

class TestDialvaneApp : public QObject {
    Q_OBJECT

private slots:
    // Several tests close the last visible window; with Qt's default that would ask the shared
    // QApplication to quit while later tests still need its event loop.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    // Provider files are looked up in the start directory, the current one at launch.
    void init() {
        QVERIFY(m_startDirectory.isValid());
        QVERIFY(QDir::setCurrent(m_startDirectory.path()));
        // The platform comes first, since the simulated RAS is built from its registry and
        // keyring.
        m_platform = std::make_unique<TestPlatform>();
        m_ras =
            std::make_unique<platform::SimulatedRas>(m_platform->registry(), m_platform->keyring());
        m_ras->ShowWindows(std::make_unique<platform::RasServiceWindows>(*m_ras));
        // The platform gets a plain pointer; m_ras keeps the ownership.
        m_platform->setRas(m_ras.get());
    }
    // The platform goes first, so the pointer it got from setRas() stays valid for its whole life.
    void cleanup() {
        m_platform.reset();
        m_ras.reset();
    }

    // Each row breaks one condition only: the first has an accepted major version with the wrong
    // family, the second the right family with version 3.
    void refusesUnsupportedPlatform_data() {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("major");
        QTest::newRow("NT family") << int(platform::SystemFamily::WindowsNT) << 4;
        QTest::newRow("major version below 4") << int(platform::SystemFamily::Windows95) << 3;
    }
    void refusesUnsupportedPlatform() {
        QFETCH(int, family);
        QFETCH(int, major);
        m_platform->facts().setFamily(platform::SystemFamily(family));
        m_platform->facts().setMajorVersion(major);

        CDialvaneApp app{QString()};
        QVERIFY(!app.InitInstance());
        QCOMPARE(m_platform->dialogs().texts(), QStringList{LoadStr(IDS_UNTESTED_PLATFORM)});
        // The platform check has to come before the socket start, so a refused system never
        // reaches it.
        QCOMPARE(m_platform->facts().socketStarts(), 0);
        QVERIFY(!app.MainFrame());
        QVERIFY(VisibleWindows().isEmpty());
    }

    void endsWhenSocketsDoNotStart() {
        m_platform->facts().setSocketsStart(false);
        CDialvaneApp app{QString()};
        QVERIFY(!app.InitInstance());
        QCOMPARE(m_platform->dialogs().texts(),
                 QStringList{QStringLiteral("Windows sockets initialization failed.")});
        QVERIFY(!app.MainFrame());
        QVERIFY(VisibleWindows().isEmpty());
    }

    void startsAndClosesThroughTheShutdown() {
        CDialvaneApp app{QString()};
        QVERIFY(app.InitInstance());
        QVERIFY(m_platform->dialogs().texts().isEmpty());
        CMainFrame* frame = app.MainFrame();
        QVERIFY(frame);
        QVERIFY(frame->isVisible());
        QCOMPARE(VisibleWindows(), QStringList{QStringLiteral("Dialvane 95")});

        frame->close();
        // close() delivers its close event before returning, so the setting is read after the
        // frame has dealt with it.
        QCOMPARE(GetSettingString(IDS_SECTION_GENERAL, IDS_ACTIVE_PROVIDER, QString()),
                 QStringLiteral("Primary provider"));
    }

    void comesBackMaximised() {
        // Stored before InitInstance(), because the maximised state is checked straight after it,
        // with no wait for a later change.
        QVERIFY(WriteSettingString(IDS_SECTION_SETTINGS, IDS_WINDOW_POS,
                                   QStringLiteral("2,3,-1,-1,-1,-1,40,30,640,480")));
        CDialvaneApp app{QString()};
        QVERIFY(app.InitInstance());
        QVERIFY(app.MainFrame()->isMaximized());
        app.MainFrame()->close();
    }

    // "No" to the unreadable-file question ends start-up; the shutdown still runs and leaves
    // the damaged file as it was.
    void failedStartUpDestroysTheWindow() {
        // The key announces a provider named Bad, and the file of the same name in the current
        // directory is the one start-up tries to read. Both names must agree.
        QVERIFY(m_platform->registry().createKey(kProductKey + QStringLiteral("\\Providers\\Bad")));
        QFile damaged(QStringLiteral("Bad.provider"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("xx");
        // Closing flushes the two bytes to disk before start-up opens the file.
        damaged.close();

        CDialvaneApp app{QString()};
        QVERIFY(!app.InitInstance());
        QVERIFY(!app.MainFrame());
        QVERIFY(VisibleWindows().isEmpty());
        // This count also guards first() below: a failed QCOMPARE leaves the test before an empty
        // list is accessed.
        QCOMPARE(m_platform->dialogs().messages().size(), 1);
        QVERIFY(m_platform->dialogs().texts().first().startsWith(
            QStringLiteral("Error in file \"Bad.provider\"")));
        QVERIFY(damaged.open(QIODevice::ReadOnly));
        QCOMPARE(damaged.readAll(), QByteArray("xx"));
    }

    void terminationSignalClosesTheWindow_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }
    // Without a handler installed by InitInstance() the signal would end the test process itself.
    // The close may arrive through the event loop, so QTRY_VERIFY keeps processing events while it
    // waits. The frame must still exist after closing, as MainFrame() is dereferenced again.
    void terminationSignalClosesTheWindow() {
        QFETCH(int, signal);
        CDialvaneApp app{QString()};
        QVERIFY(app.InitInstance());
        QVERIFY(::raise(signal) == 0);
        QTRY_VERIFY(!app.MainFrame()->isVisible());
        QCOMPARE(GetSettingString(IDS_SECTION_GENERAL, IDS_ACTIVE_PROVIDER, QString()),
                 QStringLiteral("Primary provider"));
    }

    void aboutBoxThroughTheCommandRoute() {
        CDialvaneApp app{QString()};
        QVERIFY(app.InitInstance());
        CMainFrame* frame = app.MainFrame();
        QVERIFY(frame->RouteUpdate(ID_APP_ABOUT).enabled);

        QString titleLine;
        QString noticeLine;
        // Scheduled before the command, because RouteCommand() does not return until the modal box
        // is closed. The timer fires inside the box's own event loop, copies the texts out while
        // the labels exist, and clicks OK to let the command finish.
        QTimer::singleShot(0, [&] {
            auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            QVERIFY(about);
            titleLine = about->TitleLabel()->text();
            noticeLine = about->NoticeLabel()->text();
            about->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        QVERIFY(frame->RouteCommand(ID_APP_ABOUT));

        QCOMPARE(app.m_productName, QStringLiteral("Dialvane 95"));
        QCOMPARE(app.m_companyName, QStringLiteral("Fernhill Software"));
        // A pattern and not a fixed text, so a new version number does not break the test; "1.2
        // BETA 3, build 4" would match.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+ BETA \\d+, build \\d+$"))
                    .match(app.m_versionText)
                    .hasMatch());
        QCOMPARE(titleLine, QStringLiteral("Dialvane 95 Ver. ") + app.m_versionText);
        QCOMPARE(noticeLine, app.m_legalNotice + QStringLiteral(" Fernhill Software"));
        frame->close();
    }

    void usingHelpAnswersWithAMessage() {
        CDialvaneApp app{QString()};
        QVERIFY(app.InitInstance());
        QVERIFY(app.MainFrame()->RouteCommand(ID_HELP_USING));
        QCOMPARE(m_platform->dialogs().messages().size(), 1);
        // A command the application object does not handle must be answered with false.
        CCmdUI other{ID_DISCONNECT};
        QVERIFY(!app.OnUpdateCommand(other));
        app.MainFrame()->close();
    }

    void versionText_data() {
        QTest::addColumn<QString>("productVersion");
        QTest::addColumn<QString>("versionText");
        QTest::newRow("resource form") << "1, 2, 3, 4"
                                       << "1.2 BETA 3, build 4";
        QTest::newRow("no blanks") << "1,2,3,4"
                                   << "1.2 BETA 3, build 4";
        // Blanks are dropped before a piece but kept after it: " 0 " becomes "0 ", and with the
        // blank before BETA that gives two in "10.0  BETA 7".
        QTest::newRow("only leading blanks go") << "  10,  0 , 7,255"
                                                << "10.0  BETA 7, build 255";
        // With two pieces the third and fourth are empty, but the fixed words around them stay,
        // hence the blank before the comma and at the end.
        QTest::newRow("missing pieces stay empty") << "1, 2"
                                                   << "1.2 BETA , build ";
    }
    void versionText() {
        QFETCH(QString, productVersion);
        QFETCH(QString, versionText);
        QCOMPARE(FormatVersionText(productVersion), versionText);
    }

    void helpSwitchOpensNoWindow() {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A GUI application would abort on this platform name.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(DIALVANE_EXE), {QStringLiteral("--help")});
        // False also when the program could not be started, so the checks below see a process that
        // really ran.
        QVERIFY(process.waitForFinished(30000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY(out.contains(QStringLiteral("/PROVIDER:name")));
        QVERIFY(out.contains(QStringLiteral("/DISCONNECT:minutes")));
    }

private:
    // Shared by all tests and removed with the test object, so a file written by one test is still
    // there for the next.
    QTemporaryDir m_startDirectory;
    std::unique_ptr<TestPlatform> m_platform;
    std::unique_ptr<platform::SimulatedRas> m_ras;
};

// Makes the one QApplication the tests share; the widgets could not be created without it.
QTEST_MAIN(TestDialvaneApp)
#include "tst_dialvaneapp.moc"
