/*
 * Runs a NetworkManager for the tests through a shell script and drives it over D-Bus. The
 * constructor has the script start a bus and daemon in a temporary directory, exports the address
 * it prints and opens a connection named nm-test, which the D-Bus methods then look up by that
 * name. The script is told the directory on each run, so stopping, killing and restarting act on
 * the same instance. The profile builders fill a settings map and hand it to addConnection, which
 * returns the new object path, or an empty string on failure.
 */
#include "NmDaemon.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QUuid>

using namespace platform::nm;

namespace {

// The macro has to expand to a string literal, as it is joined to the path at compile time; the
// script is then found whatever directory the test runs in.
const QString kScript = QStringLiteral(DIALVANE_SOURCE_DIR "/tests/support/nm-private.sh");

} // namespace

// A failure at any step returns early or leaves m_up false, so a test has to look at isUp() before
// it uses the object.
NmDaemon::NmDaemon() : m_dir(QStringLiteral("/tmp/dvnm-XXXXXX")) {
    RegisterTypes();
    // addEthernet puts a list of maps into a QVariant, and Qt can send that type over D-Bus only
    // once it is registered.
    qDBusRegisterMetaType<QList<QVariantMap>>();
    QString address;
    if (!m_dir.isValid() || !RunNmScript({QStringLiteral("start"), m_dir.path()}, &address))
        return;
    // Trimmed because a line end in the printed text would become part of the address. It is
    // exported before the code under test first opens the system bus, so that it finds this one
    // and not the machine's.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.trimmed().toUtf8());
    m_up =
        QDBusConnection::connectToBus(address.trimmed(), QStringLiteral("nm-test")).isConnected();
}

// The body runs before m_dir is destroyed, so the script still finds its directory; QTemporaryDir
// removes that afterwards.
NmDaemon::~NmDaemon() {
    QDBusConnection::disconnectFromBus(QStringLiteral("nm-test"));
    RunNmScript({QStringLiteral("stop"), m_dir.path()});
}

// NmMock uses this too. Standard error goes straight to the test's own, so output receives
// standard output alone, without diagnostics mixed into a bus address.
bool RunNmScript(const QStringList& arguments, QString* output) {
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The script path comes first, so for {"start", dir} the script sees start as $1 and the
    // directory as $2.
    script.start(QStringLiteral("bash"), QStringList{kScript} + arguments);
    // False both when bash cannot be started and when 60 seconds pass; output is then left
    // untouched, and destroying the QProcess ends a script that still runs.
    if (!script.waitForFinished(60000))
        return false;
    // Filled before the exit code is looked at, so a caller can receive text from a script that
    // failed and must go by the return value.
    if (output)
        *output = QString::fromUtf8(script.readAllStandardOutput());
    return script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

// Keeps the last 4000 bytes: of a 10000-byte log, bytes 6000 to 9999. The cut is made before
// decoding, so it may split the first character.
QString NmDaemon::log() const {
    QFile file(m_dir.filePath(QStringLiteral("nm.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(4000))
                                          : QString();
}

// m_up is not changed: isUp() tells whether the start succeeded, not whether the daemon runs now.
void NmDaemon::kill(const QString& signal) {
    RunNmScript({QStringLiteral("kill"), m_dir.path(), signal});
}

// No address is read back here: the bus from the constructor and the nm-test connection stay in
// use.
bool NmDaemon::restart() {
    return RunNmScript({QStringLiteral("daemon"), m_dir.path()});
}

QString NmDaemon::addConnection(const ConnectionSettings& settings) {
    QDBusConnection connection = bus();
    const CallResult result =
        Call(connection, kSettingsPath, kSettingsInterface, QStringLiteral("AddConnection"),
             {QVariant::fromValue(settings)}, 5000);
    // A reply without arguments counts as a failure too, as constFirst() must not be called on an
    // empty list.
    if (!result.ok() || result.reply.arguments().isEmpty()) {
        qWarning("AddConnection: %s", qPrintable(result.errorText));
        return QString();
    }
    return PathValue(result.reply.arguments().constFirst());
}

// The UUID is new on each call, so one id can be added twice as two profiles. With autoconnect
// off, the profile stays down until a test activates it.
QString NmDaemon::addEthernet(const QString& id, const QString& address) {
    ConnectionSettings settings;
    settings[QStringLiteral("connection")] = {
        {QStringLiteral("id"), id},
        {QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QStringLiteral("type"), QStringLiteral("802-3-ethernet")},
        {QStringLiteral("interface-name"), QStringLiteral("veth0")},
        {QStringLiteral("autoconnect"), false}};
    const QList<QVariantMap> addresses{
        {{QStringLiteral("address"), address}, {QStringLiteral("prefix"), 24u}}};
    settings[QStringLiteral("ipv4")] = {
        {QStringLiteral("method"), QStringLiteral("manual")},
        {QStringLiteral("address-data"), QVariant::fromValue(addresses)},
        {QStringLiteral("gateway"), QStringLiteral("10.99.0.254")}};
    settings[QStringLiteral("ipv6")] = {{QStringLiteral("method"), QStringLiteral("disabled")}};
    return addConnection(settings);
}

// The profile names a user but holds no password, so one has to come from elsewhere when it is
// dialled.
QString NmDaemon::addPppoe(const QString& id) {
    ConnectionSettings settings;
    settings[QStringLiteral("connection")] = {
        {QStringLiteral("id"), id},
        {QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QStringLiteral("type"), QStringLiteral("pppoe")},
        {QStringLiteral("interface-name"), QStringLiteral("veth0")},
        {QStringLiteral("autoconnect"), false}};
    settings[QStringLiteral("pppoe")] = {{QStringLiteral("username"), QStringLiteral("dialer")}};
    settings[QStringLiteral("ipv4")] = {{QStringLiteral("method"), QStringLiteral("auto")}};
    settings[QStringLiteral("ipv6")] = {{QStringLiteral("method"), QStringLiteral("disabled")}};
    return addConnection(settings);
}

// Compares UTF-8 bytes in the whole directory tree, hidden files and nm.log included. A file that
// cannot be opened is skipped, so an empty result speaks for the readable files alone.
QStringList NmDaemon::filesHolding(const QString& text) const {
    QStringList holding;
    QDirIterator files(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            holding << file.fileName();
    }
    return holding;
}

// An empty list stands for a failed call as well as for a daemon without profiles.
QStringList NmDaemon::profilePaths() {
    QDBusConnection connection = bus();
    const CallResult result = Call(connection, kSettingsPath, kSettingsInterface,
                                   QStringLiteral("ListConnections"), {}, 5000);
    return result.ok() && !result.reply.arguments().isEmpty()
               ? PathListValue(result.reply.arguments().constFirst())
               : QStringList();
}

QStringList NmDaemon::activeConnections() {
    QDBusConnection connection = bus();
    return PathListValue(GetAll(connection, kManagerPath, kManagerInterface, 5000)
                             .value(QStringLiteral("ActiveConnections")));
}

// The path is wrapped so that it travels as a D-Bus object path; a plain QString would be sent as
// a string and not match the method's signature.
void NmDaemon::deactivate(const QString& activePath) {
    QDBusConnection connection = bus();
    Call(connection, kManagerPath, kManagerInterface, QStringLiteral("DeactivateConnection"),
         {QVariant::fromValue(QDBusObjectPath(activePath))}, 5000);
}
