// The 44-byte WAV header: what a reader accepts and takes from it, the
// bytes a writer produces, and patching the lengths of a closed recording.
#include <QtTest/QtTest>

#include "kywavheader.h"

#include <QtCore/QBuffer>
#include <QtCore/QtEndian>

namespace {

// A header with the given fields followed by dataBytes zero bytes.
QByteArray wav(const char* magic, quint16 formatTag, quint16 channels, quint32 rate, quint16 bits, quint32 riffLength,
               quint32 dataLength, int dataBytes)
{
    QByteArray h(44, '\0');
    char* p = h.data();
    memcpy(p, magic, 4);
    qToLittleEndian<quint32>(riffLength, p + 4);
    memcpy(p + 8, "WAVE", 4);
    memcpy(p + 12, "fmt ", 4);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(formatTag, p + 20);
    qToLittleEndian<quint16>(channels, p + 22);
    qToLittleEndian<quint32>(rate, p + 24);
    qToLittleEndian<quint32>(rate * channels * bits / 8, p + 28);
    qToLittleEndian<quint16>(quint16(channels * bits / 8), p + 32);
    qToLittleEndian<quint16>(bits, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(dataLength, p + 40);
    return h + QByteArray(dataBytes, '\0');
}

quint32 le32(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 le16(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

QAudioFormat pcm(int channels, int rate, int bits, QAudioFormat::Endian order = QAudioFormat::LittleEndian)
{
    QAudioFormat f;
    f.setChannelCount(channels);
    f.setSampleRate(rate);
    f.setSampleSize(bits);
    f.setCodec(QStringLiteral("audio/pcm"));
    f.setByteOrder(order);
    f.setSampleType(bits == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt);
    return f;
}

// A sequential device that records what is written to it.
class PipeDevice : public QIODevice
{
public:
    PipeDevice() { open(QIODevice::ReadWrite); }
    bool isSequential() const override { return true; }
    QByteArray written;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        written.append(data, int(size));
        return size;
    }
};

} // namespace


class TestKyWavHeader : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void readRejects_data();
    void readRejects();
    void write_data();
    void write();
    void writeForeignNumbers();
    void writeDataLength();
};

void TestKyWavHeader::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QAudioFormat::Endian>("order");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QAudioFormat::SampleType>("type");
    QTest::addColumn<qint64>("dataLength");

    const auto le = QAudioFormat::LittleEndian;
    const auto s = QAudioFormat::SignedInt;
    QTest::newRow("16-bit stereo, lengths right") << wav("RIFF", 1, 2, 44100, 16, 1036, 1000, 1000) << true << le << 2
                                                  << 44100 << 16 << s << qint64(1000);
    QTest::newRow("lengths 0 as a recording cut off: size counts")
        << wav("RIFF", 1, 2, 48000, 16, 36, 0, 4000) << true << le << 2 << 48000 << 16 << s << qint64(4000);
    QTest::newRow("lengths bigger than the file: size counts")
        << wav("RIFF", 1, 1, 8000, 16, 100036, 100000, 10) << true << le << 1 << 8000 << 16 << s << qint64(10);
    QTest::newRow("RIFX: big-endian samples, numbers still little-endian")
        << wav("RIFX", 1, 2, 22050, 16, 36, 0, 8) << true << QAudioFormat::BigEndian << 2 << 22050 << 16 << s
        << qint64(8);
    QTest::newRow("8-bit mono is unsigned") << wav("RIFF", 1, 1, 11025, 8, 36, 0, 3) << true << le << 1 << 11025 << 8
                                            << QAudioFormat::UnSignedInt << qint64(3);
    QTest::newRow("exactly 44 bytes") << wav("RIFF", 1, 2, 44100, 16, 36, 0, 0) << true << le << 2 << 44100 << 16 << s
                                      << qint64(0);
    // Taken as far as it goes: the caller sees what the file holds.
    QTest::newRow("24-bit fails, fields taken") << wav("RIFF", 1, 6, 96000, 24, 36, 0, 18) << false << le << 6 << 96000
                                                << 24 << QAudioFormat::Unknown << qint64(18);
    QTest::newRow("32-bit fails, fields taken") << wav("RIFF", 1, 2, 48000, 32, 36, 0, 16) << false << le << 2 << 48000
                                                << 32 << QAudioFormat::Unknown << qint64(16);
    // Numbers no device plays and from which no offset could be computed.
    QTest::newRow("no channel fails") << wav("RIFF", 1, 0, 48000, 16, 36, 0, 4) << false << le << 0 << 48000 << 16
                                      << s << qint64(4);
    QTest::newRow("65 channels fail") << wav("RIFF", 1, 65, 48000, 16, 36, 0, 130) << false << le << 65 << 48000
                                      << 16 << s << qint64(130);
    QTest::newRow("64 channels") << wav("RIFF", 1, 64, 48000, 16, 36, 0, 128) << true << le << 64 << 48000 << 16 << s
                                 << qint64(128);
    QTest::newRow("rate 0 fails") << wav("RIFF", 1, 2, 0, 16, 36, 0, 4) << false << le << 2 << 0 << 16 << s
                                  << qint64(4);
    QTest::newRow("rate beyond 1 MHz fails, taken as 1000001")
        << wav("RIFF", 1, 2, 0xffffffffu, 16, 36, 0, 4) << false << le << 2 << 1000001 << 16 << s << qint64(4);
}

