#include "platform/sound/QtSound.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

QStringList g_messages;

void Collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_messages.append(message);
}

// A short, valid PCM wave file: 8-bit mono silence.
QByteArray SilentWave() {
    const QByteArray samples(800, char(0x80));
    auto le32 = [](quint32 v) {
        QByteArray b(4, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    auto le16 = [](quint16 v) {
        QByteArray b(2, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    return "RIFF" + le32(36 + quint32(samples.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
           le32(8000) + le32(8000) + le16(1) + le16(8) + "data" + le32(quint32(samples.size())) +
           samples;
}

} // namespace

class TestSound : public QObject {
    Q_OBJECT

private slots:
    void saysNothing_data();
    void saysNothing();
    void missingModuleIsSaidOnce();
};

void TestSound::saysNothing_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("missing file") << "nowhere.wav";
    QTest::newRow("a sound") << "connect.wav";
    QTest::newRow("not a sound") << "hail.wav";
}

// Whether or not the machine has a sound device, playing and beeping must not fill the
// console with complaints.
void TestSound::saysNothing() {
    QFETCH(QString, file);
    QTemporaryDir dir;
    QFile connect(dir.filePath(QStringLiteral("connect.wav")));
    QVERIFY(connect.open(QIODevice::WriteOnly));
    connect.write(SilentWave());
    connect.close();
    QFile hail(dir.filePath(QStringLiteral("hail.wav")));
    QVERIFY(hail.open(QIODevice::WriteOnly));
    hail.write("not a wave");
    hail.close();

    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(Collect);
    {
        platform::QtSound sound(QStringLiteral(DV_SOUND_MODULE));
        sound.playWav(dir.filePath(file));
        sound.playWav(dir.filePath(file));
        sound.beep();
        QTest::qWait(200);
    }
    qInstallMessageHandler(previous);
    QCOMPARE(g_messages.join(u'|'), QString());
}

// Without its device module the program still records every sound, says once why it plays
// none, and goes on.
void TestSound::missingModuleIsSaidOnce() {
    QTemporaryDir dir;
    const QString wave = dir.filePath(QStringLiteral("connect.wav"));
    QFile connect(wave);
    QVERIFY(connect.open(QIODevice::WriteOnly));
    connect.write(SilentWave());
    connect.close();
    const QString log = dir.filePath(QStringLiteral("sounds.log"));
    qputenv("DIALVANE_SOUND_LOG", log.toLocal8Bit());
    {
        platform::QtSound sound(dir.filePath(QStringLiteral("nothing-here.so")));
        sound.playWav(wave);
        sound.beep();
        sound.playWav(wave);
    }
    qunsetenv("DIALVANE_SOUND_LOG");
    QFile recorded(log);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(recorded.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], "play " + wave);
    QVERIFY2(lines[1].startsWith("no sound module ("), qPrintable(lines[1]));
    QVERIFY2(lines[1].contains("nothing-here.so"), qPrintable(lines[1]));
    QCOMPARE(lines.mid(2), (QStringList{"beep", "play " + wave}));
}

QTEST_MAIN(TestSound)
#include "tst_sound.moc"
