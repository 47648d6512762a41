// The MATLAB bridge over the tests' simulated engine library, loaded as a
// QML view loads it (com.drevant.Matlab from plugins/qml).
//
// BM_MatlabArrayToImage: a 1920 x 1080 x 3 uint8 array in the engine session
// read into an RGB image by MathEngine.arrayToImage, repeatedly.
// us_per_image must stay at or below 10,000; floor_us_per_image is the same
// run's plain column-major to interleaved copy of the same elements
// (ratio_to_floor).
#include <benchmark/benchmark.h>

#include "benchfloor.h"

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtQml/QJSValue>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Pushes a test array into a simulated engine through C entry points found at run time, then reads
// it back through a QML object's invokable methods, timing each read beside a hand-written copy.
// The library path and the import folder travel in environment variables, which main fills in
// before any benchmark runs. The session must answer a read before the array is put, and the local
// array must outlive the loop because the copy reads from it.
constexpr size_t Rows = 1080, Cols = 1920, Planes = 3;

// Entry points looked up by name with dlsym; each cast takes its type from the member, so a
// signature is written only here.
struct Fake
{
    void* (*create)(size_t, const size_t*, int, int) = nullptr;
    void* (*data)(void*) = nullptr;
    int (*put)(void*, const char*, void*) = nullptr;
    void (*destroy)(void*) = nullptr;
};

void BM_MatlabArrayToImage(benchmark::State& state)
{
    void* library = dlopen(qgetenv("PELKORA_MATLAB_ENGINE").constData(), RTLD_NOW);
    if (!library) {
        state.SkipWithError("simulated engine library not found");
        return;
    }
    Fake fake;
    fake.create = reinterpret_cast<decltype(fake.create)>(dlsym(library, "mxCreateNumericArray"));
    fake.data = reinterpret_cast<decltype(fake.data)>(dlsym(library, "mxGetData"));
    fake.put = reinterpret_cast<decltype(fake.put)>(dlsym(library, "engPutVariable"));
    fake.destroy = reinterpret_cast<decltype(fake.destroy)>(dlsym(library, "mxDestroyArray"));

    QQmlEngine qml;
    qml.addImportPath(QString::fromLocal8Bit(qgetenv("KY_BENCH_QML_IMPORT_DIR")));
    QQmlComponent component(&qml);
    component.setData("import com.drevant.Matlab 1.0\nMathEngine {}\n", QUrl());
    // Declared after the engine, so the object is destroyed before the engine that created it.
    std::unique_ptr<QObject> math(component.create());
    if (!math) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    // Start the session and wait until it answers reads.
    int id = 0;
    QMetaObject::invokeMethod(math.get(), "evaluate", Q_RETURN_ARG(int, id), Q_ARG(QString, "ready = 1"));
    // Polls up to 500 times with 10 ms sleeps, about 5 s of sleeping at most; a null or undefined
    // value counts as not ready yet.
    for (int i = 0; i < 500; ++i) {
        QJSValue ready;
        QMetaObject::invokeMethod(math.get(), "arrayToVar", Q_RETURN_ARG(QJSValue, ready), Q_ARG(QString, "ready"));
        if (!ready.isNull() && !ready.isUndefined())
            break;
        QThread::msleep(10);
    }

    const size_t dims[3] = {Rows, Cols, Planes};
    void* array = fake.create(3, dims, 9 /* uint8 */, 0);
    auto* elements = static_cast<unsigned char*>(fake.data(array));
    // The cast keeps the low byte, so values wrap: i = 37 gives 259, stored as 3.
    for (size_t i = 0; i < Rows * Cols * Planes; ++i)
        elements[i] = static_cast<unsigned char>(i * 7);
    fake.put(nullptr, "I", array); // the session keeps its own copy

    double imageSeconds = 0;
    double floorSeconds = 0;
    std::vector<unsigned char> interleaved(Rows * Cols * Planes);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        QObject* image = nullptr;
        QMetaObject::invokeMethod(math.get(), "arrayToImage", Q_RETURN_ARG(QObject*, image), Q_ARG(QString, "I"));
        auto t1 = std::chrono::steady_clock::now();
        if (!image) {
            state.SkipWithError("arrayToImage gave no image");
            break;
        }
        delete image;
        const size_t plane = Rows * Cols;
        // The source runs down columns, one plane after another; the target runs along rows with
        // the planes side by side. For r = 2, c = 3, k = 1, element 2,073,600 + 3,240 + 2 =
        // 2,076,842 goes to byte 11,520 + 10 = 11,530.
        for (size_t r = 0; r < Rows; ++r) {
            unsigned char* line = interleaved.data() + r * Cols * Planes;
            for (size_t c = 0; c < Cols; ++c)
                for (size_t k = 0; k < Planes; ++k)
                    line[c * Planes + k] = elements[k * plane + c * Rows + r];
        }
        // Makes the copy's result count as used, so the compiler cannot drop the loops being
        // timed.
        benchmark::DoNotOptimize(interleaved.data());
        auto t2 = std::chrono::steady_clock::now();
        imageSeconds += std::chrono::duration<double>(t1 - t0).count();
        floorSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    // Freed only after the loop, since elements points into this array.
    fake.destroy(array);
    const double n = double(state.iterations());
    if (n > 0) {
        state.counters["us_per_image"] = 1e6 * imageSeconds / n;
        benchReportFloor(state, "us_per_image", 1e6 * imageSeconds / n, 1e6 * floorSeconds / n);
    }
}
BENCHMARK(BM_MatlabArrayToImage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
#ifdef KY_FAKE_MATLAB
    // A value already in the environment wins over the built-in default.
    if (qEnvironmentVariableIsEmpty("PELKORA_MATLAB_ENGINE"))
        qputenv("PELKORA_MATLAB_ENGINE", KY_FAKE_MATLAB);
#endif
#ifdef KY_QML_IMPORT_DIR
    if (qEnvironmentVariableIsEmpty("KY_BENCH_QML_IMPORT_DIR"))
        qputenv("KY_BENCH_QML_IMPORT_DIR", KY_QML_IMPORT_DIR);
#endif
    // The platform is chosen while QGuiApplication is constructed, so this must be set first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
