/*
 * Checks the pointer lists that hold records: a plain list, one with a lock, and one that deletes
 * what it still holds. Records can count their own destruction, which shows whether a list or its
 * user deleted them. Positions are followed through removals and refilling, and the name search
 * and the mark-and-sweep refresh run on the owning list. The threaded tests check that a held lock
 * keeps a sequence of calls whole and that a queue passes each record on once.
 */
#include "common/RASObList.h"
#include "common/ThreadObList.h"
#include "common/TreeObj.h"
#include "tst_common.h"

#include <QTest>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A record that counts its own destruction, so ownership mistakes show.
class CTestRecord : public CRecordRoot {
public:
    // The counter is optional and belongs to the caller; it must outlive the record, whose
    // destructor writes to it.
    explicit CTestRecord(int id = 0, int* destroyed = nullptr) : m_id(id), m_destroyed(destroyed) {}
    ~CTestRecord() override {
        if (m_destroyed != nullptr) {
            ++*m_destroyed;
        }
    }
    const char* GetRuntimeClass() const override { return "CTestRecord"; }
    int m_id;
    int* m_destroyed;
};

// Both kinds come back as the base type, so one test body covers them through the same calls.
std::unique_ptr<CObList> MakeList(bool threaded) {
    if (threaded) {
        return std::make_unique<CThreadObList>();
    }
    return std::make_unique<CObList>();
}

std::vector<int> Ids(const CObList& list) {
    std::vector<int> ids;
    // GetNext returns the record at pos and moves pos on, to null after the last one, so the loop
    // needs no step of its own. The cast is unchecked: pass only lists that hold nothing but
    // CTestRecord objects.
    for (POSITION pos = list.GetHeadPosition(); pos != nullptr;) {
        ids.push_back(static_cast<CTestRecord*>(list.GetNext(pos))->m_id);
    }
    return ids;
}

// The list owns the new entry and the returned pointer is borrowed. It stays valid until the list
// is destroyed or the caller removes and deletes the entry.
CDataObj* Entry(CRASObList& list, const QString& name) {
    auto* entry = new CDataObj;
    entry->m_entryName = name;
    list.AddTail(entry);
    return entry;
}

void AddListKinds() {
    QTest::addColumn<bool>("threaded");
    QTest::newRow("plain list") << false;
    QTest::newRow("thread list") << true;
}

} // namespace

void ListsTest::newEntryRecord() {
    const CDataObj entry;
    QCOMPARE(entry.m_providerName, QStringLiteral("Primary provider"));
    QCOMPARE(entry.m_notSeen, 1);
    QCOMPARE(entry.m_entry, nullptr);
    QCOMPARE(QByteArray(entry.m_providerText), QByteArray());
    QCOMPARE(QByteArray(entry.GetRuntimeClass()), QByteArray("CDataObj"));
}

void ListsTest::removeHeadLeavesRecordAlive_data() {
    AddListKinds();
}

void ListsTest::removeHeadLeavesRecordAlive() {
    QFETCH(bool, threaded);
    int destroyed = 0;
    // The record lives on the stack, so the test owns it and the list must only ever let go of it.
    CTestRecord record(7, &destroyed);
    auto list = MakeList(threaded);
    QVERIFY(list->IsEmpty());
    list->AddTail(&record);
    QVERIFY(!list->IsEmpty());
    QCOMPARE(list->GetCount(), 1);
    QCOMPARE(list->RemoveHead(), &record);
    QVERIFY(list->IsEmpty());
    QCOMPARE(list->GetHeadPosition(), nullptr);
    QCOMPARE(destroyed, 0);
    QCOMPARE(record.m_id, 7);
}

void ListsTest::positionsSurviveOtherRemovals_data() {
    AddListKinds();
}

void ListsTest::positionsSurviveOtherRemovals() {
    QFETCH(bool, threaded);
    auto list = MakeList(threaded);
    // More than one node block, so positions span blocks.
    std::vector<std::unique_ptr<CTestRecord>> records;
    std::vector<POSITION> positions;
    for (int i = 0; i < 25; ++i) {
        records.push_back(std::make_unique<CTestRecord>(i));
        positions.push_back(list->AddTail(records.back().get()));
    }
    // Takes out the even indexes 0 to 24, which are 13 of the 25 records, and leaves 12.
    for (int i = 0; i < 25; i += 2) {
        list->RemoveAt(positions[static_cast<size_t>(i)]);
    }
    QCOMPARE(list->GetCount(), 12);
    for (int i = 1; i < 25; i += 2) {
        // GetNext changes the position it is given, so it works on a copy.
        POSITION pos = positions[static_cast<size_t>(i)];
        QCOMPARE(list->GetNext(pos), records[static_cast<size_t>(i)].get());
    }
    QCOMPARE(Ids(*list), (std::vector<int>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23}));

    // Emptied and filled again: the list must not hand out stale nodes.
    while (!list->IsEmpty()) {
        list->RemoveHead();
    }
    for (int i = 0; i < 12; ++i) {
        list->AddTail(records[static_cast<size_t>(i)].get());
    }
    QCOMPARE(Ids(*list), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // From 0 to 11, the tail 11 and the head 0 are removed and 20 is appended, which leaves 1 to
    // 10 followed by 20.
    list->RemoveAt(list->Find(records[11].get()));
    list->RemoveAt(list->GetHeadPosition());
    list->AddTail(records[20].get());
    QCOMPARE(Ids(*list), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20}));
}

