#include <QtTest/QtTest>

#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kydbcsignalvalue.h"
#include "kyfixedtracetesthelpers.h"
#include "kysaefixedlist.h"

// The fixed trace model against tables of frames: identity and second
// orders, the row cap, intervals from the stamp ring, change ages live and
// in a backtrace, decoded values and the release of value registrations.
class TestKySAEFixedList : public QObject
{
    Q_OBJECT

private slots:
    void identityOrder();
    void statisticRowsKeepTheirPlace();
    void rowCap();
    void secondOrders();
    void intervals_data();
    void intervals();
    void formatInterval_data();
    void formatInterval();
    void changeAges();
    void backtraceFill();
    void decodedTexts_data();
    void decodedTexts();
    void signalValueRegistrations();

private:
    KyReference<KySAEFixedList> demoModel()
    {
        KyReference<KySAEFixedList> model(new KySAEFixedList);
        m_dbc = kyDemoDBC();
        if (!m_dbc)
            return {};
        model->setDBC(m_dbc.data());
        return model;
    }

    KyReference<KyDBCComponent> m_dbc;
};

void TestKySAEFixedList::identityOrder()
{
    KyReference<KySAEFixedList> model = demoModel();
    QVERIFY(model);
    // Decoded rows by message name (BodyStatus, EngineData, VehicleSpeed),
    // then undecoded ones by id.
    for (quint32 id : {0x200u, 0x999u, 0x100u, 0x300u, 0x005u, 0x100u})
        model->addFrame({}, kyFrame(id, 1000));
    QCOMPARE(kyRowIds(model.data()), (QVector<qint32>{0x300, 0x100, 0x200, 0x005, 0x999}));
    model->reverseOrder = true;
    QCOMPARE(kyRowIds(model.data()), (QVector<qint32>{0x999, 0x005, 0x200, 0x100, 0x300}));
}

void TestKySAEFixedList::statisticRowsKeepTheirPlace()
{
    KyReference<KySAEFixedList> model = demoModel();
    QVERIFY(model);
    // The statistics records of one message share a row; a bus frame under
    // one of their ids gets a row of its own and keeps it, however the
    // frames alternate.
    const qint32 statsId = qint32(0xC0000001u);
    for (int round = 0; round < 20; ++round) {
        model->addFrame({}, kyFrame(0xC0000001u + quint32(round % 4), 1000 * round, QByteArray(8, '\x01'),
                                    kyStatisticFlag));
        model->addFrame({}, kyFrame(0xC0000001u, 1000 * round + 500, QByteArray(8, '\x02')));
    }
    QMutexLocker locker(model->getMutex());
    int statisticRows = 0;
    int busRows = 0;
    for (KyBTree::iterator it = model->firstRow(); it.object(); it.iterNext()) {
        auto* row = static_cast<KySAEFixedList::IDKey*>(it.object().data());
        if (row->lastFrame->isStatisticData()) {
            ++statisticRows;
            QCOMPARE(row->lastFrame->getId(), 0xC0000004u); // the latest statistics record
            QCOMPARE(row->stampCount(), 14);
        } else {
            ++busRows;
            QCOMPARE(row->id, statsId);
            QCOMPARE(row->lastFrame->getTimeStampInUs(), qint64(19500));
        }
    }
    QCOMPARE(statisticRows, 1);
    QCOMPARE(busRows, 1);
}

void TestKySAEFixedList::rowCap()
{
    KyReference<KySAEFixedList> model = demoModel();
    QVERIFY(model);
    for (quint32 id = 1; id <= 200; ++id)
        model->addFrame({}, kyFrame(id, id));
    QCOMPARE(model->rowCount(), 200);
    // A new identity that sorts last is dropped at once ...
    model->addFrame({}, kyFrame(201, 201));
    QCOMPARE(model->rowCount(), 200);
    QVERIFY(!kyRow(model.data(), 201));
    // ... one that sorts first pushes out the last row.
    model->addFrame({}, kyFrame(0x100, 300));
    QCOMPARE(model->rowCount(), 200);
    QVERIFY(kyRow(model.data(), 0x100));
    QVERIFY(!kyRow(model.data(), 200));
    QVERIFY(kyRow(model.data(), 199));
}

