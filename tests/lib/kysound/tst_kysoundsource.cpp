// The sound source against a private PulseAudio daemon (kytestpulseaudio):
// block stamps on a clock the test drives, settings and the project
// element, the refusals of prepare, and the real path: capture from the
// "pipe" device fed with numbered frames, pre-trigger window then recorded
// sound with nothing lost, the WAV log read by Python's wave and soxi.
#include <QtTest/QtTest>

#include "kylogdatafile.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kysounddata.h"
#include "kysoundiodevice.h"
#include "kysoundsource.h"
#include "kysoundsourceprivate.h"
#include "kytestclock.h"
#include "kytestpulseaudio.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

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

// All blocks the queue holds now.
QList<KyReference<KySoundData>> takeBlocks(KyQueue* queue)
{
    QList<KyReference<KySoundData>> blocks;
    while (KyRefCountingObjBase* object = queue->get(0))
        blocks << KyReference<KySoundData>::adopt(static_cast<KySoundData*>(object));
    return blocks;
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// "channels rate sample-width frames" as Python's wave module reads it.
QString pythonWave(const QString& path)
{
    return run(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sys, wave\nw = wave.open(sys.argv[1])\n"
                               "print(w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes())"),
                path});
}

// The same as soxi reads it (frames are its sample count per channel).
QString soxi(const QString& path)
{
    return run(QStringLiteral("soxi"), {QStringLiteral("-c"), path}) + QLatin1Char(' ')
           + run(QStringLiteral("soxi"), {QStringLiteral("-r"), path}) + QLatin1Char(' ')
           + QString::number(run(QStringLiteral("soxi"), {QStringLiteral("-b"), path}).toInt() / 8)
           + QLatin1Char(' ') + run(QStringLiteral("soxi"), {QStringLiteral("-s"), path});
}

bool hasMessage(const QSignalSpy& spy, const QString& text)
{
    for (const QList<QVariant>& args : spy) {
        if (args.at(0).toString().contains(text))
            return true;
    }
    return false;
}

} // namespace

class TestKySoundSource : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void blockStamps_data();
    void blockStamps();
    void saveLoad_data();
    void saveLoad();
    void inputDeviceOutOfRange();
    void sampleRateChoices();
    void prepareRefusals_data();
    void prepareRefusals();
    void recordFromDevice_data();
    void recordFromDevice();
    void captureUnderrunAborts();

private:
    KyReference<KySoundSource> newSource();
    int inputIndex(KySoundSource* source, const QString& name) const;
    // A log file of source in a folder of its own (the file name is made
    // of the object ids only).
    KyReference<KyLogDataFile> newLogFile(KySoundSource* source);
    // Writes frames into the pipe device paced at 48 kHz for ms
    // milliseconds, running the event loop meanwhile.
    void feedPipe(int ms);

    std::unique_ptr<KyTestPulseAudio> m_pulse;
    QTemporaryDir m_dir;
    int m_nextFrame = 0;
};

void TestKySoundSource::initTestCase()
{
    // Before any audio call: Qt's PulseAudio plug-in connects once.
    m_pulse.reset(new KyTestPulseAudio);
    QVERIFY2(m_pulse->isReady(), qPrintable(m_pulse->errorString()));
    QVERIFY(m_dir.isValid());
}

KyReference<KySoundSource> TestKySoundSource::newSource()
{
    return KyReference<KySoundSource>(new KySoundSource(nullptr));
}

int TestKySoundSource::inputIndex(KySoundSource* source, const QString& name) const
{
    return source->getInputDeviceList().indexOf(name);
}

KyReference<KyLogDataFile> TestKySoundSource::newLogFile(KySoundSource* source)
{
    static int count = 0;
    const QString folder = m_dir.filePath(QString::number(++count));
    QDir().mkpath(folder);
    KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source, 0));
    file->setProjectDirectory(folder);
    return file;
}

void TestKySoundSource::feedPipe(int ms)
{
    m_pulse->feedPipe(ms, m_nextFrame);
}

