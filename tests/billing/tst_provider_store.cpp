/*
 * Exercises loading, choosing, adding, saving and archiving of billing providers through the
 * public store functions, with registry and dialogs supplied by TestPlatform and files kept in a
 * temporary directory. A typical test seeds registry subkeys and provider files, calls
 * LoadProviders with a context built from the fixture, then compares the frame's selector, the
 * dialogs shown and the trace lines. Many go on to SaveProviders and examine what reached the disk
 * and the registry. The selector is the shared state: its rows carry the provider records, which
 * ReleaseProviders deletes. The later tests build histories just over the size limit to follow
 * records from memory into the CSV archive.
 */
#include "ArchiveBytes.h"

#include "billing/BillHistoryObj.h"
#include "billing/HistoryArchive.h"
#include "billing/ProviderFile.h"
#include "billing/ProviderObj.h"
#include "billing/ProviderStore.h"
#include "common/Format.h"
#include "common/IMainFrame.h"
#include "platform/registry/IRegistry.h"
#include "support/TestPlatform.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Each subkey name is a provider name, and the same name plus ".provider" is its file in the start
// directory. The tests rely on both halves agreeing.
const QString ProvidersKey = QStringLiteral("SOFTWARE\\Fernhill Software\\Dialvane 95\\Providers");
const QString GeneralKey = QStringLiteral("Software\\Fernhill Software\\Dialvane 95\\General");
// Here the name appears in its own quotes inside the message's quotes, unlike a stored name such
// as Nowhere, which gets one pair. The texts are compared exactly, so both pairs matter.
const QString NotFoundDefault =
    QStringLiteral("Error: provider not found \"\"Primary provider\"\"");

// Stands in for the main window: it owns the selector that the store fills and keeps trace lines
// in the order they arrive, so tests can compare whole lists of them.
class FakeFrame : public QWidget, public IMainFrame {
public:
    void LogTrace(const QString& text) override { m_trace << text; }
    void ReportRasError(uint32_t) override {}
    QComboBox* ProviderSelector() override { return &m_selector; }
    QString StartDirectory() const override { return m_startDirectory; }
    QWidget* Window() override { return this; }

    // Being a member, it is destroyed before the QWidget base and takes itself off the parent's
    // child list, so the parent does not delete it a second time.
    QComboBox m_selector{this};
    QString m_startDirectory;
    QStringList m_trace;
    int m_closeRequests = 0;

protected:
    void closeEvent(QCloseEvent* event) override {
        // Ignoring the event keeps the frame open after it is counted, so the test can go on using
        // the selector and trace.
        ++m_closeRequests;
        event->ignore();
    }
};

// Counts its destruction, to see who deletes the records.
class CountedProvider : public CProviderObj {
public:
    // The counter is held by reference and must outlive the record; the record has to be released
    // while the test's local integer still exists.
    explicit CountedProvider(int& destroyed) : m_destroyed(destroyed) {}
    ~CountedProvider() override { ++m_destroyed; }
    int& m_destroyed;
};

// A provider whose history says which file it came from.
QByteArray ProviderFileMarked(int32_t lastBilled) {
    // Both marks differ from a default record. 12.5 is exact in a float, so a loaded value can be
    // compared without tolerance.
    CProviderObj provider;
    provider.m_lastBilled = lastBilled;
    provider.m_cycleCost = 12.5f;
    return StoreProvider(provider).bytes;
}

// A launch item written with the schema of an older program.
QByteArray OldLaunchItemFile() {
    // Builds the archive by hand because StoreProvider writes the current layout. The two
    // classTag(3) calls reuse CObList: MFC archives number classes and objects together, so
    // CProviderObj and its object take 1 and 2, and CObList takes 3. The last list announces one
    // launch item whose class carries schema 0, and the bytes stop there, since reading is
    // expected to fail at that point.
    ArchiveBytes file;
    file.newClass("CProviderObj").defaultProviderHead();
    file.newClass("CObList").u16(1).newClass("CDailyBreakdownObj").defaultRateFields();
    file.classTag(3).u16(0).i32(0).i32(0).classTag(3).u16(1).newClass("CLaunchObj", 0);
    return file;
}

// The most history records a file with one rate and no launch items holds.
constexpr int kHistoryThatFits = 32756;

// A provider whose history has records numbered by their time, oldest first.
std::unique_ptr<CProviderObj> ProviderWithHistory(int records) {
    // The numbering is the same on each call, so two providers built with different counts share
    // their oldest records. After n records have been moved out, the front one has time 1000000 +
    // n.
    auto provider = std::make_unique<CProviderObj>();
    for (int index = 0; index < records; ++index) {
        CBillHistoryObj& record = provider->m_history.emplace_back();
        record.m_when = 1000000 + index;
        // Even positions are connects and odd ones disconnects, so the second record is the first
        // whose archive row has a charge and a description.
        record.m_kind = index % 2 == 0 ? BILL_CONNECT : BILL_DISCONNECT;
        // The oldest record, the first to be archived, has an equals sign in front, a comma and
        // quotes, which together cover the escaping of a CSV field.
        record.m_entryName.Set(index == 0 ? QStringLiteral("=Home, \"net\"")
                                          : QStringLiteral("Home"));
        record.m_callCost = 1.5f;
    }
    return provider;
}

} // namespace

