#include <QtTest/QtTest>

#include "fakepcanbasic.h"
#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kycansource.h"
#include "kycantestdrivercapture.h"
#include "kycantestlog.h"
#include "kylogdatafile.h"
#include "kyqueue.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytimer.h"

#include <QtScript/QScriptEngine>

#include <dlfcn.h>

// A project records a CAN source on PEAK channel 1 while a script sends
// through a CAN source on channel 0, over the simulated PCAN-Basic library;
// the recorded session is then played out live on channel 1 and read on
// channel 0.

namespace {
constexpr quint32 Remote = 0x1, Std = 0x2, Ext = 0x4;
constexpr qint64 DeviceClockStartInUs = 5000000000LL; // the interface has run for 83 minutes
} // namespace

class TestKyPeakCANCapture : public QObject
{
    Q_OBJECT
private:
    KyCANDriver* m_driver = nullptr;
    decltype(&fake_pcan_set_clock_us) m_setClock = nullptr;

    static int deviceIndex(KyCANChannel* channel)
    {
        return KyCANDriverFactory::instance()->getChannelList().indexOf(KyReference<KyCANChannel>(channel));
    }

private slots:
    void initTestCase()
    {
        for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
            if (d->getName() == QLatin1String("peak-can-driver"))
                m_driver = d;
        }
        QVERIFY2(m_driver && m_driver->getChannelCount() == 2, "peak_can_driver or its library not found");
        void* library = dlopen(qgetenv("PELKORA_PCANBASIC").constData(), RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(library);
        m_setClock = reinterpret_cast<decltype(m_setClock)>(dlsym(library, "fake_pcan_set_clock_us"));
        QVERIFY(m_setClock);
    }

    void recordAndReplay()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        KyCANChannel* sendChannel = m_driver->getChannel(0);
        KyCANChannel* recordChannel = m_driver->getChannel(1);
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
        KyReference<KyCANSource> source(new KyCANSource(recordChannel, deviceIndex(recordChannel), project.data()));
        project->addDataSource(source.data());
        KyReference<KyQueue> listener(source->acquireDataQeue());

        KyReference<KyCANSource> sender(new KyCANSource(sendChannel, deviceIndex(sendChannel), nullptr));
        QScriptEngine engine;
        engine.globalObject().setProperty(QStringLiteral("can"), sender->registerToScriptEngine(&engine));
        KyReference<KyTimer> senderClock(new KyTimer);
        QVERIFY(sender->prepare(senderClock.data()));
        QVERIFY(QTest::qWaitFor([&] { return sender->isReady(); }, 3000));

        m_setClock(quint64(DeviceClockStartInUs), 1);
        QVERIFY(kyTestArmAndRecord(project.data()));
        const qint64 hostBefore = KyTimerBase::getCurrentTimeInUs();
        engine.evaluate(QStringLiteral("can.sendStandard(0x123, [1, 2, 3]);"
                                       "can.sendExtended(0x18DAF110, [8, 7, 6, 5, 4, 3, 2, 1]);"
                                       "can.sendStandardRemote(0x321, [], 50);"));
        QVERIFY2(!engine.hasUncaughtException(), qPrintable(engine.uncaughtException().toString()));
        QVERIFY(kyTestWaitForListenerFrames(listener.data(), 3));
        const qint64 recordEnd = project->getRecordTimer()->elapsedInUs();
        const qint64 deviceSpan = KyTimerBase::getCurrentTimeInUs() - hostBefore;
        const QString path = kyTestStopAndGetLogPath(project.data(), source.data());
        sender->stop();
        sender->waitForIdle();

        const QVector<KyTestLogRecord> frames = KyTestLog::read(path).frames();
        QCOMPARE(frames.size(), 3);
        const quint32 ids[] = {0x123, 0x18DAF110, 0x321};
        const quint32 flags[] = {Std, Ext, Std | Remote};
        const int lengths[] = {3, 8, 0};
        qint64 previous = 0, previousDevice = 0;
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(frames[i].id, ids[i]);
            QCOMPARE(frames[i].flags, flags[i]);
            QCOMPARE(frames[i].length, lengths[i]);
            // Host time from the record start, device time the interface's.
            QVERIFY(frames[i].time >= previous && frames[i].time <= recordEnd);
            QVERIFY2(frames[i].deviceTime >= DeviceClockStartInUs
                         && frames[i].deviceTime <= DeviceClockStartInUs + deviceSpan + 5000000,
                     qPrintable(QString::number(frames[i].deviceTime)));
            QVERIFY(frames[i].deviceTime >= previousDevice);
            previous = frames[i].time;
            previousDevice = frames[i].deviceTime;
        }
        QCOMPARE(frames[1].data, QByteArray::fromHex("0807060504030201"));

        // The session played out live on channel 1 reaches channel 0.
        const KyReference<KyLogDataFile> file = kyTestLogFile(project->getCurrentSession(), source.data());
        QVERIFY(file);
        QVERIFY(sendChannel->open(0) && sendChannel->busOn());
        QVector<quint32> replayed;
        for (const KyTestDriverFrame& f : kyTestReplayOnto(source.data(), file.data(), sendChannel, 3))
            replayed << f.id;
        sendChannel->close();
        QCOMPARE(replayed, (QVector<quint32>{0x123, 0x18DAF110, 0x321}));
        project->stop();
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TestKyPeakCANCapture)
#include "tst_kypeakcancapture.moc"
