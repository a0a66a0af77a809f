/*
 * Runs the real main window against a simulated dial-up service in a temporary directory, so a
 * test can dial, watch and hang up without a modem. The constructor puts the clock, the service
 * and the settings in place; a test then adds entries and calls Start, which builds the window.
 * The trace and entry helpers read that window's panes and so need Start first, while
 * DialFromOutside talks to the service directly and works without it. Dialled and Count both build
 * on the stripped lines of TraceLines.
 */
#include "EngineFixture.h"

#include "chat/CChatRoomView.h"
#include "common/ConnectObj.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "common/TreeObj.h"
#include "dial/CActiveConnView.h"
#include "dial/CRASTreeView.h"
#include "platform/ras/RasEntry.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

using namespace platform;

// The old working directory is read in the initializer, before the body moves to the temporary
// one.
EngineFixture::EngineFixture() : m_previousDirectory(QDir::currentPath()) {
    QDir::setCurrent(m_directory.path());
    services().clock = &m_clock;
    m_ras = std::make_unique<SimulatedRas>(m_platform.registry(), m_keyring);
    m_ras->ShowWindows(std::make_unique<platform::RasServiceWindows>(*m_ras));
    m_platform.setRas(m_ras.get());
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_BUSY_DELAY, 1);
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_REFRESH_SCREEN, 9);
    // Chat starts with every connection; a port the system chooses keeps other programs on
    // this machine from answering "Another application is using port".
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_CHAT_PORT, 0);
}

EngineFixture::~EngineFixture() {
    // The window goes before the service it dials through. The directory is restored here because
    // m_directory is destroyed only after this body.
    m_frame.reset();
    m_ras.reset();
    QDir::setCurrent(m_previousDirectory);
}

void EngineFixture::AddEntry(const QString& name, const QStringList& properties,
                             const QString& provider) {
    RasEntry entry;
    entry.assign(QStringLiteral("StepMs=20"));
    for (const QString& property : properties)
        entry.assign(property);
    m_ras->phonebook().writeEntry(name, entry);
    const QString key =
        QStringLiteral("SOFTWARE\\Fernhill Software\\Dialvane 95\\RAS Entries\\") + name;
    m_platform.registry().createKey(key);
    m_platform.registry().writeValue(key, QStringLiteral("Provider"),
                                     RegValue::fromString(provider));
}

CMainFrame& EngineFixture::Start() {
    m_frame = std::make_unique<CMainFrame>(&m_doc, QString());
    m_frame->resize(900, 700);
    m_frame->show();
    if (!QTest::qWaitForWindowExposed(m_frame.get()))
        qWarning("main window not exposed");
    if (!m_frame->StartUp())
        qWarning("start-up failed");
    return *m_frame;
}

QStringList EngineFixture::TraceLines() const {
    // "12:34:56 - Dialing A" becomes "Dialing A".
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d - "));
    QStringList lines = m_frame->TracePane()->DisplayedText().split(QStringLiteral("\r\n"));
    // A trace ending in a line break splits into one empty piece too many; only that piece goes,
    // so empty lines further up stay.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines)
        line.remove(stamp);
    return lines;
}

QStringList EngineFixture::Dialled() const {
    QStringList names;
    for (const QString& line : TraceLines()) {
        // "Dialing " has 8 characters, so "Dialing Acme" gives "Acme".
        if (line.startsWith(QStringLiteral("Dialing ")))
            names.append(line.mid(8));
    }
    return names;
}

int EngineFixture::Count(const QString& line) const {
    return int(TraceLines().count(line));
}

CDataObj* EngineFixture::Entry(const QString& name) const {
    CTreeObj* record = m_frame->TreePane()->GetItemRecord(m_frame->TreePane()->FindEntryItem(name));
    return record != nullptr ? record->m_entry : nullptr;
}

void EngineFixture::Select(const QString& name) {
    m_frame->TreePane()->Tree()->setCurrentItem(m_frame->TreePane()->FindEntryItem(name));
}

HRASCONN EngineFixture::DialFromOutside(const QString& name) {
    RASDIALPARAMSA params{};
    params.dwSize = sizeof params;
    CopyText(params.szEntryName, sizeof params.szEntryName, name);
    m_ras->RasGetEntryDialParamsA(&params, nullptr);
    HRASCONN handle = 0;
    if (m_ras->RasDialA(&params, nullptr, &handle) != RAS_SUCCESS)
        return 0;
    // qWaitFor keeps the event loop running between polls, so timers and windows go on working;
    // after five seconds without a connection the result is 0.
    const bool up = QTest::qWaitFor(
        [&] {
            RASCONNSTATUSA status{};
            status.dwSize = sizeof status;
            return m_ras->RasGetConnectStatusA(handle, &status) == RAS_SUCCESS &&
                   status.rasconnstate == RASCS_Connected;
        },
        5000);
    return up ? handle : 0;
}

bool EngineFixture::WaitConnected(int timeoutMs) {
    return QTest::qWaitFor([this] { return m_doc.IsConnected(); }, timeoutMs);
}

void EngineFixture::Finish() {
    if (!m_frame)
        return;
    // A dial still in progress counts as well as a record the pane holds. Without a window there
    // is nothing to hang up.
    if (m_doc.IsDialing() || m_frame->ConnectionPane()->m_pConnection)
        m_frame->DialEngine()->Disconnect();
}
