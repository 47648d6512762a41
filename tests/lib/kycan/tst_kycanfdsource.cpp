#include <QtTest/QtTest>

#include "kycanfdframedata.h"
#include "kycanfdsource.h"
#include "kycanfdsourceprivate.h"
#include "kycanfdtestlog.h"
#include "kycantestbus.h"
#include "kylogdatafile.h"
#include "kymarkerdescriptor.h"
#include "kyplaybacktimer.h"
#include "kyqueue.h"
#include "kysession.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytimer.h"
#include "kytypeids.h"

#include <QtScript/QScriptEngine>
#include <QtTest/QSignalSpy>
#include <QtXml/QDomDocument>

// A CAN FD source on virtual channel 0 (opened as CAN FD) captures what a
// CAN FD peer on channel 1 and a classic peer on channel 2 write; recorded
// "cfd" sessions are read back byte by byte, played and sought.

namespace {

constexpr quint32 Std = 0x2, Ext = 0x4, Fd = 0x80000, Brs = 0x100000;

QByteArray ramp(int n, int start = 1)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(start + i));
    return b;
}

QByteArray padded(const QByteArray& data)
{
    return data + QByteArray(64 - data.size(), '\0');
}

QString scriptList(int n)
{
    QStringList items;
    for (int i = 0; i < n; ++i)
        items << QString::number(i + 1);
    return QLatin1Char('[') + items.join(',') + QLatin1Char(']');
}

} // namespace

