/*
 * Checks when libdbus is kept from starting a session bus by itself, and what environment child
 * programs then get. Each data row sets the bus variable and the runtime folder, calls
 * RefuseSessionBusAutolaunch, then compares this process's environment with the one meant for
 * children. These settings are process-wide, so each run puts them in place before its first
 * check.
 */
#include "platform/system/SessionBus.h"

#include <QTemporaryDir>
#include <QTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A listening socket named like a user's session bus.
class CRuntimeBus {
public:
    explicit CRuntimeBus(const QString& path) : m_socket(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        qstrncpy(address.sun_path, name.constData(), sizeof address.sun_path);
        // Binding creates the socket's file, so the folder must already exist. Closing the
        // descriptor leaves the file there, and it goes with the temporary folder.
        m_bound = ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~CRuntimeBus() { ::close(m_socket); }
    // A copy would close the same descriptor a second time.
    CRuntimeBus(const CRuntimeBus&) = delete;
    CRuntimeBus& operator=(const CRuntimeBus&) = delete;
    bool Bound() const { return m_bound; }

private:
    int m_socket;
    bool m_bound = false;
};

} // namespace

class TestSessionBus : public QObject {
    Q_OBJECT

private slots:
    void autolaunchRefusedOnlyWithoutBus_data();
    void autolaunchRefusedOnlyWithoutBus();
};

void TestSessionBus::autolaunchRefusedOnlyWithoutBus_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("runtimeBus");
    QTest::addColumn<bool>("refused");
    QTest::newRow("no bus anywhere") << QByteArray() << false << true;
    QTest::newRow("an address given")
        << QByteArray("unix:path=/run/user/1000/bus") << false << false;
    QTest::newRow("the runtime folder's bus") << QByteArray() << true << false;
}

// Where a bus is named, nothing changes; where none is, libdbus is told so and a program
// started for the user gets the environment as it was.
void TestSessionBus::autolaunchRefusedOnlyWithoutBus() {
    QFETCH(QByteArray, address);
    QFETCH(bool, runtimeBus);
    QFETCH(bool, refused);
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    // A socket is bound in either case and only its name differs, so a runtime folder that holds
    // some other socket must not count as having a bus.
    const CRuntimeBus bus(
        runtime.filePath(runtimeBus ? QStringLiteral("bus") : QStringLiteral("other")));
    QVERIFY(bus.Bound());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    if (address.isEmpty())
        qunsetenv(platform::kSessionBusVariable);
    else
        qputenv(platform::kSessionBusVariable, address);
    // A global that would otherwise carry over from one data row to the next.
    platform::g_sessionBusRefused = false;

    QCOMPARE(platform::SessionBusNamed(), !refused);
    platform::RefuseSessionBusAutolaunch();
    // In the refused row the variable now holds kNoSessionBus, which must not pass for a named
    // bus.
    QCOMPARE(platform::SessionBusNamed(), !refused);
    QCOMPARE(qgetenv(platform::kSessionBusVariable),
             refused ? QByteArray(platform::kNoSessionBus) : address);
    // In the refused row this process has the variable set but the child must lack it; a given
    // address must reach the child unchanged.
    const QProcessEnvironment child = platform::ChildEnvironment();
    QCOMPARE(child.contains(QString::fromLatin1(platform::kSessionBusVariable)),
             !address.isEmpty());
    QCOMPARE(child.value(QString::fromLatin1(platform::kSessionBusVariable)).toLatin1(), address);
}

QTEST_APPLESS_MAIN(TestSessionBus)
#include "tst_sessionbus.moc"
