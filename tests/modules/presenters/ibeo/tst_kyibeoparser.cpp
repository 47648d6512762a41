// The Ibeo LUX stream parser on streams built by the tests' Python
// (ibeo_reference.py) and decoded there independently: split, joined and
// garbled streams, short scans, two scanners, object lists, broken headers;
// the backtrace input and its bound.
#include "kyibeoparser.h"
#include "kyreference.h"
#include "kytestlidarreference.h"

namespace {

// A scan message of points at 5 m, every 10 ticks, mounted at x (cm).
QByteArray scanMessage(int points, qint16 mountingX = 0)
{
    QByteArray scan(24 + 44 + 10 * points, '\0');
    qToBigEndian<quint32>(KyIBEOParser::LUX_MAGIC, scan.data());
    qToBigEndian<quint32>(quint32(scan.size() - 24), scan.data() + 8);
    qToBigEndian<quint16>(0x2202, scan.data() + 14);
    qToLittleEndian<quint16>(11520, scan.data() + 46);
    qToLittleEndian<quint16>(quint16(points), scan.data() + 52);
    qToLittleEndian<qint16>(mountingX, scan.data() + 60);
    for (int n = 0; n < points; ++n) {
        qToLittleEndian<qint16>(qint16(10 * n), scan.data() + 68 + 10 * n + 2);
        qToLittleEndian<quint16>(500, scan.data() + 68 + 10 * n + 4);
    }
    return scan;
}

} // namespace

class TestKyIBEOParser : public QObject
{
    Q_OBJECT

private slots:
    void streams_data();
    void streams();
    void objectRecords();
    void backtraceNeedsScanAndObjects();
    void backtraceWithoutObjectsIsBounded();
    void scannersAreBounded();
};

void TestKyIBEOParser::streams_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("one message over three reads") << "split" << 0.001;
    QTest::newRow("scan and objects in one datagram") << "joined" << 0.001;
    QTest::newRow("7 garbage bytes first") << "garbage" << 0.001;
    QTest::newRow("100 bytes without magic") << "nomagic" << 0.001;
    QTest::newRow("10 points announced, 9 held") << "short-points" << 0.001;
    QTest::newRow("angle beyond a full turn") << "turn" << 0.001;
    QTest::newRow("two scanners keep their latest scans") << "two-scanners" << 0.001;
    QTest::newRow("empty object list") << "empty-objects" << 0.001;
    QTest::newRow("(5.0, 0, 0)") << "five-metres" << 1e-6;
    QTest::newRow("2 GiB data size resyncs") << "huge-size" << 0.001;
    QTest::newRow("message not followed by magic") << "not-followed" << 0.001;
}

void TestKyIBEOParser::streams()
{
    QFETCH(QString, scenario);
    QFETCH(double, tolerance);
    KyTestLidarReference ref;
    QVERIFY(ref.run(QStringLiteral("modules/presenters/ibeo/ibeo_reference.py"), {scenario}));
    KyReference<KyIBEOParser> parser(new KyIBEOParser);
    for (const QByteArray& chunk : ref.packets)
        parser->processStreamData(chunk);
    QVector<float> pos, col;
    QList<LuxObject> objects;
    parser->getPlotData(pos, col, objects);
    const QString diff = ref.compare(pos, col, tolerance);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    QCOMPARE(objects.size(), ref.expected.value(QStringLiteral("objects")).toArray().size());
    if (ref.value("buffered") > 0)
        QCOMPARE(parser->bufferedBytes(), ref.value("buffered"));
    // Whatever came before, a good message afterwards is read.
    QVERIFY(parser->bufferedBytes() < 24 + 1024);
}

void TestKyIBEOParser::objectRecords()
{
    KyTestLidarReference ref;
    QVERIFY(ref.run(QStringLiteral("modules/presenters/ibeo/ibeo_reference.py"), {QStringLiteral("joined")}));
    KyReference<KyIBEOParser> parser(new KyIBEOParser);
    parser->processStreamData(ref.packets.first());
    QVector<float> pos, col;
    QList<LuxObject> objects;
    parser->getPlotData(pos, col, objects);
    const QJsonArray expected = ref.expected.value(QStringLiteral("objects")).toArray();
    QCOMPARE(objects.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QJsonObject e = expected.at(i).toObject();
        const LuxObject& o = objects.at(i);
        QCOMPARE(int(o.id), e.value(QStringLiteral("id")).toInt());
        QCOMPARE(o.referencePoint, QPointF(300, 400));
        QCOMPARE(o.closestPoint, QPointF(-120, 90));
        QCOMPARE(o.objectBoxCenter, QPointF(1000 * 0.005, -200 * 0.005));
        QCOMPARE(o.objectBoxSize, QSizeF(180 * 0.005, 450 * 0.005));
        QCOMPARE(int(o.objectBoxOrientation), 9000);
        QCOMPARE(int(o.classification), 5);
        QCOMPARE(int(o.classificationCertainty), 15);
        QCOMPARE(o.absoluteVelocity, QPointF(-32768, 50));
        QCOMPARE(o.contourPoints.size(), e.value(QStringLiteral("contour")).toInt());
    }
}

