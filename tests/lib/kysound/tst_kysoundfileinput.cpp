// KySoundFileInput on its own (no audio output, no source): the header-only
// reads before the format is known, the length and pitch of resampled sound
// at several ratios and formats, seeks that start afresh, refused ratios,
// and the 16-bit encoding against libsamplerate's own. Main thread.
#include <QtTest/QtTest>

#include "kysounddata.h"
#include "kysoundfileinput.h"
#include "kytestwavfiles.h"
#include "kywavheader.h"

#include <QtCore/QTemporaryDir>

#include <samplerate.h>

#include <memory>

namespace {

QAudioFormat pcmFormat(int rate, int channels, int bits)
{
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleSize(bits);
    f.setCodec(QStringLiteral("audio/pcm"));
    f.setByteOrder(QAudioFormat::LittleEndian);
    f.setSampleType(bits == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt);
    return f;
}

// Reads everything in pieces of one 20 ms period of the format, as the
// audio output asks.
QByteArray readToEnd(QIODevice& device, int piece, bool* failed = nullptr)
{
    QByteArray out;
    QByteArray buffer(piece, Qt::Uninitialized);
    for (;;) {
        const qint64 n = device.read(buffer.data(), piece);
        if (n < 0 && failed)
            *failed = true;
        if (n <= 0)
            break;
        out.append(buffer.constData(), int(n));
    }
    return out;
}

} // namespace

class TestKySoundFileInput : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    QString makeFile(const QString& name, int rate, int channels, int bits, const QByteArray& samples)
    {
        const QString path = m_dir->filePath(name);
        if (!kytestwav::writeFile(path, kytestwav::wavBytes(rate, channels, bits, samples)))
            return QString();
        return path;
    }

    // Opened, header read, format set: ready as playback opens it.
    std::unique_ptr<KySoundFileInput> openDevice(const QString& path, bool unbuffered = false)
    {
        std::unique_ptr<KySoundFileInput> device(new KySoundFileInput(path, nullptr));
        QIODevice::OpenMode mode = QIODevice::ReadOnly;
        if (unbuffered)
            mode |= QIODevice::Unbuffered;
        if (!device->open(mode))
            return nullptr;
        KyWavHeader header;
        if (!header.read(*device))
            return nullptr;
        device->setAudioFormat(header.format());
        return device;
    }

