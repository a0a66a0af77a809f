// The Chat page of the properties sheet, against a running station on a loopback address
// and a peer written by hand: what it shows, what it stores and when it restarts chat.

#include "ChatStation.h"
#include "chat/CChatEdit.h"
#include "chat/CP_Chat.h"
#include "common/ChatCommands.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "frame/CMainProp.h"
#include "support/Step.h"
#include "support/TestPlatform.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <map>

namespace {

// Two addresses within the loopback range let station and peer use the same port number on one
// machine without clashing.
const QString kStation = QStringLiteral("127.0.0.2");
const QString kPeer = QStringLiteral("127.0.0.3");
// Has to match the trace text exactly, line break included, because MissingListReads counts
// occurrences of this string.
const QString kNoPeerList = QStringLiteral("*** PROBLEM: Can't open chat list file\n");

// The default tells a key that was never written from one stored as an empty string: the first
// reads as <absent>, the second as an empty text.
QString General(int value, const QString& defaultText = QStringLiteral("<absent>")) {
    return GetSettingString(IDS_SECTION_GENERAL, value, defaultText);
}

// Searches from the newest packet back, so a HELLO from before a restart doesn't hide the one sent
// after it. The packet still belongs to the peer, and the result is null if no HELLO has come, so
// callers wait for one first.
const CChatInPacket* LastHello(const CRawPeer& peer) {
    for (auto packet = peer.m_received.rbegin(); packet != peer.m_received.rend(); ++packet) {
        if ((*packet)->m_type == HELLO) {
            return packet->get();
        }
    }
    return nullptr;
}

// Takes only a QLineEdit or a CChatEdit. Whatever isn't a line edit is cast to CChatEdit
// unchecked, so a third kind of widget needs a branch of its own.
QString Shown(const QWidget* edit) {
    if (const auto* line = qobject_cast<const QLineEdit*>(edit)) {
        return line->text();
    }
    return static_cast<const CChatEdit*>(edit)->toPlainText();
}

// Boxes are stored as 0 or 1, so -1 can only mean that the key was never written.
int GeneralInt(int value) {
    return GetSettingInt(IDS_SECTION_GENERAL, value, -1);
}

// A station on its loopback address, with its Chat page opened.
struct OpenedPage {
    // The station is declared before the page, so it is built first and destroyed last, and the
    // page's pointer to the document stays valid. Initialize reads the settings at once, so a test
    // must store what the page should show before it makes this object.
    OpenedPage() : page(&station.m_doc) { page.Initialize(); }
    CStation station{kStation};
    CP_Chat page;
};

// The same with a peer on the chat port, for the station to hold as a member.
struct JoinedPage {
    // Opens the peer's socket but doesn't join it: the test calls Join afterwards. The members'
    // order also fixes the names in the tests' structured bindings, which are station, page, peer.
    explicit JoinedPage(uint16_t port) : page(&station.m_doc), peer(kPeer, port) {
        page.Initialize();
    }
    CStation station{kStation};
    CP_Chat page;
    CRawPeer peer;
};

} // namespace

class ChatPageTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void opensWithSettingsAndDefaults();
    void enableBoxShowsTheSwitchInForce();
    void limits_data();
    void limits();
    void whichChangesMarkThePage_data();
    void whichChangesMarkThePage();
    void unmarkedEditsAreStoredAllTheSame();
    void browse_data();
    void browse();
    void editOpensThePeerList_data();
    void editOpensThePeerList();
    void nothingChangedRestartsNothing();
    void restartsOnConfirmation_data();
    void restartsOnConfirmation();
    void changedHandleRestartsAtEveryConfirmation();
    void emptiedHandleIsNotStored();
    void enableBoxStopsAndAnnounces();
    void memberListAsksForTheSheet();
    void sheetCancelStoresNothing();
    void sheetApplyFollowsThePage();

private:
    // Only builds the path. The file need not exist, which is how first.txt can be configured and
    // still be missing.
    QString PeerFile(const QString& name) const { return m_dir->filePath(name); }
    void WritePeerFile(const QString& name, const QStringList& addresses);
    // The station running, with the peer as a member.
    void Join(CStation& station, CRawPeer& peer);
    // The station's trace lines that tell of a peer list that could not be read.
    static int MissingListReads(const CStation& station);

    // Declared first and so destroyed last, after the port lease and the directory.
    std::unique_ptr<TestPlatform> m_platform;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CChatPortLease> m_portLease;
    // Zero means that no port was obtained; init fails on it.
    uint16_t m_port = 0;
};