void TestKySAEFixedList::secondOrders()
{
    KyReference<KySAEFixedList> model(new KySAEFixedList);
    // id: stamps -> last interval: 3: 0, 100 -> 100; 1: 50, 100 -> 50;
    // 2: 0, 10, 200 -> 190.
    model->addFrame({}, kyFrame(2, 0));
    model->addFrame({}, kyFrame(3, 0));
    model->addFrame({}, kyFrame(1, 50));
    model->addFrame({}, kyFrame(2, 10));
    model->addFrame({}, kyFrame(3, 100));
    model->addFrame({}, kyFrame(1, 100));
    model->addFrame({}, kyFrame(2, 200));

    {
        QMutexLocker locker(model->getMutex());
        model->setOrderByTime();
    }
    // Newest first; equal stamps by id.
    QCOMPARE(kyRowIds(model.data()), (QVector<qint32>{2, 1, 3}));
    model->reverseOrder = true;
    QCOMPARE(kyRowIds(model.data()), (QVector<qint32>{3, 1, 2}));
    model->reverseOrder = false;

    {
        QMutexLocker locker(model->getMutex());
        model->setOrderByInterval();
    }
    QCOMPARE(kyRowIds(model.data()), (QVector<qint32>{1, 3, 2}));

    // A new frame moves its row at the next walk.
    model->addFrame({}, kyFrame(2, 210));
    QCOMPARE(kyRowIds(model.data()), (QVector<qint32>{2, 1, 3}));

    {
        QMutexLocker locker(model->getMutex());
        model->setOrderByID();
    }
    QCOMPARE(kyRowIds(model.data()), (QVector<qint32>{1, 2, 3}));
}

void TestKySAEFixedList::intervals_data()
{
    QTest::addColumn<QVector<qint64>>("stamps");
    QTest::addColumn<qint64>("lastInterval");
    QTest::addColumn<qint64>("averageInterval");

    QTest::newRow("one frame: its stamp") << QVector<qint64>{5000} << qint64(5000) << qint64(5000);
    QTest::newRow("two frames, half rounds up") << QVector<qint64>{100000, 110050} << qint64(10050)
                                                << qint64(10100);
    // Fifteen stamps: the ring keeps the last 14, so 13 intervals average
    // (100000 - 1000) / 13 = 7615 -> 7600.
    QVector<qint64> fifteen;
    for (int k = 0; k < 14; ++k)
        fifteen << k * 1000;
    fifteen << 100000;
    QTest::newRow("fifteen frames keep fourteen") << fifteen << qint64(87000) << qint64(7600);
}

void TestKySAEFixedList::intervals()
{
    QFETCH(QVector<qint64>, stamps);
    QFETCH(qint64, lastInterval);
    QFETCH(qint64, averageInterval);

    KyReference<KySAEFixedList> model(new KySAEFixedList);
    for (qint64 stamp : stamps)
        model->addFrame({}, kyFrame(7, stamp));
    KyReference<KySAEFixedList::IDKey> row = kyRow(model.data(), 7);
    QVERIFY(row);
    QMutexLocker locker(model->getMutex());
    row->computeStatistics();
    QCOMPARE(row->lastIntervalInUs, lastInterval);
    QCOMPARE(row->averageIntervalInUs, averageInterval);

    // The time column of the interval orders shows them.
    model->setOrderByAverageInterval();
    QCOMPARE(model->getCurrentFormater()->format(nullptr, row.data()),
             KySAEFixedList::formatInterval(averageInterval));
}

void TestKySAEFixedList::formatInterval_data()
{
    QTest::addColumn<qint64>("us");
    QTest::addColumn<QString>("text");
    QTest::newRow("ms with three decimals") << qint64(1500) << QStringLiteral("1.500");
    QTest::newRow("just below 10 s") << qint64(9999999) << QStringLiteral("9999.999");
    QTest::newRow("negative") << qint64(-2000) << QStringLiteral("-2.000");
    QTest::newRow("10 s: clock form") << qint64(10000000) << QStringLiteral("00:00:10.000");
    QTest::newRow("hours") << qint64(3723004000) << QStringLiteral("01:02:03.004");
}

