// Lidar point clouds.
//
// BM_HdlParse: VLP-16 data packets of a sensor at 600 rpm (40 hundredths of
// a degree per block, 75 packets a turn, strongest return) through the HDL
// parser's live entry; packets_per_s is what one thread parses (a VLP-16
// sends 754 a second), with the view's fetch of both arrays once per 300.
// BM_LidarUdpEndToEnd: a sender thread sends VLP-16 packets flat out to a
// UDP server source on 127.0.0.1 under a lidar presenter, whose GUI-thread
// drain hands them to the parser; packets_per_s is what the parser got per
// second, vs_bare_pct that rate as a share of a bare recv() loop's on the
// same stream in the same run.
// BM_PointCloudPaint: one 48,000-point rotation drawn by the lidar canvas's
// renderer (grid included) into a 600 x 440 frame buffer, glFinish after
// each frame; us_per_frame against floor_us_per_frame, a bare glDrawArrays
// of the same buffers in the same context. Needs OpenGL: without a display
// run QT_QPA_PLATFORM=xcb xvfb-run -a bench_lidar (Mesa's llvmpipe).
#include <benchmark/benchmark.h>

#include "benchqtmain.h"
#include "kylidarcanvas.h"
#include "kylidarhdlparser.h"
#include "kylidarpresenter.h"
#include "kylogdatafile.h"
#include "kyreference.h"
#include "kytimer.h"
#include "kyudpsocketsource.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QtEndian>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLBuffer>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFramebufferObject>
#include <QtGui/QOpenGLFunctions>
#include <QtGui/QOpenGLShaderProgram>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>

