// Lidar point clouds.
//
// BM_HdlParse: VLP-16 data packets of a sensor at 600 rpm (40 hundredths of
// a degree per block, 75 packets a turn, strongest return) through the HDL
// parser's live entry; packets_per_s is what one thread parses (a VLP-16
// sends 754 a second), with the view's fetch of both arrays once per 300.
// Floor after the loop: the same packets decoded by hand (both firings of
// each block, the azimuth's sine and cosine per firing, the sixteen
// elevations' once) into plain rings of as many points and colours, fetched
// as often (floor_packets_per_s, ratio_to_floor; both wall clock).
// BM_LidarUdpEndToEnd: a sender thread sends VLP-16 packets flat out to a
// UDP server source on 127.0.0.1 under a lidar presenter, whose GUI-thread
// drain hands them to the parser; packets_per_s is what the parser got per
// second, vs_bare_pct that rate as a share of a bare recv() loop's on the
// same stream in the same run (that loop's rate floor_packets_per_s, and
// ratio_to_floor the same share as a fraction).
// BM_PointCloudPaint: one 48,000-point rotation drawn by the lidar canvas's
// renderer (grid included) into a 600 x 440 frame buffer, glFinish after
// each frame; us_per_frame against floor_us_per_frame, a bare glDrawArrays
// of the same buffers in the same context (ratio_to_floor). Needs OpenGL: without a display
// run QT_QPA_PLATFORM=xcb xvfb-run -a bench_lidar (Mesa's llvmpipe).
#include <benchmark/benchmark.h>

#include "benchfloor.h"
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
#include <cmath>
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

// The floor's VLP-16 decoder: columns of 16 points in a ring.
class PlainVlp16
{
public:
    explicit PlainVlp16(int columns) : m_positions(columns * 16 * 3), m_colours(columns * 16 * 3)
    {
        static const int elevations[16] = {-15, 1, -13, 3, -11, 5, -9, 7, -7, 9, -5, 11, -3, 13, -1, 15};
        for (int i = 0; i < 16; ++i) {
            m_cosElevation[i] = std::cos(elevations[i] * M_PI / 180);
            m_sinElevation[i] = std::sin(elevations[i] * M_PI / 180);
        }
    }
    void process(const QByteArray& packet)
    {
        const auto* p = reinterpret_cast<const uchar*>(packet.constData());
        for (int b = 0; b < 12; ++b) {
            const uchar* block = p + 100 * b;
            if (qFromLittleEndian<quint16>(block) != 0xEEFF)
                continue;
            const int a = qFromLittleEndian<quint16>(block + 2);
            const int next = b < 11 ? qFromLittleEndian<quint16>(block + 102) : a;
            const int half = ((next < a ? next + 36000 : next) - a) / 2;
            for (int firing = 0; firing < 2; ++firing) {
                const double azimuth = ((a + firing * half) % 36000) * M_PI / 18000;
                const double sinA = std::sin(azimuth);
                const double cosA = std::cos(azimuth);
                float* pos = m_positions.data() + m_column * 48;
                float* col = m_colours.data() + m_column * 48;
                for (int laser = 0; laser < 16; ++laser) {
                    const uchar* point = block + 4 + 3 * (16 * firing + laser);
                    const double d = qFromLittleEndian<quint16>(point) * 0.002;
                    const double xy = d * m_cosElevation[laser];
                    pos[3 * laser] = float(xy * sinA);
                    pos[3 * laser + 1] = float(xy * cosA);
                    pos[3 * laser + 2] = float(d * m_sinElevation[laser]);
                    const float intensity = point[2] / 255.0f;
                    col[3 * laser] = intensity;
                    col[3 * laser + 1] = 1.0f - intensity;
                    col[3 * laser + 2] = 0.5f;
                }
                m_column = (m_column + 1) % (m_positions.size() / 48);
            }
        }
    }
    void fetch(QVector<float>& positions, QVector<float>& colours) const
    {
        positions = m_positions;
        colours = m_colours;
    }

private:
    QVector<float> m_positions;
    QVector<float> m_colours;
    double m_cosElevation[16];
    double m_sinElevation[16];
    int m_column = 0;
};

void BM_HdlParse(benchmark::State& state)
{
    const QVector<QByteArray> packets = vlp16Turns(4);
    KyReference<KyLiDARHDLParser> parser(new KyLiDARHDLParser(1200));
    qint64 n = 0;
    QElapsedTimer wall;
    wall.start();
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
    const double rate = n / (wall.nsecsElapsed() / 1e9);
    PlainVlp16 plain(1200);
    const double floorSeconds = benchSecondsPerCall([&] {
        for (const QByteArray& p : packets)
            plain.process(p);
        QVector<float> pos, col;
        plain.fetch(pos, col);
        benchmark::DoNotOptimize(pos.constData()[0] + col.constData()[0]);
    });
    state.counters["packets_per_s"] = rate;
    benchReportFloor(state, "packets_per_s", rate, packets.size() / floorSeconds);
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
        benchReportFloor(state, "packets_per_s", parsedRate / runs, bare / runs);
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
        benchReportFloor(state, "us_per_frame", frameUs / frames, floorUs / frames);
    }
}
BENCHMARK(BM_PointCloudPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
