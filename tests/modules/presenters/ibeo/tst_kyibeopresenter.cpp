// The Ibeo presenter: live records of UDP and TCP socket sources reach the
// parser, the view's arrays are filled up to their size and no further, the
// object map, the "X;Y;Z;I" rows and reverse playback.
#include "kyibeopresenter.h"
#include "kytcpsocketsource.h"
#include "kyudpdata.h"
#include "kyudpsocketsource.h"

#include <QtCore/QtEndian>
#include <QtQml/QJSEngine>
#include <QtQml/QQmlEngine>
#include <QtTest/QtTest>

namespace {

template <typename Base>
class InjectingSource : public Base
{
public:
    InjectingSource() : Base(nullptr) {}
    void inject(const QByteArray& payload)
    {
        this->dispatchIncomingData(KyReference<KyData>(
            new KyUDPData(12002, 12002, QHostAddress::LocalHost, QHostAddress::LocalHost, 0, payload, 0, 0)));
    }
    KyReference<KyData> getData(int) override { return KyReference<KyData>(); }

protected:
    ~InjectingSource() override = default;
};

QByteArray message(quint16 type, const QByteArray& body)
{
    QByteArray h(24, '\0');
    qToBigEndian<quint32>(0xAFFEC0C2, h.data());
    qToBigEndian<quint32>(quint32(body.size()), h.data() + 8);
    qToBigEndian<quint16>(type, h.data() + 14);
    return h + body;
}

// n points at 1000 cm, angles spread over a quarter turn, flags 0x04 (ground).
QByteArray scan(int n)
{
    QByteArray b(44 + 10 * n, '\0');
    qToLittleEndian<quint16>(11520, b.data() + 22);
    qToLittleEndian<quint16>(quint16(n), b.data() + 28);
    for (int k = 0; k < n; ++k) {
        char* p = b.data() + 44 + 10 * k;
        p[1] = 0x04;
        qToLittleEndian<qint16>(qint16(k % 2880), p + 2);
        qToLittleEndian<quint16>(1000, p + 4);
    }
    return message(0x2202, b);
}

QByteArray objects()
{
    QByteArray b(10 + 62, '\0');
    qToLittleEndian<quint16>(1, b.data() + 8);
    char* o = b.data() + 10;
    qToLittleEndian<quint16>(42, o);
    qToLittleEndian<qint16>(300, o + 8);
    qToLittleEndian<qint16>(400, o + 10);
    qToLittleEndian<qint16>(1000, o + 28);
    qToLittleEndian<qint16>(-200, o + 30);
    qToLittleEndian<qint16>(180, o + 32);
    qToLittleEndian<qint16>(450, o + 34);
    qToLittleEndian<quint16>(5, o + 50);
    qToLittleEndian<quint16>(1, o + 56);
    return message(0x2221, b);
}

// The presenter with its QML engine in reach: the view's script values come
// from that engine.
class EnginePresenter : public KyIBEOPresenter
{
public:
    EnginePresenter() : KyIBEOPresenter(nullptr, nullptr) {}
    QJSEngine* js() const { return engine(); }

protected:
    ~EnginePresenter() override = default;
};

} // namespace

class TestKyIBEOPresenter : public QObject
{
    Q_OBJECT

private slots:
    void liveRecords_data();
    void liveRecords();
    void viewArrays_data();
    void viewArrays();
    void objectMap();
    void csvRows();
    void backtraceWithoutOlderData();
};

void TestKyIBEOPresenter::liveRecords_data()
{
    QTest::addColumn<bool>("tcp");
    QTest::newRow("UDP socket source") << false;
    QTest::newRow("TCP socket source, split message") << true;
}

void TestKyIBEOPresenter::liveRecords()
{
    QFETCH(bool, tcp);
    KyReference<KySource> source;
    KyReference<KyIBEOPresenter> p;
    const QByteArray msg = scan(20);
    if (tcp) {
        auto* s = new InjectingSource<KyTCPSocketSource>;
        source = KyReference<KySource>(s);
        p = KyReference<KyIBEOPresenter>(new KyIBEOPresenter(nullptr, s));
        s->inject(msg.left(50));
        s->inject(msg.mid(50));
    } else {
        auto* s = new InjectingSource<KyUDPSocketSource>;
        source = KyReference<KySource>(s);
        p = KyReference<KyIBEOPresenter>(new KyIBEOPresenter(nullptr, s));
        s->inject(msg);
    }
    QTRY_COMPARE(p->parser()->scanCount(), 1);
    QVector<float> pos, col;
    QList<LuxObject> objs;
    p->parser()->getPlotData(pos, col, objs);
    QCOMPARE(pos.size(), 60);
}

