// The properties sheet in the real program under X, driven from the keyboard: the General
// page's background and refresh interval, and a launch item made on the Launch page. The
// screenshots of both pages are kept as artifacts of the run.

#include "ProgramRun.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

namespace {

const QString kGeneralKey = kProductKey + QStringLiteral("\\General");
constexpr int kWaitMs = 30000;
// The connection pane's plain background.
constexpr QRgb kPaneGrey = qRgb(192, 192, 192);

QImage Shot(platform::WindowId window) {
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(
        QImage::Format_RGB32);
}

bool KeepArtifact(const QImage& shot, const QString& name) {
    QDir().mkpath(DV_ARTIFACT_DIR);
    const QString file = QStringLiteral(DV_ARTIFACT_DIR "/") + name;
    qInfo("screenshot: %s", qPrintable(file));
    return shot.save(file);
}

// Pixels that are the pane's grey in after but were not in before.
int TurnedGrey(const QImage& before, const QImage& after) {
    if (before.size() != after.size())
        return 0;
    int count = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x)
            count += after.pixel(x, y) == kPaneGrey && before.pixel(x, y) != kPaneGrey ? 1 : 0;
    }
    return count;
}

// Dark text on a light ground, as in labels and fields, or light on dark, as in a selected
// row of a list.
enum class Ink { Dark, Light };

// Whether the text, drawn in the widgets' font, stands in the shot: somewhere its ink and the
// clear pixels around it split into two tones. A few stray pixels are allowed, for the
// underline of a mnemonic and the edges of the glyphs.
bool ShowsText(const QImage& shot, const QString& text, Ink wanted = Ink::Dark) {
    constexpr int margin = 2;
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    QImage drawn(metrics.horizontalAdvance(text) + 4 * margin, metrics.height() + 4 * margin,
                 QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(2 * margin, 2 * margin + metrics.ascent(), text);
    }
    // Only a pixel's width of ground above and below the glyphs: rows of a list are tight.
    QRect box;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (qAlpha(drawn.pixel(x, y)) != 0)
                box |= QRect(x, y, 1, 1);
        }
    }
    const QImage glyphs = drawn.copy(box.adjusted(-margin, -1, margin, 1));
    QList<QPoint> ink;
    QList<QPoint> clear;
    for (int y = 0; y < glyphs.height(); ++y) {
        for (int x = 0; x < glyphs.width(); ++x) {
            const int alpha = qAlpha(glyphs.pixel(x, y));
            if (alpha > 200)
                ink << QPoint(x, y);
            else if (alpha == 0)
                clear << QPoint(x, y);
        }
    }
    if (ink.isEmpty())
        return false;
    const int allowed = int(ink.size() + clear.size()) / 25;
    for (int top = 0; top + glyphs.height() <= shot.height(); ++top) {
        for (int left = 0; left + glyphs.width() <= shot.width(); ++left) {
            const QPoint at(left, top);
            const int inkTone = qGray(shot.pixel(at + ink.first()));
            const int clearTone = qGray(shot.pixel(at + clear.first()));
            if (std::abs(inkTone - clearTone) < 80)
                continue;
            const int middle = (inkTone + clearTone) / 2;
            const bool darkInk = inkTone < clearTone;
            if (darkInk != (wanted == Ink::Dark))
                continue;
            int wrong = 0;
            for (const QPoint& p : ink) {
                wrong += (qGray(shot.pixel(at + p)) < middle) != darkInk ? 1 : 0;
                if (wrong > allowed)
                    break;
            }
            for (const QPoint& p : clear) {
                if (wrong > allowed)
                    break;
                wrong += (qGray(shot.pixel(at + p)) < middle) == darkInk ? 1 : 0;
            }
            if (wrong <= allowed)
                return true;
        }
    }
    return false;
}

// xdotool's names of the keys that type the text.
QStringList KeysOf(const QString& text) {
    QStringList keys;
    for (const QChar c : text)
        keys << QString(c);
    return keys;
}

// The same for texts with paths in them.
QStringList PathKeysOf(const QString& text) {
    QStringList keys;
    for (const QChar c : text) {
        if (c == u'/')
            keys << QStringLiteral("slash");
        else if (c == u'.')
            keys << QStringLiteral("period");
        else
            keys << QString(c);
    }
    return keys;
}

