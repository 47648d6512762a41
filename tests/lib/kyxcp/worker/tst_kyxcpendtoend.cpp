// The XCP master end to end against the test slave over XCP on UDP, TCP,
// CAN and CAN FD in both byte orders: the ten data types and an array element
// are measured through their conversions and equal the slave's memory; a
// download while measuring changes the slave's memory and the next samples;
// a stop ends within a read slice plus the closing commands. Test thread;
// the worker, the sources and the slave server run on their own threads.
#include <QtTest/QtTest>

#include "kyxcpworkerfixture.h"

#include <QtCore/QtEndian>

#include <cstring>

namespace {

// One measured element: its A2L type, address, value and conversion.
struct Element
{
    const char* name;
    const char* type;
    quint32 address; // in the slave's memory at 0x1000
    int size;
    double value;    // the raw value written into the slave's memory
    bool linear;     // CM_Lin (phys = 2 * raw + 3), else no conversion
};

// The ten data types, and element 2 of an SWORD array at 0x1030.
const Element Elements[] = {
    {"ub", "UBYTE", 0x1000, 1, 200, true},
    {"sb", "SBYTE", 0x1001, 1, -100, false},
    {"uw", "UWORD", 0x1002, 2, 60000, true},
    {"sw", "SWORD", 0x1004, 2, -30000, false},
    {"ul", "ULONG", 0x1008, 4, 4000000000.0, false},
    {"sl", "SLONG", 0x100C, 4, -2000000000.0, true},
    {"f32", "FLOAT32_IEEE", 0x1010, 4, 1.5, false},
    {"f64", "FLOAT64_IEEE", 0x1018, 8, -2.25e100, false},
    {"u64", "A_UINT64", 0x1020, 8, 1099511627781.0, false}, // 2^40 + 5
    {"i64", "A_INT64", 0x1028, 8, -1099511627776.0, true},  // -2^40
};
constexpr quint32 ArrayAddress = 0x1030;
constexpr int ArrayIndex = 2;
constexpr double ArrayValue = -1234;

// The raw value in size bytes of the byte order, by type.
QByteArray encode(const Element& e, bool bigEndian)
{
    char bytes[8] = {};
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
    for (int i = 0; i < e.size; ++i) {
        const int shift = 8 * (bigEndian ? e.size - 1 - i : i);
        bytes[i] = char((bits >> shift) & 0xFF);
    }
    return QByteArray(bytes, e.size);
}

double physical(double raw, bool linear)
{
    return linear ? 2 * raw + 3 : raw;
}

QByteArray a2lBody()
{
    QByteArray body = "/begin COMPU_METHOD CM_Lin \"\" LINEAR \"%6.2\" \"\" COEFFS_LINEAR 2 3 /end COMPU_METHOD\n";
    for (const Element& e : Elements) {
        body += QByteArray("/begin MEASUREMENT ") + e.name + " \"\" " + e.type + " "
                + (e.linear ? "CM_Lin" : "NO_COMPU_METHOD") + " 1 0 -1e300 1e300 ECU_ADDRESS 0x"
                + QByteArray::number(e.address, 16) + " /end MEASUREMENT\n";
    }
    body += "/begin MEASUREMENT arr \"\" SWORD NO_COMPU_METHOD 1 0 -32768 32767 ARRAY_SIZE 4 ECU_ADDRESS 0x"
            + QByteArray::number(ArrayAddress, 16) + " /end MEASUREMENT\n";
    return body;
}

// The newest value of every signal name.
QHash<QString, double> latestValues(const KyXCPTestOwner::Records& records)
{
    QHash<QString, double> values;
    for (const KyReference<KyXCPData>& r : records) {
        if (r->getId() >= KyXCPData::MeasurementBase)
            values[r->getSignalName()] = r->getValue();
    }
    return values;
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
        const Element arrayElement{"arr", "SWORD", ArrayAddress + 2 * ArrayIndex, 2, ArrayValue, false};
        f.memory.replace(int(arrayElement.address - KyXCPWorkerFixture::Base), 2, encode(arrayElement, bigEndian));
        f.a2lBody = a2lBody();

        // The ten types on event channel 1, the array element on channel 2.
        QVERIFY(f.start(KyXCPWorkerFixture::Transport(transport), [&f](KyXCPTestOwner& owner) {
            for (const Element& e : Elements)
                owner.addItem(f.a2l.parser.findMeasurement(QLatin1String(e.name)), -1, 1);
            owner.addItem(f.a2l.parser.findMeasurement(QStringLiteral("arr")), ArrayIndex, 2);
        }));
        QVERIFY(QTest::qWaitFor([&f] { return f.worker->isDtoAccepted(); }, 5000));
        QVERIFY(f.slave->isDaqRunning());
        f.server->setEventCycle(1, 2);
        f.server->setEventCycle(2, 3);

        QHash<QString, double> expected;
        for (const Element& e : Elements)
            expected[QLatin1String(e.name)] = physical(e.value, e.linear);
        expected[QStringLiteral("arr[2]")] = ArrayValue;
        const auto allEqual = [&f, &expected] {
            const QHash<QString, double> values = latestValues(f.owner->records());
            for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
                if (!values.contains(it.key()) || values.value(it.key()) != it.value())
                    return false;
            }
            return true;
        };
        if (!QTest::qWaitFor(allEqual, 5000)) {
            const QHash<QString, double> values = latestValues(f.owner->records());
            for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                QCOMPARE(values.value(it.key()), it.value());
        }

        // Calibrate uw and the array element while both are sampled, command
        // after command; the next samples show the new values.
        for (int i = 0; i < 20; ++i) {
            const Element uw{"uw", "UWORD", 0x1002, 2, double(1000 + i), true};
            f.worker->queueSetMta(0, uw.address);
            f.worker->queueDownload(2, encode(uw, bigEndian));
            QTest::qWait(5);
        }
        const Element newArray{"arr", "SWORD", arrayElement.address, 2, -7, false};
        f.worker->queueSetMta(0, newArray.address);
        f.worker->queueDownload(2, encode(newArray, bigEndian));
        expected[QStringLiteral("uw")] = physical(1019, true);
        expected[QStringLiteral("arr[2]")] = -7;
        QVERIFY(QTest::qWaitFor(allEqual, 5000));
        QCOMPARE(f.slave->memory().mid(2, 2), encode({"uw", "UWORD", 0, 2, 1019, true}, bigEndian));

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

private:
    KyTestCANBus m_bus;
    std::unique_ptr<KyXCPWorkerFixture> m_fixture;
};

QTEST_MAIN(TestKyXCPEndToEnd)
#include "tst_kyxcpendtoend.moc"