// Builds the common starting point for each row: an empty settings store, a leased port, the
// handle Zed and a peer list path with no file behind it.
void ChatPageTest::init() {
    // Has to come before the settings are written, since they last only as long as this platform
    // object does.
    m_platform = std::make_unique<TestPlatform>();
    m_dir = std::make_unique<QTemporaryDir>();
    m_portLease = std::make_unique<CChatPortLease>();
    m_port = m_portLease->Port();
    // A failure in init makes QtTest skip the test function, so no test runs on port 0.
    QVERIFY(m_port != 0);
    // The station takes its port from this setting while the peer gets the number directly. Both
    // must be the same for their packets to meet.
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_CHAT_PORT, m_port);
    WriteSettingString(IDS_SECTION_GENERAL, IDS_CHAT_HANDLE, QStringLiteral("Zed"));
    // The first list is missing: every start that reads it says so in the trace.
    WriteSettingString(IDS_SECTION_GENERAL, IDS_CHAT_IP_FILE, PeerFile("first.txt"));
    // Names the peer, so a start that reads this list sends it a HELLO. Tests tell by that, and by
    // the missing-list trace line, which of the two files was read.
    WritePeerFile("second.txt", {kPeer});
}

void ChatPageTest::cleanup() {
    // Releases in the reverse order of init, with the platform last.
    m_portLease.reset();
    m_dir.reset();
    m_platform.reset();
}

