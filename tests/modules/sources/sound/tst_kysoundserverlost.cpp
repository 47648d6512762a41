// The sound source as the main program has it, made by the source factory
// from the sound plug-in (this program links no sound library, only the
// guard of Qt's ALSA input that the main program holds too), on the
// devices a new source takes: the ALSA "default" input and output, through
// ALSA's PulseAudio plug-in to the test's own daemon. The daemon is killed
// while one source records and another plays: the program stays alive, each
// source says so in one line and ends (the recording aborts the project with
// its WAV completed, the playback finishes), and opening the recorded log
// for playback afterwards names the cause, not the file's format. The kill leaves no audio for this
// process: one test, in a program of its own. Main thread.
#include "kydatasource.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kysourcefactory.h"
#include "kytestclock.h"
#include "kytestproject.h"
#include "kytestpulseaudio.h"
#include "kytestrecording.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtTest/QtTest>

#include <cstring>
#include <memory>

namespace {

// A 16-bit stereo WAV of seconds of a 480 Hz square wave at 48 kHz.
QByteArray squareWav(int seconds)
{
    const int frames = 48000 * seconds;
    QByteArray wav(44 + frames * 4, Qt::Uninitialized);
    char* h = wav.data();
    std::memcpy(h, "RIFF", 4);
    qToLittleEndian<quint32>(quint32(wav.size() - 8), h + 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);
    qToLittleEndian<quint16>(2, h + 22);
    qToLittleEndian<quint32>(48000, h + 24);
    qToLittleEndian<quint32>(48000 * 4, h + 28);
    qToLittleEndian<quint16>(4, h + 32);
    qToLittleEndian<quint16>(16, h + 34);
    std::memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(frames * 4), h + 40);
    for (int i = 0; i < frames; ++i) {
        const qint16 v = (i / 50) % 2 ? 6000 : -6000;
        qToLittleEndian<qint16>(v, h + 44 + 4 * i);
        qToLittleEndian<qint16>(v, h + 46 + 4 * i);
    }
    return wav;
}

} // namespace

class TestKySoundServerLost : public QObject
{
    Q_OBJECT

    std::unique_ptr<KyTestPulseAudio> m_pulse;

private slots:
    void initTestCase()
    {
        m_pulse.reset(new KyTestPulseAudio);
        QVERIFY2(m_pulse->isReady(), qPrintable(m_pulse->errorString()));
        // What ALSA's "default" devices reach through the daemon.
        m_pulse->pactl({QStringLiteral("set-default-source"), KyTestPulseAudio::toneSource()});
        m_pulse->pactl({QStringLiteral("set-default-sink"), KyTestPulseAudio::nullSink()});
        KySourceFactory::instance()->loadPlugins();
        QVERIFY2(KySourceFactory::instance()->getDescriptorByName(QStringLiteral("sound-device")),
                 "sound_source not in plugins/source");
    }

    void serverKilledOnTheDefaultDevices()
    {
        QTemporaryDir dir;
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
        KyReference<KyDataSource> recorder(
            KySourceFactory::instance()->newInstance(QStringLiteral("sound-device"), project.data()));
        KyReference<KyDataSource> player(
            KySourceFactory::instance()->newInstance(QStringLiteral("sound-device"), project.data()));
        QVERIFY(recorder && player);
        // A new source takes the first devices: ALSA's "default".
        QCOMPARE(recorder->property("inputDevice").toInt(), 0);
        QCOMPARE(recorder->property("inputDeviceList").toStringList().value(0), QStringLiteral("default"));
        QCOMPARE(player->property("outputDevice").toInt(), 0);
        QCOMPARE(player->property("outputDeviceList").toStringList().value(0), QStringLiteral("default"));
        QStringList recorderLog, playerLog;
        connect(recorder.data(), &KyComponent::newLogMessage, this, [&](const QString& m) { recorderLog << m; });
        connect(player.data(), &KyComponent::newLogMessage, this, [&](const QString& m) { playerLog << m; });

        KyReference<KyLogDataFile> wav(new KyLogDataFile(nullptr, nullptr, player.data(), 0));
        wav->setProjectDirectory(dir.path());
        wav->setSuffix(QStringLiteral("wav"));
        QFile out(wav->getPathAndFileName());
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(squareWav(30)) > 0);
        out.close();
        QSignalSpy finished(player.data(), &KyDataSource::finish);
        KyReference<KyTestClock> clock(new KyTestClock);
        QVERIFY(player->seekToPosition(wav.data(), 0));
        QVERIFY(player->play(KyDataSource::NormalPlayback, clock.data(), wav.data()));

        project->addDataSource(recorder.data());
        QVERIFY(kyTestArmAndRecord(project.data()));
        QTest::qWait(1500);
        QCOMPARE(project->getCurrentState(), KyProject::Recording);
        QVERIFY(finished.isEmpty());

        m_pulse->kill();
        // Bounds for a loaded machine: the input's loss is seen within its
        // next periods, the output's stall within twice its start limit.
        QTRY_VERIFY_WITH_TIMEOUT(project->getCurrentState() == KyProject::Idle, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        // The loss once; then the project, back to Idle, positions the new
        // session, and the output it cannot open says why.
        const QString prefix = QStringLiteral("(%1) ").arg(recorder->getObjectText());
        const QString notAvailable =
            prefix + QStringLiteral("ERROR: sound output default is not available: the device or its audio server is gone");
        const QStringList errors = recorderLog.filter(QStringLiteral("ERROR"));
        QVERIFY2(errors.size() == 2 && errors.at(0) == prefix + QStringLiteral("ERROR: sound input default stopped: the device or its audio server is gone")
                     && errors.at(1) == notAvailable,
                 qPrintable(recorderLog.join('\n')));
        QCOMPARE(playerLog.filter(QStringLiteral("ERROR")).size(), 1);
        QVERIFY2(playerLog.filter(QStringLiteral("ERROR: sound output default stopped: ")).size() == 1,
                 qPrintable(playerLog.join('\n')));
        QVERIFY(recorder->isIdle() && player->isIdle());

        // The recording holds what was captured, its header completed.
        const KyReference<KyLogDataFile> file = kyTestLogFile(project->getCurrentSession(), recorder.data());
        QVERIFY(file);
        QFile recorded(file->getPathAndFileName());
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        const QByteArray bytes = recorded.readAll();
        recorded.close();
        QVERIFY2(bytes.size() > 44 + 1000, qPrintable(QString::number(bytes.size())));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 4), quint32(bytes.size() - 8));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(bytes.size() - 44));

        // Playing it now names why it cannot.
        recorderLog.clear();
        QVERIFY(!recorder->seekToPosition(file.data(), 0));
        QVERIFY2(recorderLog == QStringList{notAvailable}, qPrintable(recorderLog.join('\n')));
        project->stop();
    }
};

QTEST_MAIN(TestKySoundServerLost)
#include "tst_kysoundserverlost.moc"
