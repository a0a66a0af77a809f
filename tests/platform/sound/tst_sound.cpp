#include "platform/sound/QtSound.h"

#include <QFile>
#include <QFileInfo>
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
    void missingOutputIsSaidOnce();
    void waveReachesTheSoundOutput();
};

void TestSound::saysNothing_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("missing file") << "nowhere.wav";
    QTest::newRow("a sound") << "connect.wav";
    QTest::newRow("not a sound") << "hail.wav";
}

// Whether or not the machine has a sound device, playing and beeping must not fill the
// console with complaints. The device is closed when the sound service goes, so whatever it
// had to say has been said by then.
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

namespace {

// Points the sound library at a private ALSA configuration whose default output is
// `pcm`, so that the test does not depend on the machine's sound card or server.
struct PrivateSoundOutput {
    explicit PrivateSoundOutput(const QByteArray& pcm) {
        QFile config(dir.filePath(QStringLiteral("asound.conf")));
        if (config.open(QIODevice::WriteOnly))
            config.write("pcm.!default " + pcm + "\n");
        qputenv("CANBERRA_DRIVER", "alsa");
        qputenv("ALSA_CONFIG_PATH", config.fileName().toLocal8Bit());
        qputenv("DIALVANE_SOUND_LOG", Log().toLocal8Bit());
    }
    ~PrivateSoundOutput() {
        qunsetenv("CANBERRA_DRIVER");
        qunsetenv("ALSA_CONFIG_PATH");
        qunsetenv("DIALVANE_SOUND_LOG");
    }
    QString Log() const { return dir.filePath(QStringLiteral("sounds.log")); }
    QStringList Lines() const {
        QFile recorded(Log());
        if (!recorded.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(recorded.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    QString Wave() const {
        const QString path = dir.filePath(QStringLiteral("connect.wav"));
        QFile wave(path);
        if (wave.open(QIODevice::WriteOnly))
            wave.write(SilentWave());
        return path;
    }
    QTemporaryDir dir;
};

} // namespace

// A machine without a sound server or card: said once in the trace, and nothing hangs.
void TestSound::missingOutputIsSaidOnce() {
    PrivateSoundOutput output("{ type hw card 99 }");
    const QString wave = output.Wave();
    {
        platform::QtSound sound(QStringLiteral(DV_SOUND_MODULE));
        sound.playWav(wave);
        sound.beep();
        sound.playWav(wave);
    }
    const QStringList lines = output.Lines();
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], "play " + wave);
    QVERIFY2(lines[1].startsWith("no sound output ("), qPrintable(lines[1]));
    QCOMPARE(lines.mid(2), (QStringList{"beep", "play " + wave}));
}

// The signal goes through the sound library to the output: here a file standing in for
// the card, which receives the wave's samples.
void TestSound::waveReachesTheSoundOutput() {
    QTemporaryDir capture;
    const QString raw = capture.filePath(QStringLiteral("played.raw"));
    PrivateSoundOutput output("{ type file slave.pcm { type null } file \"" + raw.toLocal8Bit() +
                              "\" format raw }");
    const QString wave = output.Wave();
    platform::QtSound sound(QStringLiteral(DV_SOUND_MODULE));
    sound.playWav(wave);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(raw).size() >= 800, 30000);
    QCOMPARE(output.Lines(), QStringList{"play " + wave});
}

QTEST_MAIN(TestSound)
#include "tst_sound.moc"
