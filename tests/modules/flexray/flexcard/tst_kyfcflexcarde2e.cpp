#include <QtTest/QtTest>

#include "fakefcbasecontrol.h"
#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kycanframedata.h"
#include "kycansource.h"
#include "kycantestlog.h"
#include "kyflexraychannel.h"
#include "kyflexraydriver.h"
#include "kyflexraydriverfactory.h"
#include "kyflexrayframedata.h"
#include "kyflexraysource.h"
#include "kyflexraytestfrg.h"
#include "kyqueue.h"
#include "kyscriptengine.h"
#include "kysession.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytimer.h"

#include <QtScript/QScriptEngine>

// One simulated FlexCard board: a FlexRay source on CC-0.0 schedules slot 5
// (base cycle 1, repetition 4) on the emulated cycle, a FlexRay source on
// CC-0.1 records it with the board's status and error events, and a CAN
// source on CAN CC-0.1 records what a script sends through CAN CC-0.0 (the
// FlexRay receive loops are the board's readers and hand the CAN packets
// over). The session plays back.

namespace {

constexpr uint32_t Board = FakeFCBase::Board;
constexpr quint32 NullFrame = 0x4, Transmitted = 0x40, ErrorRecord = 0x10000, StatusRecord = 0x20000;

template <typename Driver, typename Factory>
Driver* driverDescribed(const char* description)
{
    for (Driver* d : Factory::instance()->getDriverList()) {
        if (d->getDescription() == QLatin1String(description))
            return d;
    }
    return nullptr;
}

KyReference<KyData> take(KyQueue* queue, int timeoutInMs)
{
    return KyReference<KyData>(static_cast<KyData*>(queue->get(timeoutInMs)));
}

} // namespace

class TestKyFCFlexCardE2E : public QObject
{
    Q_OBJECT
    FakeFCBase m_fake;
    KyFlexRayDriver* m_frDriver = nullptr;
    KyCANDriver* m_canDriver = nullptr;

