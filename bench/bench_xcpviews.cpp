// The XCP characteristic view's user-facing paths.
//
// BM_XcpEditDownload: a MAP cell of the view edited through the table's
//   commit handler (the cell's text set, as the editor does on Return) until
//   the test slave's memory holds the new raw bytes, over UDP on 127.0.0.1
//   (the project armed, the master connected). edit_latency_p99_us, at most
//   2,000. download_floor_p99_us: the same bytes sent by calDownload alone in
//   the same run, alternating with the edits. floor_udp_round_trip_p99_us: a
//   bare UDP round trip on 127.0.0.1 (a datagram of a DOWNLOAD's size to a
//   blocking echo thread and back), also alternating with the edits;
//   ratio_to_floor: edit_latency_p99_us of it; ratio_to_download_floor:
//   edit_latency_p99_us of download_floor_p99_us.
// BM_XcpMapTableFill: the view's table refilled (updateMapTable) and the map
//   view's QML updateData run for a 64 x 64 MAP: us_per_fill, at most
//   100,000. floor_us_per_fill: readDataAsStr of the 4,096 elements alone
//   (ratio_to_floor: us_per_fill of it).
//   The map view needs OpenGL: run under xvfb-run (QT_QPA_PLATFORM=xcb).
//
// The benchmark's thread is the GUI thread; the XCP worker, the UDP source
// and the slave server run on their own.

#include "benchqtmain.h"
#include "kyxcpviewfixture.h"

#include "kyxcpcharacteristicviewwidget.h"

#include <benchmark/benchmark.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QtEndian>
#include <QtQuick/QQuickItem>
#include <QtQuickWidgets/QQuickWidget>
#include <QtWidgets/QTableWidget>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using namespace kyxcpview;

namespace {

constexpr int Edits = 1000;

double percentile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[size_t(q * double(v.size() - 1))];
}

