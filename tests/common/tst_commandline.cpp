/*
 * Feeds command line tails to ParseCommandLine() and checks both of its results: the optional
 * switch values it returns and the trace lines it hands to a callback while parsing. parse_data()
 * builds the table and parse() runs once for each row. Switch names match in any case, while
 * values keep theirs.
 */
#include "common/CommandLine.h"

#include <QTest>

// Absent switches are null variants in the table.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void parse_data() {
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QVariant>("provider");
        QTest::addColumn<QVariant>("minutes");
        QTest::addColumn<QStringList>("trace");

        const QVariant none;
        const auto providerLine = [](const char* name) {
            return QStringLiteral("Provider startup parameter set to '%1'").arg(name);
        };
        // Takes text, not a number, because the trace quotes the value as typed: "+4" is parsed to
        // 4 but reported as "+4".
        const auto minutesLine = [](const char* value) {
            return QStringLiteral("Launch disconnect time set to '%1' minutes after launch")
                .arg(value);
        };

        QTest::newRow("empty") << QString() << none << none << QStringList();
        QTest::newRow("no switch")
            << QStringLiteral("hello world") << none << none << QStringList();
        QTest::newRow("both, typed in lower case")
            << QStringLiteral("/provider:Home ISP /disconnect:15") << QVariant("Home ISP")
            << QVariant(15.0f) << QStringList{providerLine("Home ISP"), minutesLine("15")};
        // The lines follow a fixed order, provider before minutes, not the order in the tail.
        QTest::newRow("provider line first whatever the order")
            << QStringLiteral("/DISCONNECT:15 /PROVIDER:Home") << QVariant("Home")
            << QVariant(15.0f) << QStringList{providerLine("Home"), minutesLine("15")};
        QTest::newRow("fraction") << QStringLiteral("/DISCONNECT:2.5") << none << QVariant(2.5f)
                                  << QStringList{minutesLine("2.5")};
        // Text that does not start with a number counts as 0, and the switch is still present and
        // reported.
        QTest::newRow("not a number") << QStringLiteral("/DISCONNECT:abc") << none << QVariant(0.0f)
                                      << QStringList{minutesLine("abc")};
        QTest::newRow("leading blanks skipped, trailing text ignored")
            << QStringLiteral("/disconnect:  7.25min") << none << QVariant(7.25f)
            << QStringList{minutesLine("  7.25min")};
        QTest::newRow("signs") << QStringLiteral("/DISCONNECT:+4") << none << QVariant(4.0f)
                               << QStringList{minutesLine("+4")};
        QTest::newRow("negative") << QStringLiteral("/DISCONNECT:-3") << none << QVariant(-3.0f)
                                  << QStringList{minutesLine("-3")};
        // A value ends one character before the next switch, at the place of the separating blank.
        // Without a blank that character is part of the name, so "ISP" gives "IS".
        QTest::newRow("no blank before the next switch")
            << QStringLiteral("/PROVIDER:ISP/DISCONNECT:5") << QVariant("IS") << QVariant(5.0f)
            << QStringList{providerLine("IS"), minutesLine("5")};
        QTest::newRow("case of the value kept")
            << QStringLiteral("/Provider:MyNet") << QVariant("MyNet") << none
            << QStringList{providerLine("MyNet")};
        QTest::newRow("first occurrence only")
            << QStringLiteral("/PROVIDER:One /PROVIDER:Two") << QVariant("One") << none
            << QStringList{providerLine("One")};
        QTest::newRow("switch at the very end")
            << QStringLiteral("/PROVIDER:") << QVariant(QString("")) << none
            << QStringList{providerLine("")};
        // With no character between the colon and the next switch there is nothing to leave out,
        // and the value is empty.
        QTest::newRow("next switch right after the colon")
            << QStringLiteral("/PROVIDER:/DISCONNECT:1") << QVariant(QString("")) << QVariant(1.0f)
            << QStringList{providerLine(""), minutesLine("1")};
        // One character whose upper case is two must not shift the values.
        QTest::newRow("sharp s before the switch")
            << QStringLiteral("stra\u00dfe /PROVIDER:Net") << QVariant("Net") << none
            << QStringList{providerLine("Net")};
    }
    void parse() {
        QFETCH(QString, tail);
        QFETCH(QVariant, provider);
        QFETCH(QVariant, minutes);
        QFETCH(QStringList, trace);

        QStringList lines;
        const CCommandLineSwitches switches =
            ParseCommandLine(tail, [&lines](const QString& line) { lines << line; });

        // Presence is compared first, since an empty optional must not be dereferenced and a
        // missing switch differs from an empty or zero value.
        QCOMPARE(switches.provider.has_value(), provider.isValid());
        if (provider.isValid()) {
            QCOMPARE(*switches.provider, provider.toString());
        }
        QCOMPARE(switches.disconnectMinutes.has_value(), minutes.isValid());
        if (minutes.isValid()) {
            QCOMPARE(*switches.disconnectMinutes, minutes.toFloat());
        }
        QCOMPARE(lines, trace);
    }
};

// Parsing needs no application object, so this program runs without one.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