// One address per line. Truncate replaces earlier contents, and the file is closed when the local
// QFile goes, so a station started afterwards reads the whole list.
void ChatPageTest::WritePeerFile(const QString& name, const QStringList& addresses) {
    QFile file(PeerFile(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(addresses.join(QLatin1Char('\n')).toUtf8());
}

// Starts chat if needed, then has the peer greet the station and waits for both effects: the entry
// in the member list and the HELLO_REPLY. Tests thus begin with the greeting already answered.
void ChatPageTest::Join(CStation& station, CRawPeer& peer) {
    // Lets a test join again after a restart: chat already runs then, and a second Announce would
    // send greetings the test doesn't expect.
    if (!station.m_doc.Chat().IsRunning()) {
        station.m_doc.Announce();
        QVERIFY(station.m_doc.Chat().IsRunning());
    }
    peer.Send(station.m_doc.Chat().OwnAddress(), HELLO, std::make_unique<CChatTextBody>("Peer"));
    // The HELLO arrives through a socket, so the check is repeated while events are processed. A
    // plain QVERIFY would look before the station had read it.
    QTRY_VERIFY(station.HasMember(peer.Address()));
    QVERIFY(peer.WaitFor(HELLO_REPLY));
}

// The total since the station was made, including the start done by Join. Tests that care about
// one confirmation compare the values before and after it.
int ChatPageTest::MissingListReads(const CStation& station) {
    return static_cast<int>(station.m_frame.m_trace.count(kNoPeerList));
}

void ChatPageTest::opensWithSettingsAndDefaults() {
    // Nothing stored at all: the defaults show.
    m_platform.reset();
    // The old platform is destroyed before this one is built; a plain assignment would have both
    // alive for a moment. With it go the port, handle and list path that init stored, so each
    // control has to fall back to its default.
    m_platform = std::make_unique<TestPlatform>();
    CStation station(kStation);
    CP_Chat defaults(&station.m_doc);
    defaults.Initialize();
    const CChatPageControls& d = defaults.Controls();
    QCOMPARE(d.handle->text(), QStringLiteral("??"));
    QCOMPARE(d.chatFile->text(), QStringLiteral("CHATLIST.TXT"));
    QCOMPARE(d.eMail->text(), QString());
    QCOMPARE(d.location->text(), QString());
    QCOMPARE(d.comment->toPlainText(), QString());
    QCOMPARE(d.hailWav->text(), QStringLiteral("hail.wav"));
    QVERIFY(d.hailWavEnable->isChecked());
    QVERIFY(d.hailBeep->isChecked());
    QCOMPARE(d.newUserWav->text(), QStringLiteral("newuser.wav"));
    QVERIFY(!d.newUserWavEnable->isChecked());
    QVERIFY(!d.newUserBeep->isChecked());
    QVERIFY(!d.chatSpace->isChecked());
    // Filling the controls must not count as a change, although typing into some of them does.
    QVERIFY(!defaults.IsModified());

    // Each value stored from here on differs from the default checked above. The hail beep, for
    // example, goes from checked to 0, so a control that ignored its setting would show up.
    WriteSettingString(IDS_SECTION_GENERAL, IDS_EMAIL, QStringLiteral("zed@example.org"));
    WriteSettingString(IDS_SECTION_GENERAL, IDS_FROM, QStringLiteral("Dock 9"));
    WriteSettingString(IDS_SECTION_GENERAL, IDS_COMMENT, QStringLiteral("two\nlines"));
    WriteSettingString(IDS_SECTION_GENERAL, IDS_HAIL_WAV, QStringLiteral("bell.wav"));
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_HAIL_WAV_ENABLE, 0);
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_HAIL_BEEP, 0);
    WriteSettingString(IDS_SECTION_GENERAL, IDS_NEW_USER_WAV, QStringLiteral("door.wav"));
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_NEW_USER_WAV_ENABLE, 1);
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_NEW_USER_BEEP, 1);
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_CHAT_SPACE, 1);
    WriteSettingString(IDS_SECTION_GENERAL, IDS_CHAT_HANDLE, QStringLiteral("Zed"));
    WriteSettingString(IDS_SECTION_GENERAL, IDS_CHAT_IP_FILE, PeerFile("first.txt"));
    // A new page is needed because Initialize is where the settings are read.
    CP_Chat stored(&station.m_doc);
    stored.Initialize();
    const CChatPageControls& s = stored.Controls();
    QCOMPARE(s.handle->text(), QStringLiteral("Zed"));
    QCOMPARE(s.chatFile->text(), PeerFile("first.txt"));
    QCOMPARE(s.eMail->text(), QStringLiteral("zed@example.org"));
    QCOMPARE(s.location->text(), QStringLiteral("Dock 9"));
    QCOMPARE(s.comment->toPlainText(), QStringLiteral("two\nlines"));
    QCOMPARE(s.hailWav->text(), QStringLiteral("bell.wav"));
    QVERIFY(!s.hailWavEnable->isChecked());
    QVERIFY(!s.hailBeep->isChecked());
    QCOMPARE(s.newUserWav->text(), QStringLiteral("door.wav"));
    QVERIFY(s.newUserWavEnable->isChecked());
    QVERIFY(s.newUserBeep->isChecked());
    QVERIFY(s.chatSpace->isChecked());
}

void ChatPageTest::enableBoxShowsTheSwitchInForce() {
    // Stored as on, but the engine turned chat off since.
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_CHAT_ENABLED, 1);
    CStation station(kStation);
    // Changes the switch in the engine only, after the station was built from the stored 1. The
    // two now disagree, and an unchecked box can only have come from the engine.
    station.m_doc.Chat().SetEnabled(false);
    CP_Chat page(&station.m_doc);
    page.Initialize();
    QVERIFY(!page.Controls().enable->isChecked());
}

// The first column holds the keys of the map in limits(), so a new row needs an entry there too.
void ChatPageTest::limits_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("limit");
    QTest::newRow("handle") << "handle" << 40;
    QTest::newRow("e-mail address") << "eMail" << 100;
    QTest::newRow("location") << "location" << 100;
    QTest::newRow("comment") << "comment" << 200;
}

// Types one character more than allowed and expects the last one to be dropped: for the handle, 41
// are typed and 40 remain.
void ChatPageTest::limits() {
    QFETCH(QString, field);
    QFETCH(int, limit);
    OpenedPage opened;
    CP_Chat& page = opened.page;
    page.show();
    const CChatPageControls& c = page.Controls();
    const std::map<QString, QWidget*> edits{
        {"handle", c.handle}, {"eMail", c.eMail}, {"location", c.location}, {"comment", c.comment}};
    // The at call throws for an unknown name, so a mistyped row can't slip through with a null
    // widget.
    QWidget* edit = edits.at(field);
    // The handle opens as Zed from init. Those three letters would use up part of the 40, leaving
    // room for 37 typed ones and spoiling the comparison. The other fields open empty.
    c.handle->clear();
    const QString typed(limit + 1, QLatin1Char('w'));
    QTest::keyClicks(edit, typed);
    QCOMPARE(Shown(edit), typed.left(limit));
}

