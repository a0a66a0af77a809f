// The provider dialog through the real program, from the keyboard: a new provider with a
// rate and free time, assigned to an entry, bills that entry's call and is saved at exit.
// A screenshot of the dialog with two rates is kept as an artifact of the run.

#include "ProgramRun.h"
#include "billing/BillHistoryObj.h"
#include "billing/DailyBreakdownObj.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <csignal>

namespace {

const QString kEntry = QStringLiteral("Metro Line");
const QString kEntriesKey = kProductKey + QStringLiteral("\\RAS Entries");
const QString kProviderDialog = QStringLiteral("^Provider info$");
const QString kRateDialog = QStringLiteral("^Daily billing rate\\(s\\)$");
constexpr int kWaitMs = 30000;

// The keys that type the text, as xdotool names them.
QStringList KeysOf(const QString& text) {
    QStringList keys;
    for (const QChar ch : text) {
        if (ch == QLatin1Char('.'))
            keys << QStringLiteral("period");
        else if (ch == QLatin1Char(':'))
            keys << QStringLiteral("colon");
        else
            keys << QString(ch);
    }
    return keys;
}

QImage Grab(platform::WindowId window) {
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// The text as an item of the tree draws it: the program's default font, black on white,
// cut to the pixels it inks.
QImage RenderedText(const QString& text) {
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 4, metrics.height() + 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(2, 2 + metrics.ascent(), text);
    painter.end();
    QRect inked;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                inked |= QRect(x, y, 1, 1);
    return image.copy(inked);
}

bool MatchesAt(const QImage& shot, const QImage& pattern, int left, int top) {
    int misses = 0;
    const int allowed = pattern.width() * pattern.height() / 20;
    for (int y = 0; y < pattern.height(); ++y) {
        for (int x = 0; x < pattern.width(); ++x) {
            const int difference =
                std::abs(qGray(shot.pixel(left + x, top + y)) - qGray(pattern.pixel(x, y)));
            if (difference > 64 && ++misses > allowed)
                return false;
        }
    }
    return true;
}

// Whether the window shows the text somewhere, drawn as the program draws item texts.
bool ShowsText(platform::WindowId window, const QString& text) {
    const QImage shot = Grab(window);
    const QImage pattern = RenderedText(text);
    if (shot.isNull() || pattern.isNull())
        return false;
    for (int top = 0; top + pattern.height() <= shot.height(); ++top)
        for (int left = 0; left + pattern.width() <= shot.width(); ++left)
            if (MatchesAt(shot, pattern, left, top))
                return true;
    return false;
}

// "h:mm:ss" of the call as the title shows it while the call is priced; -1 otherwise.
int CallSeconds(ProgramRun& run) {
    const auto windows = platform::X11WindowSystem::create();
    static const QRegularExpression callTitle(QStringLiteral("^\\d+ (\\d\\d):(\\d\\d):(\\d\\d), "));
    const auto match = callTitle.match(windows->windowTitle(run.MainWindow()));
    if (!match.hasMatch())
        return -1;
    return match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 +
           match.captured(3).toInt();
}

QString Xdotool(const QStringList& arguments) {
    QProcess xdotool;
    xdotool.start("xdotool", arguments);
    return xdotool.waitForFinished(10000) ? QString::fromLocal8Bit(xdotool.readAllStandardOutput())
                                          : QString();
}

// Keys to whatever holds the keyboard now: an open menu grabs it.
bool XdotoolKeys(const QString& key) {
    QProcess xdotool;
    xdotool.start("xdotool", {"key", key});
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

pid_t WindowPid(platform::WindowId window) {
    return Xdotool({"getwindowpid", QString::number(window)}).trimmed().toInt();
}

// The program's mapped windows, pop-up menus among them.
QStringList MappedWindows(pid_t pid) {
    return Xdotool(
               {"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--class", "."})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Opens a menu with its key and, once it is on the screen, chooses the item by its key.
bool ChooseFromMenu(ProgramRun& run, const QString& menuKey, const QString& itemKey) {
    const pid_t pid = WindowPid(run.MainWindow());
    const QStringList before = MappedWindows(pid);
    const auto menuShown = [&] {
        const QStringList now = MappedWindows(pid);
        return std::any_of(now.begin(), now.end(),
                           [&](const QString& window) { return !before.contains(window); });
    };
    return run.Keys({menuKey}) && QTest::qWaitFor(menuShown, kWaitMs) && XdotoolKeys(itemKey);
}

// Asks the program to close as the session does at logout, without waiting for it.
bool SendTerminate(platform::WindowId window) {
    const pid_t pid = WindowPid(window);
    return pid > 0 && ::kill(pid, SIGTERM) == 0;
}

bool ConnectionUp(ProgramRun& run) {
    const auto status = run.Sim({"status"});
    return status && status->contains(QStringLiteral("Connected"));
}

} // namespace

class TestProgramProvider : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void newProviderBillsTheEntrysCall();
    void closeRequestCancelsTheDialogFirst();
    void escapeWhileNamingCreatesNothing();
    void treeSelectsItsEntryAtStart();

private:
    static platform::WindowId WaitForWindow(ProgramRun& run, const QString& title);
    static bool WaitForClose(ProgramRun& run, const QString& title);
    // Starts the program and creates "Metro" in the provider dialog of its one entry; the
    // dialog, or 0.
    static platform::WindowId StartOnNewProvider(ProgramRun& run);
};

void TestProgramProvider::initTestCase() {
    QVERIFY2(platform::X11WindowSystem::create() != nullptr, "needs an X display");
}

platform::WindowId TestProgramProvider::WaitForWindow(ProgramRun& run, const QString& title) {
    platform::WindowId window = 0;
    return QTest::qWaitFor([&] { return (window = run.FindWindow(title)) != 0; }, kWaitMs) ? window
                                                                                           : 0;
}

bool TestProgramProvider::WaitForClose(ProgramRun& run, const QString& title) {
    return QTest::qWaitFor([&] { return run.FindWindow(title) == 0; }, kWaitMs);
}

platform::WindowId TestProgramProvider::StartOnNewProvider(ProgramRun& run) {
    // The tree has the keys: select the entry (space, as Home finds it current already), open
    // the dialog from the menu.
    if (!run.Start() || !run.Keys({"Home", "space"}) || !ChooseFromMenu(run, "alt+p", "b"))
        return 0;
    const platform::WindowId dialog = WaitForWindow(run, kProviderDialog);
    // "&New", the name, and leaving the field creates the provider.
    if (dialog == 0 ||
        !run.Keys(QStringList{"alt+n"} + KeysOf("Metro") + QStringList{"Tab"}, dialog))
        return 0;
    return dialog;
}

void TestProgramProvider::newProviderBillsTheEntrysCall() {
    ProgramRun run;
    QVERIFY(run.Sim({"phonebook", "add", kEntry, "StepMs=50"}));
    // Chat would start with the call, on a port another program on this machine may hold.
    QVERIFY(run.Import("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kProductKey +
                       "\\General]\n\"ChatEnabled\"=dword:00000000\n"));
    const platform::WindowId dialog = StartOnNewProvider(run);
    QVERIFY2(dialog != 0, "no provider dialog with a new provider");
    // "&Add": a rate of 0.500 from 7 to 23:59 on every day.
    QVERIFY(run.Keys({"alt+a"}, dialog));
    const platform::WindowId rate = WaitForWindow(run, kRateDialog);
    QVERIFY2(rate != 0, "no rate dialog");
    QVERIFY(run.Keys(QStringList{"alt+b"} + KeysOf("0.500") + QStringList{"alt+o"} + KeysOf("7") +
                         QStringList{"Tab", "Return"},
                     rate));
    QVERIFY2(WaitForClose(run, kRateDialog), "rate dialog still open");

    // The grace period has no mnemonic of its own: it comes before "&Set".
    QVERIFY(
        run.Keys(QStringList{"alt+s", "shift+Tab"} + KeysOf("1.5") + QStringList{"alt+s"}, dialog));

    // The new provider's default rate and the one added.
    QVERIFY2(QTest::qWaitFor([&] { return ShowsText(dialog, "07:00"); }, kWaitMs),
             "the added rate is not listed");
    const QImage shot = Grab(dialog);
    QVERIFY(!shot.isNull());
    QDir().mkpath(DV_ARTIFACT_DIR);
    const QString file = QStringLiteral(DV_ARTIFACT_DIR "/provider_info.png");
    QVERIFY(shot.save(file));
    qInfo("screenshot: %s", qPrintable(file));

    // Back in the grace field, Return is the dialog's OK.
    QVERIFY(run.Keys({"shift+Tab", "Return"}, dialog));
    QVERIFY2(WaitForClose(run, kProviderDialog), "provider dialog still open");

    // The entry's items, opened, show its new provider.
    QVERIFY(run.Keys({"Right"}));
    QVERIFY2(
        QTest::qWaitFor([&] { return ShowsText(run.MainWindow(), "Provider: Metro"); }, kWaitMs),
        "the tree does not show the provider");

    // Dial from the tree's menu, let the call run a few seconds, hang up.
    QVERIFY(ChooseFromMenu(run, "Menu", "s"));
    QVERIFY2(QTest::qWaitFor([&] { return CallSeconds(run) >= 3; }, kWaitMs), "never connected");
    QVERIFY(ChooseFromMenu(run, "alt+p", "d"));
    QVERIFY2(QTest::qWaitFor([&] { return !ConnectionUp(run); }, kWaitMs), "still connected");
    QVERIFY(run.CloseBox());

    const auto metro = run.Provider("Metro");
    QVERIFY2(metro, "no Metro.provider");
    const auto added = std::find_if(metro->m_rates.begin(), metro->m_rates.end(),
                                    [](const auto& rate) { return rate->m_rate == 0.5f; });
    QVERIFY(added != metro->m_rates.end());
    QCOMPARE((*added)->StartMinute(), 7 * 60);
    QCOMPARE((*added)->EndMinute(), 23 * 60 + 59);
    QCOMPARE((*added)->m_days, (std::array<uint8_t, 7>{1, 1, 1, 1, 1, 1, 1}));
    QCOMPARE(metro->m_rates.size(), std::size_t(2));
    QCOMPARE(metro->m_graceHours, 1.5f);
    // Free time of 90 minutes, less the call.
    QVERIFY2(metro->m_cycleTime >= 3, qPrintable(QString::number(metro->m_cycleTime)));
    QCOMPARE(metro->m_freeLeft, 90 * 60 - metro->m_cycleTime);
    QCOMPARE(metro->m_cycleCost, 0.0f);
    QCOMPARE(metro->m_history.size(), std::size_t(2));
    QCOMPARE(int(metro->m_history.front().m_kind), int(BILL_CONNECT));
    QCOMPARE(int(metro->m_history.back().m_kind), int(BILL_DISCONNECT));
    for (const auto& record : metro->m_history)
        QCOMPARE(record.m_entryName.Text(), kEntry);

    const auto providers = run.Sim({"reg", "export", kProductKey + "\\Providers"});
    QVERIFY(providers.has_value());
    QVERIFY2(providers->contains("\\Providers\\Metro]"), qPrintable(*providers));
    QCOMPARE(run.Text(kEntriesKey + "\\" + kEntry, "Provider"), std::optional<QString>("Metro"));
}

void TestProgramProvider::closeRequestCancelsTheDialogFirst() {
    ProgramRun run;
    QVERIFY(run.Sim({"phonebook", "add", kEntry}));
    const platform::WindowId dialog = StartOnNewProvider(run);
    QVERIFY2(dialog != 0, "no provider dialog with a new provider");
    QVERIFY2(QTest::qWaitFor([&] { return ShowsText(dialog, "Metro"); }, kWaitMs),
             "the new provider is not shown");

    // The dialog ends as Cancel, which still hands the new provider over; the program then
    // closes and saves it.
    QVERIFY(SendTerminate(run.MainWindow()));
    QVERIFY(run.WaitForExit(kWaitMs));
    QVERIFY2(run.Provider("Metro"), "no Metro.provider");
    const auto providers = run.Sim({"reg", "export", kProductKey + "\\Providers"});
    QVERIFY(providers.has_value());
    QVERIFY2(providers->contains("\\Providers\\Metro]"), qPrintable(*providers));
}

void TestProgramProvider::escapeWhileNamingCreatesNothing() {
    ProgramRun run;
    QVERIFY(run.Sim({"phonebook", "add", kEntry}));
    QVERIFY(run.Start());
    QVERIFY(run.Keys({"Home", "space"}));
    QVERIFY(ChooseFromMenu(run, "alt+p", "b"));
    const platform::WindowId dialog = WaitForWindow(run, kProviderDialog);
    QVERIFY2(dialog != 0, "no provider dialog");
    QVERIFY(run.Keys(QStringList{"alt+n"} + KeysOf("Abandoned") + QStringList{"Escape"}, dialog));
    QVERIFY2(WaitForClose(run, kProviderDialog), "provider dialog still open");
    QVERIFY(run.CloseBox());

    QVERIFY(!QFile::exists(run.Path("start/Abandoned.provider")));
    const auto providers = run.Sim({"reg", "export", kProductKey + "\\Providers"});
    QVERIFY(providers.has_value());
    QVERIFY2(providers->contains("\\Providers\\Primary provider]"), qPrintable(*providers));
    QVERIFY2(!providers->contains("Abandoned"), qPrintable(*providers));
}

// The tree starts with the keys; its one entry is chosen already, so the entry's commands
// work without a click.
void TestProgramProvider::treeSelectsItsEntryAtStart() {
    ProgramRun run;
    QVERIFY(run.Sim({"phonebook", "add", "Vault"}));
    QVERIFY(run.Start());
    QVERIFY(ChooseFromMenu(run, "alt+p", "b"));
    const platform::WindowId dialog = WaitForWindow(run, kProviderDialog);
    QVERIFY2(dialog != 0, "no provider dialog: nothing selected in the tree");
    QVERIFY(run.Keys({"Escape"}, dialog));
    QVERIFY2(WaitForClose(run, kProviderDialog), "provider dialog still open");
    QVERIFY(run.CloseBox());
}

QTEST_MAIN(TestProgramProvider)
#include "e2e_provider.moc"
