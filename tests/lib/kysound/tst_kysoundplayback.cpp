// KySoundSource playback against a private PulseAudio daemon (its null sink
// "out" is the output device, its monitor shows what played): block reads
// around the seek position, block reads beside a running playback, the end
// check of a log, cloning of ranges (read back by soxi and Python's wave),
// the refusals, the end of a file and of an empty one, the pitch and length
// of sound played at speed 2, the ratio after a speed change, and the
// file's own samples handed to listeners. Main thread (Qt's audio output
// pulls in it through the event loop).
#include <QtTest/QtTest>

#include "kydata.h"
#include "kylogdatafile.h"
#include "kyplaybacktimer.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kysounddata.h"
#include "kysoundfileinput.h"
#include "kysoundsource.h"
#include "kysoundsourceprivate.h"
#include "kytestclock.h"
#include "kytestproject.h"
#include "kytestpulseaudio.h"
#include "kytestwavfiles.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtMultimedia/QAudioDeviceInfo>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

// The messages a component sends to the log, without the "(<object>) " prefix.
class LogCatcher : public QObject
{
public:
    explicit LogCatcher(KyComponent* component)
    {
        connect(component, &KyComponent::newLogMessage, this, [this](const QString& m) {
            lines << m.mid(m.indexOf(QLatin1String(") ")) + 2);
        });
    }
    QStringList lines;
};

int deviceIndex(QAudio::Mode mode, const QString& name)
{
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(mode);
    for (int i = 0; i < devices.size(); ++i)
        if (devices.at(i).deviceName() == name)
            return i;
    return -1;
}

qint32 le32(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<qint32>(bytes.constData() + at);
}

std::unique_ptr<KyTestPulseAudio> pulse;

// A clock that reads what the test sets, running at a speed that only its
// real-time conversion uses.
class SpeedClock : public KyTimerBase
{
public:
    void set(qint64 nowUs, float speed)
    {
        m_now = nowUs;
        m_speed = speed;
    }
    qint64 elapsedInUs() const override { return m_now; }
    qint64 getDelayTimeInUs(qint64 clockDelayInUs) const override { return qint64(clockDelayInUs / m_speed); }

protected:
    ~SpeedClock() override = default;

private:
    qint64 m_now = 0;
    float m_speed = 1.0f;
};

} // namespace

class TestKySoundPlayback : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    KyReference<KySoundSource> m_source;
    quint64 m_nextFileId = 1;

    // A log file of m_source in the temporary folder; bytes (when given)
    // become its file.
    KyReference<KyLogDataFile> logFile(const QByteArray& bytes = QByteArray())
    {
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, m_source.data(), 7));
        file->setObjectID(m_nextFileId++);
        file->setProjectDirectory(m_dir->path());
        file->setSuffix(QStringLiteral("wav"));
        if (!bytes.isNull())
            kytestwav::writeFile(file->getPathAndFileName(), bytes);
        return file;
    }

    KySoundFileInput* playbackDevice() const { return m_source->getPrivate()->playbackDevice; }

    // Plays the file from the seek position 0 on the clock until the source
    // reports the end; the time that took, in ms (-1: no end in time).
    qint64 playToEnd(KyLogDataFile* file, KyTimerBase* clock, int timeoutMs)
    {
        QSignalSpy finished(m_source.data(), &KyDataSource::finish);
        QElapsedTimer timer;
        timer.start();
        if (!m_source->play(KyDataSource::NormalPlayback, clock, file))
            return -1;
        if (!finished.wait(timeoutMs))
            return -1;
        return timer.elapsed();
    }