void ListsTest::getNextOnLastGivesNone() {
    CThreadObList list;
    CTestRecord first(1);
    CTestRecord last(2);
    list.AddTail(&first);
    POSITION lastPos = list.AddTail(&last);
    POSITION pos = lastPos;
    // The record returned belongs to the position passed in; only afterwards does pos move on,
    // here to null because nothing follows.
    QCOMPARE(list.GetNext(pos), &last);
    QCOMPARE(pos, nullptr);
}

void ListsTest::findStartsAfterStartPosition() {
    CThreadObList list;
    CTestRecord twice(1);
    CTestRecord other(2);
    CTestRecord absent(3);
    const POSITION first = list.AddTail(&twice);
    list.AddTail(&other);
    const POSITION second = list.AddTail(&twice);

    QCOMPARE(list.Find(&twice), first);
    // The start position itself is not searched. Starting after the first node finds the third,
    // and starting after the third finds nothing, although the same record sits at both.
    QCOMPARE(list.Find(&twice, first), second);
    QCOMPARE(list.Find(&twice, second), nullptr);
    QCOMPARE(list.Find(&other, second), nullptr);
    QCOMPARE(list.Find(&absent), nullptr);
}

void ListsTest::iterationRemovesUnderRecursiveLock() {
    CThreadObList list;
    std::vector<std::unique_ptr<CTestRecord>> records;
    for (int i = 0; i < 6; ++i) {
        records.push_back(std::make_unique<CTestRecord>(i));
        list.AddTail(records.back().get());
    }
    // The pattern of every multi-step user: the inner operations lock again.
    list.Lock();
    list.Lock();
    for (POSITION pos = list.GetHeadPosition(); pos != nullptr;) {
        // pos has already moved to the next node when the current one is removed, so the removal
        // cannot break the loop. Records 1, 2, 4 and 5 go, while 0 and 3 stay.
        auto* record = static_cast<CTestRecord*>(list.GetNext(pos));
        if (record->m_id % 3 != 0) {
            list.RemoveAt(list.Find(record, nullptr));
        }
    }
    // Gives back one of the two levels; the other still covers the count that follows.
    list.Unlock();
    QCOMPARE(list.GetCount(), 2);
    list.Unlock();
    QCOMPARE(Ids(list), (std::vector<int>{0, 3}));

    // Released as often as taken: another thread gets the lock now.
    std::thread other([&list] {
        list.Lock();
        // A null pointer is stored like any other element, so the count rises from 2 to 3.
        list.AddTail(nullptr);
        list.Unlock();
    });
    // Were the lock still held by this thread, the other one would block and the join would never
    // return.
    other.join();
    QCOMPARE(list.GetCount(), 3);
}

void ListsTest::threadListNeverDeletesRecords() {
    int destroyed = 0;
    // Declared outside the block so that the records outlive the list; a destruction counted by
    // the end of the block can then only be the list's doing.
    std::vector<std::unique_ptr<CTestRecord>> records;
    {
        CThreadObList list;
        for (int i = 0; i < 3; ++i) {
            records.push_back(std::make_unique<CTestRecord>(i, &destroyed));
            list.AddTail(records.back().get());
        }
        // Covers both cases at once: one record has been taken off and two are still held when the
        // list is destroyed.
        list.RemoveHead();
    }
    QCOMPARE(destroyed, 0);
    QCOMPARE(records[2]->m_id, 2);
}

void ListsTest::rasListDeletesRecordsItStillHolds() {
    int destroyed = 0;
    // A stack object must never be deleted by the list, so it has to be off the list before the
    // block ends. Its own destructor runs after the comparison, which therefore sees only the two
    // heap records.
    CTestRecord taken(1, &destroyed);
    {
        CRASObList list;
        list.AddTail(new CTestRecord(2, &destroyed));
        list.AddTail(&taken);
        list.AddTail(new CTestRecord(3, &destroyed));
        // Taken off the list, the record is no longer the list's to delete.
        list.RemoveAt(list.Find(&taken));
    }
    QCOMPARE(destroyed, 2);
}