    // The board clock now (a handle of the test's own).
    uint32_t boardClock()
    {
        void* library = dlopen(qgetenv("PELKORA_FCBASE").constData(), RTLD_NOW | RTLD_NOLOAD);
        auto open = reinterpret_cast<uint32_t (*)(void**, uint32_t)>(dlsym(library, "fcbOpen"));
        auto close = reinterpret_cast<uint32_t (*)(void*)>(dlsym(library, "fcbClose"));
        auto now = reinterpret_cast<uint32_t (*)(void*, uint32_t*, uint32_t*)>(dlsym(library, "fcbGetCurrentTimeStamp"));
        void* handle = nullptr;
        open(&handle, Board);
        uint32_t time = 0, second = 0;
        now(handle, &time, &second);
        close(handle);
        return time;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_fake.load());
        m_frDriver = driverDescribed<KyFlexRayDriver, KyFlexRayDriverFactory>("EB FlexCard FlexRay driver");
        m_canDriver = driverDescribed<KyCANDriver, KyCANDriverFactory>("EB FlexCard CAN driver");
        QVERIFY(m_frDriver && m_frDriver->getChannelCount() == 2);
        QVERIFY(m_canDriver && m_canDriver->getChannelCount() == 2);
    }

    void recordAndReplay()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
        QStringList log;
        QObject::connect(project.data(), &KyComponent::newLogMessage, [&log](QString m) { log << m; });
        KyReference<KyFlexRaySource> fr[2];
        for (int i = 0; i < 2; ++i) {
            KyFlexRayChannel* c = m_frDriver->getChannel(i);
            fr[i] = new KyFlexRaySource(
                c, KyFlexRayDriverFactory::instance()->getChannelList().indexOf(KyReference<KyFlexRayChannel>(c)),
                project.data());
            project->addDataSource(fr[i].data());
        }
        KyCANChannel* canRecord = m_canDriver->getChannel(1);
        KyCANChannel* canSend = m_canDriver->getChannel(0);
        auto canIndex = [](KyCANChannel* c) {
            return KyCANDriverFactory::instance()->getChannelList().indexOf(KyReference<KyCANChannel>(c));
        };
        KyReference<KyCANSource> can(new KyCANSource(canRecord, canIndex(canRecord), project.data()));
        project->addDataSource(can.data());
        KyReference<KyQueue> at0(fr[0]->acquireDataQeue());
        KyReference<KyQueue> at1(fr[1]->acquireDataQeue());
        KyReference<KyQueue> atCan(can->acquireDataQeue());

        QVERIFY(kyTestArmAndRecord(project.data()));
        KyReference<KyCANSource> sender(new KyCANSource(canSend, canIndex(canSend), nullptr));
        QScriptEngine engine;
        engine.globalObject().setProperty(QStringLiteral("can"), sender->registerToScriptEngine(&engine));
        KyReference<KyTimer> senderClock(new KyTimer);
        QVERIFY(sender->prepare(senderClock.data()));
        QVERIFY(QTest::qWaitFor([&] { return sender->isReady(); }, 3000));

        const QString scheduled = project->getScriptEngine()
                                      ->runScript(QScriptProgram(QStringLiteral("source[0].scheduleTx(1, 4, 5, "
                                                                                "[0x2a, 2, 3, 4]); 'ok'"),
                                                                 QStringLiteral("e2e.js"), 1),
                                                  QScriptValue())
                                      .toString();
        QCOMPARE(scheduled, QStringLiteral("ok"));
        m_fake.injectEvent(Board, 4, 3, boardClock(), 7, 0, 1);
        m_fake.injectEvent(Board, 3, 13, boardClock(), 9, 3, 1);
        engine.evaluate(QStringLiteral("can.sendStandard(0x123, [1, 2, 3]);"
                                       "can.sendExtended(0x18DAF110, [8, 7, 6, 5, 4, 3, 2, 1]);"));
        QVERIFY2(!engine.hasUncaughtException(), qPrintable(engine.uncaughtException().toString()));

        // CC-0.1: slot 5 in cycles 1 mod 4 and both events; CC-0.0: its own
        // frames as acknowledgements; CAN CC-0.1: the two frames.
        QStringList slot5;
        QStringList events;
        int acks = 0;
        QVector<quint32> canIds;
        QElapsedTimer t;
        t.start();
        while ((slot5.size() < 5 || events.size() < 2 || acks < 5 || canIds.size() < 2) && t.elapsed() < 5000) {
            QCoreApplication::processEvents();
            for (KyReference<KyData> d = take(at1.data(), 10); d; d = take(at1.data(), 0)) {
                auto* f = static_cast<KyFlexRayFrameData*>(d.data());
                if (f->getFlags() & (ErrorRecord | StatusRecord))
                    events << QString::fromUtf8(reinterpret_cast<const char*>(f->data()), int(f->size()));
                else if (f->getId() == 5 && !(f->getFlags() & NullFrame))
                    slot5 << QStringLiteral("%1:%2").arg(f->getCycleCount()).arg(f->data()[0]);
            }
            for (KyReference<KyData> d = take(at0.data(), 0); d; d = take(at0.data(), 0)) {
                auto* f = static_cast<KyFlexRayFrameData*>(d.data());
                if (f->getId() == 5 && (f->getFlags() & Transmitted))
                    ++acks;
            }
            for (KyReference<KyData> d = take(atCan.data(), 0); d; d = take(atCan.data(), 0)) {
                auto* f = static_cast<KyCANFrameData*>(d.data());
                if (!(f->getFlags() & 0x10000))
                    canIds << f->getId();
            }
        }
        QVERIFY2(slot5.size() >= 5, qPrintable(slot5.join(' ')));
        for (const QString& s : slot5) {
            QCOMPARE(s.section(':', 0, 0).toInt() % 4, 1);
            QCOMPARE(s.section(':', 1), QStringLiteral("42"));
        }
        QCOMPARE(events, (QStringList{"Cycle: 7 StartupCompletedSuccessfully", "SlotBoundaryViolation Channel A&B"}));
        QVERIFY(acks >= 5);
        QCOMPARE(canIds, (QVector<quint32>{0x123, 0x18DAF110}));
        for (const QString& line : log)
            QVERIFY2(!line.contains(QLatin1String("ERROR")) && !line.contains(QLatin1String("failed")),
                     qPrintable(line));

        sender->stop();
        sender->waitForIdle();
        QSignalSpy seekDone(project.data(), &KyProject::seekDone);
        project->stop();
        if (seekDone.isEmpty())
            seekDone.wait(3000);
        KySession* session = project->getCurrentSession();
        QVERIFY(session);
        const KyReference<KyLogDataFile> frLog = kyTestLogFile(session, fr[1].data());
        const KyReference<KyLogDataFile> canLog = kyTestLogFile(session, can.data());
        QVERIFY(frLog && canLog);

        // The logs, read by the independent readers.
        const QJsonArray records = kyPythonReadFRG(frLog->getPathAndFileName()).value("records").toArray();
        int recordedSlot5 = 0, recordedEvents = 0;
        for (const QJsonValue& v : records) {
            const QJsonObject r = v.toObject();
            const quint32 flags = quint32(r.value("flags").toDouble());
            if (flags & (ErrorRecord | StatusRecord))
                ++recordedEvents;
            else if (r.value("slot").toInt() == 5 && !(flags & NullFrame))
                ++recordedSlot5;
        }
        QVERIFY(recordedSlot5 >= slot5.size());
        QCOMPARE(recordedEvents, 2);
        const QVector<KyTestLogRecord> canFrames = KyTestLog::read(canLog->getPathAndFileName()).frames();
        QCOMPARE(canFrames.size(), 2);
        QCOMPARE(canFrames[1].data, QByteArray::fromHex("0807060504030201"));
        // Sent while the session recorded: stamped inside it, or the replay,
        // which ends with the session, never reaches them.
        for (const KyTestLogRecord& r : canFrames)
            QVERIFY2(r.time - session->getStartTimeOffsetInUs() <= session->getEndTimeInUs(),
                     qPrintable(QStringLiteral("%1 after a session of %2").arg(r.time).arg(session->getEndTimeInUs())));

        // Play back: the same slot-5 frames and CAN frames come again.
        while (take(at1.data(), 0)) {
        }
        while (take(atCan.data(), 0)) {
        }
        QVERIFY(project->playSession(session));
        int replayedSlot5 = 0, replayedCan = 0;
        t.restart();
        while ((replayedSlot5 < recordedSlot5 || replayedCan < 2) && t.elapsed() < 5000) {
            QCoreApplication::processEvents();
            for (KyReference<KyData> d = take(at1.data(), 10); d; d = take(at1.data(), 0)) {
                auto* f = static_cast<KyFlexRayFrameData*>(d.data());
                if (f->getId() == 5 && !(f->getFlags() & (NullFrame | ErrorRecord | StatusRecord)))
                    ++replayedSlot5;
            }
            for (KyReference<KyData> d = take(atCan.data(), 0); d; d = take(atCan.data(), 0)) {
                if (!(static_cast<KyCANFrameData*>(d.data())->getFlags() & 0x10000))
                    ++replayedCan;
            }
        }
        QCOMPARE(replayedSlot5, recordedSlot5);
        QCOMPARE(replayedCan, 2);
        project->stop();
        for (auto& s : fr)
            s->waitForIdle();
        can->waitForIdle();
        QCoreApplication::processEvents();
        QCOMPARE(m_fake.openCount(Board), 0);
    }
};

QTEST_MAIN(TestKyFCFlexCardE2E)
#include "tst_kyfcflexcarde2e.moc"
