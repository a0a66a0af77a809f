#pragma once

#include <QUdpSocket>

class CDialvaneDoc;

// The chat port's socket: each notification that a datagram can be read goes to the
// document, on the main thread.
class CListeningSocket : public QUdpSocket {
    Q_OBJECT
public:
    explicit CListeningSocket(CDialvaneDoc* doc);

private:
    void OnReceive();

    CDialvaneDoc* m_doc;
};
