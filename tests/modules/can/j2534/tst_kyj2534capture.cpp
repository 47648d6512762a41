#include <QtTest/QtTest>

#include "j2534testfake.h"
#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kycanframedata.h"
#include "kycansource.h"
#include "kycantestlog.h"
#include "kyqueue.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytimer.h"

#include <QtScript/QScriptEngine>

// CAN sources on the J2534 channels over the simulated PassThru library: a
// project records channel 1 while a script sends through channel 0, and a
// source's K-line script methods talk to the simulated K-line peer while
// its CAN capture stops and resumes.

namespace {
constexpr quint32 Std = 0x2, Ext = 0x4;

int deviceIndex(KyCANChannel* channel)
{
    return KyCANDriverFactory::instance()->getChannelList().indexOf(KyReference<KyCANChannel>(channel));
}

// Identifiers of the next frames in a listener (statistics records passed
// over), until `count` came or 3 s passed.
QVector<quint32> takeFrames(KyQueue* queue, int count)
{
    QVector<quint32> ids;
    QElapsedTimer t;
    t.start();
    while (ids.size() < count && t.elapsed() < 3000) {
        QCoreApplication::processEvents();
        KyReference<KyRefCountingObjBase> item = KyReference<KyRefCountingObjBase>::adopt(queue->get(50));
        if (!item)
            continue;
        auto* frame = static_cast<KyCANFrameData*>(static_cast<KyData*>(item.data()));
        if (!(frame->getFlags() & 0x10000))
            ids << frame->getId();
    }
    return ids;
}

QString run(QScriptEngine& engine, const QString& code)
{
    engine.evaluate(code);
    if (!engine.hasUncaughtException())
        return QString();
    const QString text = engine.uncaughtException().toString();
    engine.clearExceptions();
    return text;
}
} // namespace

