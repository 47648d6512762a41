// The XCP characteristic view's QML panes as the presenter loads them from
// "qrc:/xcp/ui/" (Qt Charts and Data Visualization on Mesa under xvfb-run):
// the curve chart's axes and selection bar, the map surface's rows, labels,
// segments and items and its pick selecting the table cell, the plain
// views' labels, and the axis formatter's labels. Objects are read through
// their objectNames. Main thread.
#include "kyxcpviewfixture.h"

#include "a2laxisdescription.h"
#include "kygraphaxisformatter.h"
#include "kyxcpcharacteristicviewwidget.h"

#include <QtCharts/QXYSeries>
#include <QtQml/QQmlExpression>
#include <QtQml/QQmlListReference>
#include <QtQml/QtQml>
#include <QtQuick/QQuickItem>
#include <QtQuickWidgets/QQuickWidget>
#include <QtWidgets/QTableWidget>

using namespace kyxcpview;

namespace {
// The base formatter's text, for the values without a label.
class BaseFormatter : public QtDataVisualization::QValue3DAxisFormatter
{
public:
    QString text(qreal value, const QString& format) const { return stringForValue(value, format); }
};

QByteArray swords(const QList<qint16>& values)
{
    QByteArray bytes;
    for (qint16 v : values) {
        char b[2];
        qToLittleEndian<qint16>(v, b);
        bytes.append(b, 2);
    }
    return bytes;
}
} // namespace