void TestKySAEFixedList::formatInterval()
{
    QFETCH(qint64, us);
    QFETCH(QString, text);
    QCOMPARE(KySAEFixedList::formatInterval(us), text);
}

void TestKySAEFixedList::changeAges()
{
    KyReference<KySAEFixedList> model(new KySAEFixedList);
    QVERIFY(!model->advanceChangeAges()); // tracking off
    model->trackContentChanges = true;

    model->addFrame({}, kyFrame(9, 0, QByteArray::fromHex("1122")));
    KyReference<KySAEFixedList::IDKey> row = kyRow(model.data(), 9);
    QVERIFY(row->nibbleAges.isEmpty());

    // Byte 1's high nibble changed (2 -> 3); the others were seen unchanged.
    model->addFrame({}, kyFrame(9, 10, QByteArray::fromHex("1132")));
    QCOMPARE(row->nibbleAges, QByteArray::fromHex("01010100"));

    QVERIFY(model->advanceChangeAges());
    QCOMPARE(row->nibbleAges, QByteArray::fromHex("02020200"));
    row->nibbleAges[0] = char(255); // settled stays
    QVERIFY(model->advanceChangeAges());
    QCOMPARE(row->nibbleAges, QByteArray::fromHex("ff030300"));

    // Growing to 4 bytes: the new nibbles start at 0 and are not compared
    // with the shorter frame; unchanged nibbles keep their ages.
    model->addFrame({}, kyFrame(9, 20, QByteArray::fromHex("1132aabb")));
    QCOMPARE(row->nibbleAges, QByteArray::fromHex("ff03030100000000"));
    model->addFrame({}, kyFrame(9, 30, QByteArray::fromHex("1132abbb")));
    QCOMPARE(row->nibbleAges, QByteArray::fromHex("ff03030100010101"));
    QCOMPARE(row->nibbleChanged.size(), 8);
}

void TestKySAEFixedList::backtraceFill()
{
    KyReference<KySAEFixedList> model(new KySAEFixedList);
    model->trackContentChanges = true;
    // Live rows before the seek: one of them only after the position.
    model->addFrame({}, kyFrame(0x10, 2000000, QByteArray::fromHex("ffff")));
    model->addFrame({}, kyFrame(0x20, 2500000));

    const qint64 position = 1000000;
    model->resetValues();
    // Newest first: 0x30 at 950 ms (twice), 0x10 at 900, 300 and 0 ms. The
    // live row 0x10 gets its first backtrace frame only at step 1.
    model->addBacktraceFrame({}, 0, kyFrame(0x30, 950000), position);
    model->addBacktraceFrame({}, 1, kyFrame(0x10, 900000, QByteArray::fromHex("1234")), position);
    KyReference<KySAEData> replacement = kyFrame(0x30, 950000);
    model->addBacktraceFrame({}, 2, replacement, position);
    model->addBacktraceFrame({}, 3, kyFrame(0x10, 300000, QByteArray::fromHex("1235")), position);
    model->addBacktraceFrame({}, 4, kyFrame(0x10, 0, QByteArray::fromHex("9934")), position);
    model->finishBacktrace({}, 4);
    model->removeRowsAfter(position);

    QCOMPARE(kyRowIds(model.data()), (QVector<qint32>{0x10, 0x30}));
    KyReference<KySAEFixedList::IDKey> row = kyRow(model.data(), 0x10);
    QCOMPARE(row->lastFrame->getTimeStampInUs(), qint64(900000));
    // 600 ms before: still-equal nibbles age 10, the low nibble of byte 1
    // differed; 900 ms before (15 ticks) only the high nibble of byte 1 is
    // still equal.
    QCOMPARE(row->nibbleAges, QByteArray::fromHex("0a0a000f"));
    QCOMPARE(row->nibbleChanged, QByteArray::fromHex("01010100"));
    // A frame at the time of the row's last frame replaces it.
    QCOMPARE(kyRow(model.data(), 0x30)->lastFrame.data(), replacement.data());
    QMutexLocker locker(model->getMutex());
    row->computeStatistics();
    QCOMPARE(row->stampCount(), 3); // none of the live stamps
    QCOMPARE(row->lastIntervalInUs, qint64(600000));
    QCOMPARE(row->averageIntervalInUs, qint64(450000));
}