// The window's inside, as the X server has it.
QSize WindowSize(platform::WindowId window) {
    QProcess xwininfo;
    xwininfo.start("xwininfo", {"-id", QString::number(window)});
    if (!xwininfo.waitForFinished(30000))
        return {};
    static const QRegularExpression form(QStringLiteral("Width: (\\d+).*Height: (\\d+)"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const auto match = form.match(QString::fromLocal8Bit(xwininfo.readAllStandardOutput()));
    return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
}

// A shown window of the program with the title other than the main window: the file
// dialog bears the program's name as well.
platform::WindowId DialogTitled(ProgramRun& run, const QString& title) {
    QProcess xdotool;
    xdotool.start("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                              QString::number(run.ProcessId()), "--name", title});
    if (!xdotool.waitForFinished(30000))
        return 0;
    for (const QString& line :
         QString::fromLocal8Bit(xdotool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const platform::WindowId window = line.trimmed().toULongLong();
        if (window != 0 && window != run.MainWindow())
            return window;
    }
    return 0;
}

} // namespace

class TestProgramProperties : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void generalPageAppliesAtOnce();
    void launchPageMakesAnItem();
    void sheetOpensAtItsPagesSizeOnTheFirstControl();
    void browseTakesAProgramWithoutExtension();

private:
    platform::WindowId OpenProperties(ProgramRun& run);
};

void TestProgramProperties::initTestCase() {
    QVERIFY2(platform::X11WindowSystem::create() != nullptr, "needs an X display");
}

platform::WindowId TestProgramProperties::OpenProperties(ProgramRun& run) {
    if (!run.Keys({"alt+o", "p"}))
        return 0;
    platform::WindowId sheet = 0;
    if (!QTest::qWaitFor([&] { return (sheet = run.FindWindow("^Dialvane 95 Properties$")) != 0; },
                         kWaitMs))
        qWarning("no properties sheet");
    return sheet;
}

void TestProgramProperties::generalPageAppliesAtOnce() {
    ProgramRun run;
    // A refresh a minute apart: a repaint within the waits below is the page's own.
    QVERIFY(run.Import("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kGeneralKey +
                       "]\n\"Refresh Screen\"=dword:00000008\n"));
    QVERIFY(run.Start());
    const platform::WindowId sheet = OpenProperties(run);
    QVERIFY(sheet != 0);
    QTRY_VERIFY_WITH_TIMEOUT(ShowsText(Shot(sheet), "1 minute"), kWaitMs);
    QVERIFY(KeepArtifact(Shot(sheet), "general-page.png"));

    const QImage before = Shot(run.MainWindow());
    // A mnemonic clicks its button a moment later; Apply takes keys once it is enabled.
    QVERIFY(run.Keys({"alt+2"}, sheet));
    QTRY_VERIFY_WITH_TIMEOUT(ShowsText(Shot(sheet), "Apply"), kWaitMs);
    QVERIFY(run.Keys({"alt+a"}, sheet));
    // The pane's part that the sheet leaves uncovered turns grey, without waiting for a tick.
    QTRY_VERIFY_WITH_TIMEOUT(TurnedGrey(before, Shot(run.MainWindow())) > 2000, kWaitMs);

    QVERIFY(run.Keys({"alt+r", "End"}, sheet));
    QTRY_VERIFY_WITH_TIMEOUT(ShowsText(Shot(sheet), "2 minutes"), kWaitMs);
    QVERIFY(run.Keys({"Return"}, sheet));
    QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^Dialvane 95 Properties$") == 0, kWaitMs);

    QVERIFY(run.CloseBox());
    QCOMPARE(run.Int(kGeneralKey, "Draw Fancy Background"), std::optional<int>(0));
    QCOMPARE(run.Int(kGeneralKey, "Refresh Screen"), std::optional<int>(9));
}

void TestProgramProperties::launchPageMakesAnItem() {
    ProgramRun run;
    QVERIFY(run.Start());
    const platform::WindowId sheet = OpenProperties(run);
    QVERIFY(sheet != 0);
    QTRY_VERIFY_WITH_TIMEOUT(ShowsText(Shot(sheet), "General Preferences"), kWaitMs);
    // The first-start provider has no launch items; typing the name makes one.
    QVERIFY(run.Keys({"ctrl+Tab"}, sheet));
    QTRY_VERIFY_WITH_TIMEOUT(ShowsText(Shot(sheet), "Close wnd title"), kWaitMs);
    QVERIFY(run.Keys(QStringList{"alt+p"} + KeysOf("xclock"), sheet));
    // The new item's row, selected.
    QTRY_VERIFY_WITH_TIMEOUT(ShowsText(Shot(sheet), "xclock", Ink::Light), kWaitMs);

    // From the name: ". . .", the show mode, parameters, path, then the delay.
    QVERIFY(run.Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "7", "0"}, sheet));
    QVERIFY(run.Keys({"shift+Tab", "shift+Tab", "shift+Tab", "Down", "Down", "Down"}, sheet));
    QTRY_VERIFY_WITH_TIMEOUT(ShowsText(Shot(sheet), "Minimized, don't activate"), kWaitMs);
    QVERIFY(ShowsText(Shot(sheet), "70", Ink::Light));
    QVERIFY(KeepArtifact(Shot(sheet), "launch-page.png"));
    QVERIFY(run.Keys({"Tab", "Return"}, sheet));
    QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^Dialvane 95 Properties$") == 0, kWaitMs);

    QVERIFY(run.CloseBox());
    const std::unique_ptr<CProviderObj> provider = run.Provider("Primary provider");
    QVERIFY(provider != nullptr);
    QCOMPARE(provider->m_launchItems.size(), std::size_t(1));
    const CLaunchObj& item = *provider->m_launchItems[0];
    QCOMPARE(item.m_application.Text(), QStringLiteral("xclock"));
    QCOMPARE(item.m_delay, uint16_t(70));
    QCOMPARE(item.m_showMode, uint16_t(3));
}

