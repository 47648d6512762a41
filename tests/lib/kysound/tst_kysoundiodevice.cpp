// The capture device on its own, fed with numbered frames: the pre-trigger
// window reaches the recording first and every chunk captured after the
// record start follows it, none lost or reordered, whatever the window and
// chunk sizes; a closed recording tells its real length in its header.
#include <QtTest/QtTest>

#include "kysoundiodevice.h"
#include "kytestpulseaudio.h"
#include "kywavheader.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <memory>

namespace {

constexpr int FrameBytes = 4; // stereo 16-bit

QAudioFormat stereo48k()
{
    QAudioFormat f;
    f.setChannelCount(2);
    f.setSampleRate(48000);
    f.setSampleSize(16);
    f.setCodec(QStringLiteral("audio/pcm"));
    f.setByteOrder(QAudioFormat::LittleEndian);
    f.setSampleType(QAudioFormat::SignedInt);
    return f;
}

// A new recording file with its header written, as the source makes it.
QFile* newRecording(const QString& path)
{
    auto* file = new QFile(path);
    if (!file->open(QIODevice::WriteOnly)) {
        delete file;
        return nullptr;
    }
    KyWavHeader(stereo48k(), 0).write(*file);
    return file;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Feeds frames numbered on from *next in chunks of chunkBytes; false when
// the device did not take a whole chunk.
bool feed(KySoundIODevice& device, int& next, int chunkBytes, int chunks)
{
    for (int i = 0; i < chunks; ++i) {
        const QByteArray chunk = KyTestPulseAudio::numberedFrames(next, chunkBytes / FrameBytes);
        next += chunkBytes / FrameBytes;
        if (device.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

// Compares the samples after the header with frames first .. last - 1 and
// checks that both header lengths tell the real size.
void verifyRecording(const QByteArray& file, int first, int last)
{
    QVERIFY2(file.size() >= 44, "no header");
    QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 4), quint32(file.size() - 8));
    QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 40), quint32(file.size() - 44));
    const QByteArray data = file.mid(44);
    const QByteArray expected = KyTestPulseAudio::numberedFrames(first, last - first);
    if (data != expected) {
        int at = 0;
        while (at < data.size() && at < expected.size() && data[at] == expected[at])
            ++at;
        QFAIL(qPrintable(QStringLiteral("%1 frames recorded, %2 expected (frames %3 to %4); first difference at frame %5")
                             .arg(data.size() / FrameBytes)
                             .arg(expected.size() / FrameBytes)
                             .arg(first)
                             .arg(last - 1)
                             .arg(at / FrameBytes)));
    }
}

} // namespace

class TestKySoundIODevice : public QObject
{
    Q_OBJECT
private slots:
    void preTriggerThenRecord_data();
    void preTriggerThenRecord();
    void closingCompletesTheFile_data();
    void closingCompletesTheFile();
    void cannotBeRead();

private:
    QTemporaryDir m_dir;
};

void TestKySoundIODevice::preTriggerThenRecord_data()
{
    QTest::addColumn<int>("window");     // pre-trigger bytes
    QTest::addColumn<int>("chunkBytes");
    QTest::addColumn<int>("chunksBefore");
    QTest::addColumn<int>("chunksAfter");

    QTest::newRow("no window: the record starts with the next chunk") << 0 << 4096 << 5 << 20;
    QTest::newRow("window smaller than a drain piece") << 1000 << 4096 << 5 << 10;
    QTest::newRow("window not filled yet") << 40000 << 4096 << 3 << 10;
    QTest::newRow("window wrapped, drained over several chunks") << 40000 << 4096 << 50 << 40;
    QTest::newRow("small chunks: the queue still shrinks") << 40000 << 400 << 200 << 400;
    QTest::newRow("record ends while the window still drains") << 40000 << 4096 << 50 << 2;
    QTest::newRow("10 s at 48 kHz stereo") << 1920000 << 4096 << 600 << 1000;
}

void TestKySoundIODevice::preTriggerThenRecord()
{
    QFETCH(int, window);
    QFETCH(int, chunkBytes);
    QFETCH(int, chunksBefore);
    QFETCH(int, chunksAfter);

    KySoundIODevice device(nullptr, quint32(window));
    QVERIFY(device.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QCOMPARE(device.ringCapacity(), quint32(window + 1));
    int next = 0;
    QVERIFY(feed(device, next, chunkBytes, chunksBefore));
    const int beforeBytes = chunksBefore * chunkBytes;
    QCOMPARE(int(device.ringUsed()), qMin(window, beforeBytes));

    const QString path = m_dir.filePath(QStringLiteral("rec.wav"));
    QFile* file = newRecording(path);
    QVERIFY(file);
    device.setOutputFile(file);
    // Every chunk is taken whole while the window drains into the file.
    QVERIFY(feed(device, next, chunkBytes, chunksAfter));
    device.setOutputFile(nullptr);
    QVERIFY(!device.outputFile());
    QCOMPARE(device.ringUsed(), 0u);
    QCOMPARE(device.backlogSize(), qint64(0));

    const int first = (beforeBytes - qMin(window, beforeBytes)) / FrameBytes;
    verifyRecording(readAll(path), first, next);
}

void TestKySoundIODevice::closingCompletesTheFile_data()
{
    QTest::addColumn<QString>("close");
    QTest::newRow("record ended: none handed over") << QStringLiteral("none");
    QTest::newRow("record goes on in another file") << QStringLiteral("next");
    QTest::newRow("device deleted") << QStringLiteral("delete");
}

void TestKySoundIODevice::closingCompletesTheFile()
{
    QFETCH(QString, close);
    const QString first = m_dir.filePath(QStringLiteral("first.wav"));
    const QString second = m_dir.filePath(QStringLiteral("second.wav"));
    std::unique_ptr<KySoundIODevice> device(new KySoundIODevice(nullptr, 40000));
    QVERIFY(device->open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    int next = 0;
    QVERIFY(feed(*device, next, 4096, 20));
    device->setOutputFile(newRecording(first));
    // Closed while most of the window still waits: the rest goes in first.
    QVERIFY(feed(*device, next, 4096, 2));
    QVERIFY(device->ringUsed() > 0);
    const int end = next;
    if (close == QLatin1String("none"))
        device->setOutputFile(nullptr);
    else if (close == QLatin1String("next"))
        device->setOutputFile(newRecording(second));
    else
        device.reset();
    verifyRecording(readAll(first), 20 * 1024 - 10000, end);

    if (device) {
        // Later chunks go to the next file, or fill the window again.
        QVERIFY(feed(*device, next, 4096, 3));
        if (close == QLatin1String("none"))
            device->setOutputFile(newRecording(second));
        device.reset();
        verifyRecording(readAll(second), end, next);
    }
}

void TestKySoundIODevice::cannotBeRead()
{
    KySoundIODevice device(nullptr, 100);
    QVERIFY(device.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QVERIFY(device.isSequential());
    char byte;
    QCOMPARE(device.read(&byte, 1), qint64(-1));
}

QTEST_GUILESS_MAIN(TestKySoundIODevice)
#include "tst_kysoundiodevice.moc"