private slots:
    void initTestCase()
    {
        pulse.reset(new KyTestPulseAudio);
        QVERIFY2(pulse->isReady(), qPrintable(pulse->errorString()));
        // Qt's plug-in learns the daemon's devices asynchronously at its
        // first use.
        QTRY_VERIFY_WITH_TIMEOUT(deviceIndex(QAudio::AudioOutput, KyTestPulseAudio::nullSink()) >= 0
                                     && deviceIndex(QAudio::AudioInput, KyTestPulseAudio::toneSource()) >= 0,
                                 10000);
    }
    void cleanupTestCase() { pulse.reset(); }

    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_source = new KySoundSource(m_project.data());
        m_source->setObjectID(7);
        m_source->setOutputDevice(deviceIndex(QAudio::AudioOutput, KyTestPulseAudio::nullSink()));
    }
    void cleanup()
    {
        m_source->stop();
        m_source.reset();
        m_project.reset();
        // Let the audio objects' deleteLater run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_dir.reset();
    }

    // Blocks of 8192 frames around the seek position: index 1 starts there,
    // lower ones reach back (index 0 clamped to the file's start), higher
    // ones forward; the last one is short, none lies beyond. Every sample
    // of the file is its frame number, so the first sample tells where a
    // block starts.
    void blocksAroundSeekPosition_data()
    {
        QTest::addColumn<int>("fileFrames");
        QTest::addColumn<qint64>("seekUs");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("firstFrame"); // -1: no block
        QTest::addColumn<int>("frames");
        QTest::addColumn<qint64>("stampUs");
        QTest::newRow("seek 0, index 0") << 96000 << qint64(0) << 0 << -1 << 0 << qint64(0);
        QTest::newRow("seek 0, index -1") << 96000 << qint64(0) << -1 << -1 << 0 << qint64(0);
        QTest::newRow("seek 0, index 1") << 96000 << qint64(0) << 1 << 0 << 8192 << qint64(0);
        QTest::newRow("seek 0, index 2") << 96000 << qint64(0) << 2 << 8192 << 8192 << qint64(170666);
        QTest::newRow("seek 1 s, index 0") << 96000 << qint64(1000000) << 0 << 39808 << 8192 << qint64(829333);
        QTest::newRow("seek 1 s, index 1") << 96000 << qint64(1000000) << 1 << 48000 << 8192 << qint64(1000000);
        QTest::newRow("seek 1 s, index -5") << 96000 << qint64(1000000) << -5 << -1 << 0 << qint64(0);
        QTest::newRow("seek 1 s, index 6, short") << 96000 << qint64(1000000) << 6 << 88960 << 7040
                                                  << qint64(1853333);
        QTest::newRow("seek 1 s, index 7") << 96000 << qint64(1000000) << 7 << -1 << 0 << qint64(0);
        QTest::newRow("seek 0.1 s, index 0 clamped") << 96000 << qint64(100000) << 0 << 0 << 8192 << qint64(0);
        QTest::newRow("1000 frames, index 1") << 1000 << qint64(0) << 1 << 0 << 1000 << qint64(0);
        QTest::newRow("1000 frames, index 2") << 1000 << qint64(0) << 2 << -1 << 0 << qint64(0);
    }
    void blocksAroundSeekPosition()
    {
        QFETCH(int, fileFrames);
        QFETCH(qint64, seekUs);
        QFETCH(int, index);
        QFETCH(int, firstFrame);
        QFETCH(int, frames);
        QFETCH(qint64, stampUs);
        KyReference<KyLogDataFile> file =
            logFile(kytestwav::wavBytes(48000, 2, 16, kytestwav::numberedFrames16(fileFrames, 2)));
        QVERIFY(m_source->seekToPosition(file.data(), seekUs));
        const KyReference<KyData> data = m_source->getData(index);
        if (firstFrame < 0) {
            QVERIFY(!data);
            return;
        }
        QVERIFY(data);
        const auto* block = static_cast<KySoundData*>(data.data());
        QCOMPARE(block->getTypeID(), KySoundData::TypeId);
        QCOMPARE(block->getChannelCount(), 2);
        QCOMPARE(block->getTimeStampInUs(), stampUs);
        const QVector<float> right = block->getSampleArray(1);
        QCOMPARE(right.size(), frames);
        QCOMPARE(qRound(right.first() * 32767.0f), qint16(firstFrame));
        QCOMPARE(qRound(right.last() * 32767.0f), qint16(firstFrame + frames - 1));
    }

    // A file that ends inside a frame gives no last block and says so.
    void blockWithPartialFrame()
    {
        KyReference<KyLogDataFile> file =
            logFile(kytestwav::wavBytes(48000, 2, 16, kytestwav::numberedFrames16(1000, 2) + "x"));
        QVERIFY(m_source->seekToPosition(file.data(), 0));
        LogCatcher log(m_source.data());
        QVERIFY(!m_source->getData(1));
        QCOMPARE(log.lines, QStringList{QStringLiteral("ERROR: corrupt data read from audio file: out")});
    }

    // Block reads while the file plays leave the playing device where the
    // audio output reads it.
    void blocksBesidePlayback()
    {
        KyReference<KyLogDataFile> file =
            logFile(kytestwav::wavBytes(48000, 2, 16, kytestwav::sine(48000, 2, 16, 440, 3.0)));
        KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
        QVERIFY(m_source->seekToPosition(file.data(), 500000));
        QVERIFY(m_source->play(KyDataSource::NormalPlayback, clock.data(), file.data()));
        QTest::qWait(200);
        KySoundFileInput* device = playbackDevice();
        QVERIFY(device);
        const qint64 pos = device->pos();
        const qint64 sound = device->soundPositionInBytes();
        QVERIFY(sound > 500000LL * 48 / 1000 * 4);
        for (int index : {0, 1, 2, 5})
            QVERIFY(m_source->getData(index));
        QCOMPARE(device->pos(), pos);
        QCOMPARE(device->soundPositionInBytes(), sound);
    }

    // The end of a log is the time of the end of its samples; no audio
    // output is involved.
    void endOfLog_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("endUs");
        QTest::addColumn<QString>("message");
        QTest::newRow("16044 bytes mono 8 kHz")
            << kytestwav::wavBytes(8000, 1, 16, QByteArray(16000, '\1')) << true << qint64(1000000) << "";
        QTest::newRow("header only") << kytestwav::wavBytes(8000, 1, 16, QByteArray()) << true << qint64(0) << "";
        QTest::newRow("stereo 44.1 kHz, lengths 0")
            << (kytestwav::wavBytes(44100, 2, 16, QByteArray(44100 * 4 * 2, '\0')).replace(4, 4, QByteArray(4, '\0')).replace(40, 4, QByteArray(4, '\0')))
            << true << qint64(2000000) << "";
        QTest::newRow("not a WAV file") << QByteArray(100, 'x') << false << qint64(0)
                                        << "ERROR: failed to parse header for sound file: ";
        QTest::newRow("no file") << QByteArray() << false << qint64(0) << "ERROR: failed to open sound file:";
    }
    void endOfLog()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        QFETCH(qint64, endUs);
        QFETCH(QString, message);
        KyReference<KyLogDataFile> file = logFile(bytes.isEmpty() ? QByteArray() : bytes);
        m_source->setOutputDevice(99); // no output device
        LogCatcher log(m_source.data());
        qint64 end = -1;
        QCOMPARE(m_source->checkAndRecoverLogFile(file.data(), end), ok);
        QCOMPARE(end, endUs);
        if (message.isEmpty())
            QVERIFY(log.lines.isEmpty());
        else
            QVERIFY2(log.lines.size() == 1 && log.lines.first().startsWith(message), qPrintable(log.lines.join('|')));
    }

    // A range of a 16-bit stereo 44.1 kHz log of 4 s (made by sox or by
    // Python's wave) copied into a new log: its header gives the true
    // length, the bytes are the source's, the sync start delay is copied,
    // and sox and wave read the clone. A range past the end stops there; a
    // range whose end is not after its start gives an empty log.
    void cloneRange_data()
    {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<qint64>("fromUs");
        QTest::addColumn<qint64>("toUs");
        QTest::addColumn<int>("offset"); // bytes after the header
        QTest::addColumn<int>("length");
        QTest::newRow("sox, 1 s to 3 s") << "sox" << qint64(1000000) << qint64(3000000) << 176400 << 352800;
        QTest::newRow("wave, 1 s to 3 s") << "wave" << qint64(1000000) << qint64(3000000) << 176400 << 352800;
        QTest::newRow("sox, 3 s to 10 s") << "sox" << qint64(3000000) << qint64(10000000) << 529200 << 176400;
        QTest::newRow("wave, 0 to 0.5 s") << "wave" << qint64(0) << qint64(500000) << 0 << 88200;
        QTest::newRow("2 s to 2 s") << "sox" << qint64(2000000) << qint64(2000000) << 0 << 0;
        QTest::newRow("3 s to 1 s") << "sox" << qint64(3000000) << qint64(1000000) << 0 << 0;
        QTest::newRow("5 s to 6 s") << "wave" << qint64(5000000) << qint64(6000000) << 0 << 0;
    }
    void cloneRange()
    {
        QFETCH(QString, maker);
        QFETCH(qint64, fromUs);
        QFETCH(qint64, toUs);
        QFETCH(int, offset);
        QFETCH(int, length);
        KyReference<KyLogDataFile> from = logFile();
        from->setSyncStartDelay(123456);
        const QString path = from->getPathAndFileName();
        if (maker == QLatin1String("sox")) {
            QCOMPARE(kytestwav::run(QStringLiteral("sox"),
                                    {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "4", "sine", "440"})
                         .exitCode,
                     0);
        } else {
            QVERIFY(kytestwav::pythonWaveWrite(path, 44100, 2, 4 * 44100));
        }
        const QByteArray source = kytestwav::readFile(path);
        QCOMPARE(source.size(), 44 + 4 * 44100 * 4);

        KyReference<KyLogDataFile> to = logFile();
        to->setSuffix(QStringLiteral("bin"));
        LogCatcher log(m_source.data());
        QVERIFY(m_source->cloneLogData(from.data(), to.data(), fromUs, toUs));
        QVERIFY(log.lines.isEmpty());
        QCOMPARE(to->getSuffix(), QStringLiteral("wav"));
        QCOMPARE(to->getSyncStartDelay(), qint64(123456));
        const QByteArray clone = kytestwav::readFile(to->getPathAndFileName());
        QCOMPARE(clone.size(), 44 + length);
        QCOMPARE(clone.left(36), source.left(4) + clone.mid(4, 4) + source.mid(8, 28));
        QCOMPARE(le32(clone, 4), length + 36);
        QCOMPARE(clone.mid(36, 4), QByteArray("data"));
        QCOMPARE(le32(clone, 40), length);
        QVERIFY(clone.mid(44) == source.mid(44 + offset, length));
        QCOMPARE(kytestwav::pythonWaveInfo(to->getPathAndFileName()),
                 QStringLiteral("2 44100 16 %1").arg(length / 4));
        const kytestwav::ToolResult soxi = kytestwav::run(QStringLiteral("soxi"), {"-s", to->getPathAndFileName()});
        QCOMPARE(soxi.exitCode, 0);
        QCOMPARE(soxi.out.trimmed(), QByteArray::number(length / 4));
    }

    // A clone that cannot read its source fails and leaves no file behind.
    void cloneWithoutSource()
    {
        KyReference<KyLogDataFile> from = logFile();
        KyReference<KyLogDataFile> to = logFile();
        LogCatcher log(m_source.data());
        QVERIFY(!m_source->cloneLogData(from.data(), to.data(), 0, 1000000));
        QCOMPARE(log.lines.size(), 1);
        QVERIFY(log.lines.first().startsWith("ERROR: clone audio file failed, could not open sound file:"));
        QVERIFY(!QFile::exists(to->getPathAndFileName()));
    }

    // While a capture is prepared, play refuses and the capture runs on;
    // while playing, a seek refuses.
    void refusals()
    {
        KyReference<KyLogDataFile> file =
            logFile(kytestwav::wavBytes(48000, 2, 16, kytestwav::sine(48000, 2, 16, 440, 1.0)));
        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("SoundSource"));
        element.setAttribute(QStringLiteral("input_device_index"),
                             deviceIndex(QAudio::AudioInput, KyTestPulseAudio::toneSource()));
        element.setAttribute(QStringLiteral("output_device_index"),
                             deviceIndex(QAudio::AudioOutput, KyTestPulseAudio::nullSink()));
        element.setAttribute(QStringLiteral("sample_rate"), 48000);
        m_source->load(m_project.data(), element);
        KyReference<KyTestClock> clock(new KyTestClock);
        QVERIFY(m_source->prepare(clock.data()));
        QVERIFY(m_source->getPrivate()->audioInput);
        QVERIFY(!m_source->play(KyDataSource::NormalPlayback, clock.data(), file.data()));
        QVERIFY(m_source->getPrivate()->audioInput);
        QVERIFY(!m_source->getPrivate()->audioOutput);
        m_source->stop();
        QVERIFY(m_source->isIdle());

        QVERIFY(m_source->seekToPosition(file.data(), 0));
        QVERIFY(m_source->play(KyDataSource::NormalPlayback, clock.data(), file.data()));
        QVERIFY(!m_source->seekToPosition(file.data(), 500000));
        m_source->stop();
        QVERIFY(m_source->seekToPosition(file.data(), 500000));
        QCOMPARE(m_source->getPrivate()->seekPositionInUs, qint64(500000));
    }

    // A file whose header promises more frames than it holds plays what it
    // holds and says once how many were promised and how many are there; a
    // recording never closed (lengths 0) and a whole file say nothing.
    void cutShortSaysSo_data()
    {
        QTest::addColumn<int>("promised"); // frames in the header's field
        QTest::addColumn<QString>("warning");
        QTest::newRow("cut short") << 48000 << "WARNING: sound file %1 is cut short: its header promises 48000 frames, "
                                               "4800 are there";
        QTest::newRow("never closed") << 0 << QString();
        QTest::newRow("whole") << 4800 << QString();
    }
    void cutShortSaysSo()
    {
        QFETCH(int, promised);
        QFETCH(QString, warning);
        QByteArray bytes = kytestwav::wavBytes(48000, 2, 16, kytestwav::sine(48000, 2, 16, 440, 0.1));
        qToLittleEndian<quint32>(quint32(promised * 4 + 36), bytes.data() + 4);
        qToLittleEndian<quint32>(quint32(promised * 4), bytes.data() + 40);
        KyReference<KyLogDataFile> file = logFile(bytes);
        LogCatcher log(m_source.data());
        KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
        QVERIFY(m_source->seekToPosition(file.data(), 0));
        QVERIFY(playToEnd(file.data(), clock.data(), 10000) >= 0);
        QCOMPARE(log.lines, warning.isEmpty() ? QStringList() : QStringList{warning.arg(file->getPathAndFileName())});
    }

    // A log with no samples plays nothing and ends; the source is idle
    // again.
    void emptyLogEnds()
    {
        KyReference<KyLogDataFile> file = logFile(kytestwav::wavBytes(48000, 2, 16, QByteArray()));
        KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
        QVERIFY(m_source->seekToPosition(file.data(), 0));
        QVERIFY(playToEnd(file.data(), clock.data(), 5000) >= 0);
        QVERIFY(m_source->isIdle());
        QVERIFY(!playbackDevice());
    }

    // At speed 2 a 3 s tone made by sox plays in 1.5 s an octave up: what
    // reached the null sink's monitor holds 1.5 s of tone (less after an
    // underrun, never more), and sox's stat of it says 880 Hz.
    void speedTwoDoublesTone_data()
    {
        QTest::addColumn<bool>("unbuffered");
        QTest::newRow("buffered") << false;
        QTest::newRow("unbuffered") << true;
    }
    void speedTwoDoublesTone()
    {
        QFETCH(bool, unbuffered);
        KyReference<KyLogDataFile> file = logFile();
        QCOMPARE(kytestwav::run(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "2", "-b", "16",
                                                        file->getPathAndFileName(), "synth", "3", "sine", "440"})
                     .exitCode,
                 0);
        m_source->setUnbufferedPlayback(unbuffered);
        m_source->setPlaybackLevel(100);
        m_project->setPlaybackSpeedFactor(2.0f);
        KyReference<KyTimerBase> clock = m_project->getPlaybackTimer();
        clock->setTimeOffsetInUs(0);
        QVERIFY(m_source->seekToPosition(file.data(), 0));

        QProcess parec;
        parec.start(QStringLiteral("parec"), {"-d", KyTestPulseAudio::nullSinkMonitor(), "--rate=48000",
                                              "--channels=1", "--format=s16le", "--latency-msec=20"});
        QVERIFY(parec.waitForStarted());
        QTest::qWait(300);
        LogCatcher log(m_source.data());
        QVERIFY(playToEnd(file.data(), clock.data(), 10000) >= 0);
        QTest::qWait(300);
        parec.terminate();
        if (!parec.waitForFinished(5000)) {
            parec.kill();
            QVERIFY(parec.waitForFinished(5000));
        }
        const QByteArray recorded = parec.readAllStandardOutput();

        // The tone: from the first to the last sample clearly above silence.
        const QVector<double> samples = kytestwav::channel0(recorded, 1, 16);
        int first = -1;
        int last = -1;
        for (int i = 0; i < samples.size(); ++i) {
            if (qAbs(samples[i]) > 1000) {
                if (first < 0)
                    first = i;
                last = i;
            }
        }
        QVERIFY(first >= 0);
        const double seconds = (last - first) / 48000.0;
        // An underrun (a loaded machine) moves the sound on to the clock's
        // time, which leaves out what it missed.
        const bool underrun = log.lines.contains(QStringLiteral("WARNING: audio buffer underrun on playback"));
        QVERIFY2(seconds < 1.6 && (underrun || seconds > 1.4), qPrintable(QString::number(seconds)));
        const QString tone = m_dir->filePath(QStringLiteral("tone.wav"));
        QVERIFY(kytestwav::writeFile(tone, kytestwav::wavBytes(48000, 1, 16, recorded.mid(2 * first, 2 * (last - first)))));
        const double hz = kytestwav::soxRoughFrequency(tone);
        QVERIFY2(qAbs(hz - 880.0) < 20.0, qPrintable(QString::number(hz)));
    }

    // A speed change while playing sets the ratio that ends the sound with
    // the clock at its new speed: about 1 / speed while sound and clock
    // agree, the sound's position being what the resampler took from the
    // file (not the resampled bytes handed out). The test pulls the sound
    // itself; no event loop runs, so the audio output reads nothing.
    void speedChangeFollowsClock_data()
    {
        QTest::addColumn<float>("speedBefore");
        QTest::addColumn<qint64>("seekUs");
        QTest::addColumn<qint64>("playedUs"); // of the file, pulled before the change
        QTest::addColumn<float>("speedAfter");
        QTest::newRow("1 to 2 at 1 s") << 1.0f << qint64(1000000) << qint64(0) << 2.0f;
        QTest::newRow("2 to 1 after 1 s played") << 2.0f << qint64(0) << qint64(1000000) << 1.0f;
        QTest::newRow("0.5 to 4 after 0.5 s played") << 0.5f << qint64(1000000) << qint64(500000) << 4.0f;
    }
    void speedChangeFollowsClock()
    {
        QFETCH(float, speedBefore);
        QFETCH(qint64, seekUs);
        QFETCH(qint64, playedUs);
        QFETCH(float, speedAfter);
        KyReference<KyLogDataFile> file =
            logFile(kytestwav::wavBytes(48000, 2, 16, kytestwav::sine(48000, 2, 16, 440, 4.0)));
        KyReference<SpeedClock> clock(new SpeedClock);
        clock->set(seekUs, speedBefore);
        m_project->setPlaybackSpeedFactor(speedBefore);
        QVERIFY(m_source->seekToPosition(file.data(), seekUs));
        QVERIFY(m_source->play(KyDataSource::NormalPlayback, clock.data(), file.data()));
        QCOMPARE(playbackDevice()->ratio(), 1.0 / speedBefore);
        const qint64 outBytes = playedUs * 48 / 1000 * 4 / speedBefore;
        QCOMPARE(playbackDevice()->read(outBytes).size(), int(outBytes));
        clock->set(seekUs + playedUs, speedAfter);
        m_source->playbackSpeedFactorChanged(speedAfter);
        const double ratio = playbackDevice()->ratio();
        QVERIFY2(qAbs(ratio * speedAfter - 1.0) < 0.03, qPrintable(QString::number(ratio)));
    }

    // Listeners get the file's own samples at the file's rate (not the
    // resampled ones), from a file made by Python's wave, in blocks stamped
    // with the playback clock at their first chunk. The test pulls the
    // sound in 20 ms periods on a stepped clock (no event loop runs, so the
    // audio output reads nothing).
    void listenersGetFileSamples()
    {
        KyReference<KyLogDataFile> file = logFile();
        QVERIFY(kytestwav::pythonWaveWrite(file->getPathAndFileName(), 48000, 2, 48000));
        KyReference<KyQueue> queue(m_source->acquireDataQeue());
        m_source->setUnbufferedPlayback(true); // every period read when asked
        m_project->setPlaybackSpeedFactor(2.0f);
        KyReference<KyTestClock> clock(new KyTestClock);
        QVERIFY(m_source->seekToPosition(file.data(), 0));
        QVERIFY(m_source->play(KyDataSource::NormalPlayback, clock.data(), file.data()));
        QVector<qint64> readTimes;
        for (;;) {
            clock->advance(40000); // 20 ms at speed 2
            const QByteArray period = playbackDevice()->read(48000 / 50 * 4);
            if (period.isEmpty())
                break;
            readTimes << clock->elapsedInUs();
        }
        // 1 s of file at speed 2: half a second of periods.
        QVERIFY2(qAbs(readTimes.size() - 25) <= 1, qPrintable(QString::number(readTimes.size())));

        int sample = 0;
        bool inOrder = true;
        QVector<qint64> stamps;
        while (KyRefCountingObjBase* object = queue->get(0)) {
            KyReference<KyData> data(static_cast<KyData*>(object));
            object->unref();
            const auto* block = static_cast<KySoundData*>(data.data());
            QCOMPARE(block->getChannelCount(), 2);
            stamps << block->getTimeStampInUs();
            for (float v : block->getSamples()) {
                const int expected = (sample * 37) % 65536 - 32768;
                inOrder = inOrder && qAbs(qRound(v * 32767.0f) - expected) <= 1;
                ++sample;
            }
        }
        m_source->releaseDataQueue(queue);
        QVERIFY(inOrder);
        // Every block but the pending last one (under 100 ms of clock).
        QVERIFY2(sample > 2 * (48000 - 48000 * 3 / 10) && sample <= 2 * 48000, qPrintable(QString::number(sample)));
        // Blocks of a little over 100 ms of clock, stamped at their first
        // chunk (two chunks come with each period here).
        QVERIFY(stamps.size() >= 6);
        for (int i = 1; i < stamps.size(); ++i)
            QVERIFY2(stamps[i] - stamps[i - 1] >= 80000 && stamps[i] - stamps[i - 1] <= 160000,
                     qPrintable(QString::number(stamps[i] - stamps[i - 1])));
    }
};

QTEST_MAIN(TestKySoundPlayback)
#include "tst_kysoundplayback.moc"