// Neighbouring controls differ: the hail sound box marks the page and the new-member sound box
// doesn't. One row can't be inferred from another, and false means only that the page stays
// unmarked, not that the change is lost.
void ChatPageTest::whichChangesMarkThePage_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("marks");
    QTest::newRow("enable box") << "enable" << true;
    QTest::newRow("blank-line box") << "chatSpace" << true;
    QTest::newRow("hail sound box") << "hailWavEnable" << true;
    QTest::newRow("hail beep box") << "hailBeep" << false;
    QTest::newRow("new-member sound box") << "newUserWavEnable" << false;
    QTest::newRow("new-member beep box") << "newUserBeep" << false;
    QTest::newRow("handle") << "handle" << true;
    QTest::newRow("peer list file") << "chatFile" << true;
    QTest::newRow("e-mail address") << "eMail" << false;
    QTest::newRow("location") << "location" << false;
    QTest::newRow("comment") << "comment" << false;
    QTest::newRow("hail sound") << "hailWav" << false;
    QTest::newRow("new-member sound") << "newUserWav" << false;
}

// Looks the name up among the boxes first and takes it for a text field otherwise. Input goes in
// as key presses because setting a text from code doesn't mark the page the way typing does.
void ChatPageTest::whichChangesMarkThePage() {
    QFETCH(QString, control);
    QFETCH(bool, marks);
    OpenedPage opened;
    CP_Chat& page = opened.page;
    page.show();
    QVERIFY(!page.IsModified());
    const CChatPageControls& c = page.Controls();
    const std::map<QString, QCheckBox*> boxes{{"enable", c.enable},
                                              {"chatSpace", c.chatSpace},
                                              {"hailWavEnable", c.hailWavEnable},
                                              {"hailBeep", c.hailBeep},
                                              {"newUserWavEnable", c.newUserWavEnable},
                                              {"newUserBeep", c.newUserBeep}};
    const std::map<QString, QWidget*> edits{{"handle", c.handle},        {"chatFile", c.chatFile},
                                            {"eMail", c.eMail},          {"location", c.location},
                                            {"comment", c.comment},      {"hailWav", c.hailWav},
                                            {"newUserWav", c.newUserWav}};
    if (const auto box = boxes.find(control); box != boxes.end()) {
        // Space toggles a check box as a user would, whatever state it opened in.
        QTest::keyClick(box->second, Qt::Key_Space);
    } else {
        QTest::keyClicks(edits.at(control), QStringLiteral("x"));
    }
    QCOMPARE(page.IsModified(), marks);
}

// Changes only controls that leave the page unmarked, then confirms. OnOK has to write them all
// the same, so it can't use the mark to decide whether to store.
void ChatPageTest::unmarkedEditsAreStoredAllTheSame() {
    OpenedPage opened;
    CP_Chat& page = opened.page;
    const CChatPageControls& c = page.Controls();
    QTest::keyClicks(c.eMail, QStringLiteral("zed@example.org"));
    QTest::keyClicks(c.location, QStringLiteral("Dock 9"));
    QTest::keyClicks(c.comment, QStringLiteral("hi"));
    c.hailWav->setText(QStringLiteral("bell.wav"));
    c.newUserWav->setText(QStringLiteral("door.wav"));
    c.newUserWavEnable->setChecked(true);
    c.hailBeep->setChecked(false);
    c.newUserBeep->setChecked(true);
    QVERIFY(!page.IsModified());
    page.OnOK();
    QCOMPARE(General(IDS_EMAIL), QStringLiteral("zed@example.org"));
    QCOMPARE(General(IDS_FROM), QStringLiteral("Dock 9"));
    QCOMPARE(General(IDS_COMMENT), QStringLiteral("hi"));
    QCOMPARE(General(IDS_HAIL_WAV), QStringLiteral("bell.wav"));
    QCOMPARE(General(IDS_NEW_USER_WAV), QStringLiteral("door.wav"));
    QCOMPARE(GeneralInt(IDS_NEW_USER_WAV_ENABLE), 1);
    QCOMPARE(GeneralInt(IDS_HAIL_BEEP), 0);
    QCOMPARE(GeneralInt(IDS_NEW_USER_BEEP), 1);
    // This box and the blank-line box below were not touched. Reading 1 and 0 rather than -1 shows
    // that the displayed state is written even where nothing was changed.
    QCOMPARE(GeneralInt(IDS_HAIL_WAV_ENABLE), 1);
    QCOMPARE(GeneralInt(IDS_CHAT_SPACE), 0);
}

