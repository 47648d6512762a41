// A short playback whose output is lost before it plays anything: the sink
// of the test's PulseAudio daemon suspended under it, or the daemon killed
// before ALSA's "default" output (through ALSA's PulseAudio plug-in) took
// its first sound. The source says so once and ends before the sound would
// have. The kill leaves no audio for this process: it is the last row, in a
// program of its own. Main thread.
#include <QtTest/QtTest>

#include "kylogdatafile.h"
#include "kyreference.h"
#include "kysoundfileinput.h"
#include "kysoundsource.h"
#include "kysoundsourceprivate.h"
#include "kytestclock.h"
#include "kytestpulseaudio.h"
#include "kytestwavfiles.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <memory>

class TestKySoundOutputLost : public QObject
{
    Q_OBJECT

    std::unique_ptr<KyTestPulseAudio> m_pulse;

private slots:
    void initTestCase()
    {
        m_pulse.reset(new KyTestPulseAudio);
        QVERIFY2(m_pulse->isReady(), qPrintable(m_pulse->errorString()));
        m_pulse->pactl({QStringLiteral("set-default-sink"), KyTestPulseAudio::nullSink()});
    }

    void lostBeforeItPlays_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("killServer");
        QTest::newRow("sink suspended") << KyTestPulseAudio::nullSink() << false;
        QTest::newRow("server killed") << QStringLiteral("default") << true; // the last row
    }

    void lostBeforeItPlays()
    {
        QFETCH(QString, device);
        QFETCH(bool, killServer);
        // Seven seconds of sound: a session too short for a start-up
        // allowance of eight seconds.
        constexpr int SoundMs = 7000;
        QTemporaryDir dir;
        KyReference<KySoundSource> source(new KySoundSource(nullptr));
        source->setOutputDevice(source->getOutputDeviceList().indexOf(device));
        QCOMPARE(source->getOutputDeviceList().value(source->getOutputDevice()), device);
        KyReference<KyLogDataFile> wav(new KyLogDataFile(nullptr, nullptr, source.data(), 0));
        wav->setProjectDirectory(dir.path());
        wav->setSuffix(QStringLiteral("wav"));
        const QByteArray tone = kytestwav::sine(48000, 2, 16, 440, SoundMs / 1000.0);
        QVERIFY(kytestwav::writeFile(wav->getPathAndFileName(), kytestwav::wavBytes(48000, 2, 16, tone)));
        QStringList log;
        connect(source.data(), &KyComponent::newLogMessage, this, [&log](const QString& m) { log << m; });
        QSignalSpy finished(source.data(), &KyDataSource::finish);
        KyReference<KyTestClock> clock(new KyTestClock);
        QVERIFY(source->seekToPosition(wav.data(), 0));

        if (!killServer)
            m_pulse->pactl({QStringLiteral("suspend-sink"), KyTestPulseAudio::nullSink(), QStringLiteral("1")});
        QElapsedTimer playing;
        playing.start();
        QVERIFY(source->play(KyDataSource::NormalPlayback, clock.data(), wav.data()));
        if (killServer) {
            // The output takes its first sound from its first period, in
            // this thread's event loop, which has not run yet.
            m_pulse->kill();
            QCOMPARE(source->getPrivate()->playbackDevice->deliveredSinceSeek(), qint64(0));
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, SoundMs);
        qInfo("ended %lld ms after the start", playing.elapsed());
        if (!killServer)
            m_pulse->pactl({QStringLiteral("suspend-sink"), KyTestPulseAudio::nullSink(), QStringLiteral("0")});
        const QString text = QStringLiteral("ERROR: sound output %1 stopped: no sound taken within ").arg(device);
        QVERIFY2(log.size() == 1 && log.first().contains(text), qPrintable(log.join('\n')));
        QVERIFY(source->isIdle());
    }
};

QTEST_MAIN(TestKySoundOutputLost)
#include "tst_kysoundoutputlost.moc"
