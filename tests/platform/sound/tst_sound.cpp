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
        platform::QtSound sound;
        sound.playWav(dir.filePath(file));
        sound.playWav(dir.filePath(file));
        sound.beep();
        QTest::qWait(200);
    }
    qInstallMessageHandler(previous);
    QCOMPARE(g_messages.join(u'|'), QString());
}

QTEST_MAIN(TestSound)
#include "tst_sound.moc"