// An empty chosen path stands for a cancelled dialog.
void ChatPageTest::browse_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("chosen");
    // The extension is neither txt nor wav, so the field shows whether the chosen name is taken
    // over as it is. Nothing opens the file, so it need not exist.
    const QString path = QStringLiteral("/home/zed/picked.any");
    QTest::newRow("peer list, confirmed") << "chatFile"
                                          << "txt" << path;
    QTest::newRow("peer list, cancelled") << "chatFile"
                                          << "txt" << QString();
    QTest::newRow("hail sound, confirmed") << "hailWav"
                                           << "wav" << path;
    QTest::newRow("hail sound, cancelled") << "hailWav"
                                           << "wav" << QString();
    QTest::newRow("new-member sound, confirmed") << "newUserWav"
                                                 << "wav" << path;
    QTest::newRow("new-member sound, cancelled") << "newUserWav"
                                                 << "wav" << QString();
}

void ChatPageTest::browse() {
    QFETCH(QString, button);
    QFETCH(QString, extension);
    QFETCH(QString, chosen);
    OpenedPage opened;
    CP_Chat& page = opened.page;
    const CChatPageControls& c = page.Controls();
    const std::map<QString, std::pair<QPushButton*, QLineEdit*>> rows{
        {"chatFile", {c.browseChatFile, c.chatFile}},
        {"hailWav", {c.browseHailWav, c.hailWav}},
        {"newUserWav", {c.browseNewUserWav, c.newUserWav}}};
    // Ties each button to the field it must fill, so a button wired to the wrong field fails its
    // row.
    const auto [browseButton, field] = rows.at(button);
    // Typed but not yet confirmed: the dialog starts from what the field shows.
    field->setText(QStringLiteral("typed.") + extension);
    // The answer has to be queued before the click, which asks for the file at once.
    m_platform->dialogs().queueFile(chosen);
    browseButton->click();

    // Also guards the constFirst below, which must not be called on an empty list.
    QCOMPARE(m_platform->dialogs().fileRequests().size(), 1);
    const platform::OpenFileRequest& request = m_platform->dialogs().fileRequests().constFirst();
    QCOMPARE(request.initialFile, QStringLiteral("typed.") + extension);
    QCOMPARE(request.defaultExtension, extension);
    // Confirmed, the field takes the chosen path; cancelled, it keeps what was typed, for instance
    // typed.txt.
    QCOMPARE(field->text(), chosen.isEmpty() ? QStringLiteral("typed.") + extension : chosen);
    // Picking a file marks the page for the sounds too, though typing into those fields doesn't.
    // The setText above leaves no mark, so in the cancelled rows the page stays unmodified.
    QCOMPARE(page.IsModified(), !chosen.isEmpty());
}

// The shell call follows the Windows convention that a result above 32 means success. The rows 33
// and 32 pin both sides of that border.
void ChatPageTest::editOpensThePeerList_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("refused");
    QTest::newRow("opened") << int(platform::kShellSuccess) << false;
    QTest::newRow("lowest success") << 33 << false;
    QTest::newRow("highest failure") << 32 << true;
    QTest::newRow("no such file") << int(platform::SE_ERR_FNF) << true;
}