// The pages are 398 x 212 dialog units of the program's font: a quarter of its average
// character width and an eighth of its height each. The tab bar, the buttons and controls
// that need more room in this font than in dialog units add a few lines at most.
void TestProgramProperties::sheetOpensAtItsPagesSizeOnTheFirstControl() {
    ProgramRun run;
    QVERIFY(run.Start());
    const platform::WindowId sheet = OpenProperties(run);
    QVERIFY(sheet != 0);
    QTRY_VERIFY_WITH_TIMEOUT(ShowsText(Shot(sheet), "General Preferences"), kWaitMs);
    QVERIFY(KeepArtifact(Shot(sheet), "general-page-sized.png"));
    const QFontMetrics metrics(QApplication::font());
    const QSize page(398 * metrics.averageCharWidth() / 4, 212 * metrics.height() / 8);
    const QSize size = WindowSize(sheet);
    QVERIFY2(
        size.width() >= page.width() && size.width() <= page.width() + 6 * metrics.height(),
        qPrintable(QStringLiteral("%1 wide for pages of %2").arg(size.width()).arg(page.width())));
    QVERIFY2(size.height() >= page.height() &&
                 size.height() <= page.height() + 12 * metrics.height(),
             qPrintable(
                 QStringLiteral("%1 high for pages of %2").arg(size.height()).arg(page.height())));

    // The keys start on the first check box: Space turns on dialing at start-up.
    QVERIFY(run.Keys({"space"}, sheet));
    QTRY_VERIFY_WITH_TIMEOUT(ShowsText(Shot(sheet), "Apply"), kWaitMs);
    QVERIFY(run.Keys({"Return"}, sheet));
    QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^Dialvane 95 Properties$") == 0, kWaitMs);
    QVERIFY(run.CloseBox());
    QCOMPARE(run.Int(kGeneralKey, "Startup Dial"), std::optional<int>(1));
}

// The tool's ". . ." comes right after its field; the dialog takes a program's name as it is.
void TestProgramProperties::browseTakesAProgramWithoutExtension() {
    ProgramRun run;
    QVERIFY(run.Start());
    const platform::WindowId sheet = OpenProperties(run);
    QVERIFY(sheet != 0);
    QTRY_VERIFY_WITH_TIMEOUT(ShowsText(Shot(sheet), "General Preferences"), kWaitMs);
    // Its mnemonic is shared with the sound's check box, which comes first and follows the
    // tool's ". . ."
    QVERIFY(run.Keys({"alt+p", "shift+Tab", "space"}, sheet));
    platform::WindowId chooser = 0;
    QVERIFY2(QTest::qWaitFor([&] { return (chooser = DialogTitled(run, "^Dialvane 95$")) != 0; },
                             kWaitMs),
             "no file dialog");
    QVERIFY(run.Keys(
        QStringList{"ctrl+a"} + PathKeysOf("/usr/bin/xmessage") + QStringList{"Return"}, chooser));
    QTRY_VERIFY_WITH_TIMEOUT(DialogTitled(run, "^Dialvane 95$") == 0, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(ShowsText(Shot(sheet), "/usr/bin/xmessage"), kWaitMs);
    // Back in the field, Return is the sheet's OK; on the button it would browse again.
    QVERIFY(run.Keys({"shift+Tab", "Return"}, sheet));
    QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^Dialvane 95 Properties$") == 0, kWaitMs);
    QVERIFY(run.CloseBox());
    QCOMPARE(run.Text(kGeneralKey, "Dial Up Script Tool"),
             std::optional<QString>("/usr/bin/xmessage"));
}

QTEST_MAIN(TestProgramProperties)
#include "e2e_properties.moc"
