#pragma once

#include "chat/CDialvaneDoc.h"
#include "support/TestPlatform.h"

#include <QObject>
#include <QStringList>
#include <memory>

// Keeps what the input pane sends, in place of the chat engine.
class CRecordingDoc : public CDialvaneDoc {
public:
    void SendChatMessage(const QString& text) override { m_sent << text; }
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
