// The XCP master's queued calibration commands against the test slave:
// SET_MTA and DOWNLOAD (DOWNLOAD_NEXT for what does not fit MAX_CTO) in both
// byte orders and every address granularity, over UDP and CAN; failures and
// their log lines; commands queued before the session; uploads into the A2L
// image; a full queue. Test thread; the worker, the sources and the slave
// server run on their own threads.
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

        const int udp = KyXCPWorkerFixture::Udp, can = KyXCPWorkerFixture::Can;
        const QByteArray four = hex("aabbccdd"), eight = hex("a0a1a2a3a4a5a6a7");
        QTest::newRow("little-endian") << udp << false << 1 << 8 << 4 << four
                                       << QVector<QByteArray>{hex("f6000001 04100000"), hex("f004 aabbccdd")};
        QTest::newRow("big-endian") << udp << true << 1 << 8 << 4 << four
                                    << QVector<QByteArray>{hex("f6000001 00001004"), hex("f004 aabbccdd")};
        QTest::newRow("DWORD granularity") << udp << false << 4 << 8 << 1 << four
                                           << QVector<QByteArray>{hex("f6000001 04100000"), hex("f0010000 aabbccdd")};
        QTest::newRow("8 bytes on CAN") << can << false << 1 << 8 << 8 << eight
                                        << QVector<QByteArray>{hex("f6000001 04100000"), hex("f008 a0a1a2a3a4a5"),
                                                               hex("ef02 a6a7")};
        QTest::newRow("8 bytes, WORD granularity") << udp << false << 2 << 8 << 4 << eight
                                                   << QVector<QByteArray>{hex("f6000001 04100000"),
                                                                          hex("f004 a0a1a2a3a4a5"), hex("ef01 a6a7")};
        QTest::newRow("8 bytes, DWORD granularity")
            << udp << false << 4 << 8 << 2 << eight
            << QVector<QByteArray>{hex("f6000001 04100000"), hex("f0020000 a0a1a2a3"), hex("ef010000 a4a5a6a7")};
        // MAX_CTO comes from the slave's CONNECT answer, not from the A2L (8).
        QTest::newRow("8 bytes, MAX_CTO 16") << udp << false << 1 << 16 << 8 << eight
                                             << QVector<QByteArray>{hex("f6000001 04100000"),
                                                                    hex("f008 a0a1a2a3a4a5a6a7")};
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
        KyXCPWorkerFixture& f = *m_fixture;
        f.config.bigEndian = bigEndian;
        f.config.addressGranularity = granularity;
        f.config.maxCto = maxCto;
        QVERIFY(f.start(KyXCPWorkerFixture::Transport(transport)));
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
        QCOMPARE(f.records(KyXCPData::Error).size(), 0);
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
        // Outside the slave's memory: the first packet of the block is
        // refused, and the slave answers the DOWNLOAD_NEXT as well.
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

    // With nothing draining the queue (the session ended at CONNECT), a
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
        f.slave->failNext(0xFF, KyTestXcpSlave::ErrAccessDenied);
        f.worker->start();
        QVERIFY(f.worker->wait(5000));
        f.owner->clear();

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

private:
    KyTestCANBus m_bus;
    std::unique_ptr<KyXCPWorkerFixture> m_fixture;
};

QTEST_MAIN(TestKyXCPCalibration)
#include "tst_kyxcpcalibration.moc"