void TestKySoundSource::blockStamps_data()
{
    QTest::addColumn<qint64>("start");      // clock time of the first chunk
    QTest::addColumn<QList<qint64>>("stamps");
    QTest::addColumn<QList<int>>("chunks"); // chunks per block

    // A block goes with the first chunk more than 100 ms after the last
    // dispatch; right after prepare that was at 0.
    QTest::newRow("clock from 0") << qint64(0) << QList<qint64>{0, 120000, 230000, 340000}
                                  << QList<int>{12, 11, 11, 11};
    QTest::newRow("clock past 100 ms: first chunk alone")
        << qint64(1000000) << QList<qint64>{1000000, 1010000, 1120000, 1230000} << QList<int>{1, 11, 11, 11};
}

void TestKySoundSource::blockStamps()
{
    QFETCH(qint64, start);
    QFETCH(QList<qint64>, stamps);
    QFETCH(QList<int>, chunks);

    KyReference<KySoundSource> source = newSource();
    KyReference<KyQueue> queue(source->acquireDataQeue());
    KyReference<KyTestClock> clock(new KyTestClock);
    KySoundSourcePrivate* d = source->getPrivate();

    // Without a clock nothing is dispatched.
    const QByteArray silence(1920, '\0');
    source->dispatchSoundData(silence.constData(), silence.size());
    QVERIFY(queue->isEmpty());

    // As prepare leaves it: the clock held, the format of the capture.
    d->clock = clock.data();
    d->currentFormat = stereo48k();
    int total = 0;
    for (int c : chunks)
        total += c;
    // 10 ms chunks of 480 numbered frames, one more that stays pending.
    for (int i = 0; i <= total; ++i) {
        clock->setNow(start + i * 10000);
        const QByteArray chunk = KyTestPulseAudio::numberedFrames(i * 480, 480);
        source->dispatchSoundData(chunk.constData(), chunk.size());
    }
    const QList<KyReference<KySoundData>> blocks = takeBlocks(queue.data());
    QCOMPARE(blocks.size(), stamps.size());
    int frame = 0;
    for (int b = 0; b < blocks.size(); ++b) {
        QCOMPARE(blocks[b]->getTimeStampInUs(), stamps[b]);
        QCOMPARE(blocks[b]->getChannelCount(), 2);
        const QVector<float> right = blocks[b]->getSampleArray(1);
        QCOMPARE(right.size(), chunks[b] * 480);
        // In order, nothing left out: frame n holds n / 32767.
        QCOMPARE(right.first(), float(frame) / 32767.0f);
        QCOMPARE(right.last(), float(frame + right.size() - 1) / 32767.0f);
        frame += right.size();
    }

    // A stop drops the pending block without dispatching it.
    QVERIFY(d->pendingBlock);
    source->stop();
    QVERIFY(!d->pendingBlock);
    QVERIFY(source->isIdle());
    source->dispatchSoundData(silence.constData(), silence.size());
    QVERIFY(queue->isEmpty());
    source->releaseDataQueue(queue);
}

void TestKySoundSource::saveLoad_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("saved"); // attributes after object_id and disabled

    QTest::newRow("no attributes: defaults")
        << QStringLiteral("<SoundSource/>")
        << QStringLiteral("type=sound-device input_device_index=0 output_device_index=0 sample_rate=8000 "
                          "unbuffered_playback=0 playback_level=50 capture_level=50 comment_text=");
    QTest::newRow("all set")
        << QStringLiteral("<SoundSource object_id=\"12\" input_device_index=\"1\" output_device_index=\"2\" "
                          "sample_rate=\"44100\" unbuffered_playback=\"7\" playback_level=\"12.5\" "
                          "capture_level=\"0.1\" comment_text=\"left mic\"/>")
        << QStringLiteral("type=sound-device input_device_index=1 output_device_index=2 sample_rate=44100 "
                          "unbuffered_playback=1 playback_level=12.5 capture_level=0.1 comment_text=left mic");
    QTest::newRow("rate not among the device's kept as loaded")
        << QStringLiteral("<SoundSource sample_rate=\"12345\"/>")
        << QStringLiteral("type=sound-device input_device_index=0 output_device_index=0 sample_rate=12345 "
                          "unbuffered_playback=0 playback_level=50 capture_level=50 comment_text=");
}