private slots:
    void init() { m_dir.reset(new QTemporaryDir); }
    void cleanup() { m_dir.reset(); }

    // Without a format only the 44 header bytes come out; the first sample
    // byte is refused.
    void headerOnlyBeforeFormat()
    {
        const QString path = makeFile("h.wav", 8000, 1, 16, kytestwav::numberedFrames16(100, 1));
        KySoundFileInput device(path, nullptr);
        QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        QCOMPARE(device.read(30).size(), 30);
        QCOMPARE(device.read(100).size(), 14);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("src_state 0 and WAV header beyond limits"));
        char byte;
        QCOMPARE(device.read(&byte, 1), qint64(-1));
    }

    // The whole file comes out resampled: frames out = frames in x ratio,
    // whole frames only, and atEnd holds only once all of it is read. The
    // 3-channel row reads blocks that are not a divisor of 4096 bytes.
    void resampledLength_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("unbuffered");
        QTest::newRow("48k stereo, speed 2") << 48000 << 2 << 16 << 0.5 << false;
        QTest::newRow("48k stereo, speed 2, unbuffered") << 48000 << 2 << 16 << 0.5 << true;
        QTest::newRow("48k stereo, speed 0.5") << 48000 << 2 << 16 << 2.0 << false;
        QTest::newRow("48k stereo, speed 1") << 48000 << 2 << 16 << 1.0 << true;
        QTest::newRow("8k mono 8-bit, speed 2") << 8000 << 1 << 8 << 0.5 << false;
        QTest::newRow("44.1k 3 channels, speed 2") << 44100 << 3 << 16 << 0.5 << true;
    }
    void resampledLength()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, bits);
        QFETCH(double, ratio);
        QFETCH(bool, unbuffered);
        const double seconds = 2.0;
        const QString path = makeFile("r.wav", rate, channels, bits, kytestwav::sine(rate, channels, bits, 440, seconds));
        std::unique_ptr<KySoundFileInput> device = openDevice(path, unbuffered);
        QVERIFY(device);
        device->setRatio(ratio);
        const int frame = channels * bits / 8;
        const int period = rate / 50 * frame;

        QByteArray out = device->read(period);
        QCOMPARE(out.size(), period);
        QVERIFY(!device->atEnd());
        bool failed = false;
        out += readToEnd(*device, period, &failed);
        QVERIFY(!failed);
        QVERIFY(device->atEnd());
        QCOMPARE(out.size() % frame, 0);
        const double expected = rate * seconds * ratio;
        const double frames = out.size() / frame;
        QVERIFY2(qAbs(frames - expected) <= expected * 0.002 + 64,
                 qPrintable(QStringLiteral("%1 frames, expected %2").arg(frames).arg(expected)));
        // All of the file was taken in.
        QCOMPARE(device->soundPositionInBytes(), qint64(rate * seconds) * frame);
    }

    // At ratio 0.5 a tone comes out at twice its pitch (at the file's rate),
    // centred on the format's zero level, on its own channel: 8-bit files go
    // through the unsigned conversions both ways, and 3-channel frames (6
    // bytes, no divisor of the 4096-byte blocks) stay whole.
    void toneDoubles_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::addColumn<double>("zero");
        QTest::newRow("16-bit stereo") << 48000 << 2 << 16 << 0.0;
        QTest::newRow("8-bit mono") << 8000 << 1 << 8 << 127.0;
        QTest::newRow("16-bit, 3 channels, tone on the first") << 44100 << 3 << 16 << 0.0;
    }
    void toneDoubles()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, bits);
        QFETCH(double, zero);
        const QString path =
            makeFile("t.wav", rate, channels, bits, kytestwav::sine(rate, channels, bits, 440, 2.0, 0.5, true));
        std::unique_ptr<KySoundFileInput> device = openDevice(path);
        QVERIFY(device);
        device->setRatio(0.5);
        const QVector<double> left = kytestwav::channel0(readToEnd(*device, 4000), channels, bits);
        QVERIFY(left.size() > rate / 2);
        const double hz = kytestwav::crossingFrequency(left, zero, rate);
        QVERIFY2(qAbs(hz - 880.0) < 5.0, qPrintable(QString::number(hz)));
        double sum = 0;
        for (double v : left)
            sum += v;
        QVERIFY2(qAbs(sum / left.size() - zero) < (bits == 8 ? 1.0 : 100.0),
                 qPrintable(QString::number(sum / left.size())));
    }

    // A seek forgets what was decoded and resampled before it: reading on
    // from a seek gives what a fresh device gives from there, in Qt's
    // buffered mode too (whose buffer holds resampled bytes).
    void seekStartsAfresh_data()
    {
        QTest::addColumn<bool>("unbuffered");
        QTest::newRow("buffered") << false;
        QTest::newRow("unbuffered") << true;
    }
    void seekStartsAfresh()
    {
        QFETCH(bool, unbuffered);
        const QString path = makeFile("s.wav", 48000, 2, 16, kytestwav::sine(48000, 2, 16, 440, 3.0));
        const qint64 oneSecond = 44 + 48000 * 4;
        std::unique_ptr<KySoundFileInput> fresh = openDevice(path, unbuffered);
        QVERIFY(fresh);
        fresh->setRatio(0.5);
        const QByteArray fromStart = fresh->read(8000);
        QCOMPARE(fromStart.size(), 8000);
        fresh = openDevice(path, unbuffered);
        QVERIFY(fresh);
        fresh->setRatio(0.5);
        QVERIFY(fresh->seek(oneSecond));
        const QByteArray fromOneSecond = fresh->read(8000);
        QCOMPARE(fromOneSecond.size(), 8000);
        fresh = openDevice(path, unbuffered);
        QVERIFY(fresh);
        fresh->setRatio(0.5);
        QVERIFY(fresh->seek(44 + 4000));
        const QByteArray fromFourThousand = fresh->read(8000);

        std::unique_ptr<KySoundFileInput> device = openDevice(path, unbuffered);
        QVERIFY(device);
        device->setRatio(0.5);
        QCOMPARE(device->read(3000).size(), 3000);
        // A forward seek that lands inside what Qt buffered.
        QVERIFY(device->seek(44 + 4000));
        QCOMPARE(device->read(8000), fromFourThousand);
        QVERIFY(device->seek(oneSecond));
        QCOMPARE(device->soundPositionInBytes(), oneSecond - 44);
        QCOMPARE(device->read(8000), fromOneSecond);
        QVERIFY(device->seek(44));
        QCOMPARE(device->read(8000), fromStart);
    }

    // libsamplerate takes ratios from 1/256 to 256: another one fails the
    // next read.
    void ratioOutOfRangeFailsRead()
    {
        const QString path = makeFile("x.wav", 8000, 1, 16, kytestwav::sine(8000, 1, 16, 440, 0.5));
        std::unique_ptr<KySoundFileInput> device = openDevice(path, true);
        QVERIFY(device);
        device->setRatio(300.0);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("failed to process samples"));
        QCOMPARE(device->read(1000).size(), 0);
        device->setRatio(1.0);
        QVERIFY(device->seek(44));
        QCOMPARE(device->read(1000).size(), 1000);
    }

    // Playback encodes floats to 16 bits as libsamplerate does.
    void encodes16BitAsLibsamplerate_data()
    {
        QTest::addColumn<float>("sample");
        QTest::newRow("1.0") << 1.0f;
        QTest::newRow("-1.0") << -1.0f;
        QTest::newRow("0.5") << 0.5f;
        QTest::newRow("-0.5") << -0.5f;
        QTest::newRow("one step") << float(1.0 / 32768.0);
        QTest::newRow("half a step") << float(0.5 / 32768.0);
        QTest::newRow("-half a step") << float(-0.5 / 32768.0);
        QTest::newRow("0.3") << 0.3f;
        QTest::newRow("0.6 of a step above 100") << float(100.6 / 32768.0);
        QTest::newRow("-0.6 of a step below -100") << float(-100.6 / 32768.0);
        QTest::newRow("-0.7") << -0.7f;
        QTest::newRow("1.5 clips") << 1.5f;
        QTest::newRow("-1.5 clips") << -1.5f;
        QTest::newRow("0.99999") << 0.99999f;
    }
    void encodes16BitAsLibsamplerate()
    {
        QFETCH(float, sample);
        short expected = 0;
        src_float_to_short_array(&sample, &expected, 1);
        QByteArray bytes;
        KySoundData::converFloatSamples(bytes, QVector<float>{sample}, pcmFormat(48000, 1, 16));
        QCOMPARE(bytes.size(), 2);
        QCOMPARE(qFromLittleEndian<qint16>(bytes.constData()), qint16(expected));
    }
};

QTEST_GUILESS_MAIN(TestKySoundFileInput)
#include "tst_kysoundfileinput.moc"
