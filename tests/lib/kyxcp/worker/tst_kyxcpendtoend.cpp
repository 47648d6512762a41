// The XCP master end to end against the test slave over XCP on UDP, TCP,
// CAN and CAN FD in both byte orders: the ten data types and an array element
// are measured through their conversions and equal the slave's memory; a
// download while measuring changes the slave's memory and the next samples;
// a stop ends within a read slice plus the closing commands. Test thread;
// the worker, the sources and the slave server run on their own threads.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

#include "kytestpaths.h"
#include "kyxcpitemspec.h"
#include "kyxcpvaluecheck.h"
#include "kyxcpworkerfixture.h"

#include <cstring>

namespace {

// One measured element and the raw value the slave holds for it; a name
// starting with "lin" converts with 2 x + 3 (kyxcpitemspec.h).
struct Element
{
    const char* name;
    const char* type;
    quint32 address; // in the slave's memory at 0x1000
    int size;
    double value;
};

// The ten data types on event channel 1.
const Element Elements[] = {
    {"linub", "UBYTE", 0x1000, 1, 200},
    {"sb", "SBYTE", 0x1001, 1, -100},
    {"linuw", "UWORD", 0x1002, 2, 60000},
    {"sw", "SWORD", 0x1004, 2, -30000},
    {"ul", "ULONG", 0x1008, 4, 4000000000.0},
    {"linsl", "SLONG", 0x100C, 4, -2000000000.0},
    {"f32", "FLOAT32_IEEE", 0x1010, 4, 1.5},
    {"f64", "FLOAT64_IEEE", 0x1018, 8, -2.25e10},
    {"u64", "A_UINT64", 0x1020, 8, 1099511627781.0},    // 2^40 + 5
    {"lini64", "A_INT64", 0x1028, 8, -1099511627776.0}, // -2^40
};
// Element 2 of a 4-element SWORD array at 0x1030, on event channel 2.
const Element ArrayElement = {"arr", "SWORD", 0x1034, 2, -1234};
const char* const ArraySpec = "arr SWORD 0x1030 2 4 2";

// The raw value in size bytes of the byte order, by type.
QByteArray encode(const Element& e, bool bigEndian)
{
    const QByteArray type(e.type);
    quint64 bits = 0;
    if (type == "FLOAT32_IEEE") {
        const float f = float(e.value);
        quint32 b = 0;
        std::memcpy(&b, &f, 4);
        bits = b;
    } else if (type == "FLOAT64_IEEE") {
        std::memcpy(&bits, &e.value, 8);
    } else if (type == "A_UINT64" || type == "ULONG" || type == "UWORD" || type == "UBYTE") {
        bits = quint64(e.value);
    } else {
        bits = quint64(qint64(e.value));
    }
    QByteArray bytes(e.size, '\0');
    for (int i = 0; i < e.size; ++i)
        bytes[i] = char((bits >> (8 * (bigEndian ? e.size - 1 - i : i))) & 0xFF);
    return bytes;
}

QStringList itemSpecs()
{
    QStringList specs;
    for (const Element& e : Elements)
        specs << QStringLiteral("%1 %2 0x%3 1").arg(QLatin1String(e.name), QLatin1String(e.type)).arg(e.address, 0, 16);
    return specs << QLatin1String(ArraySpec);
}

} // namespace

class TestKyXCPEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }
    void init() { m_fixture.reset(new KyXCPWorkerFixture(&m_bus)); }
    void cleanup() { m_fixture.reset(); }

    void measureAndCalibrate_data()
    {
        QTest::addColumn<int>("transport");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<int>("maxDto");
        QTest::addColumn<int>("idFieldType");
        QTest::addColumn<int>("timestampSize");
        const int udp = KyXCPWorkerFixture::Udp, tcp = KyXCPWorkerFixture::Tcp, can = KyXCPWorkerFixture::Can,
                  fd = KyXCPWorkerFixture::CanFd;
        QTest::newRow("UDP, little-endian") << udp << false << 255 << 0x00 << 0;
        QTest::newRow("UDP, big-endian, byte ids, time stamps") << udp << true << 255 << 0x40 << 4;
        QTest::newRow("TCP, little-endian, aligned word ids") << tcp << false << 16 << 0xC0 << 2;
        QTest::newRow("TCP, big-endian, word ids") << tcp << true << 16 << 0x80 << 0;
        QTest::newRow("CAN, little-endian") << can << false << 8 << 0x00 << 0;
        QTest::newRow("CAN, big-endian, byte ids, time stamps") << can << true << 8 << 0x40 << 2;
        QTest::newRow("CAN FD, little-endian, word ids, time stamps") << fd << false << 64 << 0x80 << 4;
        QTest::newRow("CAN FD, big-endian") << fd << true << 64 << 0x00 << 0;
    }
    void measureAndCalibrate()
    {
        QFETCH(int, transport);
        QFETCH(bool, bigEndian);
        QFETCH(int, maxDto);
        QFETCH(int, idFieldType);
        QFETCH(int, timestampSize);
        KyXCPWorkerFixture& f = *m_fixture;
        f.config.bigEndian = bigEndian;
        f.config.maxCto = transport == KyXCPWorkerFixture::CanFd ? 64 : 8;
        f.config.maxDto = maxDto;
        f.config.idFieldType = quint8(idFieldType);
        f.config.timestampSize = timestampSize;
        f.memory = QByteArray(64, '\0');
        for (const Element& e : Elements)
            f.memory.replace(int(e.address - KyXCPWorkerFixture::Base), e.size, encode(e, bigEndian));
        f.memory.replace(int(ArrayElement.address - KyXCPWorkerFixture::Base), 2, encode(ArrayElement, bigEndian));
        const QStringList items = itemSpecs();
        f.a2lBody = kyXcpItemsA2l(items);
        QVERIFY(f.start(KyXCPWorkerFixture::Transport(transport),
                        [&](KyXCPTestOwner& owner) { kyXcpAddItems(owner, f.a2l.parser, items); }));
        QVERIFY(f.waitUntilMeasuring(5000));
        QVERIFY(f.slave->isDaqRunning());
        f.server->setEventCycle(1, 2);
        f.server->setEventCycle(2, 3);

        // The last value of every element is the slave's through its conversion.
        QString why;
        const auto valuesMatch = [&] {
            return kyXcpValuesMatch(f.owner->records(),
                                    kyXcpExpectedValues(f.slave->memory(), KyXCPWorkerFixture::Base, bigEndian,
                                                        f.owner->getDaqItems()),
                                    &why);
        };
        QVERIFY2(QTest::qWaitFor(valuesMatch, 5000), qPrintable(why));

        // Calibrate linuw and the array element while both are sampled,
        // command after command; the slave's memory and the next samples
        // show the new values.
        Element uw = Elements[2];
        for (int i = 0; i < 20; ++i) {
            uw.value = 1000 + i;
            f.worker->queueSetMta(0, uw.address);
            f.worker->queueDownload(2, encode(uw, bigEndian));
            QTest::qWait(5);
        }
        Element element = ArrayElement;
        element.value = -7;
        f.worker->queueSetMta(0, element.address);
        f.worker->queueDownload(2, encode(element, bigEndian));
        QVERIFY(QTest::qWaitFor([&] { return f.slave->memory().mid(0x34, 2) == encode(element, bigEndian); }, 5000));
        QCOMPARE(f.slave->memory().mid(2, 2), encode(uw, bigEndian));
        QVERIFY2(QTest::qWaitFor(valuesMatch, 5000), qPrintable(why));
        QCOMPARE(kyXcpExpectedValues(f.slave->memory(), KyXCPWorkerFixture::Base, bigEndian, f.owner->getDaqItems())
                     .value(QStringLiteral("linuw")),
                 2 * 1019.0 + 3);

        QElapsedTimer timer;
        timer.start();
        f.worker->stop();
        QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(f.waitForCommand(0xFE));
        QVERIFY(!f.slave->isDaqRunning());
        // Every DTO in its place: no error line, no counted error.
        QCOMPARE(f.owner->log(), QStringList());
        QCOMPARE(f.worker->errorCount(), qint64(0));
        QCOMPARE(f.records(KyXCPData::Error).size(), 0);
    }

    // Every command the master sends in a session with two DAQ lists, a
    // download and an upload dissects in scapy 2.5's XCP layer (Debian
    // python3-scapy by /usr/bin/python3, tests/lib/kyxcp/xcp_with_scapy.py;
    // the byte order from the CONNECT response) as the command its code
    // names, rebuilds to the same bytes, and holds the addresses, lists and
    // events the master meant.
    void commandsDissectInScapy_data()
    {
        QTest::addColumn<bool>("bigEndian");
        QTest::newRow("little-endian") << false;
        QTest::newRow("big-endian") << true;
    }
    void commandsDissectInScapy()
    {
        QFETCH(bool, bigEndian);
        KyXCPWorkerFixture& f = *m_fixture;
        f.config.bigEndian = bigEndian;
        const QStringList items{QStringLiteral("ul ULONG 0x1008 1"), QLatin1String(ArraySpec)};
        f.a2lBody = kyXcpItemsA2l(items);
        QVERIFY(f.start(KyXCPWorkerFixture::Udp, [&](KyXCPTestOwner& owner) { kyXcpAddItems(owner, f.a2l.parser, items); }));
        QVERIFY(f.waitUntilMeasuring(5000));
        f.worker->queueSetMta(0, 0x1010);
        f.worker->queueDownload(4, QByteArray::fromHex("01020304"));
        f.worker->queueUpload(0, 0x1004, 2);
        QVERIFY(f.waitForCommand(0xF4));
        QVERIFY(f.stopWorker());
        QVERIFY(f.waitForCommand(0xFE));

        // The answers, from a slave replaying the commands from the same start.
        const QVector<QByteArray> commands = f.commands();
        KyTestXcpSlave replay(f.config, KyXCPWorkerFixture::Base, f.memory);
        QJsonArray exchanges;
        for (const QByteArray& command : commands)
            exchanges.append(QJsonArray{QString::fromLatin1(command.toHex()),
                                        QString::fromLatin1(replay.handleCommand(command).value(0).toHex())});
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {kyTestSourceDir() + QStringLiteral("/lib/kyxcp/xcp_with_scapy.py")});
        QVERIFY(python.waitForStarted(5000));
        python.write(QJsonDocument(QJsonObject{{"exchanges", exchanges}, {"dtos", QJsonArray()}})
                         .toJson(QJsonDocument::Compact));
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(30000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        const QJsonArray dissected = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
        QCOMPARE(dissected.size(), commands.size());

        // Commands of one byte carry no fields: scapy gives them no payload.
        const QMap<quint8, QString> names{
            {0xFF, "Connect"}, {0xFE, "NoPayload"}, {0xFB, "NoPayload"}, {0xFA, "GetId"},
            {0xF6, "SetMta"}, {0xF4, "ShortUpload"}, {0xF0, "Download"}, {0xE2, "SetDaqPtr"},
            {0xE1, "WriteDaq"}, {0xE0, "SetDaqListMode"}, {0xDE, "StartStopDaqList"},
            {0xDD, "StartStopSynch"}, {0xDA, "NoPayload"}, {0xD9, "NoPayload"},
            {0xD6, "NoPayload"}, {0xD5, "AllocDaq"}, {0xD4, "AllocOdt"}, {0xD3, "AllocOdtEntry"}};
        QSet<int> written, events;
        for (int i = 0; i < commands.size(); ++i) {
            const QJsonObject entry = dissected.at(i).toObject();
            const QJsonObject request = entry.value("request").toObject();
            const quint8 code = quint8(commands.at(i).at(0));
            QVERIFY2(names.contains(code), qPrintable(QString::number(code, 16)));
            QCOMPARE(request.value("name").toString(), names.value(code));
            QVERIFY2(entry.value("rebuilt").toBool(), commands.at(i).toHex().constData());
            switch (code) {
            case 0xD5:
                QCOMPARE(request.value("daq_count").toInt(), 2);
                break;
            case 0xE1:
                written << request.value("address").toInt();
                break;
            case 0xE0:
                events << request.value("event_channel_num").toInt();
                break;
            case 0xF6:
                QCOMPARE(request.value("address").toInt(), 0x1010);
                break;
            case 0xF0:
                QCOMPARE(request.value("nr_of_data_elements").toInt(), 4);
                QCOMPARE(request.value("data_elements").toString(), QStringLiteral("01020304"));
                break;
            case 0xF4:
                QCOMPARE(request.value("address").toInt(), 0x1004);
                QCOMPARE(request.value("nr_of_data_elements").toInt(), 2);
                break;
            default:
                break;
            }
        }
        QCOMPARE(written, (QSet<int>{0x1008, 0x1034}));
        QCOMPARE(events, (QSet<int>{1, 2}));
    }

private:
    KyTestCANBus m_bus;
    std::unique_ptr<KyXCPWorkerFixture> m_fixture;
};

QTEST_MAIN(TestKyXCPEndToEnd)
#include "tst_kyxcpendtoend.moc"
