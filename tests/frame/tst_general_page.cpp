/*
 * Drives the General page of the properties sheet through its controls and checks what reaches the
 * settings store, the sheet's buttons and the main window's refresh timer. Each test builds its
 * own Fixture, stores any settings it wants the page to find, and only then calls Open(), which
 * makes the main window, the sheet and the page in that order. Controls are addressed by their
 * numeric ids, so a renumbered control has to be changed here as well. Results are read back from
 * the store with a marker as the default, which tells a value never written from one written as 0
 * or empty.
 */
#include "common/Settings.h"
#include "common/StringIds.h"
#include "dial/CActiveConnView.h"
#include "doc/CDialvaneDoc.h"
#include "frame/CMainFrame.h"
#include "frame/CMainProp.h"
#include "frame/CP_gen.h"
#include "platform/ras/SimulatedRas.h"
#include "platform/raswindows/RasWindows.h"
#include "support/Controls.h"
#include "support/TestPlatform.h"
#include "support/Timers.h"

#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

namespace {

using platform::IRegistry;
using platform::RegValue;

// Handed over as the default when reading, so it must differ from each number the tests store; -1
// would not do, as storedPositionsOpenClamped stores it.
constexpr int kMissing = -12345;

// Passes everything on to the fixture's registry and notes the value names written.
class WriteLog : public IRegistry {
public:
    // Keeps only a reference: the wrapped registry must outlive the log.
    explicit WriteLog(IRegistry& store) : m_store(store) {}
    bool keyExists(const QString& path) override { return m_store.keyExists(path); }
    bool createKey(const QString& path) override { return m_store.createKey(path); }
    bool deleteKey(const QString& path) override { return m_store.deleteKey(path); }
    std::optional<QString> subkey(const QString& path, int index) override {
        return m_store.subkey(path, index);
    }
    QStringList valueNames(const QString& path) override { return m_store.valueNames(path); }
    std::optional<RegValue> readValue(const QString& path, const QString& name) override {
        return m_store.readValue(path, name);
    }
    // The name is noted before the write and whether or not it succeeds. The key path is not kept,
    // so equal names under two keys would look the same in the list.
    bool writeValue(const QString& path, const QString& name, const RegValue& value) override {
        m_written << name;
        return m_store.writeValue(path, name, value);
    }
    bool deleteValue(const QString& path, const QString& name) override {
        return m_store.deleteValue(path, name);
    }
    // The store runs the work itself; writes made in it are noted only if they come through this
    // object.
    bool runInTransaction(const std::function<bool()>& work) override {
        return m_store.runInTransaction(work);
    }

    IRegistry& m_store;
    QStringList m_written;
};

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    // Returning false lets the event go on to the widget, which therefore still paints.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++m_paints;
        return false;
    }
    int m_paints = 0;
};

// The argument is the string id of the value's name, not a value; it is looked up in the General
// section.
int StoredInt(int value) {
    return GetSettingInt(IDS_SECTION_GENERAL, value, kMissing);
}
QString StoredText(int value) {
    return GetSettingString(IDS_SECTION_GENERAL, value, QStringLiteral("<missing>"));
}

