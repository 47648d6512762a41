// GVSP receive rate of the GigE Vision camera over loopback: the bench plays
// the camera on 127.0.0.2 (GVCP answers, then a GVSP sender thread).
// BM_GvspReceive runs its floor after its own run: a bare receive loop of the
// same paced stream (floor_frames_per_s, ratio_to_floor). frames_per_s is 0
// unless every frame came in order; frames_in_order and dropped tell how far
// it got.
#include "benchfloor.h"
#include "kycvvideocapture.h"
#include "kygigaevisioncamera.h"
#include "kygigaevisiondevice.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kFrames = 1000;
constexpr int kPacketSize = 1500;
constexpr int kPayload = kPacketSize - 36;
constexpr int kPackets = (kWidth * kHeight + kPayload - 1) / kPayload; // 896
constexpr const char* kCameraIp = "127.0.0.2";
// The camera's frame interval: 120 frames/s.
constexpr std::chrono::nanoseconds kInterval(1000000000 / 120);

const char* const kXml =
    "<?xml version=\"1.0\"?>\n<RegisterDescription xmlns=\"http://www.genicam.org/GenApi/Version_1_0\">"
    "<Integer Name=\"GevSCDA\"><pValue>GevSCDAReg</pValue></Integer>"
    "<Integer Name=\"GevSCPHostPort\"><pValue>GevSCPHostPortReg</pValue></Integer>"
    "<IntReg Name=\"GevSCDAReg\"><Address>0x0D18</Address><Endianess>BigEndian</Endianess></IntReg>"
    "<IntReg Name=\"GevSCPHostPortReg\"><Address>0x0D00</Address><Endianess>BigEndian</Endianess></IntReg>"
    "<IntReg Name=\"AcquisitionReg\"><Address>0x10200</Address><Endianess>BigEndian</Endianess></IntReg>"
    "<Command Name=\"AcquisitionStart\"><pValue>AcquisitionReg</pValue><CommandValue>1</CommandValue></Command>"
    "<Command Name=\"AcquisitionStop\"><pValue>AcquisitionReg</pValue><CommandValue>0</CommandValue></Command>"
    "</RegisterDescription>";

sockaddr_in address(const char* ip, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
void putBe32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v); }

// GVCP side of the camera: registers and memory in one byte space.
class BenchCamera
{
public:
    BenchCamera() : m_memory(0x40000, 0)
    {
        const std::string xml = kXml;
        std::memcpy(m_memory.data() + 0x20000, xml.data(), xml.size());
        char url[64];
        std::snprintf(url, sizeof url, "Local:bench.xml;20000;%zx", xml.size());
        std::memcpy(m_memory.data() + 0x200, url, std::strlen(url));
        putBe32(m_memory.data() + 0x0D04, kPacketSize);
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const sockaddr_in a = address(kCameraIp, 3956);
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        m_thread = std::thread([this] { serve(); });
    }
    ~BenchCamera()
    {
        m_running = false;
        m_thread.join();
        ::close(m_fd);
    }
    bool bound() const { return m_bound; }
    uint32_t reg(uint32_t a) const { return be32(m_memory.data() + a); }

private:
    void serve()
    {
        uint8_t in[2048];
        uint8_t out[1024];
        while (m_running) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            const ssize_t n = ::recvfrom(m_fd, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&peer), &len);
            if (n < 12)
                continue;
            const uint16_t code = uint16_t((in[2] << 8) | in[3]);
            const uint32_t addr = be32(in + 8);
            size_t size = 12;
            std::memset(out, 0, 12);
            out[2] = 0;
            out[3] = uint8_t(code + 1);
            out[6] = in[6];
            out[7] = in[7];
            if (code == 0x80) {
                std::memcpy(out + 8, m_memory.data() + addr, 4);
            } else if (code == 0x82) {
                std::memcpy(m_memory.data() + addr, in + 12, 4);
            } else if (code == 0x84) {
                const uint16_t count = uint16_t((in[14] << 8) | in[15]);
                putBe32(out + 8, addr);
                std::memcpy(out + 12, m_memory.data() + addr, count);
                size = 12 + count;
            } else if (code == 0x86) {
                std::memcpy(m_memory.data() + addr, in + 12, size_t(n - 12));
            }
            out[4] = uint8_t((size - 8) >> 8);
            out[5] = uint8_t(size - 8);
            ::sendto(m_fd, out, size, 0, reinterpret_cast<sockaddr*>(&peer), len);
        }
    }

    std::vector<uint8_t> m_memory;
    int m_fd = -1;
    bool m_bound = false;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

