#include <QtTest/QtTest>

#include "kycansource.h"
#include "kycansourceprivate.h"
#include "kycantestlog.h"
#include "kycantestprojectfixture.h"
#include "kylogdatafile.h"
#include "kymarkerdescriptor.h"
#include "kyqueue.h"
#include "kysession.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytimerbase.h"

#include <QtTest/QSignalSpy>

#include <atomic>

// A CAN source of a project captures from virtual channel 0 while a peer
// writes on channel 1; recorded sessions are read back byte by byte.

namespace {

constexpr quint32 Std = 0x2, Ext = 0x4, Remote = 0x1, ErrorFrame = 0x20, Ack = 0x40, SwOverrun = 0x400;

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

QByteArray indexPayload(int i)
{
    return bytes({i >> 24 & 0xFF, i >> 16 & 0xFF, i >> 8 & 0xFF, i & 0xFF});
}

int payloadIndex(const QByteArray& data)
{
    return int(qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(data.constData())));
}

} // namespace

class TestKyCANCapture : public KyTestCANProjectFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }
    void init() { QVERIFY(initProject()); }
    void cleanup() { cleanupProject(); }

    void recordedBytes()
    {
        KyReference<KyQueue> listener(m_source->acquireDataQeue());
        QVERIFY(armAndRecord());
        QCOMPARE(KyTestCANBus::write(m_peer, 0x123, bytes({1, 2, 3}), Std), 0);
        QCOMPARE(KyTestCANBus::write(m_peer, 0x18DAF110, bytes({0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87}), Ext),
                 0);
        QCOMPARE(KyTestCANBus::write(m_peer, 0x321, QByteArray(), Std | Remote), 0);
        QCOMPARE(KyTestCANBus::write(m_peer, 0x0, QByteArray(), Std | ErrorFrame), 0);
        QVERIFY(waitForFrames(listener, 4));
        const qint64 recordEnd = m_project->getRecordTimer()->elapsedInUs();
        const KyTestLog log = KyTestLog::read(stopAndGetLogPath());

        QVERIFY(log.bytes.startsWith(QByteArray::fromHex("badebadeca3ca3ca00000028")));
        QCOMPARE(log.header, QStringLiteral("Pelkora CAN data log"));
        QCOMPARE(log.headerEnd, 52);
        QCOMPARE((log.bytes.size() - 52) % 33, 0);

        const QVector<KyTestLogRecord> frames = log.frames();
        QCOMPARE(frames.size(), 4);
        const quint32 ids[] = {0x123, 0x18DAF110, 0x321, 0x0};
        const quint32 flags[] = {Std, Ext, Std | Remote, Std | ErrorFrame};
        const int lengths[] = {3, 8, 0, 0};
        const QByteArray data[] = {QByteArray::fromHex("0102030000000000"), QByteArray::fromHex("1021324354657687"),
                                   QByteArray(8, '\0'), QByteArray(8, '\0')};
        qint64 previous = 0;
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(frames[i].id, ids[i]);
            QCOMPARE(frames[i].flags, flags[i]);
            QCOMPARE(frames[i].length, lengths[i]);
            QCOMPARE(frames[i].data, data[i]);
            // Relative to the record start, in order, and before the stop.
            QVERIFY(frames[i].time >= previous);
            QVERIFY(frames[i].time <= recordEnd);
            QVERIFY(frames[i].deviceTime > 0);
            previous = frames[i].time;
        }
    }

    void steadyRateCaptureKeepsEveryFrame()
    {
        constexpr int Count = 4000;
        KyReference<KyQueue> listener(m_source->acquireDataQeue());
        QVERIFY(armAndRecord());
        std::atomic<int> written{0};
        QThread* writer = QThread::create([&] {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < Count; ++i) {
                while (t.nsecsElapsed() < qint64(i) * 250000) // 4 kHz
                    QThread::usleep(50);
                if (KyTestCANBus::write(m_peer, 0x100 + (i & 0xFF), indexPayload(i), Std) == 0)
                    ++written;
                if (i % 256 == 0)
                    KyTestCANBus::readAll(m_peer); // the writer's own acknowledges
            }
        });
        writer->start();
        const bool all = waitForFrames(listener, Count, 10000);
        QVERIFY(writer->wait(10000));
        delete writer;
        QVERIFY(all);
        QCOMPARE(written.load(), Count);

        const QVector<KyTestLogRecord> frames = KyTestLog::read(stopAndGetLogPath()).frames();
        QCOMPARE(frames.size(), Count);
        for (int i = 0; i < Count; ++i) {
            QCOMPARE(payloadIndex(frames[i].data), i);
            QCOMPARE(frames[i].flags, Std);
        }
    }

    void stalledListenerMarksTheFramesAfterTheOverrun()
    {
        constexpr int Count = 1100;
        KyReference<KyQueue> stalled(m_source->acquireDataQeue()); // capacity 1000, never read
        QVERIFY(armAndRecord());
        for (int i = 0; i < Count; ++i) {
            QCOMPARE(KyTestCANBus::write(m_peer, 0x200, indexPayload(i), Std), 0);
            if (i % 256 == 0)
                KyTestCANBus::readAll(m_peer);
        }
        QVERIFY(QTest::qWaitFor([&] { return m_source->getXRunCount() >= Count - 1000; }, 5000));
        QCOMPARE(int(stalled->elementCount()), 1000);

        const QVector<KyTestLogRecord> frames = KyTestLog::read(stopAndGetLogPath()).frames();
        QCOMPARE(frames.size(), Count); // the log misses nothing
        for (int i = 0; i < Count; ++i) {
            QCOMPARE(payloadIndex(frames[i].data), i);
            // Frame 1000 found the queue full; every later one follows a failed dispatch.
            QCOMPARE(bool(frames[i].flags & SwOverrun), i > 1000);
        }
    }

    void busStatisticsEverySecond()
    {
        m_peer->close(); // nobody reads it: its full queue would stall the bus
        QSignalSpy live(m_source.data(), &KyCANSource::updateCANStatistics);
        std::atomic<int> statisticsComputed{0}; // emitted on the capture thread
        QObject counting;                       // ends the connection with this test
        // Wall time (ms) at which the second group was computed, counted from
        // before the arm that starts the capture clock.
        std::atomic<qint64> secondGroupAtMs{-1};
        QElapsedTimer wall;
        wall.start();
        connect(m_source.data(), &KyCANSource::updateCANStatistics, &counting, [&] {
            if (++statisticsComputed == 2)
                secondGroupAtMs = wall.elapsed();
        }, Qt::DirectConnection);
        QVERIFY(armAndRecord());
        // Sends through the source as fast as the 500 kbit/s bus allows.
        std::atomic<bool> running{true};
        std::atomic<int> sent{0};
        QThread* writer = QThread::create([&] {
            const QByteArray payload(8, '\x55');
            while (running.load()) {
                if (m_source->canSend(0x7E0, payload, Std, 200) == 0)
                    ++sent;
            }
        });
        writer->start();
        // The writer runs until the second statistics group (at 2 s of capture
        // time) has been computed, however late a busy machine gets there.
        QVERIFY(QTest::qWaitFor([&] { return statisticsComputed.load() >= 2; }, 10000));
        running.store(false);
        QVERIFY(writer->wait(5000));
        delete writer;
        QVERIFY(live.size() >= 2);
        const KyTestLog log = KyTestLog::read(stopAndGetLogPath());

        QVector<QVector<KyTestLogRecord>> groups;
        for (const KyTestLogRecord& r : log.records) {
            if (!r.isPseudo())
                continue;
            if (groups.isEmpty() || groups.last().first().time != r.time)
                groups.append(QVector<KyTestLogRecord>());
            groups.last() << r;
        }
        QVERIFY(groups.size() >= 2);
        for (int g = 0; g < 2; ++g) {
            const QVector<KyTestLogRecord>& group = groups[g];
            QCOMPARE(group.size(), 6);
            const quint32 ids[] = {0xC0000001, 0xC0000003, 0xC0000002, 0xC0000004, 0xC0000005, 0xC0000006};
            QVector<qint64> value;
            for (int i = 0; i < 6; ++i) {
                QCOMPARE(group[i].id, ids[i]);
                QCOMPARE(group[i].flags, 0x10000u);
                QCOMPARE(group[i].length, 8);
                value << qFromLittleEndian<qint64>(reinterpret_cast<const uchar*>(group[i].data.constData()));
            }
            QVERIFY(value[0] > 0 && value[0] <= 130); // bus load, %; see below
            QCOMPARE(value[1], 0);  // RX: nothing but our own acknowledges
            QVERIFY(value[2] > 0);  // TX
            QCOMPARE(value[3], 0);  // errors
            QCOMPARE(value[5], 0);  // overruns
        }
        // One group per second of capture time, due on a fixed grid: never
        // early, but a busy machine may compute one late, so two groups may
        // lie well under or over a second apart. The second group can only
        // come two seconds after the capture started.
        const qint64 time0 = groups[0].first().time, time1 = groups[1].first().time;
        QVERIFY2(time1 - time0 > 300000 && time1 - time0 < 2000000, qPrintable(QString::number(time1 - time0)));
        QVERIFY2(secondGroupAtMs >= 2000 && secondGroupAtMs < 4000, qPrintable(QString::number(secondGroupAtMs)));
        KySession* session = m_project->getCurrentSession();
        QVERIFY(session && session->getEndTimeInUs() >= time1);
        // Messages per second of the second group is the TX growth between the two.
        const auto tx = [&](int g) {
            return qFromLittleEndian<qint64>(reinterpret_cast<const uchar*>(groups[g][2].data.constData()));
        };
        const auto mps = qFromLittleEndian<qint64>(reinterpret_cast<const uchar*>(groups[1][4].data.constData()));
        QCOMPARE(tx(1) - tx(0), mps);
        // How fast the writer gets its frames out depends on how often it
        // runs, so the bus load is checked against the frames that crossed in
        // the measured interval: 108 bits each on the 500 kbit/s bus (462
        // frames fill 100 ms). A busy machine may not fill the bus.
        const qint64 busLoad = qFromLittleEndian<qint64>(reinterpret_cast<const uchar*>(groups[1][0].data.constData()));
        const qint64 expectedLoad = mps * 108 * 100 * 1000000 / (500000 * (time1 - time0));
        QVERIFY2(mps >= 200 && qAbs(busLoad - expectedLoad) <= 5 + expectedLoad / 10,
                 qPrintable(QStringLiteral("load %1 %, %2 frames in %3 us").arg(busLoad).arg(mps).arg(time1 - time0)));
        QVERIFY(tx(1) <= sent.load());
        // The view sees zeros after the stop.
        QCOMPARE(live.last().at(0).toLongLong(), 0);
        QCOMPARE(live.last().at(1).toLongLong(), 0);
        QCOMPARE(live.last().at(4).toInt(), 0);

        // A seek shortly after the second group shows that group's figures again.
        live.clear();
        QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
        // (The capture may have stopped within 50 ms of that group.)
        QVERIFY(m_project->seekToPositionForSession(session, qMin(time1 + 50000, session->getEndTimeInUs())));
        QVERIFY(seekDone.count() > 0 || seekDone.wait(3000));
        QVERIFY(QTest::qWaitFor([&] { return !live.isEmpty(); }, 2000));
        const QList<QVariant> restored = live.last();
        const auto value = [&](int index) {
            return qFromLittleEndian<qint64>(reinterpret_cast<const uchar*>(groups[1][index].data.constData()));
        };
        QCOMPARE(restored.at(0).toLongLong(), value(1)); // RX
        QCOMPARE(restored.at(1).toLongLong(), value(2)); // TX
        QCOMPARE(restored.at(2).toLongLong(), value(5)); // overruns
        QCOMPARE(restored.at(3).toInt(), int(value(3))); // errors
        QCOMPARE(restored.at(4).toInt(), int(value(0))); // bus load
        QCOMPARE(restored.at(5).toInt(), int(mps));
    }

    void markerBecomesAFrameBeforeTheNextRead()
    {
        KyReference<KyQueue> listener(m_source->acquireDataQeue());
        QVERIFY(armAndRecord());
        KyReference<KyMarkerDescriptor> marker(new KyMarkerDescriptor(QStringLiteral("M1-long-id"),
                                                                      QStringLiteral("Mark"), false));
        QTest::ignoreMessage(QtWarningMsg, "WARNING: marker ID can't not have more then 8 characters");
        m_source->recordMarker(marker.data());
        // Taken from its queue by the capture thread, the marker is stored before
        // that thread reads the channel again.
        QVERIFY(QTest::qWaitFor([&] { return m_source->getPrivate()->markerQueue->isEmpty(); }, 3000));
        QCOMPARE(KyTestCANBus::write(m_peer, 0x55, bytes({1}), Std), 0);
        QVERIFY(waitForFrames(listener, 2));
        const QVector<KyTestLogRecord> records = KyTestLog::read(stopAndGetLogPath()).records;
        QVERIFY(records.size() >= 2);
        QCOMPARE(records[0].id, 0xC1000100u);
        QCOMPARE(records[0].flags, 0x10000u);
        QCOMPARE(records[0].data, QByteArray("M1-long-"));
        QCOMPARE(records[1].id, 0x55u);
    }

    void preparationFailures()
    {
        // No channel: the project cannot activate.
        KyReference<KyCANSource> orphan(new KyCANSource(nullptr, -1, m_project.data()));
        m_project->addDataSource(orphan.data());
        QVERIFY(!m_project->prepareSession());
        QVERIFY(m_log.join('\n').contains(QStringLiteral("Invalid or unknown CAN channel")));
        QCOMPARE(m_project->getCurrentState(), KyProject::Idle);
        orphan->setDisabled(true);

        // A bit rate the channel refuses: set-up fails and the channel is closed.
        QSignalSpy aborted(m_source.data(), &KyDataSource::abort);
        m_source->setBitRate(5000);
        QVERIFY(m_project->prepareSession());
        QVERIFY(QTest::qWaitFor([&] { return aborted.count() > 0; }, 3000));
        QVERIFY(QTest::qWaitFor([&] { return m_log.join('\n').contains("Failed to set bitrate on channel ("); }, 2000));
        // The project takes the abort in its own time (a queued call): once
        // it has, no abort is left to stop the next session.
        QVERIFY(QTest::qWaitFor([&] { return m_log.join('\n').contains("Aborting ..."); }, 5000));
        m_project->stop();
        m_source->waitForIdle();
        m_source->setBitRate(500000);
        QVERIFY(armAndRecord()); // the channel was closed and can be opened again
    }

private:
    bool armAndRecord() { return kyTestArmAndRecord(m_project.data()); }

    // Takes count channel frames (not statistics) from the listener queue.
    bool waitForFrames(const KyReference<KyQueue>& queue, int count, int timeoutInMs = 3000)
    {
        QElapsedTimer t;
        t.start();
        int seen = 0;
        while (seen < count && t.elapsed() < timeoutInMs) {
            KyReference<KyRefCountingObjBase> item = KyReference<KyRefCountingObjBase>::adopt(queue->get(100));
            if (!item)
                continue;
            auto* frame = static_cast<KyCANFrameData*>(static_cast<KyData*>(item.data()));
            if (!(frame->getFlags() & 0x10000) || frame->getId() == 0xC1000100u)
                ++seen;
        }
        return seen >= count;
    }

    QString stopAndGetLogPath() { return kyTestStopAndGetLogPath(m_project.data(), m_source.data()); }

};

QTEST_MAIN(TestKyCANCapture)
#include "tst_kycancapture.moc"