void ChatPageTest::editOpensThePeerList() {
    QFETCH(int, result);
    QFETCH(bool, refused);
    OpenedPage opened;
    CP_Chat& page = opened.page;
    // The field's text, typed but not yet confirmed, names the file.
    page.Controls().chatFile->setText(PeerFile("second.txt"));
    // Set before the click, because the button's handler acts on the result straight away.
    m_platform->shell().setResult(result);
    page.Controls().editChatFile->click();

    QCOMPARE(m_platform->shell().calls().size(), 1);
    const ShellCall& call = m_platform->shell().calls().constFirst();
    QCOMPARE(call.verb, QStringLiteral("open"));
    QCOMPARE(call.file, PeerFile("second.txt"));
    QCOMPARE(call.parameters, QString());
    // A refusal gives one message, made of the path and the fixed ending. Success must give none
    // at all.
    QCOMPARE(m_platform->dialogs().texts(),
             refused ? QStringList{PeerFile("second.txt") + ".. Failed to load"} : QStringList{});
    // After a success there is no message to look at, so constFirst is called only when one is
    // due.
    if (refused) {
        QCOMPARE(m_platform->dialogs().messages().constFirst().buttons, int(platform::MB_OK));
    }
    QVERIFY(!page.IsModified());
}

void ChatPageTest::nothingChangedRestartsNothing() {
    // Written before the station starts, since the list is read when chat starts. Here it replaces
    // the missing file, so both the peer and the list are in order.
    WritePeerFile("first.txt", {kPeer});
    JoinedPage joined(m_port);
    auto& [station, page, peer] = joined;
    STEP(Join(station, peer));
    page.OnOK();

    // An absence can only be checked by waiting. Three sender passes give a GOODBYE from an
    // unwanted restart time to arrive; checking at once would pass even if one were on its way.
    QVERIFY(!peer.WaitFor(GOODBYE, 3 * CChatEngine::kSenderPassMs));
    QVERIFY(station.HasMember(peer.Address()));
    QCOMPARE(General(IDS_CHAT_HANDLE), QStringLiteral("Zed"));
    QCOMPARE(General(IDS_CHAT_IP_FILE), PeerFile("first.txt"));
    // What was shown is stored back unchanged, defaults included.
    QCOMPARE(General(IDS_EMAIL), QString());
    // Stored as real values now: these keys were absent before OnOK and showed only as defaults.
    QCOMPARE(General(IDS_HAIL_WAV), QStringLiteral("hail.wav"));
    QCOMPARE(GeneralInt(IDS_HAIL_WAV_ENABLE), 1);
    QCOMPARE(GeneralInt(IDS_HAIL_BEEP), 1);
    QCOMPARE(General(IDS_NEW_USER_WAV), QStringLiteral("newuser.wav"));
    QCOMPARE(GeneralInt(IDS_NEW_USER_WAV_ENABLE), 0);
    QCOMPARE(GeneralInt(IDS_NEW_USER_BEEP), 0);
    QCOMPARE(GeneralInt(IDS_CHAT_SPACE), 0);
}

void ChatPageTest::restartsOnConfirmation_data() {
    QTest::addColumn<QString>("handle");
    QTest::addColumn<bool>("changeFile");
    QTest::addColumn<QString>("announced");
    QTest::addColumn<int>("oldListReads");
    // The first list names the peer only when only the handle changes; the second always.
    QTest::newRow("peer list file only") << QString() << true << "Zed" << 0;
    // The first list exists in this row, so the restart that reads it adds no missing-list line
    // and the count stays 0.
    QTest::newRow("handle only") << "Yan" << false << "Yan" << 0;
    // The first restart, for the handle, still reads the old list.
    QTest::newRow("handle and peer list file") << "Yan" << true << "Yan" << 1;
}

// Joins a peer, changes the handle, the list path or both, and confirms once. It then checks the
// GOODBYE count, which list was read and the name in the new greeting. An empty handle in a row
// means that the field is left alone.
void ChatPageTest::restartsOnConfirmation() {
    QFETCH(QString, handle);
    QFETCH(bool, changeFile);
    QFETCH(QString, announced);
    QFETCH(int, oldListReads);
    // Without the file, the restart in the handle-only row would find no peer listed and the HELLO
    // awaited below would not come.
    if (!changeFile) {
        WritePeerFile("first.txt", {kPeer});
    }
    JoinedPage joined(m_port);
    auto& [station, page, peer] = joined;
    STEP(Join(station, peer));
    // Taken after Join, whose own start already adds a line when first.txt is missing. The
    // difference then covers only the restarts made by OnOK.
    const int readsBefore = MissingListReads(station);
    if (!handle.isEmpty()) {
        page.Controls().handle->setText(handle);
    }
    if (changeFile) {
        page.Controls().chatFile->setText(PeerFile("second.txt"));
    }
    page.OnOK();

    // The members heard the GOODBYE before the confirmation returned; a second restart
    // finds nobody left to tell.
    peer.Collect();
    QCOMPARE(peer.CountFrom(GOODBYE, station.m_doc.Chat().OwnAddress()), 1);
    QVERIFY(station.m_doc.Chat().IsRunning());
    QCOMPARE(MissingListReads(station) - readsBefore, oldListReads);
    QVERIFY(peer.WaitFor(HELLO));
    // The peer can still hold a HELLO from the first start with the name Zed, so the newest one is
    // examined. In the rows that change the handle it must say Yan.
    QCOMPARE(QString::fromStdString(LastHello(peer)->GetHandle()), announced);
    QCOMPARE(General(IDS_CHAT_HANDLE), announced);
    QCOMPARE(General(IDS_CHAT_IP_FILE), PeerFile(changeFile ? "second.txt" : "first.txt"));
    QVERIFY(!page.IsModified());
}

