/*
 * Declares the Qt Test classes for the dial-up service, its windows and its use from another
 * process. Qt Test finds the private slots through the meta-object and runs them as tests in the
 * order declared here. A slot ending in _data isn't a test itself: it runs first and fills the
 * rows for the slot of the same name without the suffix. init() runs before each test and again
 * before each row.
 */
#pragma once

#include <QObject>

class ServiceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void dialWalksStatesInOrderOnServiceThread();
    /* The name must stay that of the test plus _data; after a rename of only one, QFETCH would
       find no rows. */
    void outcomeEndsDial_data();
    void outcomeEndsDial();
    void outcomeWordsSeparated_data();
    void outcomeWordsSeparated();
    void outcomeListRefused_data();
    void outcomeListRefused();
    void outcomesAdvancePerAttemptAndRestartWhenChanged();
    void hangUpStopsDialAndInvalidatesHandle();
    void hangUpBeforeFirstStateNotifiesNothing();
    void unknownEntryIsNotDialled();
    void enumEntriesAsksForRoom();
    void enumConnectionsAsksForRoom();
    void enumRefusesWrongRecordSize_data();
    void enumRefusesWrongRecordSize();
    void droppedLineStaysListed_data();
    void droppedLineStaysListed();
    void passwordDecidesAuthentication_data();
    void passwordDecidesAuthentication();
    void projections_data();
    void projections();
    void projectionNeedsLineUpAndRoom();
    void errorTextsCoverEveryCode_data();
    void errorTextsCoverEveryCode();
    void unknownCodeOrShortBufferHasNoText();
    void dialParametersKeepPasswordInKeyring();
    void passwordsNeverReachRegistry();
    void connectionOutlivesServiceButHalfDialDoesNot();
    void unchangedHiveIsNotReadAgain();
};

class WindowsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void statusWindowShowsConnection();
    void statusWindowGoesWithConnection();
    void outsideTextShownPlain();
    void reestablishDialogCancelReleasesLine();
    void entryDialogRefuses_data();
    void entryDialogRefuses();
    void entryDialogCreatesEntry();
    void entryDialogRenameMovesCredentials();
    void phonebookWindowDialsAndHangsUp();
};

class ProcessTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void toolSeesAndHangsUpConnection();
    void connectionOfToolIsAdoptedAndDropped();
    void toolPhonebookRoundTrip();
    void toolRefuses_data();
    void toolRefuses();
};
