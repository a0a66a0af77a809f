/*
 * Declares the test classes that main() in tests/common/main.cpp runs one after the other, adding
 * up their failures. Qt Test calls every private slot as a test function, but a slot ending in
 * _data only fills the table for the slot of the same name without that ending. The two names of
 * such a pair must therefore be changed together, or the test loses its rows.
 */
#pragma once

#include <QObject>

class ListsTest : public QObject {
    Q_OBJECT
private slots:
    void newEntryRecord();
    void removeHeadLeavesRecordAlive_data();
    void removeHeadLeavesRecordAlive();
    void positionsSurviveOtherRemovals_data();
    void positionsSurviveOtherRemovals();
    void getNextOnLastGivesNone();
    void findStartsAfterStartPosition();
    void iterationRemovesUnderRecursiveLock();
    void threadListNeverDeletesRecords();
    void rasListDeletesRecordsItStillHolds();
    void findByNameIsExactAndCaseSensitive();
    void markAndSweep();
    void lockedSequencesAreAtomicAcrossThreads();
    void producerAndConsumerHandOverEveryRecord();
};

class FormatTest : public QObject {
    Q_OBJECT
private slots:
    void formatSpan_data();
    void formatSpan();
    void formatLocalTime_data();
    void formatLocalTime();
    void currencyText_data();
    void currencyText();
    void storeTextCutsBetweenCharacters_data();
    void storeTextCutsBetweenCharacters();
    void storeTextStaysInsideCapacity();
    void bufferTextReadsNoFurtherThanCapacity();
};

class HostLookupTest : public QObject {
    Q_OBJECT
private slots:
    void resultIsThereOnceTheLookupEnds();
    void doneRunsOnTheReceiversThread();
    void droppedHandleTellsNobody();
    void peerLookupPassesTheHostAndItsAnswer();
};
