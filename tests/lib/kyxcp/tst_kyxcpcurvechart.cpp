// What a curve chart shows of a long CURVE: every point up to 2,048 points,
// beyond each of 1,024 equal runs' lowest and highest point, and category
// slots that each name a point of the run they stand for.
#include <QtTest/QtTest>

#include "kyxcpcurvechart.h"

#include <algorithm>

class TestKyXCPCurveChart : public QObject
{
    Q_OBJECT

private slots:
    // Values 0 .. 9 repeating (or all 3), with a peak and a dip placed by
    // the row; a drawn chart must keep them and every run's extremes.
    void points_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("flat");
        QTest::addColumn<int>("peak"); // index of the value 1000, -1 none
        QTest::addColumn<int>("dip");  // index of the value -1000, -1 none
        QTest::newRow("2048 points: all drawn") << 2048 << false << 700 << 701;
        QTest::newRow("2049 points: each run's extremes") << 2049 << false << 5 << 2048;
        QTest::newRow("65535 points, dip before peak in one run") << 65535 << false << 40001 << 40000;
        QTest::newRow("65535 points, peak first, dip last") << 65535 << false << 0 << 65534;
        QTest::newRow("65535 equal points: one point a run") << 65535 << true << -1 << -1;
    }

    void points()
    {
        QFETCH(int, n);
        QFETCH(bool, flat);
        QFETCH(int, peak);
        QFETCH(int, dip);
        QVector<double> values(n);
        for (int i = 0; i < n; ++i)
            values[i] = flat ? 3 : i % 10;
        if (peak >= 0)
            values[peak] = 1000;
        if (dip >= 0)
            values[dip] = -1000;

        const QVector<QPointF> drawn = KyXCPCurveChart::points(values);
        if (n <= 2 * KyXCPCurveChart::Columns) {
            QCOMPARE(drawn.size(), n);
            for (int i = 0; i < n; ++i)
                QCOMPARE(drawn.at(i), QPointF(i + 1, values.at(i)));
            return;
        }
        QVERIFY(drawn.size() <= 2 * KyXCPCurveChart::Columns);
        // Each drawn point is a point of the curve, in the order of x.
        for (int k = 0; k < drawn.size(); ++k) {
            const int i = int(drawn.at(k).x()) - 1;
            QVERIFY(i >= 0 && i < n);
            QCOMPARE(drawn.at(k).y(), values.at(i));
            if (k > 0)
                QVERIFY2(drawn.at(k).x() > drawn.at(k - 1).x(), qPrintable(QString::number(k)));
        }
        // Run c holds the points i with i x Columns / n == c: its lowest and
        // highest value are both drawn.
        QVector<double> low(KyXCPCurveChart::Columns, 1e9), high(KyXCPCurveChart::Columns, -1e9);
        QVector<QSet<double>> shown(KyXCPCurveChart::Columns);
        for (int i = 0; i < n; ++i) {
            const int c = int(qint64(i) * KyXCPCurveChart::Columns / n);
            low[c] = std::min(low[c], values.at(i));
            high[c] = std::max(high[c], values.at(i));
        }
        for (const QPointF& p : drawn)
            shown[int(qint64(p.x() - 1) * KyXCPCurveChart::Columns / n)].insert(p.y());
        for (int c = 0; c < KyXCPCurveChart::Columns; ++c) {
            QVERIFY2(shown[c].contains(low[c]) && shown[c].contains(high[c]), qPrintable(QString::number(c)));
            QCOMPARE(shown[c].size(), low[c] == high[c] ? 1 : 2);
        }
    }

    // A slot per point up to 1,024 points, else 1,024: every point belongs
    // to one slot, the slots follow the points in order, and each slot's
    // label names one of its own points.
    void categories_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("3") << 3 << 3;
        QTest::newRow("1024") << 1024 << 1024;
        QTest::newRow("1025") << 1025 << 1024;
        QTest::newRow("1536") << 1536 << 1024;
        QTest::newRow("65535") << 65535 << 1024;
    }

    void categories()
    {
        QFETCH(int, n);
        QFETCH(int, count);
        QCOMPARE(KyXCPCurveChart::categoryCount(n), count);
        QCOMPARE(KyXCPCurveChart::categoryOf(-1, n), -1);
        QCOMPARE(KyXCPCurveChart::categoryOf(n, n), -1);
        QVector<int> first(count, -1), last(count, -1);
        int previous = 0;
        for (int i = 0; i < n; ++i) {
            const int c = KyXCPCurveChart::categoryOf(i, n);
            QVERIFY(c >= previous && c <= previous + 1 && c < count);
            previous = c;
            if (first[c] < 0)
                first[c] = i;
            last[c] = i;
        }
        for (int c = 0; c < count; ++c) {
            QVERIFY2(first[c] >= 0, "a slot without points");
            const int label = KyXCPCurveChart::labelPoint(c, n);
            QVERIFY2(label >= first[c] && label <= last[c], qPrintable(QString::number(c)));
        }
        if (count == n) {
            for (int c = 0; c < count; ++c)
                QCOMPARE(KyXCPCurveChart::labelPoint(c, n), c);
        }
    }
};

QTEST_GUILESS_MAIN(TestKyXCPCurveChart)
#include "tst_kyxcpcurvechart.moc"
