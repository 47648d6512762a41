// The RS-Cube perception parser on datagrams built by the tests' Python
// (rscube_reference.py: clouds as float records, objects encoded by
// python3-protobuf from the plug-in's schema file): reassembly, its bounds,
// object tables and frame completion, the backtrace stop rules.
#include "kyreference.h"
#include "kyrscubeprotoparser.h"
#include "kytestlidarreference.h"

#include <cmath>

namespace {

QByteArray header(quint16 type, quint32 frame, quint32 total, quint32 fragment)
{
    QByteArray h(40, '\0');
    qToLittleEndian<quint16>(type, h.data() + 10);
    qToLittleEndian<quint32>(frame, h.data() + 16);
    qToLittleEndian<quint32>(total, h.data() + 20);
    qToLittleEndian<quint32>(fragment, h.data() + 24);
    return h;
}

QByteArray records(int n)
{
    QByteArray r(16 * n, '\0');
    for (int i = 0; i < n; ++i) {
        qToLittleEndian<float>(float(i), r.data() + 16 * i);
        qToLittleEndian<float>(1.0f, r.data() + 16 * i + 4);
        qToLittleEndian<float>(2.0f, r.data() + 16 * i + 8);
        qToLittleEndian<float>(10.0f, r.data() + 16 * i + 12);
    }
    return r;
}

// Points published (the arrays start as the base's zero-filled ones).
int points(KyRSCubeProtoParser* parser)
{
    QVector<float> pos, col;
    parser->getPositionAndColorArray(pos, col);
    int n = 0;
    for (int i = 0; i + 2 < pos.size(); i += 3)
        n += (pos[i] != 0.0f || pos[i + 1] != 0.0f || pos[i + 2] != 0.0f) ? 1 : 0;
    return n;
}

} // namespace

class TestKyRSCubeProtoParser : public QObject
{
    Q_OBJECT

private slots:
    void pointClouds_data();
    void pointClouds();
    void objectTables();
    void lyingHeadersDoNotGrowTheBuffer();
    void rejectsShortDatagrams();
    void backtraceStops();
};

void TestKyRSCubeProtoParser::pointClouds_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("expectedPoints");
    QTest::newRow("three fragments, 4 spare bytes") << "cloud3" << 156;
    QTest::newRow("fragment lengths that lie") << "cloud-lying" << 125;
    QTest::newRow("a whole cloud drops a half-joined one") << "cloud-interrupted" << 40;
    QTest::newRow("65,000 records keep 60,000") << "cloud-big" << 60000;
    // Clamped before the conversion to int: NaN and below give the first
    // colour, 1e30 and infinity the last.
    QTest::newRow("intensities NaN, infinite, beyond int") << "cloud-odd-intensity" << 11;
}

void TestKyRSCubeProtoParser::pointClouds()
{
    QFETCH(QString, scenario);
    QFETCH(int, expectedPoints);
    KyTestLidarReference ref;
    QVERIFY(ref.run(QStringLiteral("modules/presenters/robosense/rscube_reference.py"), {scenario}));
    KyReference<KyRSCubeProtoParser> parser(new KyRSCubeProtoParser);
    for (int i = 0; i < ref.packets.size(); ++i) {
        parser->processData(ref.packets.at(i));
        if (i + 1 < ref.packets.size())
            QCOMPARE(points(parser.get()), 0); // nothing published before the last fragment
    }
    QVector<float> pos, col;
    parser->getPositionAndColorArray(pos, col);
    QCOMPARE(pos.size(), 3 * expectedPoints);
    const QString diff = ref.compare(pos, col);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    QCOMPARE(parser->pendingFrameBytes(), 0);
}

void TestKyRSCubeProtoParser::objectTables()
{
    KyTestLidarReference ref;
    QVERIFY(ref.run(QStringLiteral("modules/presenters/robosense/rscube_reference.py"), {QStringLiteral("objects")}));
    KyReference<KyRSCubeProtoParser> parser(new KyRSCubeProtoParser);
    for (const QByteArray& d : ref.packets)
        parser->processData(d);
    const auto check = [](const QMap<qint32, RSCubeObjectInfo>& table, const QJsonArray& expected) {
        QCOMPARE(table.size(), expected.size());
        for (const QJsonValue& v : expected) {
            const QJsonObject e = v.toObject();
            const int id = e.value(QStringLiteral("tracker_id")).toInt();
            QVERIFY2(table.contains(id), qPrintable(QString::number(id)));
            const RSCubeObjectInfo& o = table.value(id);
            QCOMPARE(o.priority_id, e.value(QStringLiteral("priority_id")).toInt());
            QCOMPARE(o.object_type, e.value(QStringLiteral("object_type")).toInt());
            QCOMPARE(double(o.existence_confidence), e.value(QStringLiteral("existence_confidence")).toDouble());
            const QJsonArray c = e.value(QStringLiteral("center")).toArray();
            const QJsonArray s = e.value(QStringLiteral("size")).toArray();
            const QJsonArray dir = e.value(QStringLiteral("direction")).toArray();
            QCOMPARE(QVector<double>({o.center_x, o.center_y, o.center_z}),
                     QVector<double>({c[0].toDouble(), c[1].toDouble(), c[2].toDouble()}));
            QCOMPARE(QVector<double>({o.size_x, o.size_y, o.size_z}),
                     QVector<double>({s[0].toDouble(), s[1].toDouble(), s[2].toDouble()}));
            QCOMPARE(QVector<double>({o.direction_x, o.direction_y, o.direction_z}),
                     QVector<double>({dir[0].toDouble(), dir[1].toDouble(), dir[2].toDouble()}));
            QVERIFY(std::fabs(o.direction_angle - e.value(QStringLiteral("direction_angle")).toDouble()) < 1e-12);
        }
    };
    // 2 was dropped by the second completed frame, -1 never entered, 6 was
    // lost with the last fragment of frame 4 (which so removes nothing).
    check(parser->objects(), ref.expected.value(QStringLiteral("objects")).toArray());
    if (QTest::currentTestFailed())
        return;
    check(parser->attentionObjects(), ref.expected.value(QStringLiteral("attention")).toArray());
    QVERIFY(std::fabs(parser->objects().value(3).direction_angle - M_PI / 4) < 1e-9);
}