void TestKySAEFixedList::decodedTexts_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QByteArray>("bytes");
    // In the message's signal order (by name), as the decoder formats them.
    QTest::addColumn<QStringList>("texts");

    // EngineSpeed 0x0FA0 * 0.25, CoolantTemp 0x5A - 40, ThrottlePos 0xFA * 0.4.
    QTest::newRow("EngineData") << 0x100u << QByteArray::fromHex("a00f5afa00000000")
                                << QStringList{"50 degC", "1000.000 rpm", "100.00 %"};
    // Speed 0x2710 * 0.01, Odometer 0x000186A0 * 0.1.
    QTest::newRow("VehicleSpeed") << 0x200u << QByteArray::fromHex("1027a08601000000")
                                  << QStringList{"10000.00 km", "100.000 km/h"};
    // DoorsOpen 3, Headlights 2 through its value table.
    QTest::newRow("BodyStatus") << 0x300u << QByteArray::fromHex("2300") << QStringList{"3 ", "High"};
}

void TestKySAEFixedList::decodedTexts()
{
    QFETCH(quint32, id);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, texts);

    KyReference<KySAEFixedList> model = demoModel();
    QVERIFY(model);
    model->addFrame({}, kyFrame(id, 1000, bytes));
    KyReference<KySAEFixedList::IDKey> row = kyRow(model.data(), qint32(id));
    QVERIFY(row && row->message);
    QStringList got;
    for (const KyReference<KyDBCSignalValue>& value : row->values)
        got << value->getFormatedValue();
    QCOMPARE(got, texts);
    // The name column is wide enough for the message and its signals.
    QVERIFY(model->getNameWidth() >= row->message->getName().size());
}

void TestKySAEFixedList::signalValueRegistrations()
{
    KyReference<KySAEFixedList> model = demoModel();
    QVERIFY(model);
    KyReference<KyCANDBC> dbc = model->getDBC();
    KyReference<KyDBCSignal> speed = dbc->getSignalMatching(0x100, QStringLiteral("EngineSpeed"));
    KyReference<KyDBCSignal> coolant = dbc->getSignalMatching(0x100, QStringLiteral("CoolantTemp"));
    QVERIFY(speed && coolant);

    int released = 0;
    auto count = [&released]() { ++released; };
    // No row yet: no value, and the look-up adds none.
    QVERIFY(!model->getSignalValue(speed.data(), count));
    QCOMPARE(model->rowCount(), 0);

    model->addFrame({}, kyFrame(0x100, 1000, QByteArray::fromHex("a00f5afa00000000")));
    KyReference<KyDBCSignalValue> value = model->getSignalValue(speed.data(), count);
    QVERIFY(value);
    QCOMPARE(value->getFormatedValue(), QStringLiteral("1000.000 rpm"));
    int replaced = 0;
    QVERIFY(model->getSignalValue(coolant.data(), [&replaced]() { ++replaced; }));
    QVERIFY(model->getSignalValue(coolant.data(), count)); // replaces the first one for this signal

    // Every signal's registration is released with the row.
    model->clear();
    QCOMPARE(released, 2);
    QCOMPARE(replaced, 0);

    model->setContinuousUpdate(speed.data(), false); // no row: nothing happens
    model->addFrame({}, kyFrame(0x100, 2000, QByteArray::fromHex("a00f5afa00000000")));
    model->setContinuousUpdate(speed.data(), false);
    QCOMPARE(model->getSignalValue(speed.data(), {})->getContinuousUpdate(), false);
}

QTEST_MAIN(TestKySAEFixedList)
#include "tst_kysaefixedlist.moc"
