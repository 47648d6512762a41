// The RoboSense packet parser against the tests' own Python decoding of
// RS-LiDAR-16, RS-LiDAR-32 and BPearl packets (robosense_reference.py), the
// rejects, distance resolutions, calibration tables and the reverse walk.
#include "kyreference.h"
#include "kyrobosensehdlparser.h"
#include "kytestlidarreference.h"

#include <cmath>

namespace {

const quint8 Header1[8] = {0x55, 0xAA, 0x05, 0x0A, 0x5A, 0xA5, 0x50, 0xA0};
const quint8 Header2[8] = {0xA5, 0xFF, 0x00, 0x5A, 0x11, 0x11, 0x55, 0x55};

QByteArray rsPacket(int azimuth, quint8 model, quint16 distance = 1000, const quint8* header = Header1,
                    quint16 tail = 0x00FF)
{
    QByteArray p(KyRobosenseHDLParser::RS_PACKET_SIZE, '\0');
    memcpy(p.data(), header, 8);
    p[30] = char(model);
    for (int b = 0; b < 12; ++b) {
        char* blk = p.data() + 42 + 100 * b;
        blk[0] = char(0xFF);
        blk[1] = char(0xEE);
        qToBigEndian<quint16>(quint16(azimuth), blk + 2);
        for (int k = 0; k < 32; ++k) {
            qToBigEndian<quint16>(distance, blk + 4 + 3 * k);
            blk[6 + 3 * k] = 50;
        }
    }
    qToBigEndian<quint16>(tail, p.data() + 1246);
    return p;
}

} // namespace

class TestKyRobosenseHDLParser : public QObject
{
    Q_OBJECT

private slots:
    void decodesLikeReference_data();
    void decodesLikeReference();
    void rejectsPackets_data();
    void rejectsPackets();
    void distanceScale_data();
    void distanceScale();
    void calibrationTables();
    void backtrace();
};

void TestKyRobosenseHDLParser::decodesLikeReference_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("colourMode");
    QTest::addColumn<int>("lidarType");
    QTest::addColumn<int>("disRes");
    QTest::newRow("RS-16, model 0") << "rs16" << 0 << -1 << 0;
    QTest::newRow("RS-16, model 1, distance colours") << "rs16-1" << 1 << -1 << 0;
    QTest::newRow("RS-32, 0.5 cm") << "rs32" << 0 << -1 << 0;
    QTest::newRow("RS-32, 1 cm") << "rs32" << 2 << -1 << 1;
    QTest::newRow("BPearl") << "bpearl" << 3 << -1 << 0;
    QTest::newRow("16-laser model forced to BPearl") << "forced" << 0 << 3 << 0;
}

void TestKyRobosenseHDLParser::decodesLikeReference()
{
    QFETCH(QString, scenario);
    QFETCH(int, colourMode);
    QFETCH(int, lidarType);
    QFETCH(int, disRes);
    KyTestLidarReference ref;
    QVERIFY(ref.run(QStringLiteral("modules/presenters/robosense/robosense_reference.py"),
                    {scenario, QString::number(colourMode), QString::number(lidarType), QString::number(disRes)}));
    QLoggingCategory::setFilterRules(QStringLiteral("pelkora.lidar.warning=false"));
    KyReference<KyRobosenseHDLParser> parser(new KyRobosenseHDLParser);
    parser->setColorMode(KyLiDARHDLParser::ColorMode(colourMode));
    if (lidarType != -1)
        parser->setLidarType(lidarType);
    parser->setDistanceResolutionMode(disRes);
    for (const QByteArray& p : ref.packets)
        parser->processData(p);
    QLoggingCategory::setFilterRules(QString());
    QVector<float> pos, col;
    int rotationEnd = -1;
    parser->getPositionAndColorArray(pos, col);
    parser->getPositionAndRotIndex(pos, rotationEnd);
    QVERIFY(ref.value("rotation_end") > 3000);
    QCOMPARE(rotationEnd, ref.value("rotation_end"));
    QCOMPARE(parser->lastRotationFillCount(), ref.value("fill"));
    QCOMPARE(parser->lastRotationStoreSize(), ref.value("store"));
    // 1 cm mode: distances reach 131 km, so 1 mm is relative to that.
    const QString diff = ref.compare(pos, col, disRes == 1 ? 0.01 : 0.001);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestKyRobosenseHDLParser::rejectsPackets_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("stored");
    QByteArray noHeader = rsPacket(100, 2);
    noHeader[0] = 0;
    QTest::newRow("1247 bytes") << rsPacket(100, 2).left(1247)
                                << "Invalid Robosense HDL packet size, 1248 expected but got 1247" << 0;
    QTest::newRow("1249 bytes") << rsPacket(100, 2) + QByteArray(1, '\0')
                                << "Invalid Robosense HDL packet size, 1248 expected but got 1249" << 0;
    QTest::newRow("header") << noHeader << "Invalid Robosense header preample, 0xaa050a5aa550a0" << 0;
    QTest::newRow("tail 0F F0 silently") << rsPacket(100, 2, 1000, Header1, 0x0FF0) << QString() << 0;
    QTest::newRow("other tail") << rsPacket(100, 2, 1000, Header1, 0x1234)
                                << "ERROR: unknown RoboSense trail packet: 0x3412" << 0;
    QTest::newRow("model 7") << rsPacket(100, 7) << "ERROR: Ignore Robosense lidar model: 0x7" << 0;
    QTest::newRow("second header") << rsPacket(100, 2, 1000, Header2) << QString() << 1;
}

