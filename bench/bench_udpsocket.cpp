// Throughput of the UDP socket source on 127.0.0.1.
//
// BM_UdpServerCapture: a sender thread sends 1206-byte datagrams flat out
// to a recording server source; datagrams_per_s counts those received and
// in the log, lost those the kernel or the source dropped.
// BM_UdpLoopbackFloor: the same stream read by a bare recv() loop: what the
// loopback gives any reader on this machine.
// BM_UdpLivePlayback: a 100,000-datagram log played in live playback with a
// standing clock (every datagram due at once) to a receiver on 127.0.0.1;
// datagrams_per_s is what the receiver got per second, sent_per_s what the
// source sent. Its floor, in the same iterations just before each playback:
// the same 100,000 datagrams sent by a bare sendto() loop to the same kind
// of receiver, what any sender gets on this machine (floor_datagrams_per_s,
// floor_lost); ratio_to_floor = datagrams_per_s / floor_datagrams_per_s.
#include <benchmark/benchmark.h>

#include "benchqtmain.h"
#include "kydatasourceiterator.h"
#include "kylogdatafile.h"
#include "kyplaybacktimer.h"
#include "kytimer.h"
#include "kyudpdata.h"
#include "kyudpliveplaybacksettings.h"
#include "kyudpsocketsource.h"
#include "kyudpsocketsourceprivate.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr int PayloadSize = 1206;
constexpr qint64 DatagramsPerRun = 300000;
constexpr int PlaybackDatagrams = 100000;

using Clock = std::chrono::steady_clock;

// The source with its private object in reach (byte counters).
class BenchUDPSource : public KyUDPSocketSource
{
public:
    BenchUDPSource() : KyUDPSocketSource(nullptr) {}
    KyUDPSocketSourcePrivate* priv() const { return d; }

protected:
    ~BenchUDPSource() override = default;
};

quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A socket bound to 127.0.0.1:port (0: any) with a 100 ms receive timeout;
// its port in *bound.
int boundSocket(quint16 port, quint16* bound = nullptr, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (receiveBuffer > 0) {
        // As root the limit of net.core.rmem_max does not apply.
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof receiveBuffer) != 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    timeval timeout{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (bound)
        *bound = ntohs(a.sin_port);
    return fd;
}

// Sends count datagrams of PayloadSize bytes to 127.0.0.1:port as fast as
// the kernel takes them (blocking sends); each starts with its number.
QThread* startSender(quint16 port, qint64 count)
{
    return QThread::create([port, count] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        char payload[PayloadSize] = {};
        for (qint64 i = 0; i < count; ++i) {
            std::memcpy(payload, &i, sizeof i);
            ::sendto(fd, payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        ::close(fd);
    });
}

// Reads fd until it stays silent for 100 ms; the datagrams read and the
// time of the last one in *last.
qint64 drain(int fd, Clock::time_point* last)
{
    char buffer[2048];
    qint64 n = 0;
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        ++n;
        *last = Clock::now();
    }
    return n;
}

// Reads fd until count datagrams came or it stayed silent for 100 ms; the
// datagrams read and the time of the last one in *last.
qint64 receiveUpTo(int fd, qint64 count, Clock::time_point* last)
{
    qint64 got = 0;
    while (got < count) {
        const qint64 n = drain(fd, last);
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

KyReference<KyLogDataFile> logFile(KyDataSource* source, const QString& directory, quint64 id)
{
    KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source, 1));
    file->setObjectID(id);
    file->setProjectDirectory(directory);
    file->setSuffix(QStringLiteral("udp"));
    return file;
}

qint64 countRecords(KyDataSource* source, KyLogDataFile* file)
{
    KyReference<KyDataSourceIterator> it = source->startIterate(file);
    if (!it)
        return -1;
    qint64 n = 0;
    while (KyReference<KyData> data = it->nextData()) {
        if (static_cast<KyUDPData*>(data.get())->getPayload().size() == PayloadSize)
            ++n;
    }
    return n;
}

void BM_UdpServerCapture(benchmark::State& state)
{
    QTemporaryDir dir;
    double seconds = 0;
    qint64 logged = 0;
    qint64 lost = 0;
    quint64 fileId = 0;
    for (auto _ : state) {
        const quint16 port = freePort();
        KyReference<BenchUDPSource> source(new BenchUDPSource);
        source->setSocketMode(1);
        source->setListenAddress(QStringLiteral("127.0.0.1"));
        source->setSocketPort(port);
        KyReference<KyLogDataFile> file = logFile(source.get(), dir.path(), ++fileId);
        KyReference<KyTimer> clock(new KyTimer);
        source->prepare(clock.get());
        while (!source->isReady())
            std::this_thread::yield();
        if (!source->record(file.get(), 0)) {
            state.SkipWithError("record failed");
            break;
        }
        KyUDPSocketSourcePrivate* d = source->priv();
        const Clock::time_point start = Clock::now();
        QThread* sender = startSender(port, DatagramsPerRun);
        sender->start();
        // The source's received bytes until they stop growing for 100 ms.
        qint64 received = 0;
        Clock::time_point last = start;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const qint64 now = d->receivedBytes.load() / PayloadSize;
            if (now != received) {
                received = now;
                last = Clock::now();
            } else if (sender->isFinished() && Clock::now() - last > std::chrono::milliseconds(100)) {
                break;
            }
        }
        sender->wait();
        delete sender;
        source->stop();
        source->waitForIdle();
        const double runSeconds = std::chrono::duration<double>(last - start).count();
        const qint64 inLog = countRecords(source.get(), file.get());
        state.SetIterationTime(runSeconds);
        seconds += runSeconds;
        logged += inLog;
        lost += DatagramsPerRun - inLog;
        QFile::remove(file->getPathAndFileName());
        QFile::remove(file->getPathAndFileName() + QStringLiteral(".data"));
    }
    state.counters["datagrams_per_s"] = seconds > 0 ? logged / seconds : 0;
    state.counters["lost"] = double(lost);
}

