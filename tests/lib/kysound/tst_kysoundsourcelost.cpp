// A sound source recording in a project loses its sound: the input falls
// silent, then the private PulseAudio daemon is killed in mid-record. Each
// time the source says so once in the log, the project falls back to Idle,
// and the WAV log holds every frame captured up to the loss, in order; a
// second source playing a WAV file through the daemon at the kill says so
// and ends its playback, as one whose output silently takes no more sound
// does. The kill leaves no audio for this process, so it is the last test
// here (and the reason these cases have a program of their own). Main
// thread.
#include <QtMultimedia/QAudioOutput>
#include <QtTest/QtTest>

#include "kylogdatafile.h"
#include "kyreference.h"
#include "kysession.h"
#include "kysoundfileinput.h"
#include "kysoundsource.h"
#include "kysoundsourceprivate.h"
#include "kytestclock.h"
#include "kytestproject.h"
#include "kytestpulseaudio.h"
#include "kytestrecording.h"
#include "kytestwavfiles.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <memory>

class TestKySoundSourceLost : public QObject
{
    Q_OBJECT

    std::unique_ptr<KyTestPulseAudio> m_pulse;
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    KyReference<KySoundSource> m_source;
    QStringList m_log;
    int m_nextFrame = 0;

    void feedPipe(int ms) { m_pulse->feedPipe(ms, m_nextFrame); }

    // A project recording the pipe device, fed for a second.
    void startRecording()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_source = new KySoundSource(m_project.data());
        m_source->setInputDevice(m_source->getInputDeviceList().indexOf(KyTestPulseAudio::pipeSource()));
        m_source->setSampleRateIndex(m_source->getSampleRateList().indexOf(QStringLiteral("48.0 khz")));
        m_source->setCaptureLevel(100.0); // samples unscaled: their numbers survive
        m_project->addDataSource(m_source.data());
        m_log.clear();
        connect(m_source.data(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        QVERIFY(m_project->prepareSession());
        for (int i = 0; i < 100 && m_project->getCurrentState() != KyProject::Armed; ++i)
            feedPipe(50);
        QCOMPARE(m_project->getCurrentState(), KyProject::Armed);
        QVERIFY(m_project->startRecord(QStringLiteral("Run"), QString()));
        feedPipe(1000);
        QCOMPARE(m_project->getCurrentState(), KyProject::Recording);
    }

    // After the loss: one error line naming the device and reason, the
    // project Idle, the source closed, and a WAV log of consecutive frames
    // reaching close to the last frame fed.
    void checkLost(const QString& reason, int withinMs)
    {
        QElapsedTimer waited;
        waited.start();
        QTRY_VERIFY_WITH_TIMEOUT(m_project->getCurrentState() == KyProject::Idle, withinMs);
        qInfo("idle %lld ms after the loss", waited.elapsed());
        const QString prefix = QStringLiteral("ERROR: sound input pipe stopped: ");
        const QStringList errors = m_log.filter(QStringLiteral("ERROR: sound input"));
        QVERIFY2(errors.size() == 1 && errors.first().contains(prefix + reason), qPrintable(m_log.join('\n')));
        QVERIFY(m_source->isIdle());
        QVERIFY(!m_source->getPrivate()->audioInput);

        const KyReference<KyLogDataFile> file = kyTestLogFile(m_project->getCurrentSession(), m_source.data());
        QVERIFY(file);
        QFile wav(file->getPathAndFileName());
        QVERIFY(wav.open(QIODevice::ReadOnly));
        const QByteArray bytes = wav.readAll();
        QVERIFY(bytes.size() > 44);
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(bytes.size() - 44)); // completed
        const int frames = (bytes.size() - 44) / 4;
        const char* data = bytes.constData() + 44;
        const quint16 first = qFromLittleEndian<quint16>(data);
        for (int i = 0; i < frames; ++i) {
            if (qFromLittleEndian<quint16>(data + 4 * i) != quint16(first + i))
                QFAIL(qPrintable(QStringLiteral("frame %1 of %2 out of order").arg(i).arg(frames)));
        }
        // A second was fed into the record; the device's latency aside, it
        // is there up to the loss.
        QVERIFY2(frames >= 48000 / 2, qPrintable(QString::number(frames)));
    }

