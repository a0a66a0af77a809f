// The phonebook, the providers and the entry statistics through the real program: entries
// made with the simulated system's tool, statistics and provider files left on disk.

#include "ProgramRun.h"

#include <QFile>
#include <QTest>

namespace {

const QString kEntriesKey = kProductKey + QStringLiteral("\\RAS Entries");

} // namespace

// Each test builds its own ProgramRun, prepares phonebook or registry through it, lets the program
// start and end, and only then reads what was left behind. Nothing carries over from one test to
// the next, and the checks rely on the program having finished its writing.
class TestProgramPhonebook : public QObject {
    Q_OBJECT

private slots:
    void firstRunWritesThePrimaryProvider();
    void entriesGetStatisticsAndLoseThemWhenDeleted();
    void statisticsSurviveARestart();
};

void TestProgramPhonebook::firstRunWritesThePrimaryProvider() {
    ProgramRun run;
    QVERIFY(run.Start());
    QVERIFY(run.CloseBox());

    const QByteArray file = FileBytes(run.Path("start/Primary provider.provider"));
    // The explicit 18 is needed because the text holds zero bytes: six bytes of header, whose 0x0c
    // is the length of the name, then its 12 letters. The literal is split so that the C is not
    // read as another hex digit of \x00.
    QCOMPARE(file.size(), 125);
    // The provider record of a new provider opens with its class.
    QVERIFY(file.startsWith(QByteArray("\xff\xff\x00\x00\x0c\x00"
                                       "CProviderObj",
                                       18)));
    const auto sim = run.Sim({"reg", "export", kProductKey + "\\Providers"});
    QVERIFY(sim.has_value());
    // The closing bracket pins the end of the key, so a longer provider name would not match.
    QVERIFY2(sim->contains("\\Providers\\Primary provider]"), qPrintable(*sim));
}

void TestProgramPhonebook::entriesGetStatisticsAndLoseThemWhenDeleted() {
    ProgramRun run;
    QVERIFY(run.Sim({"phonebook", "add", "Zeta Net", "Phone=555-0199"}));
    QVERIFY(run.Sim({"phonebook", "add", "Alpha Net", "Phone=555-0100"}));
    QVERIFY(run.Start());
    QVERIFY(run.CloseBox());
    for (const char* entry : {"Alpha Net", "Zeta Net"}) {
        const QString key = kEntriesKey + "\\" + entry;
        QCOMPARE(run.Text(key, "Provider"), std::optional<QString>("Primary provider"));
        QCOMPARE(run.Dword(key, "Attempts"), std::optional<uint32_t>(0));
        // The cost is a float, but zero has all bits clear and so reads as dword 0. A missing
        // value would fail here, being an empty optional.
        QCOMPARE(run.Dword(key, "Last call cost"), std::optional<uint32_t>(0));
    }

    // An entry that left the phonebook loses its statistics at the next exit.
    QVERIFY(run.Sim({"phonebook", "delete", "Zeta Net"}));
    QVERIFY(run.Start());
    QVERIFY(run.Terminate());
    // The entry still in the phonebook must keep its values; otherwise wiping the whole key would
    // pass too.
    QVERIFY(run.Text(kEntriesKey + "\\Alpha Net", "Provider").has_value());
    QVERIFY(!run.Text(kEntriesKey + "\\Zeta Net", "Provider").has_value());
}

void TestProgramPhonebook::statisticsSurviveARestart() {
    ProgramRun run;
    // The entry has to exist before the start, since statistics without a phonebook entry are
    // dropped.
    QVERIFY(run.Sim({"phonebook", "add", "Home ISP"}));
    // 1.5 as the four bytes of a float, 351 seconds, 7 attempts.
    QVERIFY(run.Import("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kEntriesKey +
                       "\\Home ISP]\n\"Provider\"=\"Primary provider\"\n"
                       "\"Attempts\"=dword:00000007\n\"Connects\"=dword:00000003\n"
                       "\"Drops\"=dword:00000001\n\"Last call elapsed\"=dword:0000015f\n"
                       "\"Last call cost\"=dword:3fc00000\n"));
    // The second round starts from what the first left, so a value damaged in saving or loading
    // shows up.
    for (int start = 0; start < 2; ++start) {
        QVERIFY(run.Start());
        QVERIFY(run.CloseBox());
    }
    const QString key = kEntriesKey + "\\Home ISP";
    // Read as a float, 0x3fc00000 has exponent 127 and the top fraction bit set: 1.5.
    QCOMPARE(run.Float(key, "Last call cost"), std::optional<float>(1.5f));
    QCOMPARE(run.Dword(key, "Attempts"), std::optional<uint32_t>(7));
    QCOMPARE(run.Dword(key, "Connects"), std::optional<uint32_t>(3));
    QCOMPARE(run.Dword(key, "Drops"), std::optional<uint32_t>(1));
    QCOMPARE(run.Dword(key, "Last call elapsed"), std::optional<uint32_t>(351));
}

QTEST_MAIN(TestProgramPhonebook)
#include "e2e_phonebook.moc"
