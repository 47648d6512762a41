// The HDL packet parser against the tests' own Python decoding of packets
// built from the Velodyne packet tables (hdl_reference.py), plus the rejects,
// the bounded last-rotation store, reprocessing and the reverse collection
// (bounded too).
#include "kylidarhdlparser.h"
#include "kyreference.h"
#include "kytestlidarreference.h"


namespace {

// A VLP-16 packet whose 12 blocks start at angle and step by step.
QByteArray vlpPacket(int angle, int step, quint16 word = 0x2237, quint8 distanceLow = 0x10)
{
    QByteArray p(KyLiDARHDLParser::HDL_PACKET_SIZE, '\0');
    for (int b = 0; b < 12; ++b) {
        char* blk = p.data() + 100 * b;
        qToLittleEndian<quint16>(0xEEFF, blk);
        qToLittleEndian<quint16>(quint16((angle + b * step) % 36000), blk + 2);
        for (int k = 0; k < 32; ++k) {
            blk[4 + 3 * k] = char(distanceLow);
            blk[5 + 3 * k] = 0x05;
            blk[6 + 3 * k] = char(40 + k);
        }
    }
    qToLittleEndian<quint16>(word, p.data() + 1204);
    return p;
}

int nonZeroPoints(const QVector<float>& positions)
{
    int n = 0;
    for (int i = 0; i + 2 < positions.size(); i += 3)
        n += (positions[i] != 0.0f || positions[i + 1] != 0.0f || positions[i + 2] != 0.0f) ? 1 : 0;
    return n;
}

} // namespace

class TestKyLiDARHDLParser : public QObject
{
    Q_OBJECT

private slots:
    void decodesLikeReference_data();
    void decodesLikeReference();
    void rejectsPackets_data();
    void rejectsPackets();
    void storeIsBounded();
    void clearDataResets();
    void reprocessUsesNewColourMode();
    void columnInProgressAcrossResets();
    void backtraceCollectsTwoWraps_data();
    void backtraceCollectsTwoWraps();
    void backtraceIsBounded();
};

void TestKyLiDARHDLParser::decodesLikeReference_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("colourMode");
    QTest::newRow("VLP-16 intensity") << "vlp16" << 0;
    QTest::newRow("VLP-16 azimuth") << "vlp16" << 3;
    QTest::newRow("Puck Hi-Res distance, wraps early") << "puck" << 1;
    QTest::newRow("HDL-32E averaged, laser index") << "hdl32" << 2;
    QTest::newRow("VLP-32C as HDL-32E") << "vlp32c" << 0;
    QTest::newRow("second wrap moves the start column") << "rewrap" << 0;
    QTest::newRow("bad blocks, angle 36001, dual and unknown words") << "mixed" << 1;
}