void BM_UdpLoopbackFloor(benchmark::State& state)
{
    double seconds = 0;
    qint64 read = 0;
    qint64 lost = 0;
    for (auto _ : state) {
        quint16 port = 0;
        const int fd = boundSocket(0, &port);
        const Clock::time_point start = Clock::now();
        Clock::time_point last = start;
        QThread* sender = startSender(port, DatagramsPerRun);
        sender->start();
        qint64 n = 0;
        do
            n += drain(fd, &last);
        while (!sender->isFinished());
        n += drain(fd, &last);
        sender->wait();
        delete sender;
        ::close(fd);
        const double runSeconds = std::chrono::duration<double>(last - start).count();
        state.SetIterationTime(runSeconds);
        seconds += runSeconds;
        read += n;
        lost += DatagramsPerRun - n;
    }
    state.counters["datagrams_per_s"] = seconds > 0 ? read / seconds : 0;
    state.counters["lost"] = double(lost);
}

// A log of count datagrams of PayloadSize bytes from 127.0.0.1:40000 to
// 127.0.0.1:40001, all at time 0, in the source's two files.
bool writePlaybackLog(KyLogDataFile* file, int count)
{
    QFile index(file->getPathAndFileName());
    QFile data(file->getPathAndFileName() + QStringLiteral(".data"));
    if (!index.open(QIODevice::WriteOnly | QIODevice::Truncate) || !data.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream i(&index);
    QDataStream s(&data);
    i.setVersion(12);
    s.setVersion(12);
    i << qint64(KyUDPSocketSource::LogMagic) << QStringLiteral("UDP meta-data log file");
    s << qint64(KyUDPSocketSource::DataMagic) << QStringLiteral("UDP packet data log file");
    const QHostAddress local(QHostAddress::LocalHost);
    QByteArray payload(PayloadSize, '\0');
    for (int n = 0; n < count; ++n) {
        std::memcpy(payload.data(), &n, sizeof n);
        KyReference<KyUDPData> record(new KyUDPData(40000, 40001, local, local, KyUDPData::Received, payload, 0, 0));
        record->save(i, s, 0);
    }
    return i.status() == QDataStream::Ok && s.status() == QDataStream::Ok;
}

// One floor run: PlaybackDatagrams sent by a bare sendto() loop on another
// thread to a fresh receiver; adds its time to *seconds and what arrived to
// *received.
void sendtoFloorRun(double* seconds, qint64* received)
{
    quint16 receiverPort = 0;
    const int receiver = boundSocket(0, &receiverPort, 64 * 1024 * 1024);
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    QThread* sender = startSender(receiverPort, PlaybackDatagrams);
    sender->start();
    const qint64 got = receiveUpTo(receiver, PlaybackDatagrams, &last);
    sender->wait();
    delete sender;
    ::close(receiver);
    *seconds += std::chrono::duration<double>(last - start).count();
    *received += got;
}

void BM_UdpLivePlayback(benchmark::State& state)
{
    QTemporaryDir dir;
    double seconds = 0;
    qint64 sent = 0;
    qint64 received = 0;
    double floorSeconds = 0;
    qint64 floorReceived = 0;
    quint64 fileId = 0;
    for (auto _ : state) {
        sendtoFloorRun(&floorSeconds, &floorReceived);
        quint16 receiverPort = 0;
        const int receiver = boundSocket(0, &receiverPort, 64 * 1024 * 1024);
        KyReference<BenchUDPSource> source(new BenchUDPSource);
        source->setSocketMode(1);
        source->setListenAddress(QStringLiteral("127.0.0.1"));
        source->setSocketPort(freePort());
        KyUDPLivePlaybackSettings settings;
        settings.sendMode = KyUDPLivePlaybackSettings::SendToFixedAddress;
        settings.fixedAddress = QHostAddress(QHostAddress::LocalHost);
        settings.fixedPort = receiverPort;
        source->setLivePlaybackSettings(settings);
        KyReference<KyLogDataFile> file = logFile(source.get(), dir.path(), ++fileId);
        if (!writePlaybackLog(file.get(), PlaybackDatagrams)) {
            state.SkipWithError("cannot write the log");
            break;
        }
        if (!source->seekToPosition(file.get(), 0)) {
            state.SkipWithError("seek failed");
            break;
        }
        source->waitForIdle();
        KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
        // Standing at exactly 0 (speed first): every record is due at once,
        // and none is late.
        clock->setSpeed(0);
        clock->setTimeOffsetInUs(0);
        KyUDPSocketSourcePrivate* d = source->priv();
        const Clock::time_point start = Clock::now();
        Clock::time_point last = start;
        if (!source->play(KyDataSource::LivePlayback, clock.get(), file.get())) {
            state.SkipWithError("live playback failed to start");
            break;
        }
        const qint64 got = receiveUpTo(receiver, PlaybackDatagrams, &last);
        source->stop();
        source->waitForIdle();
        ::close(receiver);
        const double runSeconds = std::chrono::duration<double>(last - start).count();
        state.SetIterationTime(runSeconds);
        seconds += runSeconds;
        sent += d->transmittedBytes.load() / PayloadSize;
        received += got;
        QFile::remove(file->getPathAndFileName());
        QFile::remove(file->getPathAndFileName() + QStringLiteral(".data"));
    }
    const double perSecond = seconds > 0 ? received / seconds : 0;
    const double floorPerSecond = floorSeconds > 0 ? floorReceived / floorSeconds : 0;
    state.counters["datagrams_per_s"] = perSecond;
    state.counters["sent_per_s"] = seconds > 0 ? sent / seconds : 0;
    state.counters["lost"] = double(sent - received);
    state.counters["floor_datagrams_per_s"] = floorPerSecond;
    state.counters["floor_lost"] = double(qint64(PlaybackDatagrams) * state.iterations() - floorReceived);
    state.counters["ratio_to_floor"] = floorPerSecond > 0 ? perSecond / floorPerSecond : 0;
}

} // namespace

BENCHMARK(BM_UdpServerCapture)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UdpLoopbackFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UdpLivePlayback)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv, {});
}
