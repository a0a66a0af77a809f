/*
 * Carries a signal from its handler to the event loop through a socket pair: the handler writes
 * one byte, the notifier sees the other end become readable, and OnSignalled empties it and emits
 * closeRequested.
 */
#include "app/CloseSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalWriteEnd = -1;

// Only async-signal-safe calls here: the byte wakes the notifier on the event loop.
void OnCloseSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalWriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

CCloseSignals::CCloseSignals(QObject* parent) : QObject(parent) {
    // Non-blocking ends keep the handler from stalling on a full socket and let the reading loop
    // end. On failure m_pipe keeps its -1 values, so the destructor has nothing to undo.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_pipe) != 0) {
        return;
    }
    g_signalWriteEnd = m_pipe[0];
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &CCloseSignals::OnSignalled);

    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &m_oldTerm);
    ::sigaction(SIGINT, &action, &m_oldInt);
}

CCloseSignals::~CCloseSignals() {
    if (m_pipe[0] < 0) {
        return;
    }
    ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    ::sigaction(SIGINT, &m_oldInt, nullptr);
    g_signalWriteEnd = -1;
    m_notifier.reset();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void CCloseSignals::OnSignalled() {
    // Several signals may have queued bytes by now; they end in one closeRequested.
    char bytes[16];
    while (::read(m_pipe[1], bytes, sizeof bytes) > 0) {
    }
    emit closeRequested();
}