class TestKyCANFDSource : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }

    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        m_source = new KyCANFDSource(m_bus.channel(0), fdIndex(0), m_project.data());
        m_project->addDataSource(m_source.data());
        m_fdPeer = openPeer(1, KyCANChannel::OpenCanFd);
        m_classicPeer = openPeer(2, 0);
        QVERIFY(m_fdPeer && m_classicPeer);
    }

    void cleanup()
    {
        m_project->stop();
        m_source->waitForIdle();
        QCoreApplication::processEvents();
        m_source.reset();
        m_project.reset();
        m_bus.closeAll();
        delete m_dir;
        m_log.clear();
    }

    void recordedSessionBytes()
    {
        KyReference<KyQueue> listener(m_source->acquireDataQeue());
        QSignalSpy statistics(m_source.data(), &KyCANFDSource::updateCANStatistics);
        QVERIFY(armAndRecord());
        KyReference<KyMarkerDescriptor> marker(new KyMarkerDescriptor(QStringLiteral("M1"), QStringLiteral("M"), false));
        m_source->recordMarker(marker.data());
        QVERIFY(QTest::qWaitFor([&] { return m_source->getPrivate()->markerQueue->isEmpty(); }, 3000));

        QCOMPARE(KyTestCANBus::write(m_classicPeer, 0x123, ramp(8), Std), 0);
        QCOMPARE(KyTestCANBus::write(m_fdPeer, 0x18DAF110, ramp(12, 0x10), Ext | Fd | Brs), 0);
        QCOMPARE(KyTestCANBus::write(m_fdPeer, 0x7FF, ramp(64, 0x40), Std | Fd), 0);
        QCOMPARE(KyTestCANBus::write(m_fdPeer, 0x100, QByteArray(), Std | Fd | Brs), 0);
        QCOMPARE(waitForFrames(listener, 4), 4);
        // One statistics group, recorded about a second after the start.
        QVERIFY(QTest::qWaitFor([&] { return statistics.count() >= 1; }, 5000));
        const KyTestFDLog log = KyTestFDLog::read(stopAndGetLogPath());

        QVERIFY(log.bytes.startsWith(QByteArray::fromHex("badebadeca3129cb0000002c")));
        QCOMPARE(log.header, QStringLiteral("Pelkora CANFD data log"));
        QCOMPARE(log.headerEnd, 56);
        QCOMPARE((log.bytes.size() - 56) % 105, 0);

        const QVector<KyTestFDRecord> frames = log.frames();
        QCOMPARE(frames.size(), 4); // what the peers wrote, nothing more
        const quint32 ids[] = {0x123, 0x18DAF110, 0x7FF, 0x100};
        const quint32 flags[] = {Std, Ext | Fd | Brs, Std | Fd, Std | Fd | Brs};
        const QByteArray data[] = {ramp(8), ramp(12, 0x10), ramp(64, 0x40), QByteArray()};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(frames[i].id, ids[i]);
            QCOMPARE(frames[i].flags, flags[i]);
            QCOMPARE(frames[i].length, data[i].size());
            QCOMPARE(frames[i].data, padded(data[i]));
            QCOMPARE(frames[i].reserved, QByteArray(16, '\0'));
            QVERIFY(frames[i].deviceTime > 0);
        }
        QVERIFY(frames[0].time <= frames[3].time);

        // The marker first, then (after the frames) one group of six statistics.
        QCOMPARE(log.records[0].id, 0xC1000100u);
        QCOMPARE(log.records[0].flags, 0x10000u);
        QCOMPARE(log.records[0].length, 8);
        QCOMPARE(log.records[0].data, padded(QByteArray("M1", 2) + QByteArray(6, '\0')));
        QVector<quint32> statisticIds;
        for (const KyTestFDRecord& r : log.records) {
            if (r.isPseudo() && (r.id & 0xFF000000u) == 0xC0000000u && statisticIds.size() < 6) {
                QCOMPARE(r.length, 8);
                QCOMPARE(r.flags, 0x10000u);
                statisticIds << r.id;
                if (r.id == 0xC0000003u) // received frames, least significant byte first
                    QCOMPARE(qFromLittleEndian<qint64>(reinterpret_cast<const uchar*>(r.data.constData())), 4);
            }
        }
        QCOMPARE(statisticIds,
                 (QVector<quint32>{0xC0000001, 0xC0000003, 0xC0000002, 0xC0000004, 0xC0000005, 0xC0000006}));
    }

    void playbackAndSeek()
    {
        KyReference<KyQueue> listener(m_source->acquireDataQeue());
        QVERIFY(armAndRecord());
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(KyTestCANBus::write(m_fdPeer, 0x200 + i, ramp(48, i), Ext | Fd | Brs), 0);
            QTest::qWait(50);
        }
        QCOMPARE(waitForFrames(listener, 3), 3);
        const KyTestFDLog recorded = KyTestFDLog::read(stopAndGetLogPath());
        QCOMPARE(recorded.frames().size(), 3);
        KySession* session = m_project->getCurrentSession();
        QVERIFY(session);

        // Seek to the second frame, then play: the frames from there come back
        // as CAN FD records with all 48 bytes.
        listener->clear();
        QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
        QVERIFY(m_project->seekToPositionForSession(session, recorded.frames()[1].time - 1000));
        QVERIFY(seekDone.count() > 0 || seekDone.wait(3000));
        listener->clear();
        QVERIFY(m_project->playSession(session));
        QVector<quint32> ids;
        bool allFd = true;
        QVERIFY2(QTest::qWaitFor([&] {
            while (KyReference<KyRefCountingObjBase> item = KyReference<KyRefCountingObjBase>::adopt(listener->get(0))) {
                auto* frame = static_cast<KyCANFDFrameData*>(static_cast<KyData*>(item.data()));
                allFd = allFd && frame->getTypeID() == KyTypeId::CANFDFrame;
                if (!(frame->getFlags() & 0x10000)) {
                    ids << frame->getId();
                    if (frame->size() != 48 || frame->toByteArray() != ramp(48, int(frame->getId() - 0x200)))
                        return false;
                }
            }
            return ids.size() >= 2;
        }, 5000), qPrintable(QStringLiteral("%1 %2").arg(ids.size()).arg(int(m_project->getCurrentState()))));
        QVERIFY2(allFd, qPrintable(QString::number(ids.size())));
        QCOMPARE(ids.first(), 0x201u);
    }

    void scriptSends_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("error"); // empty: one frame as below reaches the peer
        QTest::addColumn<uint>("flags");
        QTest::addColumn<int>("length");
        const QString lengthError = QStringLiteral(
            "Incorrect CAN FD message data length. Allowed data length can be one of the following 0-8,12, 16, 20, "
            "24, 32, 48, 64.");
        QTest::newRow("send: extended only") << "can.send(0x18DAF110, " + scriptList(8) + ")" << "" << Ext << 8;
        QTest::newRow("send with flags: 12 bytes, bit-rate switch")
            << "can.send(0x1AB, 0x180004, " + scriptList(12) + ")" << "" << (Ext | Fd | Brs) << 12;
        QTest::newRow("sendStandard: 64 bytes needs the FD flag")
            << "can.send(0x7FF, 0x80002, " + scriptList(64) + ")" << "" << (Std | Fd) << 64;
        QTest::newRow("sendExtended: empty list") << "can.sendExtended(0x1, [])" << "" << Ext << 0;
        QTest::newRow("9 bytes") << "can.send(0x1, 0x80004, " + scriptList(9) + ")" << lengthError << 0u << 0;
        QTest::newRow("65 bytes") << "can.sendStandard(0x1, " + scriptList(65) + ")" << lengthError << 0u << 0;
        QTest::newRow("12 bytes without FD flag: the channel refuses")
            << "can.sendStandard(0x1, " + scriptList(12) + ")" << "Send CAN FD frame failed: Invalid parameter, DLC > 8"
            << 0u << 0;
    }

    void scriptSends()
    {
        QFETCH(QString, script);
        QFETCH(QString, error);
        QScriptEngine engine;
        engine.globalObject().setProperty(QStringLiteral("can"), m_source->registerToScriptEngine(&engine));
        KyReference<KyTimer> clock(new KyTimer);
        QVERIFY(m_source->prepare(clock.data()));
        QVERIFY(QTest::qWaitFor([this] { return m_source->isReady(); }, 3000));
        KyTestCANBus::readAll(m_fdPeer);

        const QScriptValue v = engine.evaluate(script);
        const QVector<KyTestCANFrame> got = KyTestCANBus::readAll(m_fdPeer, 100);
        if (!error.isEmpty()) {
            QVERIFY(engine.hasUncaughtException());
            QCOMPARE(v.toString(), QStringLiteral("Error: ") + error);
            QCOMPARE(got.size(), 0);
            return;
        }
        QVERIFY2(!engine.hasUncaughtException(), qPrintable(v.toString()));
        QCOMPARE(got.size(), 1);
        QTEST(got[0].flags, "flags");
        QFETCH(int, length);
        QCOMPARE(got[0].data, ramp(length));
    }

    void interfaceAndReceive()
    {
        QScriptEngine engine;
        engine.globalObject().setProperty(QStringLiteral("can"), m_source->registerToScriptEngine(&engine));
        KyReference<KyTimer> clock(new KyTimer);
        QVERIFY(m_source->prepare(clock.data()));
        QVERIFY(QTest::qWaitFor([this] { return m_source->isReady(); }, 3000));

        KyCANInterface* can = qobject_cast<KyCANInterface*>(m_source.data());
        QVERIFY(can);
        QCOMPARE(can->canSend(0x10, ramp(64), Ext | Fd | Brs, 100), KyCANFlags::SendOk);
        QVector<KyTestCANFrame> got = KyTestCANBus::readAll(m_fdPeer, 200);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].data, ramp(64));
        // Frames of up to 64 bytes through sendSAEData, unchecked.
        KyReference<KyCANFDFrameData> frame(new KyCANFDFrameData(0x11, reinterpret_cast<const uchar*>(ramp(20).constData()),
                                                                20, Std | Fd, 0, 0));
        QVERIFY(m_source->sendSAEData(frame.data()));
        got = KyTestCANBus::readAll(m_fdPeer, 200);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].data.size(), 20);

        QCOMPARE(KyTestCANBus::write(m_fdPeer, 0x456, ramp(24), Std | Fd), 0);
        quint32 id = 0, flags = 0;
        QByteArray data;
        qint64 time = 0;
        QCOMPARE(can->canRead(id, data, flags, time, 1000), KyCANFlags::ReadOk);
        QCOMPARE(id, 0x456u);
        QCOMPARE(data, ramp(24));
        QCOMPARE(KyTestCANBus::write(m_fdPeer, 0x457, ramp(16), Ext | Fd | Brs), 0);
        const QVariantList received = engine.evaluate(QStringLiteral("can.receive(1000)")).toVariant().toList();
        QCOMPARE(received.size(), 2 + 16);
        QCOMPARE(received.at(0).toUInt(), 0x457u);
        QCOMPARE(received.at(1).toUInt(), Ext | Fd | Brs);
        QCOMPARE(received.last().toUInt(), 16u);
        engine.evaluate(QStringLiteral("can.receive()"));
        QVERIFY(engine.hasUncaughtException());
        QVERIFY(engine.uncaughtException().toString().contains(QStringLiteral("Timed out waiting for CAN FD frame")));
    }

    // What the channel is given when the source opens it: CAN FD mode (and
    // the non-ISO flag when asked), the arbitration timing for the
    // arbitration phase and the data timing for the data phase.
    void channelSetUp_data()
    {
        QTest::addColumn<bool>("nonIso");
        QTest::newRow("ISO CAN FD") << false;
        QTest::newRow("non-ISO CAN FD") << true;
    }
    void channelSetUp()
    {
        QFETCH(bool, nonIso);
        m_source->setArbitrationBitRate(250000);
        m_source->setArbitrationSamplePoint(75);
        m_source->setArbitrationSJW(2);
        m_source->setDataBitRate(4000000);
        m_source->setDataSamplePoint(80);
        m_source->setDataSJW(3);
        m_source->setNonISOMode(nonIso);
        KyReference<KyTimer> clock(new KyTimer);
        QVERIFY(m_source->prepare(clock.data()));
        QVERIFY(QTest::qWaitFor([this] { return m_source->isReady(); }, 3000));
        const KyCANChannel* channel = m_bus.channel(0);
        QCOMPARE(channel->property("openFlags").toUInt(),
                 quint32(KyCANChannel::OpenCanFd) | (nonIso ? quint32(KyCANChannel::OpenCanFdNonIso) : 0u));
        QCOMPARE(channel->property("busParameters").toList(), (QVariantList{250000, 75, 2}));
        QCOMPARE(channel->property("busParametersFd").toList(), (QVariantList{4000000, 80, 3}));
    }

    void isDlcSupportedByCanFD_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("supported");
        for (int n : {0, 1, 7, 8, 12, 16, 20, 24, 32, 48, 64})
            QTest::addRow("%d", n) << n << true;
        for (int n : {-1, 9, 11, 28, 40, 60, 63, 65, 128})
            QTest::addRow("%d", n) << n << false;
    }

    void isDlcSupportedByCanFD()
    {
        QFETCH(int, length);
        QTEST(KyCANFDSource::isDlcSupportedByCanFD(length), "supported");
    }

    void bitRatesAndProjectFile()
    {
        KyReference<KyCANFDSource> s(new KyCANFDSource(nullptr, -1, nullptr));
        QCOMPARE(s->getArbitrationBitRateList(), (QStringList{"1000", "500", "250", "125", "100", "50"}));
        QCOMPARE(s->getDataBitRateList(), (QStringList{"8000", "6700", "5000", "4000", "3000", "2000", "1000"}));
        QCOMPARE(s->getArbitrationBitRateIndex(), 1); // 500 kbit/s
        QCOMPARE(s->getDataBitRateIndex(), 6);        // 1 Mbit/s
        QSignalSpy changed(s.data(), &KySource::propertyChanged);
        s->setDataBitRateIndex(1);
        QCOMPARE(s->getDataBitRate(), 6700000);
        s->setArbitrationBitRateIndex(5);
        QCOMPARE(s->getArbitrationBitRate(), 50000);
        QTest::ignoreMessage(QtWarningMsg, "Unexpected bit-rate index:  7");
        s->setDataBitRateIndex(7);
        QCOMPARE(s->getDataBitRate(), 6700000);
        s->setDataBitRateIndex(1); // unchanged: no signal
        QCOMPARE(changed.count(), 2);
        QVERIFY(!s->setCANFDParameters(2000000, 80, 3)); // no channel
        QCOMPARE(s->getDataBitRate(), 6700000);
        QCOMPARE(s->getType(), QStringLiteral("can-fd-device"));
        QCOMPARE(s->getDisplayText(), QStringLiteral("CAN FD -1"));
        QCOMPARE(s->getObjectText(), QStringLiteral("Unknown CAN FD device - CAN FD -1"));
        QCOMPARE(KyCANFDSource::createBusloadFrame(300, 5)->toByteArray(), QByteArray::fromHex("2c00000000000000"));

        // A project file without CAN FD attributes gives the defaults.
        QDomDocument doc;
        QDomElement bare = doc.createElement(QStringLiteral("source"));
        KyReference<KyCANFDSource> loaded(new KyCANFDSource(nullptr, 0, nullptr));
        loaded->load(nullptr, bare);
        QCOMPARE(loaded->getArbitrationBitRate(), 500000);
        QCOMPARE(loaded->getArbitrationSamplePoint(), 70);
        QCOMPARE(loaded->getArbitrationSJW(), 1);
        QCOMPARE(loaded->getDataBitRate(), 1000000);
        QCOMPARE(loaded->getDataSamplePoint(), 70);
        QCOMPARE(loaded->getDataSJW(), 1);
        QVERIFY(!loaded->getNonISOMode());
        QVERIFY(!loaded->getChannel()); // index 0 without serial or name finds nothing

        // Saved and loaded again; a data rate outside the table is kept.
        s->setArbitrationSamplePoint(80);
        s->setDataSJW(3);
        s->setNonISOMode(true);
        s->setDataBitRate(2500000);
        QDomElement saved = doc.createElement(QStringLiteral("source"));
        s->save(doc, saved);
        QCOMPARE(saved.attribute("type"), QStringLiteral("can-fd-device"));
        QCOMPARE(saved.attribute("data_bitrate"), QStringLiteral("2500000"));
        QCOMPARE(saved.attribute("arbitration_bitrate"), QStringLiteral("50000"));
        QCOMPARE(saved.attribute("non_iso_mode"), QStringLiteral("1"));
        QVERIFY(!saved.hasAttribute("bitrate"));
        loaded->load(nullptr, saved);
        QCOMPARE(loaded->getDataBitRate(), 2500000);
        QCOMPARE(loaded->getArbitrationBitRate(), 50000);
        QCOMPARE(loaded->getArbitrationSamplePoint(), 80);
        QCOMPARE(loaded->getDataSJW(), 3);
        QVERIFY(loaded->getNonISOMode());
        QTest::ignoreMessage(QtWarningMsg, "Unexpected bit-rate ID:  2500000");
        QCOMPARE(loaded->getDataBitRateIndex(), 4);

        // With a channel the interface sets the data phase.
        QVERIFY(m_source->setCANFDParameters(2000000, 80, 3));
        QCOMPARE(m_source->getDataBitRateIndex(), 5);
        QCOMPARE(m_source->property("dataSamplePoint").toInt(), 80);
        QCOMPARE(m_source->property("dataSjw").toInt(), 3);
    }

    void liveCfdLogPlayback()
    {
        // A cfd log sent onto the bus: 48 bytes in full, pseudo frames not.
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, m_source.data(), 0));
        file->setObjectID(77);
        file->setProjectDirectory(m_dir->path());
        file->setSuffix(QStringLiteral("cfd"));
        QVERIFY(KyTestFDLog::write(file->getPathAndFileName(),
                                   {{0x300, Std | Fd | Brs, ramp(48), 0},
                                    {0xC0000001, 0x10000, QByteArray(8, '\0'), 1000},
                                    {0x301, Ext, ramp(8), 2000}}));
        QVERIFY(m_source->seekToPosition(file.data(), 0));
        m_source->waitForIdle();
        KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
        clock->setTimeOffsetInUs(0);
        QVERIFY(m_source->play(KyDataSource::LivePlayback, clock.data(), file.data()));
        QVector<KyTestCANFrame> got;
        QVERIFY(QTest::qWaitFor([&] {
            got += KyTestCANBus::readAll(m_fdPeer, 0);
            return got.size() >= 2;
        }, 3000));
        QTest::qWait(20);
        got += KyTestCANBus::readAll(m_fdPeer, 0);
        m_source->stop();
        m_source->waitForIdle();
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].id, 0x300u);
        QCOMPARE(got[0].data, ramp(48));
        QCOMPARE(got[1].id, 0x301u);
    }

