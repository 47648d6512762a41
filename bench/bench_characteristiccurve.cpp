// Opening a large CURVE (4,096, 16,384 and 65,535 points, the last one below
// the views' 65,536-cell bound) in the A2L explorer's characteristic page and
// in the XCP characteristic view.
//
// BM_CurvePageOpen/n: KyXCPCharacteristicPageWidget (1000 x 800, shown) goes
//   from a 5-point curve to the n-point one: setCharacteristic, the events it
//   posts and the page drawn into a pixmap (seconds_per_open).
//   floor_seconds_per_open: the n values read into a QVector<QPointF>, set
//   into the line series of a bare QChartView of the page's chart size in
//   one QXYSeries::replace, its axes ranged, the events and the view drawn.
//   seconds_to_map: the page going on from the n-point curve to a 64 x 64
//   MAP (its table of 64 columns replacing the curve's single column).
// BM_CurveViewOpen/n: the XCP characteristic view of the n-point curve
//   created, its QML pane loaded (the curve view fills its chart when it is
//   completed), its table filled, shown at 1000 x 800 and its QML pane and
//   table drawn (seconds_per_open). floor_seconds_per_open: a QML ChartView
//   with one LineSeries of the same size whose n points are set in one
//   QXYSeries::replace, then drawn.
// Both: "points" is what the chart's line series holds afterwards (every
// point up to 2,048 points, beyond each of 1,024 runs' lowest and highest).
// The floors draw all n points.
//
// The view's QML needs OpenGL: run under xvfb-run (QT_QPA_PLATFORM=xcb).
// GUI thread throughout (the slave server of the fixture runs on its own and
// is not used).

#include "benchfloor.h"
#include "benchqtmain.h"
#include "kyxcpviewfixture.h"

#include "kyxcpcharacteristicpagewidget.h"
#include "kyxcpcharacteristicviewwidget.h"

#include <benchmark/benchmark.h>

#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuickWidgets/QQuickWidget>
#include <QtWidgets/QTableWidget>

#include <cmath>
#include <memory>

using namespace kyxcpview;
using namespace QtCharts;