void TestKySoundSource::saveLoad()
{
    QFETCH(QString, element);
    QFETCH(QString, saved);
    QDomDocument in;
    QVERIFY(in.setContent(element));
    QDomElement loaded = in.documentElement();

    KyReference<KySoundSource> source = newSource();
    QSignalSpy comment(source.data(), &KySoundSource::commentTextChanged);
    source->load(nullptr, loaded);
    QVERIFY(comment.isEmpty());

    QDomDocument out;
    QDomElement element2 = out.createElement(QStringLiteral("SoundSource"));
    source->save(out, element2);
    QStringList attributes;
    const QStringList order = {QStringLiteral("type"),
                               QStringLiteral("input_device_index"),
                               QStringLiteral("output_device_index"),
                               QStringLiteral("sample_rate"),
                               QStringLiteral("unbuffered_playback"),
                               QStringLiteral("playback_level"),
                               QStringLiteral("capture_level"),
                               QStringLiteral("comment_text")};
    for (const QString& name : order) {
        QVERIFY2(element2.hasAttribute(name), qPrintable(name));
        attributes << name + QLatin1Char('=') + element2.attribute(name);
    }
    QCOMPARE(attributes.join(QLatin1Char(' ')), saved);
    QCOMPARE(element2.attributes().count(), order.size() + 2); // + object_id, disabled
    // The configured rate is what an idle source reports.
    QCOMPARE(source->getCurrentSampleRate(), element2.attribute(QStringLiteral("sample_rate")).toInt());
}

void TestKySoundSource::inputDeviceOutOfRange()
{
    KyReference<KySoundSource> source = newSource();
    const int pipe = inputIndex(source.data(), KyTestPulseAudio::pipeSource());
    QVERIFY(pipe >= 0);
    source->setInputDevice(pipe);
    QCOMPARE(source->getObjectText(), QStringLiteral("pipe (Index %1)").arg(pipe));
    QCOMPARE(source->getDisplayText(), QStringLiteral("SND %1").arg(pipe));

    QSignalSpy changed(source.data(), &KyComponent::propertyChanged);
    QSignalSpy updated(source.data(), &KyComponent::update);
    const int count = source->getInputDeviceList().size();
    source->setInputDevice(count);
    QCOMPARE(source->getInputDevice(), pipe);
    QCOMPARE(source->getObjectText(), QStringLiteral("Unknown Sound device (Index %1)").arg(pipe));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("sampleRate"));
    QCOMPARE(updated.size(), 1);
    QVERIFY(source->getSampleRateList().isEmpty());

    QSignalSpy log(source.data(), &KyComponent::newLogMessage);
    KyReference<KyTestClock> clock(new KyTestClock);
    QVERIFY(!source->prepare(clock.data()));
    QVERIFY(hasMessage(log, QStringLiteral("ERROR: no input audio device")));
    QVERIFY(source->isIdle());

    source->setInputDevice(-1);
    QCOMPARE(source->getInputDevice(), pipe);
}

void TestKySoundSource::sampleRateChoices()
{
    KyReference<KySoundSource> source = newSource();
    source->setInputDevice(inputIndex(source.data(), KyTestPulseAudio::pipeSource()));
    const QStringList rates = source->getSampleRateList();
    QVERIFY2(rates.contains(QStringLiteral("44.1 khz")) && rates.contains(QStringLiteral("8.0 khz"))
                 && rates.contains(QStringLiteral("48.0 khz")),
             qPrintable(rates.join(QLatin1Char(','))));
    // A new source starts with the rate its editor shows first.
    QCOMPARE(source->getSampleRateIndex(), 0);
    QCOMPARE(QString::asprintf("%2.1f khz", double(float(source->getCurrentSampleRate()) / 1000.0f)), rates.first());
    const int i48 = rates.indexOf(QStringLiteral("48.0 khz"));
    source->setSampleRateIndex(i48);
    QCOMPARE(source->getSampleRateIndex(), i48);
    QCOMPARE(source->getCurrentSampleRate(), 48000);
    source->setSampleRateIndex(rates.size());
    source->setSampleRateIndex(-1);
    QCOMPARE(source->getCurrentSampleRate(), 48000);
}

void TestKySoundSource::prepareRefusals_data()
{
    QTest::addColumn<int>("sampleRate"); // in the project file
    QTest::addColumn<qint64>("preTrigger"); // us
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("ringCapacity");

    QTest::newRow("no window: capacity 1") << 48000 << qint64(0) << true << quint32(1);
    QTest::newRow("10 s at 48 kHz stereo 16-bit") << 48000 << qint64(10000000) << true << quint32(1920001);
    QTest::newRow("one frame over 512 MiB") << 48000 << qint64(2796202688) << false << quint32(0);
    // No rate at all: the device's own (48 kHz for the pipe).
    QTest::newRow("rate 0") << 0 << qint64(1000000) << true << quint32(192001);
    QTest::newRow("negative rate") << -8000 << qint64(0) << true << quint32(1);
}