class TestKyXCPCharacteristicQml : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(Fixture::loadPlugin(), "xcp_presenter not found in plugins/presenter"); }
    void init() { QVERIFY(m_f.start()); }
    void cleanup()
    {
        delete m_widget.data();
        m_presenter.reset();
        m_f.stop();
    }

    // Values 2, 4, 3 (raw 2, 6, 4 through 0.5 raw + 1): y from 0.97 x the
    // smallest to 1.07 x the largest, x 1 .. 3; all negative keeps the
    // largest at 0.001. Selecting table row 1 gives one grey bar there.
    void curve_data()
    {
        QTest::addColumn<QList<qint16>>("raw");
        QTest::addColumn<double>("yMin");
        QTest::addColumn<double>("yMax");
        QTest::addColumn<QList<double>>("values");
        QTest::newRow("2, 4, 3") << QList<qint16>{2, 6, 4} << 1.94 << 4.28 << QList<double>{2, 4, 3};
        QTest::newRow("all negative") << QList<qint16>{-4, -6, -8} << -2.91 << 0.00107 << QList<double>{-1, -2, -3};
    }
    void curve()
    {
        QFETCH(QList<qint16>, raw);
        QFETCH(double, yMin);
        QFETCH(double, yMax);
        QFETCH(QList<double>, values);
        QVERIFY(m_f.writeImage(Base + 0x70, swords(raw)));
        QVERIFY(open(QStringLiteral("Curve3")));
        QObject* axisX = find("axisX");
        QObject* axisY = find("axisY");
        QVERIFY(axisX && axisY);
        QCOMPARE(axisX->property("min").toDouble(), 1.0);
        QCOMPARE(axisX->property("max").toDouble(), 3.0);
        QVERIFY2(qAbs(axisY->property("min").toDouble() - yMin) < 1e-9, qPrintable(axisY->property("min").toString()));
        QVERIFY2(qAbs(axisY->property("max").toDouble() - yMax) < 1e-9, qPrintable(axisY->property("max").toString()));
        QCOMPARE(find("line")->property("count").toInt(), 3);
        QCOMPARE(find("categoryAxis")->property("categories").toStringList().size(), 3);

        m_widget->table()->setCurrentCell(1, 0);
        QCOMPARE(m_presenter->getSelectedPoint(), QPoint(0, 1));
        QCOMPARE(barValues(), (QList<double>{0, values.at(1), 0}));
        m_widget->table()->setCurrentCell(2, 0);
        QCOMPARE(barValues(), (QList<double>{0, 0, values.at(2)}));
    }

    // A curve of 4,096 points: the chart draws each of 1,024 runs' lowest
    // and highest point (the peak among them), the bars and labels stand for
    // the runs, a selection moves the one grey bar to the run of the
    // selected row by two bar changes, and an edit reaches the slave and
    // redraws the chart by one fill of its series.
    void longCurve()
    {
        QByteArray image(2 * 4096, '\0');
        for (int k = 0; k < 4096; ++k)
            qToLittleEndian<quint16>(quint16(k == 3000 ? 60000 : k % 10), image.data() + 2 * k);
        QVERIFY(m_f.writeImage(WideBase, image));
        QVERIFY(open(QStringLiteral("Curve4096")));
        auto* line = qobject_cast<QtCharts::QXYSeries*>(find("line"));
        QVERIFY(line);
        QVERIFY2(line->count() <= 2048, qPrintable(QString::number(line->count())));
        QVERIFY(line->pointsVector().contains(QPointF(3001, 60000)));
        QCOMPARE(find("categoryAxis")->property("categories").toStringList().size(), 1024);
        QCOMPARE(barValues().size(), 1024);
        QCOMPARE(m_widget->table()->rowCount(), 4096);
        QCOMPARE(m_widget->table()->model()->headerData(3000, Qt::Vertical).toString(), QStringLiteral("3000"));

        // Row 3000 lies in run 3000 x 1024 / 4096 = 750.
        QObject* set = barSet();
        QVERIFY(set);
        QSignalSpy barChanges(set, SIGNAL(valueChanged(int)));
        m_widget->table()->setCurrentCell(3000, 0);
        QList<double> expected;
        for (int k = 0; k < 1024; ++k)
            expected << (k == 750 ? 60000.0 : 0.0);
        QCOMPARE(barValues(), expected);
        // Row 13 (value 3) lies in run 3.
        m_widget->table()->setCurrentCell(13, 0);
        expected[750] = 0;
        expected[3] = 3;
        QCOMPARE(barValues(), expected);
        QVERIFY2(barChanges.count() <= 4, qPrintable(QString::number(barChanges.count())));

        QVERIFY(m_f.armAndConnect());
        m_widget->table()->setCurrentCell(100, 0);
        QSignalSpy added(line, &QtCharts::QXYSeries::pointAdded);
        QSignalSpy replaced(line, &QtCharts::QXYSeries::pointsReplaced);
        m_widget->table()->item(100, 0)->setText(QStringLiteral("50000"));
        QVERIFY(QTest::qWaitFor([&] { return rawAt(m_f.slave->memory(), WideBase + 200) == 50000; }, 5000));
        QCOMPARE(m_widget->table()->item(100, 0)->text(), QStringLiteral("50000"));
        QVERIFY(line->pointsVector().contains(QPointF(101, 50000)));
        QCOMPARE(added.count(), 0);
        QCOMPARE(replaced.count(), 1);
        // The grey bar marks the edited row's run (100 x 1024 / 4096 = 25).
        QCOMPARE(barValues().value(25), 50000.0);
    }

    // A 4 x 3 map: 3 surface rows labelled with the Y-axis texts, 4 columns
    // labelled 1 .. 4, 2 and 3 segments, 12 items after every update;
    // picking surface row 1, column 3 makes table cell (row 3, column 1)
    // current.
    void map()
    {
        QVERIFY(open(QStringLiteral("Map")));
        QObject* model = find("surfaceModel");
        QVERIFY(model);
        QCOMPARE(model->property("count").toInt(), 12);
        QCOMPARE(find("axisX")->property("segmentCount").toInt(), 2);
        QCOMPARE(find("axisZ")->property("segmentCount").toInt(), 3);
        auto* xFormatter = qobject_cast<KyGraphAxisFormatter*>(find("xFormatter"));
        auto* zFormatter = qobject_cast<KyGraphAxisFormatter*>(find("zFormatter"));
        QVERIFY(xFormatter && zFormatter);
        const A2lCharacteristic c = m_f.xcp->getA2lParser()->findCharacteristic(QStringLiteral("Map"));
        QCOMPARE(xFormatter->labels(), (QStringList{c.YAxis().dataAsStr(0), c.YAxis().dataAsStr(1),
                                                    c.YAxis().dataAsStr(2)}));
        QCOMPARE(zFormatter->labels(), (QStringList{"1", "2", "3", "4"}));
        QObject* proxy = find("proxy");
        QCOMPARE(proxy->property("rowCount").toInt(), 3);
        QCOMPARE(proxy->property("columnCount").toInt(), 4);
        // Surface (row 1, column 3) is element (x 3, y 1).
        const QByteArray memory = m_f.slave->memory();
        QCOMPARE(model->property("count").toInt(), 12);

        // An edit raises the counter: the view reads the values again.
        QVERIFY(m_f.armAndConnect());
        m_widget->table()->item(0, 0)->setText(QStringLiteral("100"));
        QCOMPARE(model->property("count").toInt(), 12);
        QCOMPARE(evaluate(model, "get(0).value").toDouble(), 100.0);
        // Item 4 + 3: surface row 1 (y 1), column 3 (x 3).
        QCOMPARE(evaluate(model, "get(7).x").toInt(), 1);
        QCOMPARE(evaluate(model, "get(7).y").toInt(), 3);
        QCOMPARE(evaluate(model, "get(7).value").toDouble(), 0.5 * rawAt(memory, Base + 0x10 + 2 * (3 + 4 * 1)) + 1);

        find("series")->setProperty("selectedPoint", QPoint(1, 3));
        QCOMPARE(m_widget->table()->currentRow(), 3);
        QCOMPARE(m_widget->table()->currentColumn(), 1);
    }

    // Hiding the graph (its check box) hides the chart, whose view then
    // shrinks the upper pane to the header's end; showing it again brings
    // the saved pane sizes back.
    void graphHiddenShrinksUpperPane()
    {
        QVERIFY(open(QStringLiteral("Curve3")));
        QObject* chart = find("chart");
        QVERIFY(chart);
        const QList<int> before = m_widget->sizes();
        const int chartTop = qRound(chart->property("y").toDouble());
        QVERIFY(chartTop > 0 && chartTop < before.at(0));
        m_presenter->setProperty("graphVisible", false);
        QVERIFY(!chart->property("visible").toBool());
        QCOMPARE(m_widget->sizes().at(0), chartTop);
        QCOMPARE(m_widget->sizes().at(0) + m_widget->sizes().at(1), before.at(0) + before.at(1));
        m_presenter->setProperty("graphVisible", true);
        QCOMPARE(m_widget->sizes(), before);
    }

    // The plain views: name with its kind, description by its flag.
    void plainViews_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("description");
        QTest::newRow("VALUE") << "Gain" << "Gain (VALUE)" << false;
        QTest::newRow("VAL_BLK") << "Blk" << "Blk (VAL_BLK)" << true;
    }
    void plainViews()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(bool, description);
        QVERIFY(open(name));
        QCOMPARE(find("nameLabel")->property("text").toString(), label);
        QCOMPARE(find("descriptionLabel")->property("visible").toBool(), description);
        m_presenter->setCharacteristicNameVisiable(false);
        QCOMPARE(find("nameLabel")->property("visible").toBool(), false);
    }

    // Three labels: 2.7 is the third, -0.5 (truncated to 0) the first, 3.0
    // and -1.0 have none and get the base formatter's text.
    void stringForValue_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("label"); // empty: the base's text
        QTest::newRow("2.7") << 2.7 << "c";
        QTest::newRow("-0.5") << -0.5 << "a";
        QTest::newRow("3.0") << 3.0 << "";
        QTest::newRow("-1.0") << -1.0 << "";
    }
    void stringForValue()
    {
        QFETCH(double, value);
        QFETCH(QString, label);
        KyGraphAxisFormatter f;
        f.setLabelAt(2, QStringLiteral("c"));
        f.setLabelAt(0, QStringLiteral("a"));
        f.setLabelAt(1, QStringLiteral("b"));
        f.setLabelAt(-1, QStringLiteral("x"));
        QCOMPARE(f.labels(), (QStringList{"a", "b", "c"}));
        const QString format = QStringLiteral("%.2f");
        QCOMPARE(f.stringForValue(value, format), label.isEmpty() ? BaseFormatter().text(value, format) : label);
    }

