/*
 * Checks the helpers that read and write settings in the registry, with sections and value names
 * given as string ids. Each test gets a new test platform and so starts from an empty store. A
 * reader returns the caller's default when the value is missing or has an unsuitable type.
 * Intervals are stored as positions in a table, not as seconds, and a position outside the table
 * gives a fixed fallback. The string table itself is compared with the full expected texts.
 */
#include "common/Settings.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "support/TestPlatform.h"

#include <QTest>

using platform::RegValue;

namespace {
// Spelled out here so that the direct registry checks do not depend on the string table that the
// helpers use.
const QString kGeneralKey = QStringLiteral("Software\\Fernhill Software\\Dialvane 95\\General");
}

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void init() { m_platform = std::make_unique<TestPlatform>(); }
    void cleanup() { m_platform.reset(); }

    void emptyStoreGivesDefaults() {
        // The default passed in is a table position as well, not a number of seconds; the two
        // merely agree for 1 to 3.
        QCOMPARE(IntervalSeconds(GetSettingInt(IDS_SECTION_GENERAL, IDS_REFRESH_SCREEN, 1)), 1);
        QCOMPARE(IntervalSeconds(GetSettingInt(IDS_SECTION_GENERAL, IDS_BUSY_DELAY, 3)), 3);
        QCOMPARE(GetSettingInt(IDS_SECTION_GENERAL, IDS_CHAT_PORT, 5678), 5678);
        QCOMPARE(GetSettingString(IDS_SECTION_GENERAL, IDS_ACTIVE_PROVIDER,
                                  LoadStr(IDS_ACTIVE_PROVIDER_DEFAULT)),
                 QStringLiteral("\"Primary provider\""));
        // Reading must not create the section.
        QVERIFY(!m_platform->registry().keyExists(kGeneralKey));
    }

    void intervalPositions_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("seconds");
        // A position outside the table is not moved to the nearest end: 12 gives 3 seconds, not
        // the 120 of the last position.
        QTest::newRow("below the table") << 0 << 3;
        QTest::newRow("negative") << -1 << 3;
        QTest::newRow("above the table") << 12 << 3;
        QTest::newRow("first") << 1 << 1;
        QTest::newRow("second") << 2 << 2;
        QTest::newRow("third") << 3 << 3;
        // From here on position and seconds differ, so a mix-up of the two would show: position 4
        // means 5 seconds and position 9 means 120.
        QTest::newRow("fourth") << 4 << 5;
        QTest::newRow("fifth") << 5 << 10;
        QTest::newRow("sixth") << 6 << 20;
        QTest::newRow("seventh") << 7 << 40;
        QTest::newRow("eighth") << 8 << 60;
        QTest::newRow("last") << 9 << 120;
    }
    void intervalPositions() {
        QFETCH(int, stored);
        QFETCH(int, seconds);
        QVERIFY(WriteSettingInt(IDS_SECTION_GENERAL, IDS_BUSY_DELAY, stored));
        // A value has been stored, so the default 3 plays no part. For 0, -1 and 12 the 3 seconds
        // come from IntervalSeconds, which receives the stored number as it is.
        QCOMPARE(IntervalSeconds(GetSettingInt(IDS_SECTION_GENERAL, IDS_BUSY_DELAY, 3)), seconds);
    }

    void intervalLabels() {
        const auto& table = IntervalTable();
        QCOMPARE(table.size(), size_t(9));
        QCOMPARE(table.front().label, QStringLiteral("1 second"));
        // The table counts from 0 while stored positions count from 1, so index 3 is position 4
        // and index 7 is position 8, whose 60 seconds are shown as a minute.
        QCOMPARE(table.at(3).label, QStringLiteral("5 seconds"));
        QCOMPARE(table.at(7).label, QStringLiteral("1 minute"));
        QCOMPARE(table.back().label, QStringLiteral("2 minutes"));
    }

    void integerWrittenAsDword() {
        // -1 is stored as the four bytes of 0xffffffff and must come back signed. The default of
        // 150 in the last check shows that the value was really found.
        QVERIFY(WriteSettingInt(IDS_SECTION_SETTINGS, IDS_CONNECT_PANE, -1));
        const auto stored = m_platform->registry().readValue(
            QStringLiteral("Software\\Fernhill Software\\Dialvane 95\\Settings"),
            QStringLiteral("ConnectPane"));
        QVERIFY(stored);
        QCOMPARE(stored->type, uint32_t(platform::REG_DWORD));
        QCOMPARE(stored->data, QByteArray("\xff\xff\xff\xff", 4));
        QCOMPARE(GetSettingInt(IDS_SECTION_SETTINGS, IDS_CONNECT_PANE, 150), -1);
    }

    // The product key of the direct-access areas names the same key as the helpers' path.
    void productKeyMatchesHelpers() {
        // Written through the helpers and read back directly under the key from the string table.
        // That text begins with SOFTWARE where the path used above has Software, so the match
        // relies on registry names ignoring case.
        QVERIFY(WriteSettingString(IDS_SECTION_GENERAL, IDS_CHAT_HANDLE, QStringLiteral("Zed")));
        const auto stored = m_platform->registry().readValue(
            LoadStr(IDS_PRODUCT_KEY) + QStringLiteral("\\General"), QStringLiteral("chat HANDLE"));
        QVERIFY(stored);
        QCOMPARE(stored->toString(), QStringLiteral("Zed"));
    }

    void integerFromStoredType_data() {
        QTest::addColumn<RegValue>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("dword") << RegValue::fromDword(7) << 7;
        // 0xfffffffe is 4294967294 unsigned, and the same bits read as a signed number are -2.
        QTest::newRow("dword read signed") << RegValue::fromDword(0xfffffffe) << -2;
        // The lowest byte comes first. The length is given because the zero bytes would otherwise
        // end the literal early.
        QTest::newRow("binary of four bytes")
            << RegValue::fromBinary(QByteArray("\x05\x00\x00\x00", 4)) << 5;
        // Only the first four bytes count: 2 + 1 * 256 = 258, and the trailing two are ignored.
        QTest::newRow("binary longer than four bytes")
            << RegValue::fromBinary(QByteArray("\x02\x01\x00\x00\xff\xff", 6)) << 258;
        // Three bytes are not padded to four, so the default 42 comes back and not 5.
        QTest::newRow("binary too short is missing")
            << RegValue::fromBinary(QByteArray("\x05\x00\x00", 3)) << 42;
        // Text is not parsed as a number, even when it holds only digits.
        QTest::newRow("text is missing") << RegValue::fromString(QStringLiteral("7")) << 42;
    }
    void integerFromStoredType() {
        QFETCH(RegValue, stored);
        QFETCH(int, expected);
        // Goes straight to the registry because WriteSettingInt could not produce the binary and
        // text rows. The value name has to equal the text of IDS_STARTUP_DIAL, or the reader would
        // miss it and return 42 for each row.
        QVERIFY(
            m_platform->registry().writeValue(kGeneralKey, QStringLiteral("Startup Dial"), stored));
        QCOMPARE(GetSettingInt(IDS_SECTION_GENERAL, IDS_STARTUP_DIAL, 42), expected);
    }

    void textRoundTripAndWrongType() {
        const QString path = QStringLiteral("c:\\Program Files\\scripter.exe");
        QVERIFY(WriteSettingString(IDS_SECTION_GENERAL, IDS_SCRIPT_TOOL, path));
        QCOMPARE(GetSettingString(IDS_SECTION_GENERAL, IDS_SCRIPT_TOOL, QString()), path);
        // An empty text is still a stored value, so the reader must return it and not the default.
        QVERIFY(WriteSettingString(IDS_SECTION_GENERAL, IDS_SCRIPT_TOOL, QString()));
        QCOMPARE(GetSettingString(IDS_SECTION_GENERAL, IDS_SCRIPT_TOOL, QStringLiteral("x")),
                 QString());

        // A number under a name that is read as text counts as missing; it is not turned into "3".
        QVERIFY(WriteSettingInt(IDS_SECTION_GENERAL, IDS_CONNECT_WAV, 3));
        QCOMPARE(
            GetSettingString(IDS_SECTION_GENERAL, IDS_CONNECT_WAV, QStringLiteral("connect.wav")),
            QStringLiteral("connect.wav"));
    }

    // The comparison is exact: spelling, double spaces and line breaks in these rows are part of
    // the check, so a change to a text in the string table has to be made here too. Rows are named
    // after the numeric id, which tells you which entry failed.
    void texts_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        // The cast makes the cell match the int column, whose type Qt Test checks at run time.
        QTest::newRow("174") << int(IDS_UNTESTED_PLATFORM)
                             << QStringLiteral(
                                    "Currently, this version of the software has not been tested "
                                    "under this enviroment.  We have plans to support this "
                                    "environment after we stabalize our Windows 95 product.  "
                                    "Check WWW site in readme.doc for updates.");
        QTest::newRow("104") << int(IDS_SOCKETS_FAILED)
                             << QStringLiteral("Windows sockets initialization failed.");
        QTest::newRow("161") << int(IDS_SUSPENDED_CONNECTION)
                             << QStringLiteral(
                                    "Your RAS connection appears to be in a suspended state?  "
                                    "First, check other windows for a reconnect dialog box and "
                                    "select cancel.  If you can't find a reconnect dialog box, "
                                    "chances are you RAS connection is hung.. reload w \nindows "
                                    "try again.");
        QTest::newRow("169") << int(IDS_NO_REESTABLISH_WINDOW)
                             << QStringLiteral(
                                    "Can't find \"Reestablish\" window?  Please goto menu item "
                                    "Options, properties, general tab and enter the text found in "
                                    "the Reestablish connection dialog from windows.  After "
                                    "updating the text, exit Dialvane 95 and start again. \n");
        QTest::newRow("176") << int(IDS_FORCED_DISCONNECT_TIP)
                             << QStringLiteral(
                                    "** Tip: To force disconnect after launching:\nAdd "
                                    "\"/disconnect:minutes\" to your Dialvane 95 program startup "
                                    "arguments. For example, \"dialvane /disconnect:15\"  will "
                                    "shutdown all launched applications and disconnect in 15 "
                                    "minutes.");
        QTest::newRow("151") << int(IDS_PRODUCT_KEY)
                             << QStringLiteral("SOFTWARE\\Fernhill Software\\Dialvane 95");
        QTest::newRow("106") << int(IDS_SCRIPT_TOOL_DEFAULT)
                             << QStringLiteral("c:\\Program Files\\accessories\\scripter.exe");
        QTest::newRow("212") << int(IDS_ACTIVE_PROVIDER_DEFAULT)
                             << QStringLiteral("\"Primary provider\"");
        QTest::newRow("133") << int(IDS_STATE_REAUTHENTICATE)
                             << QStringLiteral("Reauthenticatation started");
        QTest::newRow("145 after the gap")
            << int(IDS_STATE_PROJECTED) << QStringLiteral("Projected");
        QTest::newRow("256") << int(IDS_LAUNCH_AUTOLOAD_FAILED)
                             << QStringLiteral(".. launch autoload failed");
        QTest::newRow("32779") << int(IDS_PROVIDER) << QStringLiteral("Provider");
        QTest::newRow("57344") << int(IDS_APP_TITLE) << QStringLiteral("Dialvane 95");
        // An id without a text gives an empty string and no error, so a caller cannot tell a
        // missing entry from an empty one.
        QTest::newRow("unknown id") << 146 << QString();
    }
    void texts() {
        QFETCH(int, id);
        QFETCH(QString, text);
        QCOMPARE(LoadStr(id), text);
    }

    void providerQuestionTakesFileAndCause() {
        // The order of the two calls matters, because each arg fills the lowest-numbered
        // placeholder still left: first the file name, then the cause.
        const QString question =
            LoadStr(IDS_PROVIDER_UNREADABLE).arg(QStringLiteral("Home.provider")).arg(3);
        QVERIFY(question.startsWith(QStringLiteral("Error in file \"Home.provider\", (3)\n"
                                                   "Possible cause is using a older")));
        QVERIFY(question.endsWith(QStringLiteral("Ignore and overwrite provider billing info?")));
    }

private:
    // Created in init and dropped in cleanup, so nothing stored by one test or data row reaches
    // the next.
    std::unique_ptr<TestPlatform> m_platform;
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