// Qt Test runs the private slots in declared order, with init() before and cleanup() after each
// test and each data row. A slot ending in _data supplies the rows for the slot of the same name
// without the suffix.
class TestProviderStore : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstRunCreatesPrimaryProvider();
    void firstRunIgnoresTheCommandLine();
    void providersComeFromSubkeysAndFiles();
    void activeProviderChoice_data();
    void activeProviderChoice();
    void emptyProvidersKeyStillGetsPrimaryProvider();
    void findProviderIgnoresCase();
    void addedProviderKeepsTheListSorted();
    void unreadableFileAnsweredYes();
    void unreadableFileAnsweredNo();
    void unwritableFileIsReportedAndOthersSaved();
    void namesCannotLeaveTheStartDirectory_data();
    void namesCannotLeaveTheStartDirectory();
    void unsafeNameIsNeverRead();
    void itemWithoutRecordIsSkipped();
    void releaseDeletesEveryRecord();
    void outgrownHistoryMovesToArchive();
    void archiveThatCannotBeWrittenKeepsOldFile();
    void archiveFallsBackToItsFolder_data();
    void archiveFallsBackToItsFolder();
    void archiveTakesEachRecordOnce_data();
    void archiveTakesEachRecordOnce();

private:
    CProviderLoadContext Context(const QString& tail = QString());
    void AddSubkey(const QString& name);
    void WriteFile(const QString& name, const QByteArray& bytes);
    QByteArray FileBytes(const QString& name) const;
    QStringList SelectorTexts() const;

    // Created by init() in this order and released by cleanup() in reverse.
    std::unique_ptr<TestPlatform> m_platform;
    std::unique_ptr<QTemporaryDir> m_directory;
    std::unique_ptr<FakeFrame> m_frame;
    // LoadProviders writes this and the flag below through pointers in the context, so they have
    // to stay in place for the whole call.
    float m_minutes = 0.0f;
    bool m_closingOnError = false;
};

void TestProviderStore::init() {
    m_platform = std::make_unique<TestPlatform>();
    m_directory = std::make_unique<QTemporaryDir>();
    // The start directory is one level below the temporary root, so a file that escapes upwards
    // lands where a test can look for it and is still removed with the root.
    QVERIFY(QDir().mkpath(m_directory->filePath(QStringLiteral("start"))));
    m_frame = std::make_unique<FakeFrame>();
    m_frame->m_startDirectory = m_directory->filePath(QStringLiteral("start"));
    // One test object serves the whole run, so results left by an earlier test or data row must be
    // cleared here.
    m_minutes = 0.0f;
    m_closingOnError = false;
}

// The records are deleted through the selector, so ReleaseProviders has to run while the frame
// still exists. The platform goes last, after everything that was used with it.
void TestProviderStore::cleanup() {
    ReleaseProviders(&m_frame->m_selector);
    m_frame.reset();
    m_directory.reset();
    m_platform.reset();
}

// The context points at fixture members rather than owning anything, so it is valid only until
// cleanup(). A default tail is a null string and stands for a start without switches.
CProviderLoadContext TestProviderStore::Context(const QString& tail) {
    CProviderLoadContext context;
    context.selector = &m_frame->m_selector;
    context.startDirectory = m_frame->m_startDirectory;
    context.commandLineTail = tail;
    context.frame = m_frame.get();
    context.launchDisconnectMinutes = &m_minutes;
    context.closingOnError = &m_closingOnError;
    return context;
}

// A failed check inside a helper returns from the helper only: the test is marked as failed, but
// the calling slot carries on.
void TestProviderStore::AddSubkey(const QString& name) {
    QVERIFY(m_platform->registry().createKey(ProvidersKey + QLatin1Char('\\') + name));
}

