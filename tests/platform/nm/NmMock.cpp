/*
 * Puts a scripted NetworkManager on a private bus: the shell script brings up the bus, and a
 * python3-dbusmock process started here plays the daemon. The constructor connects to the bus
 * before it calls start(), because start() and stop() watch through that connection for the
 * service name to appear or go. Tests add modem profiles whose extra settings group steers the
 * mock's behaviour, then read back its settings, its log or the number of calls it received. The
 * destructor ends the process first, then the connection and the bus.
 */
#include "NmMock.h"

#include "NmDaemon.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QTest>
#include <QUuid>

using namespace platform::nm;

namespace {

const QString kTemplate =
    QStringLiteral(DIALVANE_SOURCE_DIR "/tests/platform/nm/nm_dialup_template.py");

} // namespace

NmMock::NmMock() : m_dir(QStringLiteral("/tmp/dvnmmock-XXXXXX")) {
    RegisterTypes();
    QString address;
    if (!m_dir.isValid() || !RunNmScript({QStringLiteral("bus"), m_dir.path()}, &address))
        return;
    address = address.trimmed();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
    QDBusConnection connection =
        QDBusConnection::connectToBus(address, QStringLiteral("nm-mock-test"));
    if (!connection.isConnected())
        return;
    // Set here alone: a later stop() or start() reports through its own return value and leaves
    // isUp() as it was.
    m_up = start();
}

bool NmMock::start() {
    // Debian's own interpreter: the one first on PATH may lack the D-Bus modules.
    m_mock.setProcessChannelMode(QProcess::MergedChannels);
    // Append keeps what an earlier process printed when the mock is started again in the same
    // directory.
    m_mock.setStandardOutputFile(m_dir.filePath(QStringLiteral("mock.out")), QIODevice::Append);
    m_mock.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                  QStringLiteral("-l"), m_dir.filePath(QStringLiteral("mock.log")),
                  QStringLiteral("--template"), kTemplate});
    QDBusConnection connection = bus();
    if (m_mock.waitForStarted()) {
        // Truncated so that after a restart the file holds just the number of the new process.
        QFile pid(m_dir.filePath(QStringLiteral("mock.pid")));
        if (pid.open(QIODevice::WriteOnly | QIODevice::Truncate))
            pid.write(QByteArray::number(m_mock.processId()));
    }
    // The state comes first, so a mock that never started fails at once instead of after 20
    // seconds. A running process is not enough, as it claims the service name some time after its
    // start.
    return m_mock.state() == QProcess::Running &&
           QTest::qWaitFor([&] { return connection.interface()->isServiceRegistered(kService); },
                           20000);
}

// Asks politely and kills after 5 seconds. The result tells whether the name has left the bus;
// without that wait, a following start() could take the old owner's name for the new one's.
bool NmMock::stop() {
    m_mock.terminate();
    if (!m_mock.waitForFinished(5000))
        m_mock.kill();
    // Its number may go to another process now.
    QFile::remove(m_dir.filePath(QStringLiteral("mock.pid")));
    QDBusConnection connection = bus();
    return QTest::qWaitFor([&] { return !connection.interface()->isServiceRegistered(kService); },
                           20000);
}

NmMock::~NmMock() {
    // Skipped when the mock never started or a test has already stopped it.
    if (m_mock.state() != QProcess::NotRunning)
        stop();
    QDBusConnection::disconnectFromBus(QStringLiteral("nm-mock-test"));
    RunNmScript({QStringLiteral("stop"), m_dir.path()});
}

// Up to 3000 bytes from the end of each file, the process output before the call log; a file that
// cannot be opened adds nothing.
QString NmMock::log() const {
    QString text;
    for (const char* name : {"mock.out", "mock.log"}) {
        QFile file(m_dir.filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll().right(3000));
    }
    return text;
}

// Returns -1 when the log cannot be opened, which differs from 0 calls. The second word of a line
// decides: "1.5 GetAll x" counts, "1.5 emit x" and "1.5 Set x" do not. The empty piece after the
// last line end has one word and is passed over.
int NmMock::callsLogged() const {
    QFile file(m_dir.filePath(QStringLiteral("mock.log")));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int calls = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() > 1 && words[1] != "emit" && words[1] != "Set")
            ++calls;
    }
    return calls;
}

// A valid idValue takes the place of id and keeps its type, so a test can store an id that is no
// string. Returns an empty path on failure.
QString NmMock::addModem(const QString& id, const QVariantMap& script, const QVariant& idValue) {
    ConnectionSettings settings;
    settings[QStringLiteral("connection")] = {
        {QStringLiteral("id"), idValue.isValid() ? idValue : QVariant(id)},
        {QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QStringLiteral("type"), QStringLiteral("gsm")}};
    settings[QStringLiteral("gsm")] = {{QStringLiteral("username"), QStringLiteral("web")},
                                       {QStringLiteral("apn"), QStringLiteral("internet")}};
    // The group is left out when there is no script, so such a profile carries ordinary settings
    // only.
    if (!script.isEmpty())
        settings[QStringLiteral("x-test")] = script;
    QDBusConnection connection = bus();
    const CallResult result =
        Call(connection, kSettingsPath, kSettingsInterface, QStringLiteral("AddConnection"),
             {QVariant::fromValue(settings)}, 5000);
    if (!result.ok())
        qWarning("AddConnection: %s %s", qPrintable(result.errorName),
                 qPrintable(result.errorText));
    return result.ok() && !result.reply.arguments().isEmpty()
               ? PathValue(result.reply.arguments().constFirst())
               : QString();
}

// A failed call and a reply that is no settings map both give an empty map.
ConnectionSettings NmMock::settingsOf(const QString& path) {
    QDBusConnection connection = bus();
    const CallResult result =
        Call(connection, path, kConnectionInterface, QStringLiteral("GetSettings"), {}, 5000);
    return result.ok() && !result.reply.arguments().isEmpty()
               ? SettingsValue(result.reply.arguments().constFirst()).value_or(ConnectionSettings())
               : ConnectionSettings();
}

// Goes to the manager's object but through dbusmock's own interface, as NetworkManager has no such
// method.
bool NmMock::swapProfiles(const QString& first, const QString& second) {
    QDBusConnection connection = bus();
    return Call(connection, kManagerPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                QStringLiteral("SwapProfiles"),
                {QVariant::fromValue(QDBusObjectPath(first)),
                 QVariant::fromValue(QDBusObjectPath(second))},
                5000)
        .ok();
}