void TestKyRobosenseHDLParser::rejectsPackets()
{
    QFETCH(QByteArray, packet);
    QFETCH(QString, warning);
    QFETCH(int, stored);
    KyReference<KyRobosenseHDLParser> parser(new KyRobosenseHDLParser);
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    parser->processData(packet);
    QCOMPARE(parser->lastRotationFillCount(), stored);
    // A column change flushes what the packet accumulated.
    parser->processData(rsPacket(3000, 2));
    QVector<float> pos, col;
    parser->getPositionAndColorArray(pos, col);
    QCOMPARE(pos.at(0) != 0.0f || pos.at(2) != 0.0f, stored == 1);
}

void TestKyRobosenseHDLParser::distanceScale_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("disRes");
    QTest::addColumn<double>("distance");
    QTest::newRow("32-laser, 0.5 cm") << 2 << 0 << 6553.5;
    QTest::newRow("32-laser, 1 cm") << 2 << 1 << 131070.0;
    QTest::newRow("BPearl, 15 bits") << 3 << 0 << 3276.7;
    QTest::newRow("16-laser, 15 bits / 20 in any mode") << 0 << 1 << 1638.35;
}

void TestKyRobosenseHDLParser::distanceScale()
{
    QFETCH(int, model);
    QFETCH(int, disRes);
    QFETCH(double, distance);
    KyReference<KyRobosenseHDLParser> parser(new KyRobosenseHDLParser);
    parser->setDistanceResolutionMode(disRes);
    parser->processData(rsPacket(100, quint8(model), 0xFFFF));
    parser->processData(rsPacket(3000, quint8(model), 0xFFFF));
    QVector<float> pos, col;
    parser->getPositionAndColorArray(pos, col);
    const KyLiDARHDLParser::LaserLookupTable& t =
        model == 2 ? parser->table32() : model == 3 ? parser->tableBPearl() : parser->table16First();
    const double r = std::hypot(double(pos[0]), double(pos[2]));
    QVERIFY2(std::fabs(r / (parser->getDistanceFactor() * t.verticalCos[0]) - distance) < distance * 1e-5,
             qPrintable(QString::number(r / (parser->getDistanceFactor() * t.verticalCos[0]))));
}

void TestKyRobosenseHDLParser::calibrationTables()
{
    KyReference<KyRobosenseHDLParser> parser(new KyRobosenseHDLParser);
    std::vector<float> a32(32, 1.5f);
    std::vector<int> o32(32, 25);
    parser->setAngles(a32, o32);
    for (int i = 0; i < 32; ++i) {
        QCOMPARE(parser->table32().verticalAngles[i], 1.5f);
        QCOMPARE(parser->tableBPearl().verticalAngles[i], 1.5f);
        QCOMPARE(parser->tableBPearl().azimuthOffsets[i], 25);
        QCOMPARE(parser->tableBPearl().verticalSin[i], float(std::sin(1.5 * M_PI / 180)));
    }
    QCOMPARE(parser->table16First().verticalAngles[0], -15.0f);
    std::vector<float> a16(16, -2.0f);
    parser->setAngles(a16, std::vector<int>(16, -100));
    QCOMPARE(parser->table16First().verticalAngles[15], -2.0f);
    QCOMPARE(parser->table16First().azimuthOffsets[15], -100);
    QCOMPARE(parser->table32().verticalAngles[0], 1.5f);
    parser->setAngles(std::vector<float>(20, 9.0f), std::vector<int>(20, 9));
    QCOMPARE(parser->table16First().verticalAngles[0], -2.0f);
    QCOMPARE(parser->table32().verticalAngles[0], 1.5f);
}

void TestKyRobosenseHDLParser::backtrace()
{
    QList<QByteArray> stream;
    for (int a = 0; a < 3 * 36000; a += 900)
        stream.append(rsPacket(a % 36000, 2, quint16(500 + a % 700)));
    KyReference<KyRobosenseHDLParser> parser(new KyRobosenseHDLParser);
    parser->startBacktrace();
    int taken = 0;
    KyPresenter::BacktraceResult r = KyPresenter::BacktraceContinue;
    for (int i = stream.size() - 1; i >= 0 && r == KyPresenter::BacktraceContinue; --i, ++taken)
        r = parser->processBacktraceData(stream.at(i), taken);
    QCOMPARE(r, KyPresenter::BacktraceFinished);
    QVERIFY2(taken > 40 && taken <= 81, qPrintable(QString::number(taken)));
    parser->processBacktraceRotationData();
    KyReference<KyRobosenseHDLParser> live(new KyRobosenseHDLParser);
    for (int i = stream.size() - taken; i < stream.size(); ++i)
        live->processData(stream.at(i));
    QVector<float> p1, c1, p2, c2;
    parser->getPositionAndColorArray(p1, c1);
    live->getPositionAndColorArray(p2, c2);
    QCOMPARE(p1, p2);
    QCOMPARE(c1, c2);

    parser->startBacktrace();
    QCOMPARE(parser->processBacktraceData(rsPacket(100, 2, 1000, Header1, 0x0FF0), 0), KyPresenter::BacktraceContinue);
    QTest::ignoreMessage(QtWarningMsg, "ERROR: [B0] unknown RoboSense LiDAR tail pattern: 0x3412");
    QCOMPARE(parser->processBacktraceData(rsPacket(100, 2, 1000, Header1, 0x1234), 1), KyPresenter::BacktraceFinished);
    QTest::ignoreMessage(QtWarningMsg, "[B0] Invalid Robosense HDL packet size, 1248 expected but got 100");
    QCOMPARE(parser->processBacktraceData(QByteArray(100, '\0'), 2), KyPresenter::BacktraceFinished);
}

QTEST_GUILESS_MAIN(TestKyRobosenseHDLParser)
#include "tst_kyrobosensehdlparser.moc"