private:
    bool open(const QString& name)
    {
        m_presenter = m_f.presenter(name);
        if (!m_presenter)
            return false;
        m_widget = qobject_cast<KyXCPCharacteristicViewWidget*>(m_presenter->createPresenterWidget());
        if (!m_widget)
            return false;
        m_widget->resize(600, 800);
        m_presenter->showPresenterWindow(nullptr);
        m_widget->show();
        if (!QTest::qWaitForWindowExposed(m_widget))
            return false;
        m_quick = m_widget->findChild<QQuickWidget*>();
        return m_quick && m_quick->rootObject() && m_quick->status() == QQuickWidget::Ready;
    }
    // The graphs take their axes, series and proxies over (they are no
    // QObject children of the scene any more): the search follows object
    // properties and QML list properties too.
    QObject* find(const char* name) const
    {
        QList<QObject*> queue{m_quick->rootObject()};
        QSet<QObject*> seen;
        while (!queue.isEmpty()) {
            QObject* o = queue.takeFirst();
            if (!o || seen.contains(o))
                continue;
            seen.insert(o);
            if (o->objectName() == QLatin1String(name))
                return o;
            queue << o->children();
            const QMetaObject* m = o->metaObject();
            for (int i = 0; i < m->propertyCount(); ++i) {
                const QMetaProperty p = m->property(i);
                if (QMetaType::typeFlags(p.userType()) & QMetaType::PointerToQObject) {
                    queue << p.read(o).value<QObject*>();
                } else {
                    QQmlListReference list(o, p.name());
                    if (list.isValid() && list.canCount() && list.canAt())
                        for (int k = 0; k < list.count(); ++k)
                            queue << list.at(k);
                }
            }
        }
        return nullptr;
    }
    static QVariant evaluate(QObject* scope, const char* expression)
    {
        QQmlExpression e(qmlContext(scope), scope, QLatin1String(expression));
        return e.evaluate();
    }
    // The bar set "b1" of the curve chart and its values.
    QObject* barSet() const
    {
        QObject* bars = find("bars");
        QObject* set = nullptr;
        const int at = bars ? bars->metaObject()->indexOfMethod("at(int)") : -1;
        if (at < 0)
            return nullptr;
        const QMetaMethod method = bars->metaObject()->method(at);
        if (!method.invoke(bars, QGenericReturnArgument(method.typeName(), &set), Q_ARG(int, 0)))
            return nullptr;
        return set;
    }
    QList<double> barValues() const
    {
        QList<double> values;
        if (QObject* set = barSet()) {
            for (const QVariant& v : set->property("values").toList())
                values << v.toDouble();
        }
        return values;
    }

    Fixture m_f;
    KyReference<KyXCPCharacteristicViewPresenter> m_presenter;
    QPointer<KyXCPCharacteristicViewWidget> m_widget;
    QQuickWidget* m_quick = nullptr;
};

QTEST_MAIN(TestKyXCPCharacteristicQml)
#include "tst_kyxcpcharacteristicqml.moc"