void TestKyLiDARHDLParser::decodesLikeReference()
{
    QFETCH(QString, scenario);
    QFETCH(int, colourMode);
    KyTestLidarReference ref;
    QVERIFY(ref.run(QStringLiteral("lib/kylidarhdl/hdl_reference.py"), {scenario, QString::number(colourMode)}));
    QLoggingCategory::setFilterRules(QStringLiteral("pelkora.lidar.warning=false"));
    KyReference<KyLiDARHDLParser> parser(new KyLiDARHDLParser(1200));
    parser->setColorMode(KyLiDARHDLParser::ColorMode(colourMode));
    for (const QByteArray& p : ref.packets)
        parser->processData(p);
    QLoggingCategory::setFilterRules(QString());

    QVector<float> pos, col;
    int rotationEnd = -1;
    parser->getPositionAndColorArray(pos, col);
    parser->getPositionAndRotIndex(pos, rotationEnd);
    QVERIFY(ref.expected.value(QStringLiteral("rotation_end")).toInt() > 3000);
    QCOMPARE(rotationEnd, ref.expected.value(QStringLiteral("rotation_end")).toInt());
    QCOMPARE(parser->getLastAzimuth(), ref.expected.value(QStringLiteral("last_column")).toInt());
    QCOMPARE(parser->lastRotationStoreSize(), ref.expected.value(QStringLiteral("store")).toInt());
    QCOMPARE(parser->lastRotationFillCount(), ref.expected.value(QStringLiteral("fill")).toInt());
    const QString diff = ref.compare(pos, col);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestKyLiDARHDLParser::rejectsPackets_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("stored");
    QTest::newRow("1205 bytes") << vlpPacket(0, 40).left(1205)
                                << "Invalid HDL packet size, 1206 expected but got 1205" << 0;
    QTest::newRow("1207 bytes") << vlpPacket(0, 40) + QByteArray(1, '\0')
                                << "Invalid HDL packet size, 1206 expected but got 1207" << 0;
    QTest::newRow("0x2838 unknown") << vlpPacket(0, 40, 0x2838) << "ERROR: unknown LiDAR configuration: 0x2838" << 0;
    QTest::newRow("0x2839 unknown") << vlpPacket(0, 40, 0x2839) << "ERROR: unknown LiDAR configuration: 0x2839" << 0;
    QTest::newRow("0x2139 dual kept, no point") << vlpPacket(0, 40, 0x2139) << QString() << 1;
}

void TestKyLiDARHDLParser::rejectsPackets()
{
    QFETCH(QByteArray, packet);
    QFETCH(QString, warning);
    QFETCH(int, stored);
    KyReference<KyLiDARHDLParser> parser(new KyLiDARHDLParser);
    // A full turn first, so that a wrongly decoded packet would add points.
    for (int a = 0; a < 36000 + 960; a += 480)
        parser->processData(vlpPacket(a % 36000, 40));
    QVector<float> before, after, col;
    parser->getPositionAndColorArray(before, col);
    const int storeBefore = parser->lastRotationFillCount();
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    parser->processData(packet);
    parser->processData(packet);
    parser->getPositionAndColorArray(after, col);
    QCOMPARE(after, before);
    QCOMPARE(parser->lastRotationFillCount(), storeBefore + 2 * stored);
}

void TestKyLiDARHDLParser::storeIsBounded()
{
    // A sensor stuck at one angle never completes a rotation: the store
    // restarts at its front after 36001 packets instead of growing.
    KyReference<KyLiDARHDLParser> parser(new KyLiDARHDLParser);
    const QByteArray stuck = vlpPacket(9000, 0);
    for (int i = 0; i < KyLiDARHDLParser::HDL_NUM_ROT_ANGLES + 5; ++i)
        parser->processData(stuck);
    QCOMPARE(parser->lastRotationStoreSize(), KyLiDARHDLParser::HDL_NUM_ROT_ANGLES);
    QCOMPARE(parser->lastRotationFillCount(), 5);
}

void TestKyLiDARHDLParser::clearDataResets()
{
    KyReference<KyLiDARHDLParser> parser(new KyLiDARHDLParser);
    for (int a = 0; a < 2 * 36000; a += 480)
        parser->processData(vlpPacket(a % 36000, 40));
    QVector<float> pos, col;
    parser->getPositionAndColorArray(pos, col);
    QVERIFY(nonZeroPoints(pos) > 1000);
    parser->clearData();
    parser->getPositionAndColorArray(pos, col);
    QCOMPARE(nonZeroPoints(pos), 0);
    QCOMPARE(nonZeroPoints(col), 0);
    QCOMPARE(parser->lastRotationStoreSize(), 0);
    QCOMPARE(parser->getLastAzimuthInRadians(), KyLiDARHDLParser::rotationAngles()[36000]);
    QVERIFY(parser->getLastAzimuthInRadians() < float(2 * M_PI));
    QVERIFY(parser->getLastAzimuthInRadians() > float(2 * M_PI) - 0.001f);
}