void TestProviderStore::WriteFile(const QString& name, const QByteArray& bytes) {
    // The name is joined to the start directory as it stands, so "../escaped.provider"
    // deliberately reaches the temporary root. The file is closed when the helper returns, before
    // the store reads it.
    QFile file(QDir(m_frame->m_startDirectory).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that is missing or cannot be opened gives the same empty result as an empty file.
// Comparing with non-empty bytes therefore also proves existence; proving absence needs
// QFile::exists.
QByteArray TestProviderStore::FileBytes(const QString& name) const {
    QFile file(QDir(m_frame->m_startDirectory).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Texts come back in row order, so comparing the list checks the sorting as well as the names.
QStringList TestProviderStore::SelectorTexts() const {
    QStringList texts;
    for (int i = 0; i < m_frame->m_selector.count(); ++i)
        texts << m_frame->m_selector.itemText(i);
    return texts;
}

// The Providers key does not exist yet. Loading must supply a default record silently, and the
// following save must create both its file and its subkey.
void TestProviderStore::firstRunCreatesPrimaryProvider() {
    QVERIFY(LoadProviders(Context()));
    QCOMPARE(SelectorTexts(), QStringList{"Primary provider"});
    QCOMPARE(m_frame->m_selector.currentIndex(), 0);
    QVERIFY(m_platform->dialogs().messages().isEmpty());
    const CProviderObj* provider = ProviderAt(&m_frame->m_selector, 0);
    QVERIFY(provider);
    QCOMPARE(provider->m_rates.size(), std::size_t(1));

    QVERIFY(SaveProviders(&m_frame->m_selector, m_frame->m_startDirectory, false, m_frame.get()));
    // Comparing as spaced hex changes nothing in the outcome but makes a mismatch readable in the
    // test log.
    QCOMPARE(FileBytes(QStringLiteral("Primary provider.provider")).toHex(' '),
             WorkedExampleBytes().toHex(' '));
    QVERIFY(m_platform->registry().keyExists(ProvidersKey + QStringLiteral("\\Primary provider")));
    // Subkeys are indexed from 0, so nothing at index 1, together with the check above, means that
    // Primary provider is the one subkey.
    QCOMPARE(m_platform->registry().subkey(ProvidersKey, 1), std::nullopt);
    QVERIFY(m_frame->m_trace.isEmpty());
}

// With no Providers key, neither switch takes effect: the minutes stay 0 in spite of
// /DISCONNECT:15, and neither a trace line nor a message appears.
// emptyProvidersKeyStillGetsPrimaryProvider shows the other side of this rule.
void TestProviderStore::firstRunIgnoresTheCommandLine() {
    QVERIFY(LoadProviders(Context(QStringLiteral("/PROVIDER:Home ISP /DISCONNECT:15"))));
    QCOMPARE(SelectorTexts(), QStringList{"Primary provider"});
    QCOMPARE(m_frame->m_selector.currentText(), QStringLiteral("Primary provider"));
    QCOMPARE(m_minutes, 0.0f);
    QVERIFY(m_frame->m_trace.isEmpty());
    QVERIFY(m_platform->dialogs().messages().isEmpty());
}

void TestProviderStore::providersComeFromSubkeysAndFiles() {
    AddSubkey(QStringLiteral("Home ISP"));
    AddSubkey(QStringLiteral("Work"));
    AddSubkey(QStringLiteral("Empty file"));
    WriteFile(QStringLiteral("Work.provider"), ProviderFileMarked(852076800));
    // This file can be read without error but yields no record, so it must not raise the question
    // that an unreadable file does.
    WriteFile(QStringLiteral("Empty file.provider"), QByteArray::fromHex("0000"));
    // The stored name belongs to the last row after sorting, so selecting it cannot be confused
    // with falling back to the first row.
    m_platform->registry().writeValue(GeneralKey, QStringLiteral("Active provider"),
                                      platform::RegValue::fromString(QStringLiteral("Work")));

    QVERIFY(LoadProviders(Context()));
    // Listed by name, whatever order the key holds them in.
    QCOMPARE(SelectorTexts(), (QStringList{"Empty file", "Home ISP", "Work"}));
    QCOMPARE(m_frame->m_selector.currentText(), QStringLiteral("Work"));
    QVERIFY(m_platform->dialogs().messages().isEmpty());

    // No file, or a file holding no object: defaults, without a word.
    for (int index : {0, 1}) {
        const CProviderObj* provider = ProviderAt(&m_frame->m_selector, index);
        QVERIFY(provider);
        QCOMPARE(provider->m_lastBilled, 0);
        QCOMPARE(provider->m_rates.size(), std::size_t(1));
    }
    const CProviderObj* work = ProviderAt(&m_frame->m_selector, 2);
    QVERIFY(work);
    QCOMPARE(work->m_lastBilled, 852076800);
    QCOMPARE(work->m_cycleCost, 12.5f);
}

// The rows fix the order of choice: a name on the command line beats the stored setting, case is
// ignored, and a name that matches nothing gives one message and selects the first listed
// provider, Home ISP.
void TestProviderStore::activeProviderChoice_data() {
    QTest::addColumn<QString>("stored"); // the "Active provider" setting; null: not stored
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("trace");
    QTest::addColumn<float>("minutes");

    const QString notFoundNowhere = QStringLiteral("Error: provider not found \"Nowhere\"");
    QTest::newRow("setting not stored") << QString() << QString() << "Home ISP"
                                        << QStringList{NotFoundDefault} << QStringList() << 0.0f;
    QTest::newRow("setting in other case")
        << "WORK" << QString() << "Work" << QStringList() << QStringList() << 0.0f;
    // The literal "" becomes an empty but non-null string, so the setting is written with no text.
    // QString() in the row "setting not stored" is null and leaves it unwritten; the two cases
    // give different messages.
    QTest::newRow("setting empty")
        << "" << QString() << "Home ISP" << QStringList{"Error: provider not found \"\""}
        << QStringList() << 0.0f;
    // The trace repeats the name as typed, 'work', while the selection shows the listed spelling,
    // Work.
    QTest::newRow("command line overrides setting")
        << "Home ISP"
        << "/PROVIDER:work"
        << "Work" << QStringList() << QStringList{"Provider startup parameter set to 'work'"}
        << 0.0f;
    QTest::newRow("command line names no provider")
        << "Work"
        << "/provider:Nowhere"
        << "Home ISP" << QStringList{notFoundNowhere}
        << QStringList{"Provider startup parameter set to 'Nowhere'"} << 0.0f;
    QTest::newRow("both switches")
        << QString() << "/provider:Work /disconnect:15"
        << "Work" << QStringList()
        << QStringList{"Provider startup parameter set to 'Work'",
                       "Launch disconnect time set to '15' minutes after launch"}
        << 15.0f;
    // The minutes may have a fraction, and the stored provider is still chosen when the command
    // line holds only this switch.
    QTest::newRow("disconnect only") << "Work"
                                     << "/DISCONNECT:2.5"
                                     << "Work" << QStringList()
                                     << QStringList{"Launch disconnect time set to '2.5' "
                                                    "minutes after launch"}
                                     << 2.5f;
}

void TestProviderStore::activeProviderChoice() {
    QFETCH(QString, stored);
    QFETCH(QString, commandLine);
    QFETCH(QString, selected);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, trace);
    QFETCH(float, minutes);

    AddSubkey(QStringLiteral("Home ISP"));
    AddSubkey(QStringLiteral("Work"));
    // The test is for null, not for empty, because the empty setting is a case of its own and has
    // to reach the registry.
    if (!stored.isNull())
        m_platform->registry().writeValue(GeneralKey, QStringLiteral("Active provider"),
                                          platform::RegValue::fromString(stored));

    QVERIFY(LoadProviders(Context(commandLine)));
    QCOMPARE(SelectorTexts(), (QStringList{"Home ISP", "Work"}));
    QCOMPARE(m_frame->m_selector.currentText(), selected);
    QCOMPARE(m_platform->dialogs().texts(), messages);
    // These messages only inform, so each must offer OK alone; a question here would need a queued
    // answer.
    for (const ShownMessage& message : m_platform->dialogs().messages())
        QCOMPARE(message.buttons, int(platform::MB_OK));
    QCOMPARE(m_frame->m_trace, trace);
    QCOMPARE(m_minutes, minutes);
}

// Unlike a first run, the key is present but has no subkeys. The primary provider is still added
// and selected, although the name from the command line matches nothing.
void TestProviderStore::emptyProvidersKeyStillGetsPrimaryProvider() {
    QVERIFY(m_platform->registry().createKey(ProvidersKey));
    QVERIFY(LoadProviders(Context(QStringLiteral("/PROVIDER:Home"))));
    QCOMPARE(SelectorTexts(), QStringList{"Primary provider"});
    QCOMPARE(m_frame->m_selector.currentIndex(), 0);
    // The key exists, so the command line counts and the name is looked for in vain.
    QCOMPARE(m_platform->dialogs().texts(), QStringList{"Error: provider not found \"Home\""});
}

void TestProviderStore::findProviderIgnoresCase() {
    AddSubkey(QStringLiteral("Home ISP"));
    AddSubkey(QStringLiteral("Work"));
    QVERIFY(LoadProviders(Context()));
    QComboBox* selector = &m_frame->m_selector;
    QCOMPARE(FindProvider(selector, QStringLiteral("home isp")), ProviderAt(selector, 0));
    QCOMPARE(FindProvider(selector, QStringLiteral("WORK")), ProviderAt(selector, 1));
    // Without this check the two comparisons above would also pass if both sides were null.
    QVERIFY(ProviderAt(selector, 0) != ProviderAt(selector, 1));
    // The whole name must match: "Home" is only the beginning of "Home ISP" and finds nothing, and
    // neither does an empty name.
    QCOMPARE(FindProvider(selector, QStringLiteral("Home")), nullptr);
    QCOMPARE(FindProvider(selector, QString()), nullptr);
}

void TestProviderStore::addedProviderKeepsTheListSorted() {
    AddSubkey(QStringLiteral("Zeta"));
    AddSubkey(QStringLiteral("Alpha"));
    m_platform->registry().writeValue(GeneralKey, QStringLiteral("Active provider"),
                                      platform::RegValue::fromString(QStringLiteral("Zeta")));
    QVERIFY(LoadProviders(Context()));
    QCOMPARE(SelectorTexts(), (QStringList{"Alpha", "Zeta"}));
    CProviderObj* zeta = FindProvider(&m_frame->m_selector, QStringLiteral("Zeta"));

    // The order ignores case. By character code the lower-case "beta" would come after "Zeta";
    // here it goes to row 1, between Alpha and Zeta, and AddProvider returns that row.
    QCOMPARE(
        AddProvider(&m_frame->m_selector, QStringLiteral("beta"), std::make_unique<CProviderObj>()),
        1);
    QCOMPARE(AddProvider(&m_frame->m_selector, QStringLiteral("Omega"),
                         std::make_unique<CProviderObj>()),
             2);
    QCOMPARE(SelectorTexts(), (QStringList{"Alpha", "beta", "Omega", "Zeta"}));
    // The active provider stays the active one, with its record.
    QCOMPARE(m_frame->m_selector.currentText(), QStringLiteral("Zeta"));
    // The two insertions push Zeta from row 1 to row 3. The current index has to follow it, and
    // comparing the pointer shows that the row kept its own record.
    QCOMPARE(ProviderAt(&m_frame->m_selector, m_frame->m_selector.currentIndex()), zeta);
}

void TestProviderStore::unreadableFileAnsweredYes() {
    AddSubkey(QStringLiteral("Old"));
    AddSubkey(QStringLiteral("Work"));
    WriteFile(QStringLiteral("Old.provider"), OldLaunchItemFile());
    // The question is asked inside LoadProviders, so its answer must be queued before the call.
    m_platform->dialogs().queueAnswer(platform::IDYES);

    QVERIFY(LoadProviders(Context()));
    QVERIFY(!m_closingOnError);
    QCOMPARE(SelectorTexts(), (QStringList{"Old", "Work"}));
    const QList<ShownMessage>& shown = m_platform->dialogs().messages();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].text,
             QStringLiteral("Error in file \"Old.provider\", (7)\nPossible cause is using a older "
                            "\"*.provider\" file with a newer program version. Please backup and "
                            "move all \"*.provider\" files and run again.  Ignore and overwrite "
                            "provider billing info?"));
    // The second button, No, is the default, so pressing Enter at once does not agree to
    // overwriting the billing data.
    QCOMPARE(shown[0].buttons, int(platform::MB_YESNO | platform::MB_DEFBUTTON2));
    // This message has nothing to do with the bad file: no active provider is stored in this test,
    // so the usual lookup message follows once loading goes on.
    QCOMPARE(shown[1].text, NotFoundDefault);
    const CProviderObj* old = ProviderAt(&m_frame->m_selector, 0);
    QVERIFY(old);
    QCOMPARE(old->m_rates.size(), std::size_t(1));
    QVERIFY(old->m_launchItems.empty());

    // Going on means the defaults replace the old file at shutdown.
    QVERIFY(SaveProviders(&m_frame->m_selector, m_frame->m_startDirectory, m_closingOnError,
                          m_frame.get()));
    QCOMPARE(FileBytes(QStringLiteral("Old.provider")), WorkedExampleBytes());
}

// Answering No stops the load: LoadProviders returns false, sets the closing flag and asks the
// frame to close. The save that follows must then leave the files on disk as they were.
void TestProviderStore::unreadableFileAnsweredNo() {
    AddSubkey(QStringLiteral("Home ISP"));
    AddSubkey(QStringLiteral("Old"));
    AddSubkey(QStringLiteral("Work"));
    const QByteArray home = ProviderFileMarked(1);
    WriteFile(QStringLiteral("Home ISP.provider"), home);
    // Cutting the same file short changes the reported code from 7 to 3, so the two tests cover a
    // refused schema and an early end.
    const QByteArray old = OldLaunchItemFile().chopped(2); // ends inside the schema
    WriteFile(QStringLiteral("Old.provider"), old);
    m_platform->dialogs().queueAnswer(platform::IDNO);

    QVERIFY(!LoadProviders(Context(QStringLiteral("/PROVIDER:Work"))));
    QVERIFY(m_closingOnError);
    QCOMPARE(m_platform->dialogs().messages().size(), 1);
    QVERIFY(m_platform->dialogs().texts().front().startsWith(
        QStringLiteral("Error in file \"Old.provider\", (3)\n")));
    // The names after the unreadable file are left out; the command line was never reached.
    QCOMPARE(SelectorTexts(), (QStringList{"Home ISP", "Old"}));
    // No provider was chosen, so shutdown keeps the stored "Active provider".
    QCOMPARE(m_frame->m_selector.currentText(), QString());
    QVERIFY(m_frame->m_trace.isEmpty());
    // A close request waiting in the event queue reaches closeEvent only when events are
    // processed, so this must come before the count is checked.
    QCoreApplication::processEvents();
    QCOMPARE(m_frame->m_closeRequests, 1);

    // With the closing flag set, saving counts as successful although nothing is written. The
    // damaged bytes of Old and the absence of a file for Work show it.
    QVERIFY(SaveProviders(&m_frame->m_selector, m_frame->m_startDirectory, m_closingOnError,
                          m_frame.get()));
    QCOMPARE(FileBytes(QStringLiteral("Home ISP.provider")), home);
    QCOMPARE(FileBytes(QStringLiteral("Old.provider")), old);
    QVERIFY(!QFile::exists(QDir(m_frame->m_startDirectory).filePath("Work.provider")));
}

void TestProviderStore::unwritableFileIsReportedAndOthersSaved() {
    AddSubkey(QStringLiteral("Blocked"));
    AddSubkey(QStringLiteral("Work"));
    QVERIFY(LoadProviders(Context()));
    // A directory where the file belongs cannot be replaced by a file.
    QVERIFY(QDir(m_frame->m_startDirectory).mkdir(QStringLiteral("Blocked.provider")));

    QStringList failures;
    // The frame argument is null here, yet the checks below still expect the trace line in
    // m_frame; the failure list is filled in addition to the trace.
    QVERIFY(
        !SaveProviders(&m_frame->m_selector, m_frame->m_startDirectory, false, nullptr, &failures));
    // The shutdown tells the user which file it was, and why.
    QCOMPARE(failures.size(), 1);
    const QString blocked = QDir(m_frame->m_startDirectory).absoluteFilePath("Blocked.provider");
    QVERIFY2(failures.front().startsWith(blocked + QStringLiteral(": ")),
             qPrintable(failures.front()));
    // The 2 stands for the colon and space after the path, so some text giving the reason must
    // follow them.
    QVERIFY(failures.front().size() > blocked.size() + 2);
    QCOMPARE(m_frame->m_trace.size(), 1);
    QVERIFY2(m_frame->m_trace.front().startsWith(QStringLiteral(
                 "*** PROBLEM: Unable to write to provider file Blocked.provider, error #")),
             qPrintable(m_frame->m_trace.front()));
    // Takes what follows the first '#'. toInt() gives 0 for text that is not a number, so a
    // missing or unreadable error number fails as well.
    QVERIFY(m_frame->m_trace.front().section(QLatin1Char('#'), 1).toInt() > 0);
    QCOMPARE(FileBytes(QStringLiteral("Work.provider")), WorkedExampleBytes());
    // Only regular files are listed, which leaves out the blocking directory. One entry therefore
    // also proves that the failed write left no temporary file behind.
    QCOMPARE(QDir(m_frame->m_startDirectory).entryList(QDir::Files), QStringList{"Work.provider"});
}

void TestProviderStore::namesCannotLeaveTheStartDirectory_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("parent directory") << QStringLiteral("../escaped");
    // Rows are built before init() creates the temporary directory, so its path is not known yet;
    // the test puts it in place of %ROOT%.
    QTest::newRow("absolute path") << QStringLiteral("%ROOT%/escaped");
    QTest::newRow("subdirectory") << QStringLiteral("sub/escaped");
    QTest::newRow("backslash, a key below the key") << QStringLiteral("Home\\escaped");
}