void TestKySoundSource::prepareRefusals()
{
    QFETCH(int, sampleRate);
    QFETCH(qint64, preTrigger);
    QFETCH(bool, ok);
    QFETCH(quint32, ringCapacity);
    KyReference<KySoundSource> source = newSource();
    QDomDocument doc;
    QDomElement element = doc.createElement(QStringLiteral("SoundSource"));
    element.setAttribute(QStringLiteral("input_device_index"), inputIndex(source.data(), KyTestPulseAudio::pipeSource()));
    element.setAttribute(QStringLiteral("sample_rate"), sampleRate);
    source->load(nullptr, element);
    source->setPreTriggerTimeInUs(preTrigger);
    KyReference<KyTestClock> clock(new KyTestClock);
    KyReference<KyLogDataFile> file = newLogFile(source.data());
    // Nothing to record without a capture.
    QVERIFY(!source->record(file.data(), 0));
    QVERIFY(!source->breakRecord(nullptr, 0));

    QSignalSpy log(source.data(), &KyComponent::newLogMessage);
    QSignalSpy rate(source.data(), &KySoundSource::sampleRateChanged);
    QCOMPARE(source->prepare(clock.data()), ok);
    QCOMPARE(rate.size(), 1);
    QCOMPARE(rate.at(0).at(0).toInt(), 48000);
    KySoundSourcePrivate* d = source->getPrivate();
    if (ok) {
        QVERIFY(!source->isIdle());
        QCOMPARE(d->captureDevice->ringCapacity(), ringCapacity);
        QCOMPARE(source->getCurrentSampleRate(), 48000);
        source->stop();
    } else {
        QVERIFY(hasMessage(log, QStringLiteral("ERROR: pre-trigger time is just too big to buffer sound")));
        QVERIFY(!d->captureDevice && !d->audioInput);
    }
    QVERIFY(source->isIdle());
}

void TestKySoundSource::recordFromDevice_data()
{
    QTest::addColumn<QString>("close");
    QTest::newRow("stop") << QStringLiteral("stop");
    QTest::newRow("record ended by a break without file") << QStringLiteral("break");
    QTest::newRow("record goes on in a new file") << QStringLiteral("next");
    QTest::newRow("log file closed") << QStringLiteral("closeLogFile");
}