void TestKyWavHeader::read()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, ok);
    QBuffer buffer(&file);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    buffer.seek(20); // read starts at 0 whatever the position
    KyWavHeader header;
    QCOMPARE(header.read(buffer), ok);
    QFETCH(QAudioFormat::Endian, order);
    QCOMPARE(header.format().byteOrder(), order);
    QFETCH(int, channels);
    QCOMPARE(header.format().channelCount(), channels);
    QFETCH(int, rate);
    QCOMPARE(header.format().sampleRate(), rate);
    QFETCH(int, bits);
    QCOMPARE(header.format().sampleSize(), bits);
    QFETCH(QAudioFormat::SampleType, type);
    QCOMPARE(header.format().sampleType(), type);
    QFETCH(qint64, dataLength);
    QCOMPARE(header.dataLength(), dataLength);
    if (ok)
        QCOMPARE(header.format().codec(), QStringLiteral("audio/pcm"));
}

void TestKyWavHeader::readRejects_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("43 bytes") << wav("RIFF", 1, 2, 44100, 16, 36, 0, 0).left(43);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("float format tag 3") << wav("RIFF", 3, 2, 44100, 32, 36, 0, 8);
    QTest::newRow("not RIFF") << wav("RIFZ", 1, 2, 44100, 16, 36, 0, 8);
    QByteArray notWave = wav("RIFF", 1, 2, 44100, 16, 36, 0, 8);
    notWave.replace(8, 4, "AVI ");
    QTest::newRow("not WAVE") << notWave;
    QByteArray otherChunk = wav("RIFF", 1, 2, 44100, 16, 36, 0, 8);
    otherChunk.replace(12, 4, "LIST");
    QTest::newRow("another chunk first") << otherChunk;
}

void TestKyWavHeader::readRejects()
{
    QFETCH(QByteArray, file);
    QBuffer buffer(&file);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // A rejected header leaves the object as it was.
    KyWavHeader header(pcm(1, 8000, 8), 77);
    QVERIFY(!header.read(buffer));
    QCOMPARE(header.format(), pcm(1, 8000, 8));
    QCOMPARE(header.dataLength(), qint64(77));
}

