/*
 * Declares the QtTest classes that exercise the chat, from the document and the views over the
 * engine on UDP sockets to the member list. QtTest finds the private slots through the meta-object
 * and calls them itself, so a test needs no registration beyond its declaration here. A slot
 * ending in _data fills a table of rows, and the slot of the same name without the suffix then
 * runs once per row. Where init and cleanup are declared, they run around each of those runs, so
 * the fixtures are held by pointer and can be built anew.
 */
#pragma once

#include "ChatStation.h"
#include "doc/CDialvaneDoc.h"
#include "support/TestPlatform.h"

#include <QObject>
#include <QStringList>
#include <memory>

// Keeps what the input pane sends, in place of the chat engine.
class CRecordingDoc : public CDialvaneDoc {
public:
    // Only appends the text, so nothing goes out on a socket and a test can check both the wording
    // and the number of sends.
    void SendChatMessage(const QString& text) override { m_sent << text; }
    // One entry per call, in call order, with repeated texts kept as separate entries.
    QStringList m_sent;
};

class DocumentTest : public QObject {
    Q_OBJECT
private slots:
    void isConnected_data();
    void isConnected();
};

class RoomViewTest : public QObject {
    Q_OBJECT
private slots:
    // Runs again before each data row, not once per test function, so rows can't pass state to
    // each other through the fixture.
    void init();
    void cleanup();
    void traceLineFormat_data();
    void traceLineFormat();
    void chatLineFormat_data();
    void chatLineFormat();
    void contentsTakeTurns();
    void disabledTraceStillSwitches();
    void bufferLimit_data();
    void bufferLimit();
    void clearEmptiesOnlyTheDisplayedContent();
    void chatSpaceAddsEmptyLine();
    void lockWhenScrolledBack_data();
    void lockWhenScrolledBack();
    void traceAlwaysScrollsToEnd();
    void settingsReadAndWrittenBack();
    void defaultSettings();
    void menuStates();
    void copyCommand();

private:
    std::unique_ptr<TestPlatform> m_platform;
};

class EntryViewTest : public QObject {
    Q_OBJECT
private slots:
    void enterSendsWholeInput_data();
    void enterSendsWholeInput();
    void enterInTheMiddleSendsBreakAtCaret();
    void breaksWithoutSending_data();
    void breaksWithoutSending();
    void inputLimit_data();
    void inputLimit();
    void pasteIsCutToTheLimit();
    void rightClickReportsScreenPosition();
    void menuStates();
    void editCommands();
};

class ListViewTest : public QObject {
    Q_OBJECT
private slots:
    void headerCountsMembers();
    void headersAreOneLetterHighPlusFive();
};

// The chat engine with real UDP sockets: each station has a loopback address of its own.
class ChatEngineTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void peerListTokens_data();
    void peerListTokens();
    void missingPeerListIsReported();
    void announceNeedsChat_data();
    void announceNeedsChat();
    void announceGreetsSelfMembersAndPeers();
    void portInUseDisablesChatOnce();
    void ownAddressOfTheConnection_data();
    void ownAddressOfTheConnection();
    void helloReplyClearsEveryPollToThatStation();
    void unansweredPollsDropAtTheFourthMiss();
    void goodbyeDropsEveryWaitingMiss();
    void twoStationsBehindOneAddressAreOneMember();
    void messageAndHailFromStrangers_data();
    void messageAndHailFromStrangers();
    void infoRequestIsAnswered_data();
    void infoRequestIsAnswered();
    void newerVersionIsReportedAndDropped();
    void stopChatSaysGoodbyeBeforeClosing();
    void destructionKeepsTheEnableSwitch();
    void relaysIntroduceNewcomers_data();
    void relaysIntroduceNewcomers();
    void relayPassesOnHellosStraightFromTheirOrigin();
    void chainOfRelaysIntroducesNewcomer();
    void memberListIsCappedUnderSpoofedOrigins();
    void groupOriginsAreNeitherAnsweredNorListed_data();
    void groupOriginsAreNeitherAnsweredNorListed();
    void hostNamePeersAreLookedUp();
    void stopChatDoesNotWaitForAHostLookup();
    void pollOfAStoppedRunCountsNoMiss();
    void receivedTextsAreShownWhole();

private:
    void WritePeerList(const QStringList& lines);
    void Join(CStation& station, CRawPeer& peer);
    // Started with the peer list given, as the station reads it when chat starts.
    void StartWithPeers(CStation& station, const QStringList& peers);

    // Members are destroyed in reverse order of declaration: the port lease goes first and the
    // platform last. Keep the platform at the top, so that it outlives the others even when
    // nothing has reset them.
    std::unique_ptr<TestPlatform> m_platform;
    std::unique_ptr<CSharedClock> m_clock;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CChatPortLease> m_portLease;
    uint16_t m_port = 0;
};

// The member list's own decisions, fed with packets directly.
class MemberListTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void membersByAddress();
    void headerCountsJoinsAndLeaves();
    void newMemberSignal_data();
    void newMemberSignal();
    void forwardHelloSkipsOriginAndSelf();
    void memberListIsCapped();
    void pollsAreTracked();
    void itemsWithoutReadableRecords();
    void leaveAll();
    void sendToAllAndHail();
    void infoRequest();
    void menuStates_data();
    void menuStates();

private:
    // Declared ahead of the station so that the station, destroyed first, still has its platform
    // while it goes.
    std::unique_ptr<TestPlatform> m_platform;
    std::unique_ptr<CStation> m_station;
};