void TestKyRSCubeProtoParser::lyingHeadersDoNotGrowTheBuffer()
{
    KyReference<KyRSCubeProtoParser> parser(new KyRSCubeProtoParser);
    // A frame announcing 4 GiB is not joined at all.
    for (int i = 0; i < 50; ++i)
        parser->processData(header(16, 3, 0xFFFFFFFFu, 1000) + records(62) + QByteArray(8, '\0'));
    QCOMPARE(parser->pendingFrameBytes(), 0);
    QCOMPARE(points(parser.get()), 0);
    // One whose fragments claim 1 byte each completes by what arrived, and
    // stops at the announced total.
    parser->processData(header(16, 4, 1600, 1) + records(50));
    parser->processData(header(16, 4, 1600, 1) + records(50));
    QCOMPARE(points(parser.get()), 100);
    QCOMPARE(parser->pendingFrameBytes(), 0);
    // Frame id 0 never continues a frame.
    parser->processData(header(16, 0, 1600, 800) + records(50));
    parser->processData(header(16, 0, 1600, 800) + records(50));
    QCOMPARE(parser->pendingFrameBytes(), 0);
    QCOMPARE(points(parser.get()), 100);
}

void TestKyRSCubeProtoParser::rejectsShortDatagrams()
{
    KyReference<KyRSCubeProtoParser> parser(new KyRSCubeProtoParser);
    QTest::ignoreMessage(QtWarningMsg, "Invalid RS-Cube packet size, must have a header of at least 40 bytes, but got only 39");
    parser->processData(QByteArray(39, '\0'));
    parser->startBacktrace();
    QTest::ignoreMessage(QtWarningMsg, "Invalid RS-Cube packet size, must have a header of at least 40 bytes, but got only 10");
    QCOMPARE(parser->processBacktraceData(QByteArray(10, '\0'), 0), KyPresenter::BacktraceFinished);
    // An object payload that does not parse ends a backtrace.
    QCOMPARE(parser->processBacktraceData(header(0, 1, 3, 3) + QByteArray("\xff\xff\xff", 3), 1), KyPresenter::BacktraceFinished);
    // Free space that does not parse is still a good step.
    QCOMPARE(parser->processBacktraceData(header(4, 1, 3, 3) + QByteArray("\xff\xff\xff", 3), 2), KyPresenter::BacktraceContinue);
}

void TestKyRSCubeProtoParser::backtraceStops()
{
    KyReference<KyRSCubeProtoParser> parser(new KyRSCubeProtoParser);
    // Live, the first half of frame 7 came; the seek's reverse collection
    // starts without it, and older fragments of a frame 7 join only each
    // other.
    parser->processData(header(16, 7, 480, 240) + QByteArray(240, '\x7f'));
    QCOMPARE(parser->pendingFrameBytes(), 240);
    parser->startBacktrace();
    QCOMPARE(parser->pendingFrameBytes(), 0);
    // Index 2000 stops without reading the datagram.
    QCOMPARE(parser->processBacktraceData(QByteArray(), 2000), KyPresenter::BacktraceFinished);
    // A cloud arriving newest fragment first is joined in time order.
    const QByteArray cloud = records(30);
    QCOMPARE(parser->processBacktraceData(header(16, 7, 480, 240) + cloud.mid(240), 0), KyPresenter::BacktraceContinue);
    QCOMPARE(parser->processBacktraceData(header(16, 7, 480, 240) + cloud.left(240), 1), KyPresenter::BacktraceContinue);
    QVector<float> pos, col;
    parser->getPositionAndColorArray(pos, col);
    QCOMPARE(pos.size(), 90);
    QCOMPARE(pos.at(0), -0.0f);
    QCOMPARE(pos.at(3 * 29), -29.0f);
    // Both a cloud and a completed object frame: finished.
    QByteArray obj;
    {
        // Object { core_infos { tracker_id: 4 } }: field 2 (len 2) { field 14 varint 4 }.
        obj = QByteArray("\x12\x02\x70\x04", 4);
    }
    QCOMPARE(parser->processBacktraceData(header(0, 8, 8, 4) + obj, 2), KyPresenter::BacktraceContinue);
    QCOMPARE(parser->processBacktraceData(header(0, 8, 8, 4) + obj, 3), KyPresenter::BacktraceFinished);
    QVERIFY(parser->objects().contains(4));
}

QTEST_GUILESS_MAIN(TestKyRSCubeProtoParser)
#include "tst_kyrscubeprotoparser.moc"
