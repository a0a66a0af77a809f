#pragma once

#include <QHostAddress>
#include <QString>
#include <cstdint>

class QUdpSocket;

// Two network namespaces joined by one link, for stations that each need a machine of their
// own; gone again with this object, whatever happened in between. Creating them needs root.
class ChatLink {
public:
    ChatLink();
    ~ChatLink();
    ChatLink(const ChatLink&) = delete;
    ChatLink& operator=(const ChatLink&) = delete;

    // Empty when the link is up, else why it is not.
    QString Up();
    // Side 'a' holds 10.77.0.1, side 'b' 10.77.0.2; each side's link end bears its name.
    QString Side(char side) const { return m_name + '-' + QLatin1Char(side); }
    // Binds the socket inside the side's namespace, where it then stays; the test itself
    // goes on in its own.
    bool Bind(char side, QUdpSocket& socket, const QHostAddress& address, uint16_t port);

private:
    QString Run(const QString& action);

    QString m_name;
    bool m_up = false;
};