// Confirms twice on the same page. The handle is compared with the value from when the page opened
// and the file with the last confirmed one, so only the handle causes a restart the second time.
void ChatPageTest::changedHandleRestartsAtEveryConfirmation() {
    WritePeerFile("first.txt", {kPeer});
    JoinedPage joined(m_port);
    auto& [station, page, peer] = joined;
    STEP(Join(station, peer));
    page.Controls().handle->setText(QStringLiteral("Yan"));
    page.Controls().chatFile->setText(PeerFile("second.txt"));
    page.OnOK();
    // The restart emptied the member list, and GOODBYE goes to members only. Without joining
    // again, the second restart would have nobody to tell and the count below would stay at 1.
    STEP(Join(station, peer));
    // Apply again: the handle still differs from the one the page opened with, the file
    // does not differ from the one confirmed last.
    const int readsBefore = MissingListReads(station);
    page.OnOK();
    peer.Collect();
    // A running total: one from each confirmation.
    QCOMPARE(peer.CountFrom(GOODBYE, station.m_doc.Chat().OwnAddress()), 2);
    // The second restart reads second.txt, which exists, so no further missing-list line appears.
    QCOMPARE(MissingListReads(station), readsBefore);
    QVERIFY(station.m_doc.Chat().IsRunning());
}

// An empty handle is treated as no change: the stored name stays and the members hear no GOODBYE.
void ChatPageTest::emptiedHandleIsNotStored() {
    WritePeerFile("first.txt", {kPeer});
    JoinedPage joined(m_port);
    auto& [station, page, peer] = joined;
    STEP(Join(station, peer));
    page.Controls().handle->clear();
    page.OnOK();
    QCOMPARE(General(IDS_CHAT_HANDLE), QStringLiteral("Zed"));
    QVERIFY(!peer.WaitFor(GOODBYE, 3 * CChatEngine::kSenderPassMs));
    QVERIFY(station.HasMember(peer.Address()));
}

void ChatPageTest::enableBoxStopsAndAnnounces() {
    WritePeerFile("first.txt", {kPeer});
    JoinedPage joined(m_port);
    auto& [station, page, peer] = joined;
    STEP(Join(station, peer));
    // Toggles the box from on to off; nothing happens to the engine until OnOK.
    page.Controls().enable->click();
    page.OnOK();
    peer.Collect();
    QCOMPARE(peer.CountFrom(GOODBYE, station.m_doc.Chat().OwnAddress()), 1);
    QVERIFY(!station.m_doc.Chat().IsEnabled());
    QVERIFY(!station.m_doc.Chat().IsRunning());
    QCOMPARE(station.m_members.List()->count(), 0);
    // The stored switch follows when the document goes.
    QCOMPARE(GeneralInt(IDS_CHAT_ENABLED), -1);

    // Checked again (a later Apply of the same sheet): announced at once.
    const int hellosBefore = peer.Count(HELLO);
    // The same page object is used again, so this click turns the box back on and OnOK has to
    // compare with the engine's present state.
    page.Controls().enable->click();
    page.OnOK();
    QVERIFY(station.m_doc.Chat().IsEnabled());
    QVERIFY(station.m_doc.Chat().IsRunning());
    // Waits first, because the greeting may arrive after OnOK has returned; the exact count is
    // compared only then.
    QVERIFY(peer.WaitFor(HELLO));
    // Stopping emptied the member list, so the peer is greeted just once, as an address from
    // first.txt.
    QCOMPARE(peer.Count(HELLO), hellosBefore + 1);
}

