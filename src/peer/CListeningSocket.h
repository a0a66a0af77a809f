#pragma once

#include <QUdpSocket>
#include <functional>

// The chat port's socket: each notification that a datagram can be read goes to the
// receiver, on the main thread.
class CListeningSocket : public QUdpSocket {
    Q_OBJECT
public:
    explicit CListeningSocket(std::function<void()> onReceive);

private:
    void OnReceive();

    std::function<void()> m_onReceive;
};