void TestKyLiDARHDLParser::reprocessUsesNewColourMode()
{
    // No new packet: the stored rotation is redrawn in the new colours, the
    // same as a parser that had that mode from the start and reprocesses.
    KyReference<KyLiDARHDLParser> changed(new KyLiDARHDLParser);
    KyReference<KyLiDARHDLParser> fromStart(new KyLiDARHDLParser);
    fromStart->setColorMode(KyLiDARHDLParser::AzimuthPosition);
    for (int a = 1000; a < 1000 + 36000 + 20000; a += 480) {
        changed->processData(vlpPacket(a % 36000, 40));
        fromStart->processData(vlpPacket(a % 36000, 40));
    }
    QVector<float> pos0, col0, pos1, col1, pos2, col2;
    changed->getPositionAndColorArray(pos0, col0);
    changed->setColorMode(KyLiDARHDLParser::AzimuthPosition);
    changed->reprocessLastRotation();
    fromStart->reprocessLastRotation();
    changed->getPositionAndColorArray(pos1, col1);
    fromStart->getPositionAndColorArray(pos2, col2);
    QVERIFY(col1 != col0);
    QCOMPARE(col1, col2);
    QCOMPARE(pos1, pos2);
    QCOMPARE(nonZeroPoints(pos1), nonZeroPoints(pos0));
    QCOMPARE(changed->lastRotationFillCount(), 0);
}

void TestKyLiDARHDLParser::columnInProgressAcrossResets()
{
    // Live packets end inside a column. After clearData (a seek) the next
    // packets draw as on a fresh parser: no sums left from before go into
    // the first column. A reprocess with unchanged settings leaves the live
    // column in progress as it was: the packets after it draw as if it had
    // not happened.
    QList<QByteArray> before, after, turn;
    for (int a = 0; a < 8000; a += 480)
        before << vlpPacket(a, 40, 0x2237, 0x30);
    for (int a = 8100; a < 8100 + 36000 + 9000; a += 480)
        after << vlpPacket(a % 36000, 40);
    // Less than a turn: the first column after the seek stays drawn.
    for (int a = 8100; a < 8100 + 30000; a += 480)
        turn << vlpPacket(a, 40);
    QVector<float> pos, col, freshPos, freshCol;

    KyReference<KyLiDARHDLParser> seeked(new KyLiDARHDLParser);
    KyReference<KyLiDARHDLParser> fresh(new KyLiDARHDLParser);
    for (const QByteArray& p : before)
        seeked->processData(p);
    seeked->clearData();
    for (const QByteArray& p : turn) {
        seeked->processData(p);
        fresh->processData(p);
    }
    seeked->getPositionAndColorArray(pos, col);
    fresh->getPositionAndColorArray(freshPos, freshCol);
    QVERIFY(nonZeroPoints(freshPos) > 1000);
    QCOMPARE(pos, freshPos);

    KyReference<KyLiDARHDLParser> reprocessed(new KyLiDARHDLParser);
    KyReference<KyLiDARHDLParser> plain(new KyLiDARHDLParser);
    for (const QByteArray& p : after) {
        reprocessed->processData(p);
        plain->processData(p);
    }
    reprocessed->reprocessLastRotation();
    QVector<float> redrawn, redrawnColours;
    reprocessed->getPositionAndColorArray(redrawn, redrawnColours);
    for (const QByteArray& p : before) {
        reprocessed->processData(p);
        plain->processData(p);
    }
    reprocessed->getPositionAndColorArray(pos, col);
    plain->getPositionAndColorArray(freshPos, freshCol);
    // The points the later packets wrote (the redrawn turn elsewhere may
    // differ from what the live packets had drawn).
    int written = 0;
    for (int i = 0; i < pos.size(); ++i) {
        if (pos[i] == redrawn[i])
            continue;
        ++written;
        QVERIFY2(pos[i] == freshPos[i], qPrintable(QString::number(i)));
    }
    QVERIFY(written > 100);
}