void TestKyWavHeader::write_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<qint64>("dataLength");
    QTest::addColumn<QByteArray>("magic");
    QTest::addColumn<quint32>("byteRate");
    QTest::addColumn<quint16>("frameBytes");

    QTest::newRow("stereo 16-bit 44.1 kHz") << pcm(2, 44100, 16) << qint64(1000) << QByteArray("RIFF")
                                            << quint32(176400) << quint16(4);
    QTest::newRow("mono 8-bit 8 kHz") << pcm(1, 8000, 8) << qint64(0) << QByteArray("RIFF") << quint32(8000)
                                      << quint16(1);
    QTest::newRow("big-endian: RIFX, numbers little-endian")
        << pcm(2, 48000, 16, QAudioFormat::BigEndian) << qint64(70000) << QByteArray("RIFX") << quint32(192000)
        << quint16(4);
    QTest::newRow("length beyond 32 bits keeps the low bits")
        << pcm(2, 48000, 16) << (qint64(1) << 32) + 5 << QByteArray("RIFF") << quint32(192000) << quint16(4);
}

void TestKyWavHeader::write()
{
    QFETCH(QAudioFormat, format);
    QFETCH(qint64, dataLength);
    QByteArray bytes("xyz");
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadWrite));
    buffer.seek(3); // written where the caller stands
    QVERIFY(KyWavHeader(format, dataLength).write(buffer));
    QCOMPARE(bytes.size(), 47);
    const QByteArray h = bytes.mid(3);
    QFETCH(QByteArray, magic);
    QCOMPARE(h.left(4), magic);
    QCOMPARE(le32(h, 4), quint32(dataLength + 36));
    QCOMPARE(h.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(le32(h, 16), quint32(16));
    QCOMPARE(le16(h, 20), quint16(1));
    QCOMPARE(int(le16(h, 22)), format.channelCount());
    QCOMPARE(int(le32(h, 24)), format.sampleRate());
    QFETCH(quint32, byteRate);
    QCOMPARE(le32(h, 28), byteRate);
    QFETCH(quint16, frameBytes);
    QCOMPARE(le16(h, 32), frameBytes);
    QCOMPARE(int(le16(h, 34)), format.sampleSize());
    QCOMPARE(h.mid(36, 4), QByteArray("data"));
    QCOMPARE(le32(h, 40), quint32(dataLength));

    // And reads back as written.
    QBuffer again;
    again.setData(h + QByteArray(8, '\0'));
    QVERIFY(again.open(QIODevice::ReadOnly));
    KyWavHeader header;
    QVERIFY(header.read(again));
    QCOMPARE(header.format(), format);
}

// The numbers of a foreign header as read (a clone writes them back): the
// byte rate and frame size are their products' low bits, computed without
// overflow.
void TestKyWavHeader::writeForeignNumbers()
{
    QAudioFormat format = pcm(2, 48000, 16);
    format.setChannelCount(65535);
    format.setSampleSize(65535);
    format.setSampleRate(1000001);
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::ReadWrite));
    QVERIFY(KyWavHeader(format, 10).write(buffer));
    const QByteArray h = buffer.data();
    QCOMPARE(le32(h, 28), quint32(1332848712)); // 65535 * 1000001 * 65535 / 8, low 32 bits
    QCOMPARE(le16(h, 32), quint16(49152));      // 65535 * 65535 / 8, low 16 bits
}

void TestKyWavHeader::writeDataLength()
{
    // A recording's header says 0 until its close patches both lengths.
    QByteArray bytes = wav("RIFF", 1, 2, 48000, 16, 36, 0, 1000);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadWrite));
    buffer.seek(500);
    QVERIFY(KyWavHeader::writeDataLength(buffer, 1000));
    QCOMPARE(le32(bytes, 4), quint32(1036));
    QCOMPARE(le32(bytes, 40), quint32(1000));
    QCOMPARE(bytes.size(), 1044);
    QCOMPARE(bytes.left(44).mid(8, 32), wav("RIFF", 1, 2, 48000, 16, 1036, 1000, 0).mid(8, 32));

    PipeDevice pipe;
    QVERIFY(!KyWavHeader::writeDataLength(pipe, 1000));
    QVERIFY(pipe.written.isEmpty());
}

QTEST_GUILESS_MAIN(TestKyWavHeader)
#include "tst_kywavheader.moc"