// The main window and the properties sheet with the General page, as the command opens it;
// settings stored before Open() are what the page reads.
struct Fixture {
    // The members are already built when this runs. The working directory moves to the temporary
    // one, so files named by relative paths from here on stay out of the place the test was
    // started from.
    Fixture() : m_previousDirectory(QDir::currentPath()) {
        QDir::setCurrent(m_directory.path());
        m_ras.ShowWindows(std::make_unique<platform::RasServiceWindows>(m_ras));
        m_platform.setRas(&m_ras);
    }
    // The sheet was made with a pointer to the frame and goes first, while that pointer is still
    // good. The old working directory comes back last, before m_directory is removed with the
    // members.
    ~Fixture() {
        m_sheet.reset();
        m_frame.reset();
        QDir::setCurrent(m_previousDirectory);
    }
    // Has to run before Control, Button or Type, which need the page and the sheet. Settings
    // written after it come too late for the page to open with.
    void Open() {
        m_frame = std::make_unique<CMainFrame>(&m_doc, QString());
        m_frame->show();
        m_sheet =
            std::make_unique<CMainProp>(QStringLiteral("Dialvane 95 Properties"), m_frame.get());
        m_page = new CP_gen(m_frame.get());
        m_sheet->AddPage(m_page);
        m_sheet->show();
    }
    // Gives null, with the id in a warning, when the page has no such control.
    template <class T> T* Control(int id) const {
        T* control = ControlById<T>(m_page, id);
        if (control == nullptr)
            qWarning("no control %d", id);
        return control;
    }
    QPushButton* Button(QDialogButtonBox::StandardButton which) const {
        return m_sheet->findChild<QDialogButtonBox*>()->button(which);
    }
    // Selecting everything first makes the typed text replace the old one. Real key events are
    // sent because QLineEdit reports them as user edits through textEdited, which setText does not
    // do.
    void Type(int editId, const QString& text) const {
        QLineEdit* edit = Control<QLineEdit>(editId);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    // The order of these members matters. m_ras takes its registry and keyring from m_platform,
    // and the frame gets the address of m_doc, so each has to be declared after what it uses and
    // is destroyed before it.
    QTemporaryDir m_directory;
    QString m_previousDirectory;
    TestPlatform m_platform;
    platform::SimulatedRas m_ras{m_platform.registry(), m_platform.keyring()};
    CDialvaneDoc m_doc;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<CMainProp> m_sheet;
    CP_gen* m_page = nullptr;
};

} // namespace