private:
    int fdIndex(int virtualIndex) const
    {
        return KyCANDriverFactory::instance()->getCanFDChannelList().indexOf(
            KyReference<KyCANChannel>(m_bus.channel(virtualIndex)));
    }

    KyCANChannel* openPeer(int index, quint32 flags)
    {
        KyCANChannel* c = m_bus.channel(index);
        c->close();
        if (!c->open(flags) || !c->busOn())
            return nullptr;
        return c;
    }

    bool armAndRecord() { return kyTestArmAndRecord(m_project.data()); }

    // Channel frames (not statistics or markers) taken from the listener.
    int waitForFrames(const KyReference<KyQueue>& queue, int count, int timeoutInMs = 3000)
    {
        QElapsedTimer t;
        t.start();
        int seen = 0;
        while (seen < count && t.elapsed() < timeoutInMs) {
            KyReference<KyRefCountingObjBase> item = KyReference<KyRefCountingObjBase>::adopt(queue->get(100));
            if (!item)
                continue;
            auto* frame = static_cast<KyCANFDFrameData*>(static_cast<KyData*>(item.data()));
            if (!(frame->getFlags() & 0x10000))
                ++seen;
        }
        return seen;
    }

    QString stopAndGetLogPath() { return kyTestStopAndGetLogPath(m_project.data(), m_source.data()); }

    KyTestCANBus m_bus;
    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KyCANFDSource> m_source;
    KyCANChannel* m_fdPeer = nullptr;
    KyCANChannel* m_classicPeer = nullptr;
    QStringList m_log;
};

QTEST_MAIN(TestKyCANFDSource)
#include "tst_kycanfdsource.moc"