void ChatPageTest::memberListAsksForTheSheet() {
    CStation station(kStation);
    // The spy must be connected before the command runs, or it would miss the signal. The view
    // only asks for the properties; showing the sheet is left to whoever is connected.
    QSignalSpy asked(&station.m_members, &CRasChatListView::propertiesRequested);
    QVERIFY(station.m_members.OnCommand(ID_CHAT_PROPERTIES));
    QCOMPARE(asked.count(), 1);
}

// The page as the member list's command shows it: alone in its sheet, built when shown.
void ChatPageTest::sheetCancelStoresNothing() {
    WritePeerFile("first.txt", {kPeer});
    CStation station(kStation);
    CRawPeer peer(kPeer, m_port);
    STEP(Join(station, peer));

    CMainProp sheet(QStringLiteral("Chat properties"), nullptr);
    // Handed to the sheet and not deleted here. The station is declared before the sheet, so the
    // document outlives the sheet and its page.
    auto* page = new CP_Chat(&station.m_doc, &sheet);
    sheet.AddPage(page);
    sheet.show();
    // Showing the sheet initialises the page, with no direct call as in OpenedPage. The controls
    // are therefore fetched only after show.
    QVERIFY(page->IsInitialized());
    const CChatPageControls& c = page->Controls();
    // Each of these edits would leave a trace if stored: chat switched off, the handle Zed2, a
    // list path ending in an extra x, and a comment.
    QTest::keyClick(c.enable, Qt::Key_Space);
    QTest::keyClicks(c.handle, QStringLiteral("2"));
    QTest::keyClicks(c.chatFile, QStringLiteral("x"));
    QTest::keyClicks(c.comment, QStringLiteral("bye"));
    sheet.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();

    QVERIFY(!sheet.isVisible());
    QCOMPARE(General(IDS_CHAT_HANDLE), QStringLiteral("Zed"));
    QCOMPARE(General(IDS_CHAT_IP_FILE), PeerFile("first.txt"));
    // The key must still be missing altogether. Had Cancel written the old empty text, this would
    // read as an empty string instead.
    QCOMPARE(General(IDS_COMMENT), QStringLiteral("<absent>"));
    QVERIFY(station.m_doc.Chat().IsEnabled());
    QVERIFY(station.m_doc.Chat().IsRunning());
    QVERIFY(!peer.WaitFor(GOODBYE, 3 * CChatEngine::kSenderPassMs));
    QVERIFY(station.HasMember(peer.Address()));
}

void ChatPageTest::sheetApplyFollowsThePage() {
    CStation station(kStation);
    CMainProp sheet(QStringLiteral("Chat properties"), nullptr);
    auto* page = new CP_Chat(&station.m_doc, &sheet);
    sheet.AddPage(page);
    sheet.show();
    // The standard button of the sheet's button box; its enabled state mirrors whether the page is
    // marked.
    QPushButton* apply = sheet.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Apply);
    const CChatPageControls& c = page->Controls();
    // Stored all the same, but no reason for Apply.
    QTest::keyClicks(c.eMail, QStringLiteral("zed@example.org"));
    QVERIFY(!apply->isEnabled());
    // Typing goes on after the text already shown, so Zed becomes Zed2. This is a marking field,
    // which the e-mail address is not.
    QTest::keyClicks(c.handle, QStringLiteral("2"));
    QVERIFY(apply->isEnabled());
    apply->click();
    // Applying clears the page's mark and with it the button, while the sheet stays open for more
    // changes.
    QVERIFY(!apply->isEnabled());
    QVERIFY(sheet.isVisible());
    QCOMPARE(General(IDS_CHAT_HANDLE), QStringLiteral("Zed2"));
    // The address never enabled Apply by itself, yet it is stored along with the handle, since
    // confirming writes the whole page.
    QCOMPARE(General(IDS_EMAIL), QStringLiteral("zed@example.org"));
}

// The test class is declared in this source file, so the moc output has to be included below,
// after the full class definition.
QTEST_MAIN(ChatPageTest)
#include "tst_chatpage.moc"