void ListsTest::findByNameIsExactAndCaseSensitive() {
    CRASObList list;
    QCOMPARE(list.FindByName(QStringLiteral("Home")), nullptr);
    // This record has no entry name to compare, so the search must check the kind of record before
    // reading one.
    list.AddTail(new CTestRecord(1)); // not an entry record: skipped
    CDataObj* home = Entry(list, QStringLiteral("Home"));
    Entry(list, QStringLiteral("Home")); // a later duplicate is never the answer
    CDataObj* office = Entry(list, QStringLiteral("Büro 2"));

    QCOMPARE(list.FindByName(QStringLiteral("Home")), home);
    QCOMPARE(list.FindByName(QStringLiteral("Büro 2")), office);
    QCOMPARE(list.FindByName(QStringLiteral("home")), nullptr);
    QCOMPARE(list.FindByName(QStringLiteral("BÜRO 2")), nullptr);
    QCOMPARE(list.FindByName(QStringLiteral("Home ")), nullptr);
    QCOMPARE(list.FindByName(QString()), nullptr);
}

void ListsTest::markAndSweep() {
    CRASObList list;
    CDataObj* a = Entry(list, QStringLiteral("A"));
    CDataObj* b = Entry(list, QStringLiteral("B"));
    CDataObj* c = Entry(list, QStringLiteral("C"));
    // New entries start out marked as not seen, so the marks are cleared before the search can
    // come back empty.
    for (CDataObj* entry : {a, b, c}) {
        entry->m_notSeen = 0;
    }
    QCOMPARE(list.FindNotSeen(), nullptr);

    list.MarkAllNotSeen();
    QCOMPARE(a->m_notSeen, 1);
    QCOMPARE(c->m_notSeen, 1);
    // Plays the part of a refresh that meets A and C again, which leaves only B marked.
    list.FindByName(QStringLiteral("A"))->m_notSeen = 0;
    list.FindByName(QStringLiteral("C"))->m_notSeen = 0;

    // The sweep of a refresh: B is gone from the phonebook.
    while (CDataObj* gone = list.FindNotSeen()) {
        QCOMPARE(gone, b);
        // Removing the entry ends the list's ownership, so the delete that follows is the caller's
        // job. Left on the list, the entry would be found again by the next FindNotSeen.
        list.RemoveAt(list.Find(gone));
        delete gone;
    }
    QCOMPARE(list.GetCount(), 2);
    QCOMPARE(list.FindByName(QStringLiteral("B")), nullptr);
}

void ListsTest::lockedSequencesAreAtomicAcrossThreads() {
    CThreadObList list;
    std::atomic<int> violations = 0;
    auto worker = [&list, &violations] {
        // Each worker adds its own record, so its searches cannot match what the other thread
        // added.
        CTestRecord mine(0);
        for (int i = 0; i < 20000; ++i) {
            list.Lock();
            // The count stays comparable only while the lock is held. If the other worker got in
            // between, its two additions would make the total differ from before + 2.
            const int before = list.GetCount();
            list.AddTail(&mine);
            list.AddTail(&mine);
            if (list.GetCount() != before + 2) {
                ++violations;
            }
            list.RemoveAt(list.Find(&mine));
            list.RemoveAt(list.Find(&mine));
            if (list.GetCount() != before || list.Find(&mine) != nullptr) {
                ++violations;
            }
            list.Unlock();
        }
    };
    std::thread first(worker);
    std::thread second(worker);
    first.join();
    second.join();
    QCOMPARE(violations.load(), 0);
    QVERIFY(list.IsEmpty());
}

void ListsTest::producerAndConsumerHandOverEveryRecord() {
    constexpr int kRecords = 20000;
    CThreadObList queue;
    // One slot for each record id: 0 at the end means a record was lost, 2 that it was handed over
    // twice.
    std::vector<int> received(kRecords, 0);
    std::thread producer([&queue] {
        for (int i = 0; i < kRecords; ++i) {
            queue.AddTail(new CTestRecord(i));
        }
    });
    std::thread consumer([&queue, &received] {
        int taken = 0;
        while (taken < kRecords) {
            // Draining: whoever takes a record off the queue deletes it.
            while (!queue.IsEmpty()) {
                // With a single consumer, a queue seen as not empty stays so until this call. A
                // second consumer would need the lock around both the check and the removal.
                std::unique_ptr<CRecordRoot> record(queue.RemoveHead());
                ++received[static_cast<size_t>(static_cast<CTestRecord*>(record.get())->m_id)];
                ++taken;
            }
            // The queue ran dry before all records had come, so the producer gets a turn.
            std::this_thread::yield();
        }
    });
    producer.join();
    consumer.join();
    QVERIFY(queue.IsEmpty());
    QCOMPARE(std::count(received.begin(), received.end(), 1), kRecords);
}
