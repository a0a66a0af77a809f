/*
 * Runs a script to set up and tear down a pair of network namespaces, and binds sockets inside
 * them. Up comes first, since Bind opens the namespace files by name. Bind switches the calling
 * thread over and back; the destructor takes the link down once Up got past its root check.
 */
#include "ChatLink.h"

#include <QProcess>
#include <QUdpSocket>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

// A namespace file, closed with the object.
class NamespaceFile {
public:
    explicit NamespaceFile(const QString& path)
        : m_fd(open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC)) {}
    ~NamespaceFile() {
        if (m_fd >= 0)
            close(m_fd);
    }
    NamespaceFile(const NamespaceFile&) = delete;
    NamespaceFile& operator=(const NamespaceFile&) = delete;

    bool Enter() const { return m_fd >= 0 && setns(m_fd, CLONE_NEWNET) == 0; }

private:
    int m_fd;
};

} // namespace

// The pid keeps test processes running side by side apart: pid 4321 gives dvc4321, with sides
// dvc4321-a and dvc4321-b.
ChatLink::ChatLink() : m_name(QStringLiteral("dvc%1").arg(getpid())) {}

ChatLink::~ChatLink() {
    if (m_up)
        Run("down");
}

QString ChatLink::Up() {
    if (geteuid() != 0)
        return QStringLiteral("creating network namespaces needs root");
    // Set up halfway is still to be torn down.
    m_up = true;
    return Run("up");
}

QString ChatLink::Run(const QString& action) {
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(DV_CHATNET_SCRIPT), {action, m_name});
    if (!script.waitForFinished(30000) || script.exitStatus() != QProcess::NormalExit ||
        script.exitCode() != 0)
        return QStringLiteral("chatnet.sh %1 failed: %2")
            .arg(action, QString::fromLocal8Bit(script.readAll()).trimmed());
    return {};
}

bool ChatLink::Bind(char side, QUdpSocket& socket, const QHostAddress& address, uint16_t port) {
    // Opened before the switch, because the path names whichever namespace the thread is in at
    // that moment.
    const NamespaceFile own(QStringLiteral("/proc/thread-self/ns/net"));
    const NamespaceFile target(QStringLiteral("/run/netns/") + Side(side));
    // Only this thread moves, and only for as long as the socket takes to come into being.
    if (!target.Enter())
        return false;
    const bool bound = socket.bind(address, port, QAbstractSocket::DontShareAddress);
    // Going on would leave this thread's later sockets in the side's namespace, so the test
    // process ends here.
    if (!own.Enter())
        qFatal("cannot return to the test's own network namespace");
    return bound;
}
