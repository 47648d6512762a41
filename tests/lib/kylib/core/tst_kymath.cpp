/*
 * Checks three plane geometry functions for line segments against tables of hand-computed cases.
 * Each _data slot fills the rows and the slot of the same name runs once per row. Reversed,
 * vertical and zero-length segments get rows of their own, because they are where such formulas
 * divide by zero or mix up the ends.
 */
#include <QtTest/QtTest>

#include "kymath.h"

class TestKyMath : public QObject
{
    Q_OBJECT

private slots:
    void inSegment_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QLineF>("line");
        QTest::addColumn<int>("expected");
        // A result of 1 does not mean that the point lies on the line. Only x is compared, here 5
        // within 0 to 10, and for a vertical line only y; both ends are included.
        QTest::newRow("y not tested") << QPointF(5, 100) << QLineF(0, 0, 10, 0) << 1;
        QTest::newRow("vertical, along y") << QPointF(0, 5) << QLineF(0, 0, 0, 10) << 1;
        QTest::newRow("vertical, x not tested") << QPointF(50, 5) << QLineF(0, 0, 0, 10) << 1;
        QTest::newRow("vertical, beyond") << QPointF(0, 11) << QLineF(0, 10, 0, 0) << 0;
        QTest::newRow("reversed, beyond") << QPointF(11, 0) << QLineF(10, 0, 0, 0) << 0;
        QTest::newRow("reversed, end included") << QPointF(10, 3) << QLineF(10, 0, 0, 0) << 1;
        QTest::newRow("start included") << QPointF(0, 0) << QLineF(0, 0, 10, 0) << 1;
    }
    void inSegment()
    {
        QFETCH(QPointF, point);
        QFETCH(QLineF, line);
        QFETCH(int, expected);
        QCOMPARE(KyMath::inSegment(point, line), expected);
    }

    void intersectLines_data()
    {
        QTest::addColumn<QLineF>("first");
        QTest::addColumn<QLineF>("second");
        QTest::addColumn<int>("count");
        QTest::addColumn<QPointF>("p1");
        QTest::addColumn<QPointF>("p2");
        const QPointF none;
        QTest::newRow("crossing") << QLineF(0, 0, 2, 2) << QLineF(0, 2, 2, 0) << 1 << QPointF(1, 1) << none;
        // The lines y = x and y = 4 - x meet at (2, 2), past the first segment's end at (1, 1).
        QTest::newRow("would cross beyond the end") << QLineF(0, 0, 1, 1) << QLineF(0, 4, 4, 0) << 0 << none << none;
        QTest::newRow("collinear apart") << QLineF(0, 0, 1, 0) << QLineF(2, 0, 3, 0) << 0 << none << none;
        QTest::newRow("parallel apart") << QLineF(0, 0, 2, 0) << QLineF(0, 1, 2, 1) << 0 << none << none;
        QTest::newRow("overlap") << QLineF(0, 0, 2, 0) << QLineF(1, 0, 3, 0) << 2 << QPointF(1, 0) << QPointF(2, 0);
        // Reversing the first segment changes neither the two points nor their order: (1, 0) still
        // comes before (2, 0).
        QTest::newRow("overlap, first reversed")
            << QLineF(2, 0, 0, 0) << QLineF(1, 0, 3, 0) << 2 << QPointF(1, 0) << QPointF(2, 0);
        QTest::newRow("vertical overlap")
            << QLineF(0, 0, 0, 2) << QLineF(0, 1, 0, 3) << 2 << QPointF(0, 1) << QPointF(0, 2);
        // Collinear segments that share just one point give a count of 1, not an overlap of 2.
        QTest::newRow("end to end") << QLineF(0, 0, 1, 0) << QLineF(1, 0, 2, 0) << 1 << QPointF(1, 0) << none;
        QTest::newRow("first is a point") << QLineF(1, 0, 1, 0) << QLineF(0, 0, 2, 0) << 1 << QPointF(1, 0) << none;
        QTest::newRow("second is a point") << QLineF(0, 0, 2, 0) << QLineF(1, 0, 1, 0) << 1 << QPointF(1, 0) << none;
        QTest::newRow("point outside") << QLineF(3, 0, 3, 0) << QLineF(0, 0, 2, 0) << 0 << none << none;
        QTest::newRow("equal points") << QLineF(1, 1, 1, 1) << QLineF(1, 1, 1, 1) << 1 << QPointF(1, 1) << none;
        QTest::newRow("different points") << QLineF(1, 1, 1, 1) << QLineF(2, 1, 2, 1) << 0 << none << none;
    }
    void intersectLines()
    {
        QFETCH(QLineF, first);
        QFETCH(QLineF, second);
        QFETCH(int, count);
        QFETCH(QPointF, p1);
        QFETCH(QPointF, p2);
        // Start values that no row expects, so a write to an output that should stay untouched
        // shows up. out2 may be set only when the count is 2.
        QPointF out1(-99, -99);
        QPointF out2(-99, -99);
        QCOMPARE(KyMath::intersectLines(first, second, out1, out2), count);
        if (count >= 1)
            QCOMPARE(out1, p1);
        if (count == 2)
            QCOMPARE(out2, p2);
        else
            QCOMPARE(out2, QPointF(-99, -99)); // untouched
    }

    void shortestDistance_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QLineF>("line");
        QTest::addColumn<double>("distance");
        QTest::newRow("above the middle") << QPointF(1, 1) << QLineF(0, 0, 2, 0) << 1.0;
        QTest::newRow("beyond p2") << QPointF(3, 0) << QLineF(0, 0, 2, 0) << 1.0;
        QTest::newRow("before p1") << QPointF(-1, 0) << QLineF(0, 0, 2, 0) << 1.0;
        // The nearest point is the end (2, 0); the offset (3, 4) from there gives 5. The endless
        // line would give 4.
        QTest::newRow("diagonal to p2") << QPointF(5, 4) << QLineF(0, 0, 2, 0) << 5.0;
        QTest::newRow("on the segment") << QPointF(1.5, 0) << QLineF(0, 0, 2, 0) << 0.0;
        QTest::newRow("zero-length segment") << QPointF(3, 4) << QLineF(0, 0, 0, 0) << 5.0;
    }
    void shortestDistance()
    {
        QFETCH(QPointF, point);
        QFETCH(QLineF, line);
        QFETCH(double, distance);
        // Compared with an absolute tolerance, because a relative one is of no use for the
        // expected distance 0.
        QVERIFY(qAbs(KyMath::shortestDistanceToLine(point, line) - distance) < 1e-6);
    }
};

QTEST_GUILESS_MAIN(TestKyMath)
#include "tst_kymath.moc"