void TestKyLiDARHDLParser::backtraceCollectsTwoWraps_data()
{
    QTest::addColumn<int>("badAt");
    QTest::addColumn<quint16>("badWord");
    QTest::addColumn<QString>("warning");
    QTest::newRow("clean stream") << -1 << quint16(0) << QString();
    QTest::newRow("dual word ends it") << 5 << quint16(0x2239) << QString();
    QTest::newRow("unknown word ends it") << 5 << quint16(0x2838)
                                          << "ERROR: [B0] unknown VeloDyne LiDAR configuration: 0x2838";
    QTest::newRow("short packet ends it") << 5 << quint16(1) << "[B0] Invalid HDL packet size, 1206 expected but got 1000";
}

void TestKyLiDARHDLParser::backtraceCollectsTwoWraps()
{
    QFETCH(int, badAt);
    QFETCH(quint16, badWord);
    QFETCH(QString, warning);
    QList<QByteArray> stream; // time order
    for (int a = 500; a < 500 + 3 * 36000; a += 480)
        stream.append(vlpPacket(a % 36000, 40));
    if (badAt >= 0)
        stream[stream.size() - 1 - badAt] = badWord == 1 ? stream.first().left(1000) : vlpPacket(0, 40, badWord);

    KyReference<KyLiDARHDLParser> parser(new KyLiDARHDLParser);
    parser->startBacktrace();
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    int taken = 0;
    KyPresenter::BacktraceResult r = KyPresenter::BacktraceContinue;
    for (int i = stream.size() - 1; i >= 0 && r == KyPresenter::BacktraceContinue; --i) {
        r = parser->processBacktraceData(stream.at(i), int(stream.size() - 1 - i));
        ++taken;
    }
    QCOMPARE(r, KyPresenter::BacktraceFinished);
    // Two wraps going backwards: more than one turn, less than two (75 packets a turn).
    if (badAt < 0) {
        QVERIFY2(taken > 75 && taken < 152, qPrintable(QString::number(taken)));
    } else {
        QCOMPARE(taken, badAt + 1);
    }
    parser->processBacktraceRotationData();

    // The replay draws the collected packets in time order, as a live parser would.
    const int collected = badAt < 0 ? taken : badAt;
    KyReference<KyLiDARHDLParser> live(new KyLiDARHDLParser);
    for (int i = stream.size() - collected; i < stream.size(); ++i)
        live->processData(stream.at(i));
    QVector<float> pos, col, livePos, liveCol;
    parser->getPositionAndColorArray(pos, col);
    live->getPositionAndColorArray(livePos, liveCol);
    QCOMPARE(pos, livePos);
    QCOMPARE(col, liveCol);
    QCOMPARE(parser->lastRotationFillCount(), live->lastRotationFillCount());
    if (collected > 0)
        QVERIFY(nonZeroPoints(pos) > 0);
}

void TestKyLiDARHDLParser::backtraceIsBounded()
{
    // A sensor stuck at one angle never wraps, going backwards either: the
    // collection ends at one packet per rotation angle instead of taking
    // the whole log, and the replay draws what it took.
    KyReference<KyLiDARHDLParser> parser(new KyLiDARHDLParser);
    parser->startBacktrace();
    const QByteArray stuck = vlpPacket(9000, 0);
    int taken = 0;
    KyPresenter::BacktraceResult r = KyPresenter::BacktraceContinue;
    while (r == KyPresenter::BacktraceContinue && taken < 2 * KyLiDARHDLParser::HDL_NUM_ROT_ANGLES)
        r = parser->processBacktraceData(stuck, taken++);
    QCOMPARE(r, KyPresenter::BacktraceFinished);
    QCOMPARE(taken, KyLiDARHDLParser::HDL_NUM_ROT_ANGLES);
    parser->processBacktraceRotationData();
    QCOMPARE(parser->lastRotationStoreSize(), KyLiDARHDLParser::HDL_NUM_ROT_ANGLES);
}

QTEST_GUILESS_MAIN(TestKyLiDARHDLParser)
#include "tst_kylidarhdlparser.moc"
