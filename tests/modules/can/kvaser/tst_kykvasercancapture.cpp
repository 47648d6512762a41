#include <QtTest/QtTest>

#include "fakecanlib.h"
#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycantestdrivercapture.h"
#include "kyglobalsettings.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytimer.h"

#include <QtScript/QScriptEngine>

#include <dlfcn.h>

// A project records a CAN or CAN FD source on Kvaser channel 1 while a
// script sends through a source of the same kind on channel 0, over the
// simulated CANlib (PELKORA_CANLIB); the recorded session is then played
// out live on channel 1 and read on channel 0.

namespace {

constexpr quint32 Remote = 0x1, Std = 0x2, Ext = 0x4, Fd = 0x80000, Brs = 0x100000;
// The interface's 32-bit µs timer, 50 minutes after its start: far from the
// host clock and from the project's record clock, and 20 minutes before the
// wrap.
constexpr qint64 DeviceClockStartInUs = 3000000000LL;

QByteArray ramp(int n, int start = 1)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(start + i));
    return b;
}

// A script's byte list of data.
QString scriptList(const QByteArray& data)
{
    QStringList bytes;
    for (char c : data)
        bytes << QString::number(quint8(c));
    return QLatin1Char('[') + bytes.join(QLatin1String(", ")) + QLatin1Char(']');
}

} // namespace

Q_DECLARE_METATYPE(QVector<KyTestDriverFrame>)

class TestKyKvaserCANCapture : public QObject
{
    Q_OBJECT
    QTemporaryDir m_settingsDir;
    KyReference<KyGlobalSettings> m_settings;
    KyCANDriver* m_driver = nullptr;
    decltype(&fake_set_clock) m_setClock = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        m_settings = new KyGlobalSettings(m_settingsDir.path());
        m_driver = kyTestFindCANDriver(QStringLiteral("kvaser-can-driver"));
        QVERIFY2(m_driver && m_driver->getChannelCount() == 2, "kvaser_canlib_driver or its library not found");
        void* library = dlopen(qgetenv("PELKORA_CANLIB").constData(), RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(library);
        m_setClock = reinterpret_cast<decltype(m_setClock)>(dlsym(library, "fake_set_clock"));
        QVERIFY(m_setClock);
    }

    void recordAndReplay_data()
    {
        QTest::addColumn<bool>("fd");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QVector<KyTestDriverFrame>>("sent");
        QTest::newRow("clg") << false
                             << QStringLiteral("can.sendStandard(0x123, [1, 2, 3]);"
                                               "can.sendExtended(0x18DAF110, [8, 7, 6, 5, 4, 3, 2, 1]);"
                                               "can.sendStandardRemote(0x321, [], 50);")
                             << QVector<KyTestDriverFrame>{{0x123, Std, QByteArray::fromHex("010203")},
                                                           {0x18DAF110, Ext, QByteArray::fromHex("0807060504030201")},
                                                           {0x321, Std | Remote, QByteArray()}};
        QTest::newRow("cfd") << true
                             << QStringLiteral("can.send(0x7FF, 0x180002, %1);"
                                               "can.send(0x18DAF110, 0x80004, %2);"
                                               "can.sendStandard(0x123, [1, 2, 3]);")
                                    .arg(scriptList(ramp(64, 0x40)), scriptList(ramp(12, 0x20)))
                             << QVector<KyTestDriverFrame>{{0x7FF, Std | Fd | Brs, ramp(64, 0x40)},
                                                           {0x18DAF110, Ext | Fd, ramp(12, 0x20)},
                                                           {0x123, Std, QByteArray::fromHex("010203")}};
    }

    void recordAndReplay()
    {
        QFETCH(bool, fd);
        QFETCH(QString, script);
        QFETCH(QVector<KyTestDriverFrame>, sent);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        KyCANChannel* sendChannel = m_driver->getChannel(0);
        KyCANChannel* recordChannel = m_driver->getChannel(1);
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
        QStringList log;
        connect(project.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        KyReference<KyCANSourceBase> source = kyTestMakeCANSource(recordChannel, fd, project.data());
        QVERIFY(source->getDevice() >= 0);
        project->addDataSource(source.data());
        KyReference<KyQueue> listener(source->acquireDataQeue());

        KyReference<KyCANSourceBase> sender = kyTestMakeCANSource(sendChannel, fd, nullptr);
        QVERIFY(sender->getDevice() >= 0);
        QScriptEngine engine;
        engine.globalObject().setProperty(QStringLiteral("can"), sender->registerToScriptEngine(&engine));
        KyReference<KyTimer> senderClock(new KyTimer);
        QVERIFY(sender->prepare(senderClock.data()));
        QVERIFY(QTest::qWaitFor([&] { return sender->isReady(); }, 3000));

        m_setClock(quint64(DeviceClockStartInUs));
        QElapsedTimer sinceClockSet;
        sinceClockSet.start();
        QVERIFY2(kyTestArmAndRecord(project.data()), qPrintable(log.join('\n')));
        engine.evaluate(script);
        QVERIFY2(!engine.hasUncaughtException(), qPrintable(engine.uncaughtException().toString()));
        QVERIFY(kyTestWaitForListenerFrames(listener.data(), sent.size()));
        const qint64 recordEnd = project->getRecordTimer()->elapsedInUs();
        const qint64 deviceSpan = sinceClockSet.nsecsElapsed() / 1000;
        const QString path = kyTestStopAndGetLogPath(project.data(), source.data());
        sender->stop();
        sender->waitForIdle();
        QVERIFY(path.endsWith(fd ? QLatin1String(".cfd") : QLatin1String(".clg")));

        const QVector<KyTestDriverFrame> frames = kyTestLoggedFrames(path);
        QCOMPARE(frames.size(), sent.size());
        for (int i = 0; i < sent.size(); ++i) {
            QCOMPARE(frames[i].id, sent[i].id);
            QCOMPARE(frames[i].flags, sent[i].flags);
            QCOMPARE(frames[i].data, sent[i].data);
            // Host time on the project's record clock; device time the
            // interface's timer, which ran from the value set.
            QVERIFY2(frames[i].time >= 0 && frames[i].time <= recordEnd, qPrintable(QString::number(frames[i].time)));
            QVERIFY2(frames[i].deviceTime >= DeviceClockStartInUs
                         && frames[i].deviceTime <= DeviceClockStartInUs + deviceSpan,
                     qPrintable(QString::number(frames[i].deviceTime)));
            if (i > 0) {
                QVERIFY(frames[i].time >= frames[i - 1].time);
                QVERIFY(frames[i].deviceTime >= frames[i - 1].deviceTime);
            }
        }

        // The session played out live on channel 1 reaches channel 0.
        const KyReference<KyLogDataFile> file = kyTestLogFile(project->getCurrentSession(), source.data());
        QVERIFY(file);
        QVERIFY(sendChannel->open(fd ? KyCANChannel::OpenCanFd : 0) && sendChannel->busOn());
        const QVector<KyTestDriverFrame> replayed = kyTestReplayOnto(source.data(), file.data(), sendChannel,
                                                                     sent.size());
        QVERIFY(sendChannel->close());
        QCOMPARE(replayed.size(), sent.size());
        for (int i = 0; i < sent.size(); ++i) {
            QCOMPARE(replayed[i].id, sent[i].id);
            QCOMPARE(replayed[i].flags, sent[i].flags);
            QCOMPARE(replayed[i].data, sent[i].data);
        }
        project->stop();
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TestKyKvaserCANCapture)
#include "tst_kykvasercancapture.moc"
