// The XCP master's queued calibration commands against the test slave:
// SET_MTA and DOWNLOAD in both byte orders and every address granularity,
// over UDP and CAN, as the slave's communication mode allows (in master
// block mode the value's first packet answered alone, then DOWNLOAD_NEXT
// blocks of MAX_BS packets MIN_ST apart, else one DOWNLOAD per packet);
// failures, their log lines and reports; commands queued before the
// session; uploads into the A2L image; a full queue.
// Test thread; the worker, the sources and the slave server run on their
// own threads.
#include <QtTest/QtTest>

#include "a2lmemsegment.h"
#include "kyxcpworkerfixture.h"

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

class TestKyXCPCalibration : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }
    void init() { m_fixture.reset(new KyXCPWorkerFixture(&m_bus)); }
    void cleanup() { m_fixture.reset(); }

    // The packets of SET_MTA and the download, and the slave's memory after.
    void download_data()
    {
        QTest::addColumn<int>("transport");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<int>("granularity");
        QTest::addColumn<int>("maxCto");
        QTest::addColumn<int>("elements");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QVector<QByteArray>>("packets");
        // What GET_COMM_MODE_INFO says: "" master block mode, MAX_BS 255;
        // "none" no master block mode; "unknown" ERR_CMD_UNKNOWN; "bs2"
        // MAX_BS 2.
        QTest::addColumn<QString>("commMode");

        const int udp = KyXCPWorkerFixture::Udp, can = KyXCPWorkerFixture::Can;
        const QByteArray four = hex("aabbccdd"), eight = hex("a0a1a2a3a4a5a6a7");
        const QByteArray twenty = KyXCPWorkerFixture::ramp(20, 0xB0);
        QTest::newRow("little-endian") << udp << false << 1 << 8 << 4 << four
                                       << QVector<QByteArray>{hex("f6000001 04100000"), hex("f004 aabbccdd")}
                                       << QString();
        QTest::newRow("big-endian") << udp << true << 1 << 8 << 4 << four
                                    << QVector<QByteArray>{hex("f6000001 00001004"), hex("f004 aabbccdd")} << QString();
        QTest::newRow("DWORD granularity") << udp << false << 4 << 8 << 1 << four
                                           << QVector<QByteArray>{hex("f6000001 04100000"), hex("f0010000 aabbccdd")}
                                           << QString();
        // In master block mode too the value's first packet is a DOWNLOAD of
        // its own, answered before the rest goes.
        QTest::newRow("8 bytes on CAN") << can << false << 1 << 8 << 8 << eight
                                        << QVector<QByteArray>{hex("f6000001 04100000"), hex("f006 a0a1a2a3a4a5"),
                                                               hex("f002 a6a7")} << QString();
        QTest::newRow("8 bytes, WORD granularity") << udp << false << 2 << 8 << 4 << eight
                                                   << QVector<QByteArray>{hex("f6000001 04100000"),
                                                                          hex("f003 a0a1a2a3a4a5"), hex("f001 a6a7")}
                                                   << QString();
        QTest::newRow("8 bytes, DWORD granularity")
            << udp << false << 4 << 8 << 2 << eight
            << QVector<QByteArray>{hex("f6000001 04100000"), hex("f0010000 a0a1a2a3"), hex("f0010000 a4a5a6a7")}
            << QString();
        // The rest in one block: DOWNLOAD and DOWNLOAD_NEXTs.
        QTest::newRow("20 bytes on CAN")
            << can << false << 1 << 8 << 20 << twenty
            << QVector<QByteArray>{hex("f6000001 04100000"), hex("f006 b0b1b2b3b4b5"), hex("f00e b6b7b8b9babb"),
                                   hex("ef08 bcbdbebfc0c1"), hex("ef02 c2c3")}
            << QString();
        // MAX_CTO comes from the slave's CONNECT answer, not from the A2L (8).
        QTest::newRow("8 bytes, MAX_CTO 16") << udp << false << 1 << 16 << 8 << eight
                                             << QVector<QByteArray>{hex("f6000001 04100000"),
                                                                    hex("f008 a0a1a2a3a4a5a6a7")} << QString();
        // Without master block mode: one answered DOWNLOAD per packet, the MTA
        // set once.
        QTest::newRow("8 bytes on CAN, no block mode")
            << can << false << 1 << 8 << 8 << eight
            << QVector<QByteArray>{hex("f6000001 04100000"), hex("f006 a0a1a2a3a4a5"), hex("f002 a6a7")} << "none";
        QTest::newRow("8 bytes on CAN, GET_COMM_MODE_INFO unknown")
            << can << false << 1 << 8 << 8 << eight
            << QVector<QByteArray>{hex("f6000001 04100000"), hex("f006 a0a1a2a3a4a5"), hex("f002 a6a7")}
            << "unknown";
        QTest::newRow("8 bytes, DWORD granularity, no block mode")
            << udp << false << 4 << 8 << 2 << eight
            << QVector<QByteArray>{hex("f6000001 04100000"), hex("f0010000 a0a1a2a3"), hex("f0010000 a4a5a6a7")}
            << "none";
        // MAX_BS 2: after the first packet, blocks of DOWNLOAD and one
        // DOWNLOAD_NEXT.
        QTest::newRow("20 bytes on CAN, MAX_BS 2")
            << can << false << 1 << 8 << 20 << twenty
            << QVector<QByteArray>{hex("f6000001 04100000"), hex("f006 b0b1b2b3b4b5"), hex("f00c b6b7b8b9babb"),
                                   hex("ef06 bcbdbebfc0c1"), hex("f002 c2c3")}
            << "bs2";
    }

    void download()
    {
        QFETCH(int, transport);
        QFETCH(bool, bigEndian);
        QFETCH(int, granularity);
        QFETCH(int, maxCto);
        QFETCH(int, elements);
        QFETCH(QByteArray, bytes);
        QFETCH(QVector<QByteArray>, packets);
        QFETCH(QString, commMode);
        KyXCPWorkerFixture& f = *m_fixture;
        f.config.bigEndian = bigEndian;
        f.config.addressGranularity = granularity;
        f.config.maxCto = maxCto;
        f.config.masterBlockMode = commMode != QLatin1String("none");
        if (commMode == QLatin1String("bs2"))
            f.config.maxBs = 2;
        QVERIFY(f.start(KyXCPWorkerFixture::Transport(transport), {}, false));
        if (commMode == QLatin1String("unknown")) {
            // Refused as unknown; were it answered, its block mode would be on.
            f.slave->failNext(0xFB, KyTestXcpSlave::ErrCmdUnknown);
        }
        f.worker->start();
        QVERIFY(f.waitUntilMeasuring(5000));
        const int before = f.commands().size();

        f.worker->queueSetMta(1, KyXCPWorkerFixture::Base + 4);
        f.worker->queueDownload(elements, bytes);
        // Commands run one after the other: once the next one reached the
        // slave, the download is done.
        f.worker->queueSetMta(0, 0);
        QVERIFY(QTest::qWaitFor([&] { return f.commands().size() > before + packets.size(); }, 5000));
        QVERIFY(f.stopWorker());

        QCOMPARE(f.commands().mid(before, packets.size()), packets);
        QCOMPARE(f.slave->memory(), KyXCPWorkerFixture::ramp(4) + bytes
                                        + KyXCPWorkerFixture::ramp(60 - bytes.size(), 0x14 + bytes.size()));
        // An unknown GET_COMM_MODE_INFO leaves its ERR record.
        QCOMPARE(f.records(KyXCPData::Error).size(), commMode == QLatin1String("unknown") ? 1 : 0);
        QCOMPARE(f.owner->log().filter(QStringLiteral("ERROR")), QStringList());
    }

    // A download that fails is logged with the address and the error; after
    // a failed SET_MTA no DOWNLOAD is sent. A refused block download does
    // not disturb the next command.
    void downloadFails_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("elements");
        QTest::addColumn<quint32>("address");
        QTest::addColumn<bool>("downloadSent");
        QTest::addColumn<QString>("message");
        QTest::newRow("SET_MTA refused") << "f6" << 4 << 0x1004u << false
                                         << "ERROR: calibration download failed: address 0x1004, error -5";
        QTest::newRow("SET_MTA silent") << "f6 silent" << 4 << 0x1004u << false
                                        << "ERROR: calibration download failed: address 0x1004, error -1";
        QTest::newRow("DOWNLOAD refused") << "f0" << 4 << 0x1004u << true
                                          << "ERROR: calibration download failed: address 0x1004, error -5 (ERR 0x22)";
        QTest::newRow("DOWNLOAD silent") << "f0 silent" << 4 << 0x1004u << true
                                         << "ERROR: calibration download failed: address 0x1004, error -1";
        // Outside the slave's memory: the value's first packet is refused
        // (in master block mode too, nothing more of it goes).
        QTest::newRow("block refused") << "" << 8 << 0x103Cu << true
                                       << "ERROR: calibration download failed: address 0x103c, error -5 (ERR 0x24)";
    }
    void downloadFails()
    {
        QFETCH(QString, fault);
        QFETCH(int, elements);
        QFETCH(quint32, address);
        QFETCH(bool, downloadSent);
        QFETCH(QString, message);
        KyXCPWorkerFixture& f = *m_fixture;
        f.t1 = 300;
        QVERIFY(f.start(KyXCPWorkerFixture::Udp));
        QVERIFY(f.waitUntilMeasuring(5000));
        const quint8 code = quint8(fault.left(2).toUInt(nullptr, 16));
        if (fault.endsWith(QLatin1String("silent")))
            f.slave->silenceNext(code);
        else if (!fault.isEmpty())
            f.slave->failNext(code, KyTestXcpSlave::ErrOutOfRange);
        const int before = f.commands().size();

        f.worker->queueSetMta(0, address);
        f.worker->queueDownload(elements, KyXCPWorkerFixture::ramp(elements, 0xA0));
        // The next download, run right after it, goes through; a SET_MTA to 0
        // marks the end.
        f.worker->queueSetMta(0, KyXCPWorkerFixture::Base);
        f.worker->queueDownload(2, hex("5a5b"));
        f.worker->queueSetMta(0, 0);
        QVERIFY(QTest::qWaitFor([&f] { return f.commands().contains(hex("f6000000 00000000")); }, 5000));
        QVERIFY(f.stopWorker());

        const QVector<QByteArray> sent = f.commands().mid(before);
        const int next = sent.indexOf(hex("f6000000 00100000"));
        QVERIFY(next > 0);
        const bool sentDownload = std::any_of(sent.begin(), sent.begin() + next,
                                              [](const QByteArray& c) { return quint8(c.at(0)) == 0xF0; });
        QCOMPARE(sentDownload, downloadSent);
        QCOMPARE(f.slave->memory().left(2), hex("5a5b"));
        QCOMPARE(f.owner->log().filter(QStringLiteral("ERROR")), QStringList{message});
    }

    // Once a packet of a value was refused nothing more of it is sent: a
    // slave that takes a stray DOWNLOAD_NEXT as a DOWNLOAD would write the
    // value's tail at its start (12.5 as FLOAT64 read 29 40 00 ...). In
    // master block mode with MIN_ST 0 too, however late the ERR comes: the
    // value's first packet is answered before anything more goes.
    // The failure is reported with the image's bytes from before the edit.
    void refusedValueSendsNothingMore_data()
    {
        QTest::addColumn<bool>("blockMode");
        QTest::addColumn<int>("errDelayInMs");
        QTest::newRow("no block mode") << false << 0;
        QTest::newRow("master block mode, MIN_ST 0") << true << 0;
        QTest::newRow("master block mode, ERR 50 ms late") << true << 50;
    }
    void refusedValueSendsNothingMore()
    {
        QFETCH(bool, blockMode);
        QFETCH(int, errDelayInMs);
        KyXCPWorkerFixture& f = *m_fixture;
        f.config.masterBlockMode = blockMode;
        f.config.minSt = 0;
        f.config.lenientDownloadNext = true;
        QVERIFY(f.start(KyXCPWorkerFixture::Can));
        QVERIFY(f.waitUntilMeasuring(5000));
        const QByteArray before = f.slave->memory();
        f.slave->failNext(0xF0, KyTestXcpSlave::ErrAccessDenied);
        if (errDelayInMs > 0)
            f.server->delayNextAnswer(0xF0, errDelayInMs);
        const int sentBefore = f.commands().size();
        f.worker->queueSetMta(0, KyXCPWorkerFixture::Base + 8);
        f.worker->queueDownload(8, hex("0000000000002940"), hex("0000000000000000"));
        f.worker->queueSetMta(0, 0);
        QVERIFY(QTest::qWaitFor([&f] { return f.commands().contains(hex("f6000000 00000000")); }, 5000));
        QVERIFY(f.stopWorker());
        const QVector<QByteArray> sent = f.commands().mid(sentBefore);
        QCOMPARE(sent.mid(0, 3), (QVector<QByteArray>{hex("f6000000 08100000"), hex("f006 000000000000"),
                                                      hex("f6000000 00000000")}));
        QCOMPARE(f.slave->memory(), before);
        const QString failure = QStringLiteral("ERROR: calibration download failed: address 0x1008, error -5 (ERR 0x24)");
        QCOMPARE(f.owner->log().filter(QStringLiteral("ERROR")), QStringList{failure});
        QCOMPARE(f.owner->failedDownloads(), QStringList{QStringLiteral("1008 0000000000002940 0000000000000000")});
    }

    // In master block mode the packets of a block are MIN_ST (100 us units)
    // apart: 20 bytes on CAN are the first packet's answered DOWNLOAD, then
    // a block of DOWNLOAD and two DOWNLOAD_NEXT, each at least 10 ms after
    // the one before.
    void blockSeparation()
    {
        KyXCPWorkerFixture& f = *m_fixture;
        f.config.minSt = 100;
        QVERIFY(f.start(KyXCPWorkerFixture::Can));
        QVERIFY(f.waitUntilMeasuring(5000));
        const QByteArray bytes = KyXCPWorkerFixture::ramp(20, 0xB0);
        f.worker->queueSetMta(0, KyXCPWorkerFixture::Base);
        f.worker->queueDownload(20, bytes);
        f.worker->queueSetMta(0, 0);
        QVERIFY(QTest::qWaitFor([&f] { return f.commands().contains(hex("f6000000 00000000")); }, 5000));
        QVERIFY(f.stopWorker());
        QCOMPARE(f.slave->memory().left(20), bytes);
        QList<qint64> times;
        for (const KyReference<KyXCPData>& r : f.records(KyXCPData::Command)) {
            const quint8 code = quint8(r->toByteArray().at(0));
            if (code == 0xF0 || code == 0xEF)
                times << r->getL1TimeInUs();
        }
        QCOMPARE(times.size(), 4);
        for (int i = 2; i < times.size(); ++i)
            QVERIFY2(times.at(i) - times.at(i - 1) >= 9900, qPrintable(QString::number(times.at(i) - times.at(i - 1))));
        QCOMPARE(f.owner->log().filter(QStringLiteral("ERROR")), QStringList());
    }

    // A download queued before the session is sent once measuring started.
    void queuedBeforeTheLoop()
    {
        KyXCPWorkerFixture& f = *m_fixture;
        QVERIFY(f.start(KyXCPWorkerFixture::Udp, {}, false));
        f.worker->queueSetMta(0, KyXCPWorkerFixture::Base + 8);
        f.worker->queueDownload(2, hex("c0c1"));
        f.worker->start();
        QVERIFY(QTest::qWaitFor([&f] { return f.slave->memory().mid(8, 2) == hex("c0c1"); }, 5000));
        QVERIFY(f.stopWorker());
        const QList<quint8> codes = f.commandCodes();
        // After the whole set-up (GET_ID, and START_STOP_SYNCH when lists run).
        QVERIFY(codes.indexOf(0xF6) > codes.indexOf(0xFA));
        QVERIFY(codes.indexOf(0xF6) > codes.indexOf(0xDA));
        QCOMPARE(codes.indexOf(0xF0), codes.indexOf(0xF6) + 1);
    }

    // An upload reads the slave's memory into the A2L image: SHORT_UPLOAD
    // when it fits one answer, else SET_MTA and UPLOADs.
    void upload_data()
    {
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<int>("granularity");
        QTest::addColumn<quint32>("address");
        QTest::addColumn<int>("size");
        QTest::addColumn<QVector<QByteArray>>("packets");
        QTest::newRow("short, little-endian") << false << 1 << 0x1004u << 4
                                              << QVector<QByteArray>{hex("f4040002 04100000")};
        QTest::newRow("short, big-endian") << true << 1 << 0x1004u << 7
                                           << QVector<QByteArray>{hex("f4070002 00001004")};
        QTest::newRow("short, WORD granularity") << false << 2 << 0x1004u << 5
                                                 << QVector<QByteArray>{hex("f4030002 04100000")};
        QTest::newRow("SET_MTA and UPLOADs") << false << 1 << 0x1004u << 10
                                             << QVector<QByteArray>{hex("f6000002 04100000"), hex("f507"),
                                                                    hex("f503")};
        QTest::newRow("DWORD granularity") << false << 4 << 0x1008u << 8
                                           << QVector<QByteArray>{hex("f6000002 08100000"), hex("f501"),
                                                                  hex("f501")};
    }
    void upload()
    {
        QFETCH(bool, bigEndian);
        QFETCH(int, granularity);
        QFETCH(quint32, address);
        QFETCH(int, size);
        QFETCH(QVector<QByteArray>, packets);
        KyXCPWorkerFixture& f = *m_fixture;
        f.config.bigEndian = bigEndian;
        f.config.addressGranularity = granularity;
        QVERIFY(f.start(KyXCPWorkerFixture::Udp));
        QVERIFY(f.waitUntilMeasuring(5000));
        const int before = f.commands().size();
        f.worker->queueUpload(2, address, size);
        // Commands run one after the other: once the next one reached the
        // slave, the upload is done.
        f.worker->queueSetMta(0, 0);
        QVERIFY(QTest::qWaitFor([&] { return f.commands().size() > before + packets.size(); }, 5000));
        QVERIFY(f.stopWorker());

        QCOMPARE(f.commands().mid(before, packets.size()), packets);
        const QByteArray expected = f.slave->memory().mid(int(address - KyXCPWorkerFixture::Base), size);
        QByteArray image;
        for (int i = 0; i < size + 1; ++i) {
            const QSharedPointer<A2lMemSegment> segment = f.a2l.parser.findMemSegment(address + quint32(i));
            QVERIFY(segment);
            image += char(*segment->getDataPointer(address + i));
        }
        // Nothing past the requested bytes (a new image reads 0x55).
        QCOMPARE(image, expected + char(0x55));
        QCOMPARE(f.owner->log().filter(QStringLiteral("ERROR")), QStringList());
    }

    // A refused upload is logged and leaves the image alone.
    void uploadFails()
    {
        KyXCPWorkerFixture& f = *m_fixture;
        QVERIFY(f.start(KyXCPWorkerFixture::Udp));
        QVERIFY(f.waitUntilMeasuring(5000));
        f.worker->queueUpload(0, 0x103E, 4); // past the end of the slave's memory
        QVERIFY(QTest::qWaitFor([&f] { return !f.owner->log().filter(QStringLiteral("ERROR")).isEmpty(); }, 5000));
        QVERIFY(f.stopWorker());
        QCOMPARE(f.owner->log().filter(QStringLiteral("ERROR")),
                 QStringList{QStringLiteral("ERROR: calibration upload failed: address 0x103e, error -5 (ERR 0x24)")});
        QCOMPARE(*f.a2l.parser.findMemSegment(0x103E)->getDataPointer(0x103E), quint8(0x55));
    }

    // With nothing draining the queue yet (a worker not started), a
    // requester waits T1, at least 200 ms, for room, then the command is
    // dropped and logged.
    void fullQueueDoesNotBlock_data()
    {
        QTest::addColumn<int>("t1");
        QTest::addColumn<int>("expectedWaitInMs");
        QTest::newRow("T1 50") << 50 << 200;
        QTest::newRow("T1 400") << 400 << 400;
    }
    void fullQueueDoesNotBlock()
    {
        QFETCH(int, t1);
        QFETCH(int, expectedWaitInMs);
        KyXCPWorkerFixture& f = *m_fixture;
        f.t1 = t1;
        QVERIFY(f.start(KyXCPWorkerFixture::Udp, {}, false));

        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 1023; ++i)
            f.worker->queueSetMta(0, KyXCPWorkerFixture::Base);
        QVERIFY2(timer.elapsed() < 100, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(f.owner->log(), QStringList());
        timer.restart();
        f.worker->queueDownload(1, hex("01"));
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(elapsed >= expectedWaitInMs - 5 && elapsed < expectedWaitInMs + 200,
                 qPrintable(QString::number(elapsed)));
        QCOMPARE(f.owner->log(), QStringList{QStringLiteral("ERROR: XCP command queue full, DOWNLOAD dropped")});
    }

    // A download queued once the session is over (here: CONNECT refused)
    // fails at once: logged and reported with the image's bytes from before
    // the edit, so the image gets them back; it never waits in a queue
    // nobody drains.
    void downloadAfterTheSessionFails()
    {
        KyXCPWorkerFixture& f = *m_fixture;
        QVERIFY(f.start(KyXCPWorkerFixture::Udp, {}, false));
        f.slave->failNext(0xFF, KyTestXcpSlave::ErrAccessDenied);
        f.worker->start();
        QVERIFY(f.worker->wait(5000));
        QVERIFY(!f.worker->isConnected());
        f.owner->clear();
        QVERIFY(f.worker->queueSetMta(0, KyXCPWorkerFixture::Base + 8));
        QVERIFY(f.worker->queueDownload(2, hex("c0c1"), hex("1819"), KyXCPWorkerFixture::Base + 8));
        QCOMPARE(f.owner->log(), QStringList{QStringLiteral("ERROR: calibration download failed: address 0x1008, "
                                                            "XCP master is not connected")});
        QCOMPARE(f.owner->failedDownloads(), QStringList{QStringLiteral("1008 c0c1 1819")});
    }

private:
    KyTestCANBus m_bus;
    std::unique_ptr<KyXCPWorkerFixture> m_fixture;
};

QTEST_MAIN(TestKyXCPCalibration)
#include "tst_kyxcpcalibration.moc"
