// The Pandar packet parser against the tests' own Python decoding of packets
// built from the Pandar tables (pandar_reference.py): single and dual return,
// bad blocks, factory codes, sizes; the reverse walk.
#include "kypandarlidarhdlparser.h"
#include "kyreference.h"
#include "kytestlidarreference.h"

class TestKyPandarLiDARHDLParser : public QObject
{
    Q_OBJECT

private slots:
    void decodesLikeReference_data();
    void decodesLikeReference();
    void rejectsPackets_data();
    void rejectsPackets();
    void azimuthOffsetWraps();
    void backtraceTwoWraps();
};

namespace {

QByteArray pandarPacket(int angle, quint8 mode = 0x37, quint8 factory = 0x42, int size = 1262)
{
    QByteArray p(size, '\0');
    for (int b = 0; b < 10 && 124 * b + 124 <= size; ++b) {
        char* blk = p.data() + 124 * b;
        qToLittleEndian<quint16>(0xEEFF, blk);
        qToLittleEndian<quint16>(quint16(angle), blk + 2);
        for (int k = 0; k < 40; ++k) {
            qToLittleEndian<quint16>(quint16(1000 + k), blk + 4 + 3 * k);
            blk[6 + 3 * k] = 60;
        }
    }
    if (size > 1255) {
        p[1254] = char(mode);
        p[1255] = char(factory);
    }
    return p;
}

} // namespace

void TestKyPandarLiDARHDLParser::decodesLikeReference_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("colourMode");
    QTest::newRow("single, strongest and last") << "single" << 0;
    QTest::newRow("single, bad angles, codes and size") << "single-bad" << 2;
    QTest::newRow("dual pairs") << "dual" << 1;
    QTest::newRow("dual, bad first blocks shift the pairs") << "dual-bad" << 3;
}

void TestKyPandarLiDARHDLParser::decodesLikeReference()
{
    QFETCH(QString, scenario);
    QFETCH(int, colourMode);
    KyTestLidarReference ref;
    QVERIFY(ref.run(QStringLiteral("modules/presenters/pandarlidar/pandar_reference.py"),
                    {scenario, QString::number(colourMode)}));
    QLoggingCategory::setFilterRules(QStringLiteral("pelkora.lidar.warning=false"));
    KyReference<KyPandarLiDARHDLParser> parser(new KyPandarLiDARHDLParser);
    parser->setColorMode(KyLiDARHDLParser::ColorMode(colourMode));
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
    const QString diff = ref.compare(pos, col);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestKyPandarLiDARHDLParser::rejectsPackets_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QString>("warning");
    QTest::newRow("factory 0x41") << pandarPacket(100, 0x37, 0x41) << "ERROR: Invalid/unrecognized Pandar factory code: 65";
    QTest::newRow("mode 0x36") << pandarPacket(100, 0x36, 0x42) << "ERROR: unknown Pandar LiDAR mode: 0x36";
    QTest::newRow("1250 bytes") << pandarPacket(100).left(1250)
                                << "Invalid PandarLiDAR HDL packet size, 1240 expected but got 1250";
    QTest::newRow("1255 bytes") << pandarPacket(100).left(1255)
                                << "Invalid PandarLiDAR HDL packet size, 1240 expected but got 1255";
}

void TestKyPandarLiDARHDLParser::rejectsPackets()
{
    QFETCH(QByteArray, packet);
    QFETCH(QString, warning);
    KyReference<KyPandarLiDARHDLParser> parser(new KyPandarLiDARHDLParser);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    parser->processData(packet);
    QCOMPARE(parser->lastRotationFillCount(), 0);
    // The minimum packet is taken.
    parser->processData(pandarPacket(100, 0x37, 0x43, 1256));
    QCOMPARE(parser->lastRotationFillCount(), 1);
}

void TestKyPandarLiDARHDLParser::azimuthOffsetWraps()
{
    // Laser 7 (offset -500) flushed by a block at angle 100 lies at 35601:
    // the sum wraps up by 36001. (A column is flushed with the angle of the
    // block that starts the next one.)
    KyReference<KyPandarLiDARHDLParser> parser(new KyPandarLiDARHDLParser);
    parser->processData(pandarPacket(40));
    parser->processData(pandarPacket(100));
    QVector<float> pos, col;
    parser->getPositionAndColorArray(pos, col);
    // Point of laser 7 is the eighth point (all 40 lasers have a distance).
    const float d = (1000 + 7) / 100.0f;
    const float f = parser->getDistanceFactor();
    const float r = d * f * KyPandarLiDARHDLParser::pandar_lookup_table.verticalCos[7];
    const int a = 35601;
    QCOMPARE(pos[3 * 7], -r * KyLiDARHDLParser::rotationSin()[a]);
    QCOMPARE(pos[3 * 7 + 2], r * KyLiDARHDLParser::rotationCos()[a]);
    QVERIFY(pos[3 * 7] > 0.0f); // just short of a full turn: x = -r sin A is positive
}

void TestKyPandarLiDARHDLParser::backtraceTwoWraps()
{
    QList<QByteArray> stream;
    for (int a = 0; a < 3 * 36000; a += 600)
        stream.append(pandarPacket(a % 36000));
    KyReference<KyPandarLiDARHDLParser> parser(new KyPandarLiDARHDLParser);
    parser->startBacktrace();
    int taken = 0;
    KyPresenter::BacktraceResult r = KyPresenter::BacktraceContinue;
    for (int i = stream.size() - 1; i >= 0 && r == KyPresenter::BacktraceContinue; --i, ++taken)
        r = parser->processBacktraceData(stream.at(i), taken);
    QCOMPARE(r, KyPresenter::BacktraceFinished);
    QVERIFY2(taken > 60 && taken <= 121, qPrintable(QString::number(taken)));
    parser->processBacktraceRotationData();
    KyReference<KyPandarLiDARHDLParser> live(new KyPandarLiDARHDLParser);
    for (int i = stream.size() - taken; i < stream.size(); ++i)
        live->processData(stream.at(i));
    QVector<float> p1, c1, p2, c2;
    parser->getPositionAndColorArray(p1, c1);
    live->getPositionAndColorArray(p2, c2);
    QCOMPARE(p1, p2);
    QCOMPARE(c1, c2);

    QTest::ignoreMessage(QtWarningMsg, "ERROR: [BT] unknown Pandar LiDAR mode: 0x40");
    parser->startBacktrace();
    QCOMPARE(parser->processBacktraceData(pandarPacket(0, 0x40), 0), KyPresenter::BacktraceFinished);
}

QTEST_GUILESS_MAIN(TestKyPandarLiDARHDLParser)
#include "tst_kypandarlidarhdlparser.moc"