void TestProviderStore::namesCannotLeaveTheStartDirectory() {
    QFETCH(QString, name);
    name.replace(QStringLiteral("%ROOT%"), m_directory->path());
    // With this folder present, "sub/escaped" would be a writable path, so the failure has to come
    // from the name being refused and not from a missing folder.
    QVERIFY(QDir(m_frame->m_startDirectory).mkdir(QStringLiteral("sub")));
    QComboBox* selector = &m_frame->m_selector;
    // AddProvider takes the name as it is; the refusal is expected at saving. Work is added beside
    // it to show that one refused name does not stop the others.
    AddProvider(selector, name, std::make_unique<CProviderObj>());
    AddProvider(selector, QStringLiteral("Work"), std::make_unique<CProviderObj>());

    QVERIFY(!SaveProviders(selector, m_frame->m_startDirectory, false, m_frame.get()));
    QCOMPARE(
        m_frame->m_trace,
        QStringList{QStringLiteral("*** PROBLEM: Unable to write to provider file %1.provider, "
                                   "error #5")
                        .arg(name)});
    QCOMPARE(QDir(m_directory->path()).entryList(QDir::Files), QStringList());
    QCOMPARE(
        QDir(m_frame->m_startDirectory).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
        (QStringList{"sub", "Work.provider"}));
    QCOMPARE(QDir(m_frame->m_startDirectory + QStringLiteral("/sub")).entryList(QDir::Files),
             QStringList());
    // Work at index 0 and nothing at index 1 mean that the refused name got no subkey either.
    QCOMPARE(m_platform->registry().subkey(ProvidersKey, 0), std::optional<QString>("Work"));
    QCOMPARE(m_platform->registry().subkey(ProvidersKey, 1), std::nullopt);
}