void TestKyIBEOParser::backtraceNeedsScanAndObjects()
{
    KyTestLidarReference ref;
    QVERIFY(ref.run(QStringLiteral("modules/presenters/ibeo/ibeo_reference.py"), {QStringLiteral("joined")}));
    const QByteArray both = ref.packets.first();
    const int scanEnd = both.indexOf(QByteArray::fromHex("affec0c2"), 4);
    QVERIFY(scanEnd > 0);
    KyReference<KyIBEOParser> parser(new KyIBEOParser);
    // Newest first: the object list, then the scan before it.
    QCOMPARE(parser->processBacktraceData(both.mid(scanEnd)), 0);
    QCOMPARE(parser->processBacktraceData(both.left(scanEnd)), 2);
    QVector<float> pos, col;
    QList<LuxObject> objects;
    parser->getPlotData(pos, col, objects);
    QCOMPARE(objects.size(), 3);
    QCOMPARE(pos.size(), 3 * 40);
    parser->reset();
    parser->getPlotData(pos, col, objects);
    QVERIFY(pos.isEmpty() && objects.isEmpty());
    QCOMPARE(parser->bufferedBytes(), 0);
}

void TestKyIBEOParser::backtraceWithoutObjectsIsBounded()
{
    // A log of scans only (a scanner without object output), read back in
    // TCP-sized pieces newest first: the collection ends once it holds room
    // for two of the largest messages, with the scan it decoded, instead of
    // going back to the log's start.
    const QByteArray scan = scanMessage(1000);
    QByteArray log;
    while (log.size() < 3 * KyIBEOParser::LUX_MAX_BACKTRACE_BYTES)
        log += scan;
    KyReference<KyIBEOParser> parser(new KyIBEOParser);
    const int piece = 65536;
    int taken = 0;
    int result = 0;
    for (int end = log.size(); end > 0 && result == 0; end -= piece) {
        result = parser->processBacktraceData(log.mid(qMax(0, end - piece), end - qMax(0, end - piece)));
        ++taken;
    }
    QCOMPARE(result, 2);
    QCOMPARE(taken, (KyIBEOParser::LUX_MAX_BACKTRACE_BYTES + piece - 1) / piece);
    QCOMPARE(parser->scanCount(), 1);
}

void TestKyIBEOParser::scannersAreBounded()
{
    // Each scan at a mounting position of its own (as a stream with damaged
    // mounting fields gives them): at most 16 are kept, a new one replacing
    // the one updated longest ago.
    KyReference<KyIBEOParser> parser(new KyIBEOParser);
    for (int x = 0; x <= KyIBEOParser::LUX_MAX_SCANNERS; ++x)
        parser->processStreamData(scanMessage(1, qint16(100 * x)));
    parser->processStreamData(scanMessage(1, qint16(100)));
    parser->processStreamData(scanMessage(1, qint16(-100)));
    QCOMPARE(parser->scanCount(), KyIBEOParser::LUX_MAX_SCANNERS);
    QVector<float> pos, col;
    QList<LuxObject> objects;
    parser->getPlotData(pos, col, objects);
    // One point each, straight ahead: its x is the mounting's.
    QSet<int> mountings;
    for (int i = 0; i < pos.size(); i += 3)
        mountings.insert(qRound(pos[i] / 0.005f));
    QCOMPARE(mountings.size(), KyIBEOParser::LUX_MAX_SCANNERS);
    // The mountings at 0 and 200 cm were updated longest ago; 100 came again.
    QVERIFY(!mountings.contains(0) && !mountings.contains(200));
    QVERIFY(mountings.contains(100) && mountings.contains(-100) && mountings.contains(1600));
}

QTEST_GUILESS_MAIN(TestKyIBEOParser)
#include "tst_kyibeoparser.moc"
