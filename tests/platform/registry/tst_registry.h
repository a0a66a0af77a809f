/*
 * Declares three QObject test classes that Qt Test runs through their private slots, so a test not
 * listed under "private slots" is compiled but not run. A slot whose name ends in _data fills a
 * table, and the slot of the same name without that ending runs once for each row; renaming one of
 * a pair cuts the link without a compile error. Q_OBJECT is what lets Qt find the slots by name.
 */
#pragma once

#include <QObject>
#include <QTemporaryDir>

#include <memory>

class StoreTest : public QObject {
    Q_OBJECT
private slots:
    void valueKeepsTypeAndBytes_data();
    void valueKeepsTypeAndBytes();
    void dwordReadsFourStoredBytes_data();
    void dwordReadsFourStoredBytes();
    void textOfValue_data();
    void textOfValue();
    void unstorableWritesAreRefused_data();
    void unstorableWritesAreRefused();
    void namesIgnoreCaseAndKeepFirstCase_data();
    void namesIgnoreCaseAndKeepFirstCase();
    void subkeysEnumerateInCreationOrder();
    void deleteKeyTakesSubtreeOnly();
    void hiveRootCannotBeDeleted();
    void deleteValue();
    void emptySegmentsAreIgnored_data();
    void emptySegmentsAreIgnored();
    void batchIsAllOrNothing();
    void failedStepInsideBatchLeavesTheRest();
    void throwingBatchRollsBack();
    void threadsShareOneHive();
    void fileKeepsHiveBetweenOpenings();
    void changeStampMovesWithEveryWrite();
    void damagedFileIsRefusedUntouched_data();
    void damagedFileIsRefusedUntouched();
    void pathThatIsNotAFileIsRefused_data();
    void pathThatIsNotAFileIsRefused();
    void missingTableIsDamage_data();
    void missingTableIsDamage();
    void defaultPathFollowsXdg_data();
    void defaultPathFollowsXdg();
};

class Regedit4Test : public QObject {
    Q_OBJECT
private slots:
    void importAppliesEveryForm();
    void exportImportsBackToSameHive();
    void exportOfKeyUsesStoredNames();
    void exportOfMissingKeyIsNothing();
    void deepKeyNeedsNoDeepStack();
    void badTextIsRefusedWithLine_data();
    void badTextIsRefusedWithLine();
    void hiveRelativePath_data();
    void hiveRelativePath();
};

class ProcessesTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls a slot of this name by itself before each test function, and again before each
    // data row, instead of counting it as a test.
    void init();
    void toolExitCodes_data();
    void toolExitCodes();
    void toolImportsAndExports();
    void toolRefusesDamagedHive();
    void toolRefusesPathThatIsNotAFile();
    void processesShareHiveWithoutLosingWrites();
    void killedWriterLeavesNoHalfWrite();

private:
    std::unique_ptr<QTemporaryDir> m_config; // XDG_CONFIG_HOME of the processes started
    QString hiveFile() const;
};