class TestGeneralPage : public QObject {
    Q_OBJECT

private slots:
    void controlsCarryTheirTexts_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("defaultValue");
        // The setting ids are cast because the column is declared as int and Qt Test wants data of
        // exactly that type. The leading blanks and the & signs are part of the texts compared.
        QTest::newRow("startup dial")
            << 165 << " &Begin group dialing when Dialvane starts" << int(IDS_STARTUP_DIAL) << 0;
        QTest::newRow("reestablish")
            << 1050 << " When connection &breaks, automatically reestablish"
            << int(IDS_AUTO_REESTABLISH) << 1;
        QTest::newRow("hide") << 166 << " When connection made, &hide \"Connected to ...\" window"
                              << int(IDS_HIDE_CONNECTED_TO) << 1;
        QTest::newRow("minimize") << 168 << " &Minimize Dialvane when connection established"
                                  << int(IDS_MINIMIZE_AT_CONNECT) << 0;
        QTest::newRow("save") << 172 << " &Save Dialvane screen placement on exit"
                              << int(IDS_SAVE_ON_EXIT) << 1;
        QTest::newRow("background")
            << 174 << " Show &256 color background in connection frame (top)"
            << int(IDS_FANCY_BACKGROUND) << 1;
        QTest::newRow("drop") << 176 << " Drop connection when exiting Dialvane"
                              << int(IDS_DROP_ON_EXIT) << 0;
        QTest::newRow("play wav") << 1057 << " &Play wav when connected"
                                  << int(IDS_CONNECT_WAV_ENABLE) << 1;
        QTest::newRow("beep") << 1048 << " B&eep" << int(IDS_CONNECT_BEEP) << 1;
    }
    // Each check box opens at its setting's default, marks the page when clicked, and OK
    // stores what it shows.
    void controlsCarryTheirTexts() {
        QFETCH(int, id);
        QFETCH(QString, text);
        QFETCH(int, setting);
        QFETCH(int, defaultValue);
        Fixture f;
        f.Open();
        auto* box = f.Control<QCheckBox>(id);
        QVERIFY(box != nullptr);
        QCOMPARE(box->text(), text);
        QCOMPARE(box->isChecked(), defaultValue != 0);
        QVERIFY(!f.Button(QDialogButtonBox::Apply)->isEnabled());
        box->click();
        QVERIFY(f.Button(QDialogButtonBox::Apply)->isEnabled());
        // Apply stores the page and leaves the sheet open, so the test can go on to see the button
        // switched off again.
        f.Button(QDialogButtonBox::Apply)->click();
        // One click from the default stores the opposite: a box that opens checked, with default
        // 1, leaves 0 in the store.
        QCOMPARE(StoredInt(setting), defaultValue != 0 ? 0 : 1);
        QVERIFY(!f.Button(QDialogButtonBox::Apply)->isEnabled());
    }

    void emptyStoreOpensAtTheDefaults() {
        Fixture f;
        f.Open();
        QCOMPARE(f.Control<QLineEdit>(1055)->text(),
                 QStringLiteral("c:\\Program Files\\accessories\\scripter.exe"));
        QCOMPARE(f.Control<QLineEdit>(1041)->text(), QStringLiteral("connect.wav"));
        QCOMPARE(f.Control<QLineEdit>(1135)->text(), QStringLiteral("Connected to"));
        QCOMPARE(f.Control<QLineEdit>(1136)->text(), QStringLiteral("Reestablish"));
        // Slider 1010 shows its interval in label 1012 and slider 1011 in label 1013. With nothing
        // stored they open at different positions, 1 and 3.
        QCOMPARE(f.Control<QSlider>(1010)->value(), 1);
        QCOMPARE(f.Control<QLabel>(1012)->text(), QStringLiteral("1 second"));
        QCOMPARE(f.Control<QSlider>(1011)->value(), 3);
        QCOMPARE(f.Control<QLabel>(1013)->text(), QStringLiteral("3 seconds"));
        QCOMPARE(f.Control<QSlider>(1010)->minimum(), 1);
        QCOMPARE(f.Control<QSlider>(1010)->maximum(), 9);
    }

    void storedPositionsOpenClamped_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("label");
        // The valid positions are 1 to 9, and these three rows lie outside. They fall back to 3
        // and not to the nearer end: 10 opens at 3, not at 9.
        QTest::newRow("0") << 0 << 3 << "3 seconds";
        QTest::newRow("-1") << -1 << 3 << "3 seconds";
        QTest::newRow("10") << 10 << 3 << "3 seconds";
        QTest::newRow("1") << 1 << 1 << "1 second";
        // A position is a step on a scale, not a number of seconds: 8 stands for one minute and 9
        // for two.
        QTest::newRow("8") << 8 << 8 << "1 minute";
        QTest::newRow("9") << 9 << 9 << "2 minutes";
    }
    // Both sliders open at the stored position, or at 3 out of range; OK stores what shows.
    void storedPositionsOpenClamped() {
        QFETCH(int, stored);
        QFETCH(int, position);
        QFETCH(QString, label);
        Fixture f;
        WriteSettingInt(IDS_SECTION_GENERAL, IDS_REFRESH_SCREEN, stored);
        WriteSettingInt(IDS_SECTION_GENERAL, IDS_BUSY_DELAY, stored);
        f.Open();
        QCOMPARE(f.Control<QSlider>(1010)->value(), position);
        QCOMPARE(f.Control<QLabel>(1012)->text(), label);
        QCOMPARE(f.Control<QSlider>(1011)->value(), position);
        QCOMPARE(f.Control<QLabel>(1013)->text(), label);
        // Replacing a position out of range does not mark the page as changed.
        QVERIFY(!f.Button(QDialogButtonBox::Apply)->isEnabled());
        // OK writes although Apply is off, so a stored 10 is replaced by the 3 the slider shows.
        f.Button(QDialogButtonBox::Ok)->click();
        QCOMPARE(StoredInt(IDS_REFRESH_SCREEN), position);
        QCOMPARE(StoredInt(IDS_BUSY_DELAY), position);
    }

    // The slider's right end reads "2 minutes", and OK restarts the refresh timer with it.
    void movingASliderShowsItsIntervalAndRestartsTheTimer() {
        Fixture f;
        f.Open();
        // The test starts the timers itself, so that there is an interval to compare. Nothing is
        // stored, so refresh is at position 1 and the interval is 1000 milliseconds.
        QVERIFY(f.m_frame->StartTimers());
        QCOMPARE(TimerInterval(f.m_frame.get(), f.m_frame->RefreshTimerId()), 1000);
        QSlider* refresh = f.Control<QSlider>(1010);
        refresh->setFocus();
        QTest::keyClick(refresh, Qt::Key_End);
        QCOMPARE(refresh->value(), 9);
        QCOMPARE(f.Control<QLabel>(1012)->text(), QStringLiteral("2 minutes"));
        QVERIFY(f.Button(QDialogButtonBox::Apply)->isEnabled());
        QSlider* busy = f.Control<QSlider>(1011);
        busy->setFocus();
        // One step right of the default 3 is position 4, which reads 5 seconds.
        QTest::keyClick(busy, Qt::Key_Right);
        QCOMPARE(f.Control<QLabel>(1013)->text(), QStringLiteral("5 seconds"));
        f.Button(QDialogButtonBox::Ok)->click();
        // Two minutes in milliseconds. The running timer has the new interval as soon as the click
        // returns, while the store keeps the position 9.
        QCOMPARE(TimerInterval(f.m_frame.get(), f.m_frame->RefreshTimerId()), 120000);
        QCOMPARE(StoredInt(IDS_REFRESH_SCREEN), 9);
        QCOMPARE(StoredInt(IDS_BUSY_DELAY), 4);
        QVERIFY(f.m_platform.dialogs().messages().isEmpty());
    }

    void onlyTheToolAndSoundEditsMarkThePage_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("setting");
        QTest::addColumn<bool>("marks");
        QTest::newRow("script tool") << 1055 << int(IDS_SCRIPT_TOOL) << true;
        QTest::newRow("connect wav") << 1041 << int(IDS_CONNECT_WAV) << true;
        // The two title rows expect no mark: typing in these edits leaves Apply off.
        QTest::newRow("connected to title") << 1135 << int(IDS_CONNECTED_TO_TITLE) << false;
        QTest::newRow("reestablish title") << 1136 << int(IDS_REESTABLISH_TITLE) << false;
    }
    // A window title typed alone leaves Apply off, yet OK stores it.
    void onlyTheToolAndSoundEditsMarkThePage() {
        QFETCH(int, id);
        QFETCH(int, setting);
        QFETCH(bool, marks);
        Fixture f;
        f.Open();
        f.Type(id, QStringLiteral("Verbunden mit"));
        QCOMPARE(f.Button(QDialogButtonBox::Apply)->isEnabled(), marks);
        // Typing alone stores nothing, whether or not it marks the page.
        QCOMPARE(StoredText(setting), QStringLiteral("<missing>"));
        f.Button(QDialogButtonBox::Ok)->click();
        QCOMPARE(StoredText(setting), QStringLiteral("Verbunden mit"));
    }

    void browseButtons_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("edit");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("setting");
        QTest::newRow("script tool") << 1060 << 1055 << "exe" << int(IDS_SCRIPT_TOOL);
        QTest::newRow("connect wav") << 1044 << 1041 << "wav" << int(IDS_CONNECT_WAV);
    }
    // A cancelled browse changes nothing; a chosen file replaces the text and marks the page.
    void browseButtons() {
        QFETCH(int, button);
        QFETCH(int, edit);
        QFETCH(QString, extension);
        QFETCH(int, setting);
        Fixture f;
        // Stored before Open() so that the edit has a known text, which the file dialog must then
        // be given as its initial file.
        WriteSettingString(IDS_SECTION_GENERAL, setting, QStringLiteral("old name"));
        f.Open();
        FakeDialogs& dialogs = f.m_platform.dialogs();
        // An empty name stands for a cancelled dialog. The answer is queued before the click
        // because the dialog is asked during it.
        dialogs.queueFile(QString());
        f.Control<QPushButton>(button)->click();
        QCOMPARE(dialogs.fileRequests().size(), 1);
        QCOMPARE(dialogs.fileRequests().at(0).initialFile, QStringLiteral("old name"));
        QCOMPARE(dialogs.fileRequests().at(0).defaultExtension, extension);
        QCOMPARE(f.Control<QLineEdit>(edit)->text(), QStringLiteral("old name"));
        QVERIFY(!f.Button(QDialogButtonBox::Apply)->isEnabled());

        // No file of this name is created: the page has to take the path as the dialog returns it.
        const QString chosen = f.m_directory.filePath(QStringLiteral("chosen.") + extension);
        dialogs.queueFile(chosen);
        f.Control<QPushButton>(button)->click();
        QCOMPARE(f.Control<QLineEdit>(edit)->text(), chosen);
        QVERIFY(f.Button(QDialogButtonBox::Apply)->isEnabled());
        f.Button(QDialogButtonBox::Ok)->click();
        QCOMPARE(StoredText(setting), chosen);
    }

    // OK writes every setting once, in the fixed order, and repaints the connection pane
    // before the rest follows.
    void okWritesInOrderAndRepaintsThePane() {
        Fixture f;
        f.Open();
        WriteLog log(f.m_platform.registry());
        // Put in place only after Open(), so writes made while the windows are built are not in
        // the list.
        platform::services().registry = &log;
        PaintCounter counter;
        f.m_frame->ConnectionPane()->installEventFilter(&counter);
        // Waits until the window is on the screen, so that its first paints are not taken for the
        // repaint under test.
        QVERIFY(QTest::qWaitForWindowExposed(f.m_frame.get()));
        f.Control<QCheckBox>(174)->click();
        const int paintsBefore = counter.m_paints;
        f.Button(QDialogButtonBox::Apply)->click();
        // Put back before the checks, because a failing one returns at once. The log is destroyed
        // before the fixture, whose windows still have to be taken down.
        platform::services().registry = &f.m_platform.registry();
        // Only one box was changed, yet all the names are expected, each once: the page writes its
        // whole contents every time. The comparison is exact, so a new setting needs its place in
        // this list.
        QCOMPARE(
            log.m_written,
            (QStringList{"Startup Dial", "Busy Delay", "Minimize at connect",
                         "Hide connected to window", "Save on exit", "Auto Reestablish Connection",
                         "Refresh Screen", "Draw Fancy Background", "Drop connection on exit",
                         "Dial Up Script Tool", "Connect wav", "Connect wav enable", "Connect beep",
                         "Reestablish Title", "Connected to Title"}));
        // The test runs no events after the click, so the paint has to happen during it; an update
        // left waiting for the event loop would not be counted.
        QVERIFY(counter.m_paints > paintsBefore);
        QCOMPARE(StoredInt(IDS_FANCY_BACKGROUND), 0);
    }

    // Cancel leaves the store as it was, whatever was changed on the page.
    void cancelStoresNothing() {
        Fixture f;
        WriteSettingInt(IDS_SECTION_GENERAL, IDS_REFRESH_SCREEN, 2);
        f.Open();
        QVERIFY(f.m_frame->StartTimers());
        f.Control<QCheckBox>(165)->click();
        f.Control<QSlider>(1010)->setValue(9);
        f.Type(1055, QStringLiteral("other.exe"));
        f.Type(1136, QStringLiteral("other title"));
        f.Button(QDialogButtonBox::Cancel)->click();
        // The only name left is the one this test wrote before Open(), so neither opening the
        // page, starting the timers nor Cancel has added a value.
        const QStringList names = f.m_platform.registry().valueNames(
            QStringLiteral("Software\\Fernhill Software\\Dialvane 95\\General"));
        QCOMPARE(names, QStringList{"Refresh Screen"});
        QCOMPARE(StoredInt(IDS_REFRESH_SCREEN), 2);
        // Position 2 is two seconds: the timer still runs at the stored interval, although the
        // slider had been moved to 9.
        QCOMPARE(TimerInterval(f.m_frame.get(), f.m_frame->RefreshTimerId()), 2000);
    }
};

QTEST_MAIN(TestGeneralPage)
#include "tst_general_page.moc"