void TestKyIBEOPresenter::viewArrays_data()
{
    QTest::addColumn<int>("points");
    QTest::newRow("1000 points: 3000 values, 600 zeros") << 1000;
    QTest::newRow("1300 points: cut at the view's 3600") << 1300;
}

void TestKyIBEOPresenter::viewArrays()
{
    QFETCH(int, points);
    KyReference<KyIBEOPresenter> p(new KyIBEOPresenter(nullptr, nullptr));
    p->parser()->processStreamData(scan(points));
    QJSEngine js;
    QJSValue pos = js.newArray(3600), col = js.newArray(3600);
    for (int i = 0; i < 3600; ++i) {
        pos.setProperty(quint32(i), 7.0);
        col.setProperty(quint32(i), 7.0);
    }
    p->updatePlotData(3600, pos, col, js.newObject());
    QCOMPARE(pos.property(QStringLiteral("length")).toInt(), 3600);
    QCOMPARE(col.property(QStringLiteral("length")).toInt(), 3600);
    const int filled = std::min(points * 3, 3600);
    QVERIFY(pos.property(quint32(filled - 3)).toNumber() != 7.0);
    QCOMPARE(col.property(quint32(filled - 3)).toNumber(), 1.0); // ground: red 1.0
    if (filled < 3600) {
        QCOMPARE(pos.property(quint32(filled)).toNumber(), 0.0);
        QCOMPARE(pos.property(3599).toNumber(), 0.0);
    }
}

void TestKyIBEOPresenter::objectMap()
{
    KyReference<EnginePresenter> p(new EnginePresenter);
    p->parser()->processStreamData(objects());
    QVERIFY(p->js());
    QJSValue map = p->js()->newObject();
    p->updatePlotData(0, p->js()->newArray(), p->js()->newArray(), map);
    const QJSValue o = map.property(42);
    QVERIFY(o.isObject());
    QCOMPARE(o.property(QStringLiteral("object_id")).toInt(), 42);
    QCOMPARE(o.property(QStringLiteral("distance_to_reference_point")).toNumber(), 500.0);
    QCOMPARE(o.property(QStringLiteral("box_center_x")).toNumber(), 1000 * 0.005);
    QCOMPARE(o.property(QStringLiteral("box_height")).toNumber(), 450 * 0.005);
    QCOMPARE(o.property(QStringLiteral("classification")).toInt(), 5);
}

void TestKyIBEOPresenter::csvRows()
{
    KyReference<KyIBEOPresenter> p(new KyIBEOPresenter(nullptr, nullptr));
    QCOMPARE(p->csvText(), QStringLiteral("X;Y;Z;I\n"));
    // One point at 2880 of 11520 ticks and 1000 cm: (5.0, 0, 0) in the view.
    QByteArray one = scan(1);
    qToLittleEndian<qint16>(2880, one.data() + 68 + 2);
    p->parser()->processStreamData(one);
    const QStringList rows = p->csvText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 2);
    const QStringList v = rows.at(1).split(QLatin1Char(';'));
    QCOMPARE(v.size(), 4);
    QVERIFY(qAbs(v[0].toDouble()) < 0.001);         // X = view z / f
    QVERIFY(qAbs(v[1].toDouble() - 1000.0) < 0.01); // Y = view x / f, cm
    QVERIFY(qAbs(v[2].toDouble()) < 0.001);         // Z = view y / f
    QVERIFY(qAbs(v[3].toDouble() - 2.0) < 1e-5);    // blue 0.2 × 10
}

void TestKyIBEOPresenter::backtraceWithoutOlderData()
{
    auto* s = new InjectingSource<KyUDPSocketSource>;
    KyReference<KySource> source(s);
    KyReference<KyIBEOPresenter> p(new KyIBEOPresenter(nullptr, s));
    QSignalSpy counts(p.data(), &KyIBEOPresenter::updateCountChanged);
    QCOMPARE(p->dispatchBacktrace(0, nullptr), KyPresenter::BacktraceFinished);
    QTRY_COMPARE(counts.count(), 1);
    QCOMPARE(p->getUpdateCount(), 1);
    KyReference<KyIBEOPresenter> none(new KyIBEOPresenter(nullptr, nullptr));
    QCOMPARE(none->dispatchBacktrace(0, nullptr), KyPresenter::BacktraceFinished);
    QCOMPARE(none->getUpdateCount(), 0);
}

QTEST_MAIN(TestKyIBEOPresenter)
#include "tst_kyibeopresenter.moc"