namespace {

QVector<QByteArray> vlp16Turns(int turns)
{
    std::mt19937 rng(79);
    QVector<QByteArray> packets;
    int angle = 0;
    for (int p = 0; p < 75 * turns; ++p) {
        QByteArray pkt(KyLiDARHDLParser::HDL_PACKET_SIZE, '\0');
        for (int b = 0; b < 12; ++b) {
            char* blk = pkt.data() + 100 * b;
            qToLittleEndian<quint16>(0xEEFF, blk);
            qToLittleEndian<quint16>(quint16(angle), blk + 2);
            angle = (angle + 40) % 36000;
            for (int k = 0; k < 32; ++k) {
                qToLittleEndian<quint16>(quint16(200 + rng() % 20000), blk + 4 + 3 * k);
                blk[6 + 3 * k] = char(rng() % 256);
            }
        }
        qToLittleEndian<quint16>(0x2237, pkt.data() + 1204);
        packets.append(pkt);
    }
    return packets;
}

void BM_HdlParse(benchmark::State& state)
{
    const QVector<QByteArray> packets = vlp16Turns(4);
    KyReference<KyLiDARHDLParser> parser(new KyLiDARHDLParser(1200));
    qint64 n = 0;
    for (auto _ : state) {
        for (const QByteArray& p : packets)
            parser->processData(p);
        // The view takes the arrays once per tick (every 188 packets at 754
        // a second; here every 300) and drops them after the upload, as the
        // presenter's upload does.
        QVector<float> pos, col;
        parser->getPositionAndColorArray(pos, col);
        benchmark::DoNotOptimize(pos.constData()[0] + col.constData()[0]);
        n += packets.size();
    }
    state.counters["packets_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HdlParse)->Unit(benchmark::kMillisecond)->UseRealTime();

using Clock = std::chrono::steady_clock;
constexpr int EndToEndPackets = 100000;

// Counts what reaches the parser's live entry.
class CountingParser : public KyLiDARHDLParser
{
public:
    CountingParser() : KyLiDARHDLParser(1200) {}
    void processData(const QByteArray& packet) override
    {
        KyLiDARHDLParser::processData(packet);
        ++parsed;
    }
    std::atomic<qint64> parsed{0};

protected:
    ~CountingParser() override = default;
};

class BenchLidarPresenter : public KyLiDARPresenter
{
public:
    BenchLidarPresenter(KyLiDARHDLParser* parser, KySource* source)
        : KyLiDARPresenter(parser, QUrl(QStringLiteral("qrc:/lidar/ui/VelodyneView.qml")), nullptr, source)
    {
    }
    const QString getObjectText() override { return QStringLiteral("bench"); }
    QIcon getIcon() override { return QIcon(); }
    KyPresenterDescriptor* getDescriptor() override { return nullptr; }

protected:
    ~BenchLidarPresenter() override = default;
};

sockaddr_in loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

QThread* startSender(quint16 port, const QVector<QByteArray>& packets, int count)
{
    return QThread::create([port, packets, count] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in to = loopback(port);
        for (int i = 0; i < count; ++i) {
            const QByteArray& p = packets.at(i % packets.size());
            ::sendto(fd, p.constData(), size_t(p.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
        ::close(fd);
    });
}

// Seconds from the first send until a bare recv() loop stops receiving for
// 100 ms; the datagrams received in *received.
double bareRate(const QVector<QByteArray>& packets, qint64* received)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const quint16 port = freePort();
    sockaddr_in a = loopback(port);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    timeval timeout{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The receive buffer the UDP socket source asks for (4 MiB), so both
    // readers face the same kernel queue.
    const int buffer4M = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer4M, sizeof buffer4M);
    QThread* sender = startSender(port, packets, EndToEndPackets);
    const Clock::time_point start = Clock::now();
    sender->start();
    char buffer[2048];
    qint64 n = 0;
    Clock::time_point last = start;
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        ++n;
        last = Clock::now();
    }
    sender->wait();
    delete sender;
    ::close(fd);
    *received = n;
    return n / std::max(1e-9, std::chrono::duration<double>(last - start).count());
}

void BM_LidarUdpEndToEnd(benchmark::State& state)
{
    const QVector<QByteArray> packets = vlp16Turns(4);
    QTemporaryDir dir;
    double parsedRate = 0, bare = 0;
    int runs = 0;
    for (auto _ : state) {
        const quint16 port = freePort();
        KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(nullptr));
        source->setSocketMode(1);
        source->setListenAddress(QStringLiteral("127.0.0.1"));
        source->setSocketPort(port);
        auto* parser = new CountingParser;
        KyReference<BenchLidarPresenter> presenter(new BenchLidarPresenter(parser, source.data()));
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source.data(), 1));
        file->setObjectID(quint64(++runs));
        file->setProjectDirectory(dir.path());
        file->setSuffix(QStringLiteral("udp"));
        KyReference<KyTimer> clock(new KyTimer);
        source->prepare(clock.data());
        while (!source->isReady())
            QCoreApplication::processEvents();
        if (!source->record(file.data(), 0)) {
            state.SkipWithError("record failed");
            break;
        }
        QThread* sender = startSender(port, packets, EndToEndPackets);
        const Clock::time_point start = Clock::now();
        sender->start();
        qint64 seen = 0;
        Clock::time_point last = start;
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const qint64 now = parser->parsed.load();
            if (now != seen) {
                seen = now;
                last = Clock::now();
            } else if (sender->isFinished() && Clock::now() - last > std::chrono::milliseconds(100)) {
                break;
            }
        }
        sender->wait();
        delete sender;
        source->stop();
        source->waitForIdle();
        parsedRate += seen / std::max(1e-9, std::chrono::duration<double>(last - start).count());
        qint64 bareReceived = 0;
        bare += bareRate(packets, &bareReceived);
        state.counters["parsed"] = double(seen);
        state.counters["bare_received"] = double(bareReceived);
    }
    if (runs > 0) {
        state.counters["packets_per_s"] = parsedRate / runs;
        state.counters["vs_bare_pct"] = 100.0 * parsedRate / std::max(1e-9, bare);
    }
}
BENCHMARK(BM_LidarUdpEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PointCloudPaint(benchmark::State& state)
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) {
        state.SkipWithError("no OpenGL context (run under xvfb-run -a)");
        return;
    }
    const QSize size(600, 440);
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    QOpenGLFramebufferObject fbo(size, format);
    fbo.bind();
    // A full VLP-16 rotation: 48,000 points.
    QVector<float> pos, col;
    std::mt19937 rng(7);
    for (int i = 0; i < 48000; ++i) {
        const float a = float(i) * 0.00013f, r = 2.0f + float(rng() % 1000) / 100.0f;
        pos << r * std::cos(a * 50) << float(rng() % 300) / 100.0f << r * std::sin(a * 50);
        col << float(rng() % 255) / 255.0f + 0.01f << 0.5f << 0.5f;
    }
    KyLiDARCanvas canvas;
    canvas.setSize(QSizeF(size));
    canvas.canvasContext()->bindBuffer(0x8892, KyLiDARCanvasContext::PositionBufferId);
    canvas.canvasContext()->bufferData(0x8892, pos);
    canvas.canvasContext()->bindBuffer(0x8892, KyLiDARCanvasContext::ColourBufferId);
    canvas.canvasContext()->bufferData(0x8892, col);
    KyLiDARCanvasPainter painter;
    QOpenGLFunctions* gl = context.functions();
    painter.paint(&canvas, size); // uploads once, as a view does per tick
    gl->glFinish();

    // The floor: the same buffers with a bare program and one glDrawArrays.
    QOpenGLShaderProgram bare;
    bare.addShaderFromSourceCode(QOpenGLShader::Vertex,
                                 "attribute highp vec3 position; attribute lowp vec3 colour; uniform highp mat4 mvp;"
                                 "varying lowp vec3 c; void main() { c = colour; gl_PointSize = 2.14; gl_Position = mvp * vec4(position, 1.0); }");
    bare.addShaderFromSourceCode(QOpenGLShader::Fragment, "varying lowp vec3 c; void main() { gl_FragColor = vec4(c, 1.0); }");
    bare.bindAttributeLocation("position", 0);
    bare.bindAttributeLocation("colour", 1);
    bare.link();
    QOpenGLBuffer vb, cb;
    vb.create();
    vb.bind();
    vb.allocate(pos.constData(), int(pos.size() * sizeof(float)));
    cb.create();
    cb.bind();
    cb.allocate(col.constData(), int(col.size() * sizeof(float)));
    const QMatrix4x4 mvp = canvas.viewProjection(size.width(), size.height());
    const auto floorFrame = [&] {
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        bare.bind();
        bare.setUniformValue("mvp", mvp);
        vb.bind();
        bare.enableAttributeArray(0);
        bare.setAttributeBuffer(0, GL_FLOAT, 0, 3);
        cb.bind();
        bare.enableAttributeArray(1);
        bare.setAttributeBuffer(1, GL_FLOAT, 0, 3);
        gl->glDrawArrays(GL_POINTS, 0, 48000);
        bare.release();
        gl->glFinish();
    };
    double frameUs = 0, floorUs = 0;
    qint64 frames = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        painter.paint(&canvas, size);
        gl->glFinish();
        auto t1 = Clock::now();
        floorFrame();
        auto t2 = Clock::now();
        frameUs += std::chrono::duration<double, std::micro>(t1 - t0).count();
        floorUs += std::chrono::duration<double, std::micro>(t2 - t1).count();
        ++frames;
    }
    fbo.release();
    if (frames > 0) {
        state.counters["us_per_frame"] = frameUs / frames;
        state.counters["floor_us_per_frame"] = floorUs / frames;
    }
}
BENCHMARK(BM_PointCloudPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
