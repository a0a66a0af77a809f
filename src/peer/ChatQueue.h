#pragma once

#include "common/ThreadObList.h"
#include "peer/ChatPacket.h"

#include <memory>

// A chat queue holds raw record pointers; these keep the hand-over explicit: whatever goes
// in is released by its owner, whatever comes out belongs to the taker.
inline void QueuePacket(CThreadObList& queue, std::unique_ptr<CChatOutPacket> packet) {
    queue.AddTail(packet.release());
}

// The head record, or none when the queue is empty.
inline std::unique_ptr<CChatOutPacket> TakeHead(CThreadObList& queue) {
    queue.Lock();
    std::unique_ptr<CChatOutPacket> head;
    if (!queue.IsEmpty()) {
        head.reset(static_cast<CChatOutPacket*>(queue.RemoveHead()));
    }
    queue.Unlock();
    return head;
}

// Takes the record out of the queue; the caller holds the queue's lock.
inline std::unique_ptr<CChatOutPacket> TakeRecord(CThreadObList& queue, CRecordRoot* record) {
    queue.RemoveAt(queue.Find(record));
    return std::unique_ptr<CChatOutPacket>(static_cast<CChatOutPacket*>(record));
}

inline void DrainQueue(CThreadObList& queue) {
    while (TakeHead(queue)) {
    }
}
