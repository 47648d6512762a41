// The A2L explorer's characteristic page: name and kind, description, the
// value table of every kind, the curve chart, the map surface and the
// layout of form and view. Runs under Xvfb: the surface needs OpenGL.
#include <QtTest/QtTest>

#include "a2lcharacteristic.h"
#include "a2lmemsegment.h"
#include "a2ltestreader.h"
#include "kyxcpcharacteristicpagewidget.h"

#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QtDataVisualization/QSurface3DSeries>
#include <QtDataVisualization/QSurfaceDataProxy>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QTableWidget>

using namespace QtCharts;
using namespace QtDataVisualization;

// One characteristic of each kind over a segment 0x1000..0x10FF of signed
// bytes; the values are written into the image after reading.
static const QByteArray kBody =
    "/begin MOD_PAR \"\"\n"
    "/begin MEMORY_SEGMENT Data \"\" DATA FLASH INTERN 0x1000 0x100 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n"
    "/begin MEMORY_SEGMENT Long \"\" DATA FLASH INTERN 0x2000 0x1400 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n"
    "/end MOD_PAR\n"
    "/begin RECORD_LAYOUT RL FNC_VALUES 1 SBYTE ROW_DIR DIRECT /end RECORD_LAYOUT\n"
    "/begin CHARACTERISTIC val \"a single value\" VALUE 0x1000 RL 0 NO_COMPU_METHOD -128 127 /end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC IdleSpeed \"idle speed by temperature\" CURVE 0x1010 RL 0 NO_COMPU_METHOD -128 127\n"
    "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 3 0 300 FIX_AXIS_PAR_DIST 100 50 3 /end AXIS_DESCR\n"
    "/end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC curve5 \"\" CURVE 0x1020 RL 0 NO_COMPU_METHOD -128 127\n"
    "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 5 0 10 FIX_AXIS_PAR_DIST 0 1 5 /end AXIS_DESCR\n"
    "/end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC curve6 \"\" CURVE 0x1020 RL 0 NO_COMPU_METHOD -128 127\n"
    "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 6 0 10 FIX_AXIS_PAR_DIST 0 1 6 /end AXIS_DESCR\n"
    "/end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC negative \"\" CURVE 0x1030 RL 0 NO_COMPU_METHOD -128 127\n"
    "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 3 0 10 FIX_AXIS_PAR_DIST 0 1 3 /end AXIS_DESCR\n"
    "/end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC noPoints \"\" CURVE 0x1030 RL 0 NO_COMPU_METHOD -128 127\n"
    "/begin AXIS_DESCR CURVE_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 5 0 100 /end AXIS_DESCR\n"
    "/end CHARACTERISTIC\n"
    // Curves over the Long segment, whose values are 0 .. 9 repeating
    // with 100 and -100 at points 4000 and 4001.
    "/begin CHARACTERISTIC c1024 \"\" CURVE 0x2000 RL 0 NO_COMPU_METHOD -128 127\n"
    "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 1024 0 1023 FIX_AXIS_PAR_DIST 0 1 1024 /end AXIS_DESCR\n"
    "/end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC c2048 \"\" CURVE 0x2000 RL 0 NO_COMPU_METHOD -128 127\n"
    "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 2048 0 2047 FIX_AXIS_PAR_DIST 0 1 2048 /end AXIS_DESCR\n"
    "/end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC c5000 \"\" CURVE 0x2000 RL 0 NO_COMPU_METHOD -128 127\n"
    "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 5000 0 4999 FIX_AXIS_PAR_DIST 0 1 5000 /end AXIS_DESCR\n"
    "/end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC map \"a map\" MAP 0x1040 RL 0 NO_COMPU_METHOD -128 127\n"
    "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 3 0 30 FIX_AXIS_PAR_DIST 0 10 3 /end AXIS_DESCR\n"
    "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 2 0 30 FIX_AXIS_PAR_DIST 1 1 2 /end AXIS_DESCR\n"
    "/end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC block \"\" VAL_BLK 0x1060 RL 0 NO_COMPU_METHOD -128 127 MATRIX_DIM 4 2 3 NUMBER 24"
    " /end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC flatBlock \"\" VAL_BLK 0x1060 RL 0 NO_COMPU_METHOD -128 127 MATRIX_DIM 4 0 3"
    " /end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC text \"a text\" ASCII 0x10A0 RL 0 NO_COMPU_METHOD 0 255 NUMBER 4 /end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC cuboid \"\" CUBOID 0x1060 RL 0 NO_COMPU_METHOD -128 127 MATRIX_DIM 2 2 2"
    " /end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC hugeBlock \"\" VAL_BLK 0x1000 RL 0 NO_COMPU_METHOD -128 127 MATRIX_DIM 30000 30000 1"
    " /end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC boundBlock \"\" VAL_BLK 0x1000 RL 0 NO_COMPU_METHOD -128 127 MATRIX_DIM 256 256 1"
    " /end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC hugeMap \"\" MAP 0x1000 RL 0 NO_COMPU_METHOD -128 127\n"
    "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 65535 0 1 FIX_AXIS_PAR_DIST 0 1 65535 /end AXIS_DESCR\n"
    "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 65535 0 1 FIX_AXIS_PAR_DIST 0 1 65535 /end AXIS_DESCR\n"
    "/end CHARACTERISTIC\n";

class TestKyXCPCharacteristicPageWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(m_reader.readText(A2lTestReader::inModule(kBody)), 0);
        QCOMPARE(m_reader.messages, QStringList());
        auto write = [&](unsigned address, const QList<int>& values) {
            const QSharedPointer<A2lMemSegment> segment = m_reader.parser.findMemSegment(address);
            QVERIFY(segment);
            QByteArray bytes;
            for (int v : values)
                bytes.append(char(v));
            QVERIFY(segment->writeDataToAddress(address, quint16(bytes.size()),
                                                reinterpret_cast<const unsigned char*>(bytes.constData())));
        };
        write(0x1000, {-7});
        write(0x1010, {10, 20, 15});
        write(0x1020, {1, 2, 3, 4, 5, 6});
        write(0x1030, {-10, -20, -5});
        write(0x1040, {1, 2, 3, 11, 12, 13});
        QList<int> block;
        for (int k = 0; k < 24; ++k)
            block << k;
        write(0x1060, block);
        write(0x10A0, {'A', 'B', 'C', 'D'});
        QList<int> wave;
        for (int k = 0; k < 5000; ++k)
            wave << (k == 4000 ? 100 : k == 4001 ? -100 : k % 10);
        write(0x2000, wave);
    }

    // Each kind after a MAP (which shows every view but the chart): which
    // views stay, the name with the kind, and the table's cells.
    void kinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("table");
        QTest::addColumn<bool>("chart");
        QTest::addColumn<bool>("surface");
        QTest::addColumn<QSize>("tableSize"); // columns x rows
        // "row,column=text" cells and "v<row>=text" vertical headers.
        QTest::addColumn<QStringList>("cells");

        QTest::newRow("VALUE: one cell, header V")
            << "val" << "val (VALUE)" << "a single value" << true << false << false << QSize(1, 1)
            << QStringList{"0,0=-7", "v0=V", "h0=1"};
        QTest::newRow("CURVE: one column, X points as row headers")
            << "IdleSpeed" << "IdleSpeed (CURVE)" << "idle speed by temperature" << true << true << false
            << QSize(1, 3) << QStringList{"0,0=10", "1,0=20", "2,0=15", "v0=100", "v2=200", "h0=1"};
        QTest::newRow("CURVE without axis points shows no table")
            << "noPoints" << "noPoints (CURVE)" << "" << false << false << false << QSize() << QStringList();
        QTest::newRow("MAP: X points as columns, Y points as rows")
            << "map" << "map (MAP)" << "a map" << true << false << true << QSize(3, 2)
            << QStringList{"0,0=1", "0,2=3", "1,0=11", "1,2=13", "v0=1", "v1=2", "h2=3"};
        QTest::newRow("VAL_BLK 4 x 2 x 3: four columns, six rows")
            << "block" << "block (VAL BLK)" << "" << true << false << false << QSize(4, 6)
            << QStringList{"0,0=0", "5,3=23", "v5=6"};
        QTest::newRow("VAL_BLK with a dimension 0 shows no table")
            << "flatBlock" << "flatBlock (VAL BLK)" << "" << false << false << false << QSize() << QStringList();
        QTest::newRow("ASCII: name and description only")
            << "text" << "text (ASCII)" << "a text" << false << false << false << QSize() << QStringList();
        QTest::newRow("CUBOID: name and description only")
            << "cuboid" << "cuboid (CUBOID)" << "" << false << false << false << QSize() << QStringList();
    }

    void kinds()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(QString, description);
        QFETCH(bool, table);
        QFETCH(bool, chart);
        QFETCH(bool, surface);
        QFETCH(QSize, tableSize);
        QFETCH(QStringList, cells);

        KyXCPCharacteristicPageWidget page;
        page.resize(600, 500);
        page.show();
        page.setCharacteristic(characteristic("map"));
        QVERIFY(page.valueTable()->isVisible() && page.surfaceContainer()->isVisible());
        page.setCharacteristic(characteristic(name));

        QCOMPARE(page.findChild<QLabel*>("nameLabel")->text(), label);
        QCOMPARE(page.findChild<QLabel*>("descriptionLabel")->text(), description);
        QCOMPARE(page.valueTable()->isVisible(), table);
        QCOMPARE(page.chartView()->isVisible(), chart);
        QCOMPARE(page.surfaceContainer()->isVisible(), surface);
        QVERIFY(page.valueTable()->editTriggers() == QAbstractItemView::NoEditTriggers);
        if (!table)
            return;
        QTableWidget* t = page.valueTable();
        QCOMPARE(QSize(t->columnCount(), t->rowCount()), tableSize);
        for (const QString& cell : cells) {
            const QString where = cell.section('=', 0, 0);
            const QString text = cell.section('=', 1);
            if (where.startsWith('v') || where.startsWith('h')) {
                const int section = where.mid(1).toInt();
                const Qt::Orientation o = where.startsWith('v') ? Qt::Vertical : Qt::Horizontal;
                QCOMPARE(t->model()->headerData(section, o).toString(), text);
            } else {
                QTableWidgetItem* item = t->item(where.section(',', 0, 0).toInt(), where.section(',', 1).toInt());
                QVERIFY2(item, qPrintable(where));
                QCOMPARE(item->text(), text);
            }
        }
    }

    // A table of more cells than a page fills gives way to a message naming
    // the characteristic (900 million cells took the program down); the
    // next characteristic shows its table again.
    void tooManyValues_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message"); // empty: the table is shown
        QTest::newRow("VAL_BLK 30000 x 30000 x 1")
            << "hugeBlock" << "hugeBlock: 900000000 values are too many to show in a table (at most 65536)";
        QTest::newRow("MAP 65535 x 65535")
            << "hugeMap" << "hugeMap: 4294836225 values are too many to show in a table (at most 65536)";
        QTest::newRow("VAL_BLK 256 x 256 x 1, the bound") << "boundBlock" << QString();
    }

    void tooManyValues()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        KyXCPCharacteristicPageWidget page;
        page.resize(600, 500);
        page.show();
        page.setCharacteristic(characteristic("map"));
        page.setCharacteristic(characteristic(name));
        QCOMPARE(page.tooManyValuesLabel()->isVisible(), !message.isEmpty());
        QCOMPARE(page.tooManyValuesLabel()->text(), message);
        QCOMPARE(page.valueTable()->isVisible(), message.isEmpty());
        QVERIFY(!page.surfaceContainer()->isVisible() && !page.chartView()->isVisible());
        if (message.isEmpty())
            QCOMPARE(page.valueTable()->rowCount() * page.valueTable()->columnCount(), 65536);
        page.setCharacteristic(characteristic("block"));
        QVERIFY(!page.tooManyValuesLabel()->isVisible());
        QVERIFY(page.valueTable()->isVisible());
    }

    // The curve's points at x = 1 .. n, its ranges and label angle.
    void curve_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<double>("yMin");
        QTest::addColumn<double>("yMax");
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<int>("angle");

        QTest::newRow("3 points 10, 20, 15") << "IdleSpeed" << QList<QPointF>{{1, 10}, {2, 20}, {3, 15}} << 9.7
                                             << 21.4 << QStringList{"100", "150", "200"} << 0;
        QTest::newRow("all negative: the maximum stays 0.001")
            << "negative" << QList<QPointF>{{1, -10}, {2, -20}, {3, -5}} << -20 * 0.97 << 0.001 * 1.07
            << QStringList{"0", "1", "2"} << 0;
        QTest::newRow("5 points: labels level")
            << "curve5" << QList<QPointF>{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}} << 0.97 << 5 * 1.07
            << QStringList{"0", "1", "2", "3", "4"} << 0;
        QTest::newRow("6 points: labels at 45 degrees")
            << "curve6" << QList<QPointF>{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}} << 0.97 << 6 * 1.07
            << QStringList{"0", "1", "2", "3", "4", "5"} << 45;
    }

    void curve()
    {
        QFETCH(QString, name);
        QFETCH(QList<QPointF>, points);
        QFETCH(double, yMin);
        QFETCH(double, yMax);
        QFETCH(QStringList, categories);
        QFETCH(int, angle);

        KyXCPCharacteristicPageWidget page;
        // A longer curve first: its points and labels must go.
        page.setCharacteristic(characteristic("curve6"));
        page.setCharacteristic(characteristic(name));
        QCOMPARE(page.lineSeries()->pointsVector().toList(), points);
        QCOMPARE(page.categoryAxis()->categories(), categories);
        QCOMPARE(page.categoryAxis()->labelsAngle(), angle);
        QChart* chart = page.chartView()->chart();
        auto* x = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal, chart->series().first()).value(0));
        auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical, chart->series().first()).value(0));
        QVERIFY(x && y);
        QVERIFY(!x->labelsVisible());
        QCOMPARE(x->min(), 1.0);
        QCOMPARE(x->max(), double(points.size()));
        QCOMPARE(y->min(), yMin);
        QCOMPARE(y->max(), yMax);
    }

    // A long curve: the chart's series filled in one call, every point drawn
    // up to 2,048 points, beyond each of 1,024 runs' lowest and highest
    // (100 and -100 among them), at most 1,024 axis labels set in one call,
    // each naming a point of its run, and the table holding every point.
    void longCurve_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("n");
        QTest::newRow("1024 points: a label per point") << "c1024" << 1024;
        QTest::newRow("2048 points: every point drawn") << "c2048" << 2048;
        QTest::newRow("5000 points") << "c5000" << 5000;
    }

    void longCurve()
    {
        QFETCH(QString, name);
        QFETCH(int, n);
        KyXCPCharacteristicPageWidget page;
        page.setCharacteristic(characteristic("curve6"));
        QSignalSpy added(page.lineSeries(), &QXYSeries::pointAdded);
        QSignalSpy replaced(page.lineSeries(), &QXYSeries::pointsReplaced);
        QSignalSpy labelled(page.categoryAxis(), &QBarCategoryAxis::categoriesChanged);
        page.setCharacteristic(characteristic(name));
        QCOMPARE(added.count(), 0);
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(labelled.count(), 2); // the last curve's labels cleared, the new ones set

        const QVector<QPointF> points = page.lineSeries()->pointsVector();
        if (n <= 2048) {
            QCOMPARE(points.size(), n);
            QCOMPARE(points.at(n - 1), QPointF(n, (n - 1) % 10));
        } else {
            QVERIFY2(points.size() <= 2048, qPrintable(QString::number(points.size())));
            QVERIFY(points.contains(QPointF(4001, 100)) && points.contains(QPointF(4002, -100)));
        }
        const QStringList labels = page.categoryAxis()->categories();
        QCOMPARE(labels.size(), qMin(n, 1024));
        for (int k = 0; k < labels.size(); ++k) {
            const int point = labels.at(k).toInt();
            QVERIFY2(point * 1024 / qMax(n, 1024) == k, qPrintable(labels.at(k)));
        }
        QCOMPARE(page.valueTable()->rowCount(), n);
        QCOMPARE(page.valueTable()->model()->headerData(n - 1, Qt::Vertical).toString(), QString::number(n - 1));
        QCOMPARE(page.valueTable()->item(n - 1, 0)->text(), QString::number((n - 1) % 10));
        if (n > 4001)
            QCOMPARE(page.valueTable()->item(4000, 0)->text(), QStringLiteral("100"));
    }

    // A 3 x 2 map: a surface of 2 rows of 3 points (X point, value, Y point).
    void mapSurface()
    {
        KyXCPCharacteristicPageWidget page;
        page.setCharacteristic(characteristic("map"));
        const QSurfaceDataArray* array = page.surfaceSeries()->dataProxy()->array();
        QCOMPARE(array->size(), 2);
        QList<QVector3D> points;
        for (const QSurfaceDataRow* row : *array) {
            QCOMPARE(row->size(), 3);
            for (const QSurfaceDataItem& item : *row)
                points << item.position();
        }
        QCOMPARE(points, (QList<QVector3D>{{0, 1, 1}, {10, 2, 1}, {20, 3, 1}, {0, 11, 2}, {10, 12, 2}, {20, 13, 2}}));
    }

    // With a chart or surface shown, the form takes the upper half and the
    // view the lower half (inset by the form's margins), at every size;
    // without, the form takes the whole page.
    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("split");
        QTest::newRow("curve") << "IdleSpeed" << true;
        QTest::newRow("map") << "map" << true;
        QTest::newRow("value") << "val" << false;
    }

    void layout()
    {
        QFETCH(QString, name);
        QFETCH(bool, split);

        KyXCPCharacteristicPageWidget page;
        page.resize(700, 600);
        page.show();
        page.setCharacteristic(characteristic("map"));
        page.setCharacteristic(characteristic(name));
        int left = 0, top = 0;
        page.formPart()->layout()->getContentsMargins(&left, &top, nullptr, nullptr);
        QWidget* view = page.surfaceContainer()->isVisible() ? page.surfaceContainer() : page.chartView();
        for (const QSize size : {QSize(700, 600), QSize(500, 301)}) {
            page.resize(size);
            QCOMPARE(page.size(), size);
            if (!split) {
                QCOMPARE(page.formPart()->geometry(), QRect(QPoint(0, 0), size));
                continue;
            }
            const int h = size.height() / 2;
            QCOMPARE(page.formPart()->geometry(), QRect(0, 0, size.width(), h));
            QCOMPARE(view->geometry(), QRect(left, h, size.width() - left - top, h));
        }
    }

private:
    A2lCharacteristic characteristic(const QString& name)
    {
        const A2lCharacteristic c = m_reader.parser.findCharacteristic(name);
        if (!c.isValid())
            qFatal("no characteristic %s", qPrintable(name));
        return c;
    }

    A2lTestReader m_reader;
};

QTEST_MAIN(TestKyXCPCharacteristicPageWidget)
#include "tst_kyxcpcharacteristicpagewidget.moc"