// Sends kFrames Mono8 blocks to `dest`, frame n carrying n in its first two
// pixels; `interval` 0 sends flat out.
void sendStream(const sockaddr_in& dest, std::chrono::nanoseconds interval)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in from = address(kCameraIp, 0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight, 0x55);
    uint8_t packet[kPacketSize];
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kFrames; ++n) {
        if (interval.count())
            std::this_thread::sleep_until(start + interval * n);
        pixels[0] = uint8_t(n >> 8);
        pixels[1] = uint8_t(n);
        const uint16_t block = uint16_t(n % 0xFFFF + 1);
        auto header = [&](int format, uint32_t id) {
            std::memset(packet, 0, 8);
            packet[2] = uint8_t(block >> 8);
            packet[3] = uint8_t(block);
            putBe32(packet + 4, (uint32_t(format) << 24) | id);
        };
        header(1, 0);
        std::memset(packet + 8, 0, 36);
        packet[11] = 1;
        putBe32(packet + 20, 0x01080001);
        putBe32(packet + 24, kWidth);
        putBe32(packet + 28, kHeight);
        ::sendto(fd, packet, 44, 0, reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
        for (int id = 1; id <= kPackets; ++id) {
            header(3, uint32_t(id));
            const size_t offset = size_t(id - 1) * kPayload;
            const size_t length = std::min<size_t>(kPayload, pixels.size() - offset);
            std::memcpy(packet + 8, pixels.data() + offset, length);
            ::sendto(fd, packet, 8 + length, 0, reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
        }
        header(2, kPackets + 1);
        ::sendto(fd, packet, 16, 0, reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
    }
    ::close(fd);
}

// Frames whose packets all arrived, per second, through a bare receive loop
// (16 MiB buffer) of kFrames sent every `interval` (0: flat out).
double floorFramesPerSecond(std::chrono::nanoseconds interval)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    int buffer = 16 * 1024 * 1024;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in local = address("127.0.0.1", 0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    socklen_t len = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    std::vector<int> counts(0x10000, 0);
    int complete = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([local, interval] { sendStream(local, interval); });
    uint8_t datagram[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            break;
        const ssize_t n = ::recv(fd, datagram, sizeof datagram, 0);
        if (n < 8)
            continue;
        const uint16_t block = uint16_t((datagram[2] << 8) | datagram[3]);
        if (datagram[4] == 3)
            ++counts[block];
        else if (datagram[4] == 2 && counts[block] == kPackets)
            ++complete;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - 0.2;
    sender.join();
    ::close(fd);
    return complete / seconds;
}

void BM_GvspReceive(benchmark::State& state)
{
    double framesPerSecond = 0;
    double floor = 0;
    int good = 0;
    quint64 dropped = 0;
    for (auto _ : state) {
        BenchCamera camera;
        if (!camera.bound()) {
            state.SkipWithError("127.0.0.2:3956 is taken");
            return;
        }
        KyReference<KyGigaEVisionDevice> device(new KyGigaEVisionDevice(
            QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QString::fromLatin1(kCameraIp)), {}, {}, {}, {}, {}));
        if (!device->setupDevice() || !device->open()) {
            state.SkipWithError("setupDevice failed");
            return;
        }
        auto* gigev = new KyGigaEVisionCamera(device.data());
        KyCVVideoCapture capture(gigev);
        if (!capture.start()) {
            state.SkipWithError("start failed");
            return;
        }
        char ip[32];
        const uint32_t hostIp = camera.reg(0x0D18);
        std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", hostIp >> 24, (hostIp >> 16) & 0xFF, (hostIp >> 8) & 0xFF, hostIp & 0xFF);
        const sockaddr_in dest = address(ip, uint16_t(camera.reg(0x0D00)));
        const auto start = std::chrono::steady_clock::now();
        std::thread sender([dest] { sendStream(dest, kInterval); });
        good = 0;
        cv::Mat image;
        for (int n = 0; n < kFrames; ++n) {
            if (!capture.grab() || !capture.retrieve(image))
                break;
            const int number = (image.at<cv::Vec3b>(0, 0)[0] << 8) | image.at<cv::Vec3b>(0, 1)[0];
            if (number != n)
                break;
            ++good;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sender.join();
        dropped = gigev->getDroppedFrameCount();
        capture.release();
        framesPerSecond = good == kFrames ? good / seconds : 0;
        floor = floorFramesPerSecond(kInterval);
    }
    state.counters["frames_per_s"] = framesPerSecond;
    state.counters["frames_in_order"] = good;
    state.counters["dropped"] = double(dropped);
    benchReportFloor(state, "frames_per_s", framesPerSecond, floor);
}

// The loopback limit: the bare receive loop of the same stream sent flat out.
void BM_GvspBareUdpFloor(benchmark::State& state)
{
    double floor = 0;
    for (auto _ : state)
        floor = floorFramesPerSecond(std::chrono::nanoseconds(0));
    state.counters["floor_frames_per_s"] = floor;
}

} // namespace

BENCHMARK(BM_GvspReceive)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GvspBareUdpFloor)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