namespace {

QString curveName(int n)
{
    return QStringLiteral("Curve%1").arg(n);
}

// Raw values 100 .. 940: a slow wave with a ripple of 44 points over it, so
// that neighbours differ and a pixel column of the longest curve spans a
// band of values.
bool fillWideImage(Fixture& f)
{
    QByteArray image(2 * 65536, '\0');
    for (int k = 0; k < 65536; ++k)
        qToLittleEndian<quint16>(quint16(520 + 400 * std::sin(k / 9000.0) + 20 * std::sin(k / 7.0)), image.data() + 2 * k);
    return f.writeImage(WideBase, image);
}

QVector<QPointF> curvePoints(const A2lCharacteristic& c, int n)
{
    QVector<QPointF> points;
    points.reserve(n);
    for (int i = 0; i < n; ++i)
        points.append(QPointF(i + 1, c.readData(unsigned(i), false).toDouble()));
    return points;
}

void BM_CurvePageOpen(benchmark::State& state)
{
    const int n = int(state.range(0));
    Fixture f;
    if (!f.start() || !fillWideImage(f)) {
        state.SkipWithError("fixture failed");
        return;
    }
    const A2lCharacteristic big = f.xcp->getA2lParser()->findCharacteristic(curveName(n));
    const A2lCharacteristic small = f.xcp->getA2lParser()->findCharacteristic(QStringLiteral("Curve"));
    const A2lCharacteristic map = f.xcp->getA2lParser()->findCharacteristic(QStringLiteral("Map64"));
    double seconds = 0, floorSeconds = 0, mapSeconds = 0;
    int opens = 0, points = 0;
    {
        KyXCPCharacteristicPageWidget page;
        page.resize(1000, 800);
        page.show();
        QSize chartSize;
        for (auto _ : state) {
            page.setCharacteristic(small);
            QCoreApplication::processEvents();
            seconds += benchSecondsOf([&] {
                page.setCharacteristic(big);
                QCoreApplication::processEvents();
                benchmark::DoNotOptimize(page.grab());
            });
            points = page.lineSeries()->count();
            chartSize = page.chartView()->size();
            ++opens;
            mapSeconds += benchSecondsOf([&] {
                page.setCharacteristic(map);
                QCoreApplication::processEvents();
                benchmark::DoNotOptimize(page.grab());
            });
        }

        QChartView floorView;
        auto* series = new QLineSeries();
        floorView.chart()->addSeries(series);
        floorView.chart()->createDefaultAxes();
        floorView.chart()->legend()->hide();
        floorView.setRenderHint(QPainter::Antialiasing);
        floorView.resize(chartSize);
        floorView.show();
        QCoreApplication::processEvents();
        for (int k = 0; k < opens; ++k) {
            series->clear();
            QCoreApplication::processEvents();
            floorSeconds += benchSecondsOf([&] {
                series->replace(curvePoints(big, n));
                floorView.chart()->axes(Qt::Horizontal).first()->setRange(1, n);
                floorView.chart()->axes(Qt::Vertical).first()->setRange(0, 1000);
                QCoreApplication::processEvents();
                benchmark::DoNotOptimize(floorView.grab());
            });
        }
    }
    f.stop();
    state.counters["seconds_per_open"] = opens ? seconds / opens : 0;
    state.counters["points"] = points;
    state.counters["seconds_to_map"] = opens ? mapSeconds / opens : 0;
    benchReportFloor(state, "seconds_per_open", opens ? seconds / opens : 0, opens ? floorSeconds / opens : 0);
}
BENCHMARK(BM_CurvePageOpen)->Arg(4096)->Arg(16384)->Arg(65535)->Iterations(1)->Unit(benchmark::kMillisecond);

// The first series of a QML ChartView (the chart takes its series over: they
// are no QObject children).
QAbstractSeries* firstSeries(QObject* chart)
{
    QAbstractSeries* series = nullptr;
    if (!chart || !QMetaObject::invokeMethod(chart, "series", Q_RETURN_ARG(QtCharts::QAbstractSeries*, series), Q_ARG(int, 0)))
        return nullptr;
    return series;
}

// The upper series of the curve view's area series, the chart's first.
QXYSeries* curveLine(QQuickWidget* quick)
{
    QObject* chart = quick && quick->rootObject() ? quick->rootObject()->findChild<QObject*>(QStringLiteral("chart")) : nullptr;
    QAbstractSeries* area = firstSeries(chart);
    return area ? qobject_cast<QXYSeries*>(area->property("upperSeries").value<QObject*>()) : nullptr;
}

// A QML ChartView with one line series, as the floor of the view.
const QByteArray floorQml = "import QtQuick 2.9\nimport QtCharts 2.2\n"
                            "ChartView { width: 1000; height: 600; legend.visible: false; antialiasing: true\n"
                            "  property alias xMax: x.max\n"
                            "  ValueAxis { id: x; min: 1; max: 15 }\n  ValueAxis { id: y; min: 0; max: 1000 }\n"
                            "  LineSeries { axisX: x; axisY: y }\n}\n";

void BM_CurveViewOpen(benchmark::State& state)
{
    static const bool loaded = Fixture::loadPlugin();
    if (!loaded) {
        state.SkipWithError("xcp_presenter not found in plugins/presenter");
        return;
    }
    const int n = int(state.range(0));
    Fixture f;
    if (!f.start() || !fillWideImage(f)) {
        state.SkipWithError("fixture failed");
        return;
    }
    KyXCPCharacteristicSource* cs = f.characteristic(curveName(n));
    double seconds = 0, floorSeconds = 0;
    int opens = 0, points = 0;
    QSize quickSize;
    for (auto _ : state) {
        KyReference<KyXCPCharacteristicViewPresenter> presenter;
        std::unique_ptr<QObject> widget;
        QQuickWidget* quick = nullptr;
        seconds += benchSecondsOf([&] {
            presenter = new KyXCPCharacteristicViewPresenter(f.project.data(), cs);
            widget.reset(presenter->createPresenterWidget());
            auto* view = qobject_cast<KyXCPCharacteristicViewWidget*>(widget.get());
            if (!view)
                return;
            view->resize(1000, 800);
            presenter->showPresenterWindow(nullptr);
            view->show();
            QCoreApplication::processEvents();
            quick = view->findChild<QQuickWidget*>();
            if (quick)
                benchmark::DoNotOptimize(quick->grabFramebuffer());
            benchmark::DoNotOptimize(view->table()->grab());
        });
        QXYSeries* line = curveLine(quick);
        if (!line) {
            state.SkipWithError("the curve view did not load (it needs OpenGL: run under xvfb-run)");
            return;
        }
        points = line->count();
        quickSize = quick->size();
        ++opens;
        widget.reset();
        presenter.reset();
        QCoreApplication::processEvents();
    }

    {
        QQuickWidget floorView;
        floorView.setResizeMode(QQuickWidget::SizeRootObjectToView);
        floorView.resize(quickSize);
        const A2lCharacteristic c = cs->getCharacteristic();
        for (int k = 0; k < opens; ++k) {
            QXYSeries* series = nullptr;
            floorSeconds += benchSecondsOf([&] {
                QQmlComponent component(floorView.engine());
                component.setData(floorQml, QUrl());
                floorView.setContent(QUrl(), &component, component.create());
                floorView.show();
                series = qobject_cast<QXYSeries*>(firstSeries(floorView.rootObject()));
                if (!series)
                    return;
                series->replace(curvePoints(c, n));
                floorView.rootObject()->setProperty("xMax", n);
                QCoreApplication::processEvents();
                benchmark::DoNotOptimize(floorView.grabFramebuffer());
            });
            if (!series || series->count() != n) {
                state.SkipWithError("the floor's chart did not load");
                return;
            }
        }
    }
    f.stop();
    state.counters["seconds_per_open"] = opens ? seconds / opens : 0;
    state.counters["points"] = points;
    benchReportFloor(state, "seconds_per_open", opens ? seconds / opens : 0, opens ? floorSeconds / opens : 0);
}
BENCHMARK(BM_CurveViewOpen)->Arg(4096)->Arg(16384)->Arg(65535)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
