/*
 * Declares two Qt Test classes whose private slots the test runner finds through moc and calls by
 * name. One covers dialling through a provider's entries, redials and attempts that are called
 * off; the other covers a connection once it is up. Neither class has data members, so no state
 * passes from one slot to the next through the test object.
 */
#pragma once

#include <QObject>

class DialEngineTest : public QObject {
    Q_OBJECT
private slots:
    /* Qt Test calls a slot ending in _data first to fill a table, then runs the plainly named slot
       once per row. */
    void providerDialCycles_data();
    void providerDialCycles();
    void wholeProviderDialTraceAndConnect();
    void noDialableEntryEndsWithMessage_data();
    void noDialableEntryEndsWithMessage();
    void errorsRedialOrEndTheRun_data();
    void errorsRedialOrEndTheRun();
    void dialThatCannotStartEndsTheRun();
    void disconnectDuringAttemptDropsLaterEvents();
    void dialWaitsForTheSavedPassword();
    void disconnectWhileWaitingForThePasswordCallsTheDialOff();
    void runEndedDuringBusyDelayStaysEnded();
    void disconnectOfConnectionHangsUp();
    void skippingTheDialledEntryMovesOn();
    void commandEnabling();
    void hangUpWaitIsBounded();
    void stateTexts_data();
    void stateTexts();
};

class SupervisionTest : public QObject {
    Q_OBJECT
private slots:
    void connectedToWindowIsRead_data();
    void connectedToWindowIsRead();
    void connectedToWindowMatching_data();
    void connectedToWindowMatching();
    void missingStatusWindowLeavesConnectionIncomplete();
    void dropIsHandledOnce_data();
    void dropIsHandledOnce();
    void dropWhileFinishingConnectIsReestablished();
    void hangUpBeforeTheLaunchCancelsIt();
    void missingReestablishDialogHangsUp();
    void connectionUpBeforeStartUpIsAdopted();
    void dropWithoutRecordEndsProgram();
    void startUpDialAndShutdown_data();
    void startUpDialAndShutdown();
    void forcedDisconnect_data();
    void forcedDisconnect();
    void lineClosedOutsideEndsCallOnSecondPass_data();
    void lineClosedOutsideEndsCallOnSecondPass();
    void statusWindowShownWhenRecordGoes_data();
    void statusWindowShownWhenRecordGoes();
};
