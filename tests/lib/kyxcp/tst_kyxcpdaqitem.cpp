// The selected measurement element: its array index and display name, its
// defaults, and the slave source it refreshes when its event changes.
#include <QtTest/QtTest>

#include "a2lmeasurement.h"
#include "a2ltestreader.h"
#include "kyreference.h"
#include "kytestslavesource.h"
#include "kyxcpdaqitem.h"

namespace {

// A measurement "m" of the given array size, read from a description.
A2lMeasurement measurement(A2lTestReader& r, int arraySize)
{
    const QByteArray block = "/begin MEASUREMENT m \"\" UWORD NO_COMPU_METHOD 1 0 0 65535 ARRAY_SIZE "
                             + QByteArray::number(arraySize) + " /end MEASUREMENT";
    if (r.readText(A2lTestReader::inModule(block)) != 0)
        return A2lMeasurement();
    return r.parser.findMeasurement(QStringLiteral("m"));
}

} // namespace

class TestKyXCPDaqItem : public QObject
{
    Q_OBJECT

private slots:
    void indexAndName_data()
    {
        QTest::addColumn<int>("arraySize");
        QTest::addColumn<int>("arrayIndex");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::newRow("scalar") << 1 << 0 << 0 << QStringLiteral("m");
        QTest::newRow("scalar, index too big") << 1 << 5 << 0 << QStringLiteral("m");
        QTest::newRow("array, first") << 4 << 0 << 0 << QStringLiteral("m[0]");
        QTest::newRow("array, inside") << 4 << 2 << 2 << QStringLiteral("m[2]");
        QTest::newRow("array, last") << 4 << 3 << 3 << QStringLiteral("m[3]");
        QTest::newRow("array, past the end") << 4 << 7 << 3 << QStringLiteral("m[3]");
        QTest::newRow("array, negative kept") << 4 << -1 << -1 << QStringLiteral("m[-1]");
    }
    void indexAndName()
    {
        QFETCH(int, arraySize);
        QFETCH(int, arrayIndex);
        QFETCH(int, index);
        QFETCH(QString, name);
        A2lTestReader r;
        const A2lMeasurement m = measurement(r, arraySize);
        QVERIFY(m.isValid());
        QCOMPARE(int(m.arraySize()), arraySize);

        KyReference<KyXCPDaqItem> item(new KyXCPDaqItem(m, arrayIndex));
        QCOMPARE(item->getArrayIndex(), index);
        QCOMPARE(item->getName(), name);
        QCOMPARE(item->getMeasurementName(), QStringLiteral("m"));
        QCOMPARE(item->getMeasurement().name(), QStringLiteral("m"));
    }

    void defaults()
    {
        A2lTestReader r;
        KyReference<KyXCPDaqItem> item(new KyXCPDaqItem(measurement(r, 1), 0));
        QCOMPARE(item->getOdtOffset(), -1);
        QCOMPARE(item->getEventChannel(), 0);
        QCOMPARE(item->getEventName(), QString());
        QVERIFY(!item->getSignalSource());
        item->setOdtOffset(12);
        QCOMPARE(item->getOdtOffset(), 12);
    }

    void setEventRefreshesTheSignalSource()
    {
        A2lTestReader r;
        KyReference<KyXCPDaqItem> item(new KyXCPDaqItem(measurement(r, 4), 1));
        item->setEvent(3, QStringLiteral("10ms")); // no slave source yet
        QCOMPARE(item->getEventChannel(), 3);
        QCOMPARE(item->getEventName(), QStringLiteral("10ms"));

        KyReference<KyTestSlaveSource> source(new KyTestSlaveSource(nullptr, item->getName()));
        QSignalSpy updates(source.data(), &KyComponent::update);
        item->setSignalSource(source.data());
        QCOMPARE(item->getSignalSource(), source.data());
        QCOMPARE(updates.count(), 0);
        item->setEvent(1, QStringLiteral("100ms"));
        QCOMPARE(updates.count(), 1);
        QCOMPARE(updates.at(0).at(0).value<KyObject*>(), static_cast<KyObject*>(source.data()));
        QCOMPARE(item->getEventChannel(), 1);
        QCOMPARE(item->getEventName(), QStringLiteral("100ms"));

        // The item outlives its slave source without keeping a stale pointer.
        source.reset();
        QVERIFY(!item->getSignalSource());
        item->setEvent(2, QStringLiteral("1ms"));
        QCOMPARE(item->getEventChannel(), 2);
    }
};

QTEST_MAIN(TestKyXCPDaqItem)
#include "tst_kyxcpdaqitem.moc"
