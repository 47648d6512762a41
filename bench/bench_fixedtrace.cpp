// The fixed trace: frames into its model (200 identifiers, the demo
// database attached, 8-byte frames) and paints of its table with 200 rows of
// 64-byte frames, offscreen.
#include "benchqtmain.h"
#include <benchmark/benchmark.h>

#include "kycanfdframedata.h"
#include "kycanframedata.h"
#include "kydbccomponent.h"
#include "kydbccomponentfactory.h"
#include "kyfixedpresenter.h"
#include "kyfixedwidget.h"
#include "kysaefixedlist.h"
#include "kysource.h"

#include <QtCore/QDir>
#include <QtCore/QVector>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>

namespace {

// demo/demo.dbc of the source tree (build/out/bin is three
// levels below it), or KY_DEMO_DBC.
QString demoDBCPath()
{
    const QString fromEnv = qEnvironmentVariable("KY_DEMO_DBC");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir::cleanPath(QCoreApplication::applicationDirPath()
                           + QStringLiteral("/../../../demo/demo.dbc"));
}

KyReference<KySAEData> frame(quint32 id, qint64 time, int length, uchar seed)
{
    uchar bytes[64];
    for (int k = 0; k < length; ++k)
        bytes[k] = uchar(seed + k);
    if (length > 8)
        return KyReference<KySAEData>(new KyCANFDFrameData(id, bytes, uint(length), 0, time, time));
    return KyReference<KySAEData>(new KyCANFrameData(id, bytes, uint(length), 0, time, time));
}

void BM_FramesIntoModel(benchmark::State& state)
{
    KyReference<KyDBCComponent> dbc(
        KyDBCComponentFactory::instance()->createFromFile(nullptr, demoDBCPath(), QString()));
    if (!dbc) {
        state.SkipWithError("demo database not found");
        return;
    }
    KyReference<KySAEFixedList> model(new KySAEFixedList);
    model->setDBC(dbc.data());
    model->trackContentChanges = state.range(0) != 0;
    // 200 identifiers (the demo's three messages among them), 32 frames each.
    QVector<KyReference<KySAEData>> frames;
    for (int round = 0; round < 32; ++round) {
        for (quint32 k = 0; k < 200; ++k)
            frames << frame(0x100 + k, round * 10000 + k, 8, uchar(round));
    }
    const KyReference<KySource> source;
    int next = 0;
    for (auto _ : state) {
        model->addFrame(source, frames[next]);
        if (++next == frames.size())
            next = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FramesIntoModel)->ArgName("track_changes")->Arg(0)->Arg(1);

// range(0): 0 paints the part a 1000 x 1000 window shows, 1 the whole table.
void BM_PaintRows(benchmark::State& state)
{
    KyReference<KyFixedPresenter> presenter(new KyFixedPresenter(nullptr, KyReference<KySource>()));
    KySAEFixedList* model = presenter->getModel();
    model->trackContentChanges = true;
    for (quint32 k = 0; k < 200; ++k) {
        model->addFrame({}, frame(0x400 + k, 1000, 64, 0));
        model->addFrame({}, frame(0x400 + k, 2000, 64, uchar(k & 1)));
    }
    for (int tick = 0; tick < 30; ++tick)
        model->advanceChangeAges();
    QScopedPointer<QObject> view(presenter->createPresenterWidget());
    auto* area = static_cast<QScrollArea*>(view.data());
    area->resize(1000, 1000);
    KyFixedWidget* widget = presenter->getWidget();
    QImage first(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    widget->render(&first); // lays the table out once
    QCoreApplication::processEvents();
    const QRect region = state.range(0) ? QRect(QPoint(0, 0), widget->minimumSize())
                                        : QRect(0, 0, 1000, 1000);
    widget->resize(region.size().expandedTo(widget->minimumSize()));
    QImage image(region.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        widget->render(&image, QPoint(), QRegion(region));
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["rows"] = 200;
    state.counters["lines"] = widget->paintedLineCount();
}
BENCHMARK(BM_PaintRows)->ArgName("whole_table")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
