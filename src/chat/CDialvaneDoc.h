#pragma once

#include "common/CommandTarget.h"

#include <QObject>
#include <QString>
#include <functional>

class CConnectObj;

// The application's document: the one connection's state and, with the chat engine,
// the peer-to-peer chat.
class CDialvaneDoc : public QObject, public CCmdTarget {
    Q_OBJECT
public:
    explicit CDialvaneDoc(QObject* parent = nullptr);

    // The connection pane owns the record; the document only looks at it.
    void SetConnectionSource(std::function<const CConnectObj*()> source);
    const CConnectObj* ConnectionRecord() const;
    // True while the connection record reports a complete connection.
    bool IsConnected() const;

    // Placeholders until the chat engine exists.
    virtual void SendChatMessage(const QString& text);
    virtual void StopChat();

    bool m_bDialing = false;

private:
    std::function<const CConnectObj*()> m_connectionSource;
};