    // A second source playing a 30 s tone through the daemon's null sink.
    // Members in the order that lets the source go first.
    struct Player
    {
        QStringList log;
        std::unique_ptr<QSignalSpy> finished;
        QTemporaryDir dir;
        KyReference<KyTestClock> clock;
        KyReference<KySoundSource> source;
        KyReference<KyLogDataFile> wav;
    };
    void startPlaying(Player& p)
    {
        p.source = new KySoundSource(nullptr);
        p.source->setOutputDevice(p.source->getOutputDeviceList().indexOf(KyTestPulseAudio::nullSink()));
        p.wav = new KyLogDataFile(nullptr, nullptr, p.source.data(), 0);
        p.wav->setProjectDirectory(p.dir.path());
        p.wav->setSuffix(QStringLiteral("wav"));
        QVERIFY(kytestwav::writeFile(p.wav->getPathAndFileName(),
                                     kytestwav::wavBytes(48000, 2, 16, kytestwav::sine(48000, 2, 16, 440, 30))));
        connect(p.source.data(), &KyComponent::newLogMessage, this, [&p](const QString& m) { p.log << m; });
        p.finished.reset(new QSignalSpy(p.source.data(), &KyDataSource::finish));
        p.clock = new KyTestClock;
        QVERIFY(p.source->seekToPosition(p.wav.data(), 0));
        QVERIFY(p.source->play(KyDataSource::NormalPlayback, p.clock.data(), p.wav.data()));
    }

private slots:
    void initTestCase()
    {
        m_pulse.reset(new KyTestPulseAudio);
        QVERIFY2(m_pulse->isReady(), qPrintable(m_pulse->errorString()));
    }
    void cleanup()
    {
        if (m_project)
            m_project->stop();
        m_source.reset();
        m_project.reset();
        m_dir.reset();
    }

    // Nothing more arrives from the device (the pipe is no longer fed): the
    // input stays active but silent.
    void silentInputAborts()
    {
        startRecording();
        checkLost(QStringLiteral("no sound data for "), 10000);
    }

    // The output takes no more sound though nothing reports a stop (its
    // sink suspended under the stream): the playback says so once and
    // ends, long before the file would.
    void silentOutputEnds()
    {
        Player p;
        startPlaying(p);
        if (QTest::currentTestFailed())
            return;
        KySoundSource* player = p.source.data();
        QSignalSpy& finished = *p.finished;
        QStringList& playerLog = p.log;
        // Playing: more than the output's buffer taken (what the playback
        // takes for started; a slow build's output may pick a larger one).
        KySoundSourcePrivate* d = player->getPrivate();
        QTRY_VERIFY_WITH_TIMEOUT(d->playbackDevice && d->audioOutput
                                     && d->playbackDevice->deliveredSinceSeek() > d->audioOutput->bufferSize(),
                                 15000);
        m_pulse->pactl({QStringLiteral("suspend-sink"), KyTestPulseAudio::nullSink(), QStringLiteral("1")});
        QElapsedTimer waited;
        waited.start();
        // The limit (2 s; the start limit, 4 s, after an underrun's restart)
        // and two checks, generous for a loaded machine.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        qInfo("finished %lld ms after the suspension", waited.elapsed());
        m_pulse->pactl({QStringLiteral("suspend-sink"), KyTestPulseAudio::nullSink(), QStringLiteral("0")});
        // The suspension may first show as an underrun (a slow build's
        // output runs dry before the sink stops): the restarted output then
        // fills its buffer and is held to the start limit. Either way the
        // stop is said once.
        QStringList stops;
        for (const QString& line : qAsConst(playerLog))
            if (!line.endsWith(QStringLiteral("WARNING: audio buffer underrun on playback")))
                stops << line;
        QVERIFY2(stops.size() == 1
                     && stops.first().contains(QStringLiteral("ERROR: sound output out stopped: no sound taken ")),
                 qPrintable(playerLog.join('\n')));
        QVERIFY(player->isIdle());
    }

    // The audio server goes away in mid-record, and in mid-playback of
    // another source.
    void serverKilledAborts()
    {
        Player p;
        startPlaying(p);
        if (QTest::currentTestFailed())
            return;
        KySoundSource* player = p.source.data();
        QSignalSpy& finished = *p.finished;
        QStringList& playerLog = p.log;

        startRecording();
        QVERIFY(finished.isEmpty());
        m_pulse->kill();
        checkLost(QStringLiteral("the device or its audio server is gone"), 10000);

        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(playerLog.filter(QStringLiteral("ERROR")).size(), 1);
        QVERIFY2(playerLog.filter(QStringLiteral("ERROR: sound output out stopped: the device or its audio server "
                                                 "is gone"))
                         .size()
                     == 1,
                 qPrintable(playerLog.join('\n')));
        QVERIFY(player->isIdle());
    }
};

QTEST_MAIN(TestKySoundSourceLost)
#include "tst_kysoundsourcelost.moc"