// The name keeps its row in the selector and gets a default record; only its file is left alone.
// The single message is the one for the missing active provider setting.
void TestProviderStore::unsafeNameIsNeverRead() {
    // An unreadable file outside the start directory would bring up the question.
    WriteFile(QStringLiteral("../escaped.provider"), OldLaunchItemFile());
    AddSubkey(QStringLiteral("../escaped"));
    QVERIFY(LoadProviders(Context()));
    QCOMPARE(SelectorTexts(), QStringList{"../escaped"});
    QCOMPARE(m_platform->dialogs().texts(), QStringList{NotFoundDefault});
    const CProviderObj* provider = ProviderAt(&m_frame->m_selector, 0);
    QVERIFY(provider);
    QCOMPARE(provider->m_rates.size(), std::size_t(1));
}

void TestProviderStore::itemWithoutRecordIsSkipped() {
    // Added straight to the combo box, this row has no provider record. Saving passes over it
    // without creating a file or key and without counting it as a failure.
    m_frame->m_selector.addItem(QStringLiteral("Bare"));
    AddProvider(&m_frame->m_selector, QStringLiteral("Work"), std::make_unique<CProviderObj>());
    QVERIFY(SaveProviders(&m_frame->m_selector, m_frame->m_startDirectory, false, m_frame.get()));
    QCOMPARE(QDir(m_frame->m_startDirectory).entryList(QDir::Files), QStringList{"Work.provider"});
    QVERIFY(!m_platform->registry().keyExists(ProvidersKey + QStringLiteral("\\Bare")));
    QVERIFY(m_frame->m_trace.isEmpty());
}