void TestKySoundSource::recordFromDevice()
{
    QFETCH(QString, close);
    KyReference<KySoundSource> source = newSource();
    source->setInputDevice(inputIndex(source.data(), KyTestPulseAudio::pipeSource()));
    source->setSampleRateIndex(source->getSampleRateList().indexOf(QStringLiteral("48.0 khz")));
    source->setCaptureLevel(100.0); // samples unscaled: their numbers survive
    source->setPreTriggerTimeInUs(200000);
    KyReference<KyQueue> queue(source->acquireDataQeue());

    KyReference<KyTestClock> clock(new KyTestClock);
    clock->setNow(500000);
    QSignalSpy ready(source.data(), &KyDataSource::ready);
    QSignalSpy log(source.data(), &KyComponent::newLogMessage);
    QVERIFY(source->prepare(clock.data()));
    feedPipe(400); // more than the window
    QVERIFY(ready.size() >= 1);
    QVERIFY(source->isReady());

    KyReference<KyLogDataFile> file = newLogFile(source.data());
    QVERIFY(source->record(file.data(), 300000));
    QCOMPARE(file->getSuffix(), QStringLiteral("wav"));
    QCOMPARE(file->getSyncStartDelay(), qint64(200000));
    const int firstAfterRecord = m_nextFrame;
    feedPipe(300);
    const QString path = file->getPathAndFileName();
    // The device hands samples over with some latency (more on a loaded
    // machine): wait until most of what was fed reached the file.
    QTRY_VERIFY_WITH_TIMEOUT((QFileInfo(path).size() - 44) / 4 - 9600 >= (m_nextFrame - firstAfterRecord) / 2, 5000);

    KyReference<KyLogDataFile> next = newLogFile(source.data());
    if (close == QLatin1String("stop")) {
        source->stop();
        QVERIFY(!source->isReady());
        QVERIFY(source->isIdle());
    } else if (close == QLatin1String("break")) {
        QVERIFY(source->breakRecord(nullptr, 0));
        QVERIFY(!source->isIdle());
    } else if (close == QLatin1String("next")) {
        QVERIFY(source->breakRecord(next.data(), 0));
    } else {
        source->closeLogFile();
        QVERIFY(source->isIdle());
    }

    QFile wav(path);
    QVERIFY(wav.open(QIODevice::ReadOnly));
    const QByteArray bytes = wav.readAll();
    const int frames = (bytes.size() - 44) / 4;
    QCOMPARE((bytes.size() - 44) % 4, 0);
    const QString expected = QStringLiteral("2 48000 2 %1").arg(frames);
    QCOMPARE(pythonWave(path), expected);
    QCOMPARE(soxi(path), expected);

    // The pre-trigger window, then every frame captured after it: one run
    // of consecutive numbers.
    const char* data = bytes.constData() + 44;
    const int first = qFromLittleEndian<quint16>(data);
    for (int i = 0; i < frames; ++i) {
        const auto left = qFromLittleEndian<quint16>(data + 4 * i);
        const auto right = qFromLittleEndian<quint16>(data + 4 * i + 2);
        if (left != quint16(first + i) || right != left)
            QFAIL(qPrintable(QStringLiteral("frame %1 of %2 holds %3/%4, %5 expected")
                                 .arg(i)
                                 .arg(frames)
                                 .arg(left)
                                 .arg(right)
                                 .arg(quint16(first + i))));
    }
    // The whole window came first, and the recording reaches past the record
    // start by most of what was fed since (the device's latency aside).
    QVERIFY2(quint16(firstAfterRecord - first) >= 9600, qPrintable(QString::number(firstAfterRecord - first)));
    QVERIFY2(frames - 9600 >= (m_nextFrame - firstAfterRecord) / 2, qPrintable(QString::number(frames)));

    if (close == QLatin1String("next")) {
        // The next file continues where the first ended.
        feedPipe(100);
        source->stop();
        QFile second(next->getPathAndFileName());
        QVERIFY(second.open(QIODevice::ReadOnly));
        const QByteArray more = second.readAll();
        QVERIFY(more.size() > 44);
        QCOMPARE(qFromLittleEndian<quint16>(more.constData() + 44), quint16(first + frames));
        QCOMPARE(pythonWave(next->getPathAndFileName()), QStringLiteral("2 48000 2 %1").arg((more.size() - 44) / 4));
    }
    source->stop();
    QVERIFY(!hasMessage(log, QStringLiteral("ERROR")));
    // Blocks reached the listener meanwhile.
    QVERIFY(!takeBlocks(queue.data()).isEmpty());
    source->releaseDataQueue(queue);
}

void TestKySoundSource::captureUnderrunAborts()
{
    KyReference<KySoundSource> source = newSource();
    source->setInputDevice(inputIndex(source.data(), KyTestPulseAudio::toneSource()));
    source->setSampleRateIndex(source->getSampleRateList().indexOf(QStringLiteral("48.0 khz")));
    KyReference<KyTestClock> clock(new KyTestClock);
    QSignalSpy ready(source.data(), &KyDataSource::ready);
    QSignalSpy abort(source.data(), &KyDataSource::abort);
    QSignalSpy log(source.data(), &KyComponent::newLogMessage);
    QVERIFY(source->prepare(clock.data()));
    // The paced tone makes the input active: the source reports ready.
    QVERIFY(ready.wait(3000) || ready.size() == 1);
    QVERIFY(abort.isEmpty());

    // Sound stops flowing: the input goes from active to idle.
    QVERIFY(QMetaObject::invokeMethod(source.data(), "onCaptureAudioStateChanged", Qt::DirectConnection,
                                      Q_ARG(QAudio::State, QAudio::IdleState)));
    QCOMPARE(abort.size(), 1);
    QVERIFY(hasMessage(log, QStringLiteral("WARNING: audio buffer underrun on capture")));
    QVERIFY(source->isIdle());
    QVERIFY(!source->getPrivate()->audioInput);
}

QTEST_MAIN(TestKySoundSource)
#include "tst_kysoundsource.moc"
