// The fixed trace: frames into its model (200 identifiers, the demo
// database attached, 8-byte frames) and paints of its table with 200 rows of
// 64-byte frames, offscreen.
// BM_FramesIntoModel's floor, after its loop: the same frames into a plain
// QHash of rows by identifier (the last frame, a ring of 15 times, nibble
// ages when tracking), EngineData's three signals decoded by hand
// (floor_frames_per_s, ratio_to_floor; both wall clock).
// BM_PaintRows's floor, after each paint: the same frames drawn as a plain
// QPainter text table of as many lines on an image of the same size
// (floor_ms_per_paint, ratio_to_floor).
#include "benchfloor.h"
#include "benchplaintable.h"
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
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QtEndian>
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

// The floor's row: what the model keeps of an identifier.
struct PlainRow
{
    KyReference<KySAEData> last;
    qint64 times[15] = {};
    int ringStart = 0;
    int ringEnd = 0;
    QByteArray ages;
    double values[3] = {};
};

void plainAdd(QHash<quint32, PlainRow>& rows, const KyReference<KySAEData>& frame, bool track)
{
    PlainRow& row = rows[frame->getId()];
    const QByteArray fresh = frame->toByteArray();
    if (frame->getId() == 256 && fresh.size() >= 4) { // EngineData
        const auto* d = reinterpret_cast<const uchar*>(fresh.constData());
        row.values[0] = qFromLittleEndian<quint16>(d) * 0.25;
        row.values[1] = d[2] - 40.0;
        row.values[2] = d[3] * 0.4;
    }
    if (track && row.last) {
        const QByteArray old = row.last->toByteArray();
        const int n = 2 * fresh.size();
        if (row.ages.size() < n)
            row.ages.resize(n);
        for (int j = 0; j < n && j / 2 < old.size(); ++j) {
            const int shift = (j & 1) ? 0 : 4;
            if (((old[j / 2] >> shift) & 15) == ((fresh[j / 2] >> shift) & 15)) {
                if (row.ages.at(j) == 0)
                    row.ages[j] = 1;
            } else {
                row.ages[j] = 0;
            }
        }
    }
    row.last = frame;
    row.times[row.ringEnd] = frame->getTimeStampInUs();
    row.ringEnd = (row.ringEnd + 1) % 15;
    if (row.ringEnd == row.ringStart)
        row.ringStart = (row.ringStart + 1) % 15;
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
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        model->addFrame(source, frames[next]);
        if (++next == frames.size())
            next = 0;
    }
    const double rate = state.iterations() / (wall.nsecsElapsed() / 1e9);
    QHash<quint32, PlainRow> rows;
    const double floorSeconds = benchSecondsPerCall([&] {
        for (const KyReference<KySAEData>& f : qAsConst(frames))
            plainAdd(rows, f, model->trackContentChanges);
    });
    state.SetItemsProcessed(state.iterations());
    state.counters["frames_per_s"] = rate;
    benchReportFloor(state, "frames_per_s", rate, frames.size() / floorSeconds);
}
BENCHMARK(BM_FramesIntoModel)->ArgName("track_changes")->Arg(0)->Arg(1);

// range(0): 0 paints the part a 1000 x 1000 window shows, 1 the whole table.
void BM_PaintRows(benchmark::State& state)
{
    KyReference<KyFixedPresenter> presenter(new KyFixedPresenter(nullptr, KyReference<KySource>()));
    KySAEFixedList* model = presenter->getModel();
    model->trackContentChanges = true;
    QVector<KyReference<KySAEData>> last;
    for (quint32 k = 0; k < 200; ++k) {
        model->addFrame({}, frame(0x400 + k, 1000, 64, 0));
        last << frame(0x400 + k, 2000, 64, uchar(k & 1));
        model->addFrame({}, last.back());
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
    QVector<KySAEData*> shown;
    for (const KyReference<KySAEData>& f : qAsConst(last))
        shown << f.data();
    QImage plain(region.size(), QImage::Format_ARGB32_Premultiplied);
    double seconds = 0;
    double floorSeconds = 0;
    int extra = 0;
    const int bytesPerLine = 64 / qMax(1, shown.first()->getNumberOfLinesToRender(extra));
    for (auto _ : state) {
        seconds += benchSecondsOf([&] { widget->render(&image, QPoint(), QRegion(region)); });
        benchmark::DoNotOptimize(image.constBits());
        floorSeconds += benchSecondsOf([&] { benchPaintPlainRows(plain, widget->font(), shown, bytesPerLine); });
        benchmark::DoNotOptimize(plain.constBits());
    }
    const double ms = 1000 * seconds / double(state.iterations());
    state.counters["ms_per_paint"] = ms;
    benchReportFloor(state, "ms_per_paint", ms, 1000 * floorSeconds / double(state.iterations()));
    state.counters["rows"] = 200;
    state.counters["lines"] = widget->paintedLineCount();
}
BENCHMARK(BM_PaintRows)->ArgName("whole_table")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