void TestProviderStore::releaseDeletesEveryRecord() {
    int destroyed = 0;
    AddProvider(&m_frame->m_selector, QStringLiteral("A"),
                std::make_unique<CountedProvider>(destroyed));
    m_frame->m_selector.addItem(QStringLiteral("No record"));
    AddProvider(&m_frame->m_selector, QStringLiteral("B"),
                std::make_unique<CountedProvider>(destroyed));
    // The row without a record between the two others must neither stop the deletion nor be
    // counted. cleanup() calls ReleaseProviders again, so it also has to accept the emptied
    // selector.
    ReleaseProviders(&m_frame->m_selector);
    QCOMPARE(destroyed, 2);
    QCOMPARE(m_frame->m_selector.count(), 0);
}

// Nothing is lost when the history outgrows the file: the oldest records go to the CSV
// archive beside it, once each, and the file is written within its limit.
void TestProviderStore::outgrownHistoryMovesToArchive() {
    AddProvider(&m_frame->m_selector, QStringLiteral("Big"),
                ProviderWithHistory(kHistoryThatFits + 1));
    // 32757 records and 9 other items make 32766, one more than a file can hold, so saving has to
    // move exactly one record.
    QCOMPARE(ProviderItemCount(*ProviderAt(&m_frame->m_selector, 0)), 32766);

    QVERIFY(SaveProviders(&m_frame->m_selector, m_frame->m_startDirectory, false, m_frame.get()));
    QCOMPARE(m_frame->m_trace,
             QStringList{"The billing history of Big outgrew its file: the 1 oldest records were "
                         "moved to Big.history.csv"});
    QFile file(QDir(m_frame->m_startDirectory).filePath("Big.provider"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto saved = ReadProvider(file).provider;
    QVERIFY(saved);
    QCOMPARE(int(saved->m_history.size()), kHistoryThatFits);
    // The record with time 1000000 went to the archive, so the saved history begins with the next
    // one.
    QCOMPARE(saved->m_history.front().m_when, 1000001);

    // Two more events later: only those two oldest are appended, under the same header.
    CProviderObj* provider = ProviderAt(&m_frame->m_selector, 0);
    for (int more = 0; more < 2; ++more)
        provider->m_history.emplace_back();
    m_frame->m_trace.clear();
    QVERIFY(SaveProviders(&m_frame->m_selector, m_frame->m_startDirectory, false, m_frame.get()));
    QCOMPARE(m_frame->m_trace.size(), 1);
    // The first save also trimmed the history in memory to 32756. Two additions make it 32758, so
    // the records timed 1000001 and 1000002 are moved and 1000003 is now the oldest.
    QCOMPARE(provider->m_history.front().m_when, 1000003);

    const QStringList rows = QString::fromUtf8(FileBytes("Big.history.csv")).split("\r\n");
    QCOMPARE(rows.size(), 5); // header, three records, and the end of the last line
    QCOMPARE(rows.at(0),
             QStringLiteral("Event occurred,Elapsed,%1/min,Charge,RAS Entry,Description")
                 .arg(QLocale::system().currencySymbol()));
    // The text depends on the local time zone and weekday names, so the expected value is made
    // with the same formatter instead of being written out.
    const QString firstTime = FormatLocalTime(1000000, "%y/%m/%d %H:%M:%S %a");
    // A connect has no segment; the name is quoted and cannot turn into a formula.
    QCOMPARE(rows.at(1), firstTime + ",,,,\"'=Home, \"\"net\"\"\",");
    // The second record is a disconnect. Its description contains a comma and is therefore quoted,
    // while the plain name Home is not.
    QVERIFY2(rows.at(2).endsWith(",Home,\"Normal disconnect, " + CurrencyText(1.5f) + "\""),
             qPrintable(rows.at(2)));
    QCOMPARE(rows.at(4), QString());
}

// Without any archive nothing is moved, the old file stays, and the failures name each
// archive and why it refused.
void TestProviderStore::archiveThatCannotBeWrittenKeepsOldFile() {
    const QByteArray old = ProviderFileMarked(7);
    WriteFile(QStringLiteral("Big.provider"), old);
    const QDir start(m_frame->m_startDirectory);
    // A folder with the archive's own name blocks the first place, and the plain file below blocks
    // the second, so both ways out are closed.
    QVERIFY(start.mkdir(QStringLiteral("Big.history.csv")));
    // A file where the second place's folder belongs.
    WriteFile(QStringLiteral("archive"), "not a folder");
    AddProvider(&m_frame->m_selector, QStringLiteral("Big"),
                ProviderWithHistory(kHistoryThatFits + 1));

    QStringList failures;
    QVERIFY(!SaveProviders(&m_frame->m_selector, m_frame->m_startDirectory, false, m_frame.get(),
                           &failures));
    QCOMPARE(FileBytes(QStringLiteral("Big.provider")), old);
    // The records must also stay in memory: trimming them without an archive would lose them, and
    // a later save could not try again.
    QCOMPARE(int(ProviderAt(&m_frame->m_selector, 0)->m_history.size()), kHistoryThatFits + 1);
    QCOMPARE(failures.size(), 2);
    QCOMPARE(failures.at(0), start.absoluteFilePath("Big.history.csv") + ": it is a folder");
    QVERIFY2(failures.at(1).startsWith(start.absoluteFilePath("archive/Big.history.csv") + ": "),
             qPrintable(failures.at(1)));
    // Each failure must give a reason after the path; an ending of colon and space would mean the
    // reason was empty.
    QVERIFY(!failures.at(1).endsWith(": "));
    QCOMPARE(m_frame->m_trace.size(), 3);
    QCOMPARE(m_frame->m_trace.last(),
             QStringLiteral("*** PROBLEM: Unable to write to provider file Big.provider: 32766 "
                            "records are more than one file can hold (32765)"));
}

void TestProviderStore::archiveFallsBackToItsFolder_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("blocker");
    QTest::newRow("folder in the way") << "Big"
                                       << "folder";
    QTest::newRow("pipe in the way") << "Big"
                                     << "pipe";
    QTest::newRow("link in the way") << "Big"
                                     << "link";
    // A name from before the limit: its archive's name is too long for a file name.
    QTest::newRow("name too long") << QString(246, QLatin1Char('n')) << "";
}

// The first place cannot take the records: the folder "archive" does, and the provider is
// written within its limit.
void TestProviderStore::archiveFallsBackToItsFolder() {
    QFETCH(QString, name);
    QFETCH(QString, blocker);
    const QDir start(m_frame->m_startDirectory);
    const QString first = start.absoluteFilePath(name + ".history.csv");
    const QString elsewhere = m_directory->filePath("unrelated.txt");
    if (blocker == "folder")
        QVERIFY(start.mkdir(name + ".history.csv"));
    // Opening a pipe for writing can wait for a reader that does not come, so this row would hang
    // if the archive code simply opened whatever bears the name.
    if (blocker == "pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(first).constData(), 0644), 0);
    // Appending through the link would change a file that has nothing to do with billing; its
    // content is compared again at the end.
    if (blocker == "link") {
        QFile unrelated(elsewhere);
        QVERIFY(unrelated.open(QIODevice::WriteOnly));
        unrelated.write("mine\n");
        unrelated.close();
        QVERIFY(QFile::link(elsewhere, first));
    }
    AddProvider(&m_frame->m_selector, name, ProviderWithHistory(kHistoryThatFits + 2));

    QStringList failures;
    QVERIFY2(SaveProviders(&m_frame->m_selector, m_frame->m_startDirectory, false, m_frame.get(),
                           &failures),
             qPrintable(failures.join('\n')));
    QCOMPARE(int(ProviderAt(&m_frame->m_selector, 0)->m_history.size()), kHistoryThatFits);
    // Neither folders nor pipes count as files here, and links are filtered out, so an empty list
    // means that no real archive was made in the first place.
    const QStringList archived = start.entryList({"*.history.csv"}, QDir::Files | QDir::NoSymLinks);
    QCOMPARE(QDir(start.filePath("archive")).entryList(QDir::Files).size(), 1);
    // The name is taken from the listing and not assumed, because for the long name the archive in
    // the folder cannot be called by the full name plus ".history.csv".
    QFile fallback(
        QDir(start.filePath("archive"))
            .absoluteFilePath(QDir(start.filePath("archive")).entryList(QDir::Files).first()));
    QVERIFY(fallback.open(QIODevice::ReadOnly));
    QCOMPARE(fallback.readAll().count("\r\n"), 3); // the header and two records
    QVERIFY(archived.isEmpty());
    if (blocker == "link")
        QCOMPARE(FileBytes("../unrelated.txt"), QByteArray("mine\n"));
    // Although the save succeeds, the refusal of the first place must be traced once, so the user
    // can find out why the records are elsewhere.
    QVERIFY(m_frame->m_trace.filter("Unable to move old billing history to " + first).size() == 1);
    QVERIFY(QFile::exists(start.filePath(name + ".provider")));
}

// A kill between the archive's append and the provider file's replacement leaves the moved
// records in both; the next save must not append them again, nor keep a half-written row.
void TestProviderStore::archiveTakesEachRecordOnce_data() {
    QTest::addColumn<int>("cutBytes");
    // The cuts are counted from the end of the file. The third row is a short connect row, 32
    // bytes with a three-letter weekday, so 7 bytes damage only that row, while 60 remove it and
    // reach into the longer second row.
    QTest::newRow("whole rows left") << 0;
    QTest::newRow("last row half written") << 7;
    QTest::newRow("only the first row whole") << 60;
}

void TestProviderStore::archiveTakesEachRecordOnce() {
    QFETCH(int, cutBytes);
    const QStringList places = HistoryArchivePlaces(m_frame->m_startDirectory, "Big");
    const std::unique_ptr<CProviderObj> killedRun = ProviderWithHistory(kHistoryThatFits + 3);
    // Archiving without saving the provider afterwards leaves the state of a kill between the two
    // steps: three rows in the CSV file and no shortened provider file.
    QCOMPARE(ArchiveOldHistory(*killedRun, places).moved, 3);
    const QByteArray whole = FileBytes("Big.history.csv");
    QVERIFY(QFile::resize(places.first(), whole.size() - cutBytes));

    // The next run starts from the file the kill left: all records, and two new ones.
    const std::unique_ptr<CProviderObj> nextRun = ProviderWithHistory(kHistoryThatFits + 5);
    const CHistoryArchiveResult result = ArchiveOldHistory(*nextRun, places);
    // The result counts the records taken out of the history, not the rows appended: all five
    // leave it, even where some of them were already in the archive.
    QCOMPARE(result.moved, 5);
    QCOMPARE(int(nextRun->m_history.size()), kHistoryThatFits);
    QCOMPARE(nextRun->m_history.front().m_when, 1000005);

    // Each record once, in order, after the header.
    const QByteArray archive = FileBytes("Big.history.csv");
    QCOMPARE(archive.count("\r\n"), 6);
    // The left part of the earlier file up to and including its first line end is the header,
    // which must be neither rewritten nor repeated.
    QVERIFY(archive.startsWith(whole.left(whole.indexOf("\r\n") + 2)));
    const QList<QByteArray> rows = archive.split('\n');
    // Row 0 is the header, so row 1 holds time 1000000 and row 5 holds 1000004. Splitting at the
    // line feed leaves a carriage return on each row, which does not disturb a search within it.
    for (int index = 1; index <= 5; ++index)
        QVERIFY2(rows.at(index).contains(
                     qPrintable(FormatLocalTime(1000000 + index - 1, "%y/%m/%d %H:%M:%S %a"))),
                 rows.at(index).constData());
}

// Supplies main() and runs the class above. Because a class with Q_OBJECT is defined in this
// source file, its generated moc code has to be included after the definition.
QTEST_MAIN(TestProviderStore)
#include "tst_provider_store.moc"