// A bare UDP round trip on 127.0.0.1: a blocking echo on a thread of its own
// and a blocking client on the caller's thread, no Qt between.
class UdpRoundTrip
{
public:
    UdpRoundTrip()
    {
        m_echo = ::socket(AF_INET, SOCK_DGRAM, 0);
        m_client = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        timeval slice{0, 100000};
        ::setsockopt(m_echo, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
        timeval limit{2, 0};
        ::setsockopt(m_client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        m_ok = m_echo >= 0 && m_client >= 0
               && ::bind(m_echo, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
               && ::getsockname(m_echo, reinterpret_cast<sockaddr*>(&address), &length) == 0
               && ::connect(m_client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (m_ok)
            m_thread = std::thread([this] { echo(); });
    }
    ~UdpRoundTrip()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_echo >= 0)
            ::close(m_echo);
        if (m_client >= 0)
            ::close(m_client);
    }
    bool isOk() const { return m_ok; }
    // Microseconds of one round trip; -1 when no echo came within 2 s.
    double once()
    {
        char frame[14] = {10, 0, 1, 0, char(0xF0), 8};
        char back[64];
        QElapsedTimer clock;
        clock.start();
        if (::send(m_client, frame, sizeof frame, 0) != qint64(sizeof frame)
            || ::recv(m_client, back, sizeof back, 0) != qint64(sizeof frame))
            return -1;
        return double(clock.nsecsElapsed()) / 1000.0;
    }

private:
    void echo()
    {
        char buffer[64];
        while (!m_stop) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_echo, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n > 0)
                ::sendto(m_echo, buffer, size_t(n), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }

    int m_echo = -1;
    int m_client = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Microseconds until the slave's UWORD at address is raw; -1 after 2 s.
double waitForRaw(const Fixture& f, quint32 address, quint16 raw, const QElapsedTimer& clock)
{
    while (clock.nsecsElapsed() < 2000000000LL) {
        if (rawAt(f.slave->memory(), address) == raw)
            return double(clock.nsecsElapsed()) / 1000.0;
    }
    return -1;
}

void BM_XcpEditDownload(benchmark::State& state)
{
    Fixture f;
    if (!f.start()) {
        state.SkipWithError("fixture failed");
        return;
    }
    std::vector<double> edits, floor, roundTrips, commits, warmUp;
    UdpRoundTrip bare;
    if (!bare.isOk()) {
        state.SkipWithError("no UDP sockets on 127.0.0.1");
        f.stop();
        return;
    }
    {
        KyXCPCharacteristicSource* cs = f.characteristic(QStringLiteral("Map"));
        KyReference<KyXCPCharacteristicViewPresenter> presenter(new KyXCPCharacteristicViewPresenter(f.project.data(), cs));
        std::unique_ptr<QObject> widget(presenter->createPresenterWidget());
        auto* view = qobject_cast<KyXCPCharacteristicViewWidget*>(widget.get());
        if (!view || !f.armAndConnect()) {
            state.SkipWithError("view or master connection failed");
            f.stop();
            return;
        }
        // Cell (row 3, column 2): element (x 3, y 2).
        const quint32 address = Base + 0x10 + 2 * (3 + 4 * 2);
        const A2lCharacteristic c = cs->getCharacteristic();
        QTableWidgetItem* item = view->table()->item(3, 2);
        // Warm-up: the master finishes its session set-up after CONNECT.
        for (int i = 0; i < 20; ++i) {
            char bytes[2];
            qToLittleEndian<quint16>(quint16(1000 + i), bytes);
            QElapsedTimer clock;
            clock.start();
            cs->calDownload(0, address, 2, QByteArray(bytes, 2));
            warmUp.push_back(waitForRaw(f, address, quint16(1000 + i), clock));
        }
        for (auto _ : state) {
            for (int i = 0; i < Edits; ++i) {
                // Edit: raw 100 + i (phys 0.5 raw + 1).
                const quint16 raw = quint16(100 + 2 * (i % 200));
                QElapsedTimer clock;
                clock.start();
                item->setText(QString::number(0.5 * raw + 1));
                const double commitUs = double(clock.nsecsElapsed()) / 1000.0;
                const double us = waitForRaw(f, address, raw, clock);
                commits.push_back(commitUs);
                if (us < 0) {
                    state.SkipWithError("edit did not reach the slave");
                    break;
                }
                edits.push_back(us);
                // Floor: the next raw value by calDownload alone.
                char bytes[2];
                qToLittleEndian<quint16>(quint16(raw + 1), bytes);
                clock.restart();
                cs->calDownload(0, address, 2, QByteArray(bytes, 2));
                const double floorUs = waitForRaw(f, address, quint16(raw + 1), clock);
                if (floorUs < 0) {
                    state.SkipWithError("download did not reach the slave");
                    break;
                }
                floor.push_back(floorUs);
                // The image follows the slave so the next edit's text differs.
                f.writeImage(address, QByteArray(bytes, 2));
                const double roundTripUs = bare.once();
                if (roundTripUs < 0) {
                    state.SkipWithError("the bare UDP echo did not answer");
                    break;
                }
                roundTrips.push_back(roundTripUs);
            }
        }
        widget.reset();
        presenter.reset();
    }
    f.stop();
    state.counters["edit_latency_p50_us"] = percentile(edits, 0.5);
    state.counters["edit_latency_p99_us"] = percentile(edits, 0.99);
    state.counters["download_floor_p99_us"] = percentile(floor, 0.99);
    // The edit path beyond the master's own download.
    state.counters["ratio_to_download_floor"] =
        percentile(floor, 0.99) > 0 ? percentile(edits, 0.99) / percentile(floor, 0.99) : 0;
    const double floorP99 = percentile(roundTrips, 0.99);
    state.counters["floor_udp_round_trip_p99_us"] = floorP99;
    state.counters["ratio_to_floor"] = floorP99 > 0 ? percentile(edits, 0.99) / floorP99 : 0;
    state.counters["edits"] = double(edits.size());
    state.counters["commit_p99_us"] = percentile(commits, 0.99);
    state.counters["warm_up_max_us"] = percentile(warmUp, 1.0);
    state.counters["edit_max_us"] = percentile(edits, 1.0);
}
BENCHMARK(BM_XcpEditDownload)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_XcpMapTableFill(benchmark::State& state)
{
    // The plug-in registers the map view's QML axis formatter type.
    static const bool loaded = Fixture::loadPlugin();
    if (!loaded) {
        state.SkipWithError("xcp_presenter not found in plugins/presenter");
        return;
    }
    Fixture f;
    if (!f.start()) {
        state.SkipWithError("fixture failed");
        return;
    }
    // Distinct raw values in every element.
    QByteArray image(2 * 64 * 64, '\0');
    for (int k = 0; k < 64 * 64; ++k)
        qToLittleEndian<quint16>(quint16(k * 7), image.data() + 2 * k);
    f.writeImage(0x2000, image);
    double fillUs = 0, floorUs = 0;
    int fills = 0;
    {
        KyXCPCharacteristicSource* cs = f.characteristic(QStringLiteral("Map64"));
        KyReference<KyXCPCharacteristicViewPresenter> presenter(new KyXCPCharacteristicViewPresenter(f.project.data(), cs));
        std::unique_ptr<QObject> widget(presenter->createPresenterWidget());
        auto* view = qobject_cast<KyXCPCharacteristicViewWidget*>(widget.get());
        presenter->showPresenterWindow(nullptr);
        auto* quick = view ? view->findChild<QQuickWidget*>() : nullptr;
        QObject* root = quick ? quick->rootObject() : nullptr;
        if (!root || view->table()->rowCount() != 64 || view->table()->columnCount() != 64) {
            state.SkipWithError("the map view did not load (it needs OpenGL: run under xvfb-run)");
            widget.reset();
            presenter.reset();
            f.stop();
            return;
        }
        const A2lCharacteristic c = cs->getCharacteristic();
        for (auto _ : state) {
            QElapsedTimer clock;
            clock.start();
            presenter->updateMapTable();
            QMetaObject::invokeMethod(root, "updateData");
            fillUs += double(clock.nsecsElapsed()) / 1000.0;
            clock.restart();
            QStringList texts;
            texts.reserve(64 * 64);
            for (unsigned x = 0; x < 64; ++x)
                for (unsigned y = 0; y < 64; ++y)
                    texts << c.readDataAsStr(x, y);
            benchmark::DoNotOptimize(texts);
            floorUs += double(clock.nsecsElapsed()) / 1000.0;
            ++fills;
        }
        widget.reset();
        presenter.reset();
    }
    f.stop();
    state.counters["us_per_fill"] = fills ? fillUs / fills : 0;
    state.counters["floor_us_per_fill"] = fills ? floorUs / fills : 0;
    state.counters["ratio_to_floor"] = floorUs > 0 ? fillUs / floorUs : 0;
}
BENCHMARK(BM_XcpMapTableFill)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