class TestKyJ2534Capture : public QObject
{
    Q_OBJECT
private:
    KyCANDriver* m_driver = nullptr;
    J2534TestFake m_fake;

private slots:
    void initTestCase()
    {
        for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
            if (d->getName() == QLatin1String("can-j2534-driver"))
                m_driver = d;
        }
        QVERIFY2(m_driver && m_driver->getChannelCount() == 2, "j2534_can_driver or its device list not found");
        QVERIFY(m_fake.load());
    }

    void init() { m_fake.reset(); }

    // A full transmit buffer makes the script's send wait and try again
    // within its time-out; the frames arrive in the recording in order.
    void recordWhatAScriptSends()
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

        QVERIFY(kyTestArmAndRecord(project.data()));
        m_fake.script("PassThruWriteMsgs", PtErrBufferFull, 3);
        QCOMPARE(run(engine, QStringLiteral("can.sendStandard(0x123, [1, 2, 3], 500);"
                                            "can.sendExtended(0x18DAF110, [8, 7, 6, 5, 4, 3, 2, 1]);"
                                            "can.sendStandard(0x7FF, []);")),
                 QString());
        QCOMPARE(takeFrames(listener.data(), 3), (QVector<quint32>{0x123, 0x18DAF110, 0x7FF}));
        // A buffer that stays full ends the send with the library's text.
        m_fake.script("PassThruWriteMsgs", PtErrBufferFull, -1);
        QCOMPARE(run(engine, QStringLiteral("can.sendStandard(0x124, [1], 30);")),
                 QStringLiteral("Error: Send CAN frame failed: PassThruWriteMsgs: ERR_BUFFER_FULL"));
        m_fake.script("PassThruWriteMsgs", 0, 0);
        const QString path = kyTestStopAndGetLogPath(project.data(), source.data());
        sender->stop();
        sender->waitForIdle();

        const QVector<KyTestLogRecord> frames = KyTestLog::read(path).frames();
        QCOMPARE(frames.size(), 3);
        QCOMPARE(frames[0].id, 0x123u);
        QCOMPARE(frames[0].flags, Std);
        QCOMPARE(frames[0].length, 3);
        QCOMPARE(frames[1].id, 0x18DAF110u);
        QCOMPARE(frames[1].flags, Ext);
        QCOMPARE(frames[1].data, QByteArray::fromHex("0807060504030201"));
        QCOMPARE(frames[2].length, 0);
        QVERIFY(frames[0].time <= frames[1].time && frames[1].time <= frames[2].time);
        QVERIFY(frames[0].deviceTime <= frames[2].deviceTime);
        project->stop();
        QCoreApplication::processEvents();
    }

    // The source sets up capture a while after the project's clock started
    // (here a connect of 300 ms): a frame that comes right after the record
    // starts is stamped on the project's clock, so it is in the log, not
    // taken for one from before the start.
    void aSlowConnectLosesNoFrameAtTheRecordStart()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        KyCANChannel* recordChannel = m_driver->getChannel(1);
        KyCANChannel* peer = m_driver->getChannel(0);
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("S"), dir.path()));
        KyReference<KyCANSource> source(new KyCANSource(recordChannel, deviceIndex(recordChannel), project.data()));
        project->addDataSource(source.data());
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY(peer->open(0) && peer->setBusParameters(500000, 75, 1) && peer->busOn());
        m_fake.delayConnect(300);

        QVERIFY(kyTestArmAndRecord(project.data()));
        const qint64 start = project->getCurrentSession()->getRecordStartTimeOffsetInUs();
        const quint8 byte = 0x5a;
        QCOMPARE(peer->write(0x5, &byte, 1, Std, 100), 0);
        QCOMPARE(takeFrames(listener.data(), 1), QVector<quint32>{0x5});
        const qint64 taken = project->getRecordTimer()->elapsedInUs();
        const QString path = kyTestStopAndGetLogPath(project.data(), source.data());
        peer->close();

        const QVector<KyTestLogRecord> frames = KyTestLog::read(path).frames();
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0].id, 0x5u);
        // From the record start, on the project's clock.
        QVERIFY2(frames[0].time >= 0 && frames[0].time <= taken - start,
                 qPrintable(QStringLiteral("%1 of %2").arg(frames[0].time).arg(taken - start)));
        project->stop();
        QCoreApplication::processEvents();
    }

    // The recording source's own script opens the K-line: its CAN capture
    // hears nothing while the K-line is up and resumes when it closes.
    void kLineScriptWhileCaptureStopsAndResumes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        KyCANChannel* recordChannel = m_driver->getChannel(0);
        KyCANChannel* peer = m_driver->getChannel(1);
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("K"), dir.path()));
        KyReference<KyCANSource> source(new KyCANSource(recordChannel, deviceIndex(recordChannel), project.data()));
        project->addDataSource(source.data());
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QScriptEngine engine;
        engine.globalObject().setProperty(QStringLiteral("can"), source->registerToScriptEngine(&engine));
        QVERIFY(peer->open(0) && peer->setBusParameters(500000, 75, 1) && peer->busOn());
        auto send = [&](quint32 id) {
            const quint8 byte = quint8(id);
            return peer->write(id, &byte, 1, Std, 100);
        };
        m_fake.kLineAnswer(QByteArray::fromHex("8133f1"), QByteArray::fromHex("c1ef8f"));

        QVERIFY(kyTestArmAndRecord(project.data()));
        QCOMPARE(send(0x1), 0);
        QCOMPARE(takeFrames(listener.data(), 1), QVector<quint32>{0x1});

        QCOMPARE(run(engine, QStringLiteral("can.openISO9141(10400, 0x200);")), QString());
        QCOMPARE(run(engine, QStringLiteral("can.openISO9141(10400, 0x200);")),
                 QStringLiteral("Error: ISO9141: ISO9141 channel already open"));
        QCOMPARE(send(0x2), 0); // channel 0 is deaf now
        engine.evaluate(QStringLiteral("can.sendISO9141([0x81, 0x33, 0xF1]); var reply = can.readISO9141(1000);"));
        QVERIFY2(!engine.hasUncaughtException(), qPrintable(engine.uncaughtException().toString()));
        QCOMPARE(engine.evaluate(QStringLiteral("reply.join(',')")).toString(), QStringLiteral("193,239,143"));
        QCOMPARE(m_fake.kLineMessage(0), QByteArray::fromHex("8133f1"));
        QCOMPARE(run(engine, QStringLiteral("can.readISO9141(30);")),
                 QStringLiteral("Error: Timed out waiting for ISO9141 data"));
        QVERIFY(m_fake.log().contains(QStringLiteral("PassThruConnect(1, 3, 0x200, 10400) = 0 -> 3")));

        QCOMPARE(run(engine, QStringLiteral("can.closeISO9141();")), QString());
        QCOMPARE(run(engine, QStringLiteral("can.sendISO9141([1]);")),
                 QStringLiteral("Error: Send ISO9141 data failed: ISO9141 channel is not open"));
        QCOMPARE(send(0x3), 0);
        QCOMPARE(takeFrames(listener.data(), 1), QVector<quint32>{0x3});
        QCOMPARE(run(engine, QStringLiteral("can.restartJ2534Filters();")), QString());
        QCOMPARE(send(0x4), 0);
        QCOMPARE(takeFrames(listener.data(), 1), QVector<quint32>{0x4});

        const QString path = kyTestStopAndGetLogPath(project.data(), source.data());
        peer->close();
        QVector<quint32> recorded;
        for (const KyTestLogRecord& r : KyTestLog::read(path).frames())
            recorded << r.id;
        QCOMPARE(recorded, (QVector<quint32>{0x1, 0x3, 0x4}));
        project->stop();
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TestKyJ2534Capture)
#include "tst_kyj2534capture.moc"
