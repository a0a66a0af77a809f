/*
 * Keeps one running copy per settings folder through an exclusive lock on a file there, and lets a
 * later copy ask the running one to show itself over a local socket. claim() opens and locks the
 * file before it listens, since only the lock's holder may remove a leftover socket. A copy
 * refused the lock can call askToShow(), which derives the same socket name from the folder; the
 * request surfaces in the holder as showRequested().
 */
#include "platform/system/InstanceLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");

QString LockFilePath(const QString& settingsFolder) {
    return QDir(settingsFolder).filePath(QStringLiteral("instance.lock"));
}

// Socket paths are short; the folder's own path may not be, so the name is a digest of it.
QString ServerName(const QString& settingsFolder) {
    const QByteArray digest = QCryptographicHash::hash(
        QFile::encodeName(QDir(settingsFolder).absolutePath()), QCryptographicHash::Sha256);
    // 24 hex digits keep 96 bits of the digest; for user 1000 they follow "dialvane95-1000-".
    return QStringLiteral("dialvane95-%1-%2")
        .arg(QString::number(::getuid()), QString::fromLatin1(digest.toHex().left(24)));
}

QString SystemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// A lock file that is not a plain file (a FIFO would block, a link could point anywhere)
// is refused.
int OpenLockFile(const QString& path, QString* error) {
    // The lock belongs to the open file, so a started program that inherited the descriptor could
    // hold it after this one exits; O_CLOEXEC prevents that.
    const int descriptor = ::open(QFile::encodeName(path).constData(),
                                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (descriptor < 0) {
        if (error)
            *error = SystemError("cannot open the lock file");
        return -1;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (error)
            *error = QStringLiteral("the lock file %1 is not a regular file").arg(path);
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace

InstanceLock::InstanceLock(int descriptor) : m_descriptor(descriptor) {}

InstanceLock::~InstanceLock() {
    // The socket closes while the lock is still held; otherwise a successor could already be
    // setting up its own under the same name.
    m_server.reset();
    ::close(m_descriptor);
}

std::unique_ptr<InstanceLock> InstanceLock::claim(const QString& settingsFolder, QString* error) {
    if (!QDir().mkpath(settingsFolder)) {
        if (error)
            *error = QStringLiteral("cannot create the folder %1").arg(settingsFolder);
        return nullptr;
    }
    const int descriptor = OpenLockFile(LockFilePath(settingsFolder), error);
    if (descriptor < 0)
        return nullptr;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // An empty error means another copy holds the lock; the other failures carry a text.
        if (error)
            *error = errno == EWOULDBLOCK ? QString() : SystemError("cannot lock the lock file");
        ::close(descriptor);
        return nullptr;
    }
    std::unique_ptr<InstanceLock> lock(new InstanceLock(descriptor));
    lock->listen(ServerName(settingsFolder));
    return lock;
}

void InstanceLock::listen(const QString& name) {
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock proves that a socket left under this name belongs to a dead copy.
    QLocalServer::removeServer(name);
    // Failing to listen does not undo the claim: the lock still holds, but askToShow() from
    // another copy finds nobody.
    if (!m_server->listen(name)) {
        m_server.reset();
        return;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &InstanceLock::onNewConnection);
}

void InstanceLock::onNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Anything but the one request is ignored.
            if (socket->canReadLine() && socket->readLine(64) == kShowRequest)
                emit showRequested();
            socket->disconnectFromServer();
        });
    }
}

// True means the request was written, not that a window was shown. The timeout applies to
// connecting and writing separately, so 500 can take about 1000 ms.
bool InstanceLock::askToShow(const QString& settingsFolder, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(ServerName(settingsFolder));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kShowRequest);
    return socket.waitForBytesWritten(timeoutMs);
}

} // namespace platform
