#ifndef BENCHVIRTUALCAN_H
#define BENCHVIRTUALCAN_H

// The virtual CAN bus of the build tree for the CAN benchmarks: the driver
// found through the factory (plugins/can beside the program), a "clg" log
// data file of a source lying directly in a directory, the peer's writer of
// the capture benchmarks and their floor.

#include "benchfloor.h"
#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kydatasource.h"
#include "kyglobalsettings.h"
#include "kylogdatafile.h"
#include "kyreference.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QtEndian>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

inline KyCANDriver* benchVirtualCANDriver()
{
    for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
        if (d->getName() == QLatin1String("virtual-can-driver"))
            return d;
    }
    return nullptr;
}

// The virtual driver when it has at least `channels` channels; otherwise
// null, with the benchmark skipped.
inline KyCANDriver* benchVirtualCANDriver(benchmark::State& state, int channels)
{
    KyCANDriver* driver = benchVirtualCANDriver();
    if (!driver || driver->getChannelCount() < channels) {
        state.SkipWithError("virtual CAN driver not found in plugins/can");
        return nullptr;
    }
    return driver;
}

inline KyReference<KyLogDataFile> benchCANLogFile(KyDataSource* source, const QString& directory, quint64 id)
{
    KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source, 1));
    file->setObjectID(id);
    file->setProjectDirectory(directory);
    file->setSuffix(QStringLiteral("clg"));
    return file;
}

// The peer of the capture benchmarks: writes frames frames of length bytes
// (the index big-endian in the first four) with flags as fast as the bus
// takes them, reading its own acknowledges every 1,024 frames; the number
// written. Runs on the calling thread.
inline qint64 benchWriteFrames(KyCANChannel* peer, qint64 frames, quint32 length, quint32 flags)
{
    quint8 payload[64] = {};
    quint32 id, readLength, readFlags;
    qint64 deviceTime, time;
    quint8 buffer[64];
    qint64 written = 0;
    for (qint64 i = 0; i < frames; ++i) {
        qToBigEndian<quint32>(quint32(i), payload);
        if (peer->write(0x100, payload, length, flags, 1000) == 0)
            ++written;
        if ((i & 1023) == 0) {
            while (peer->read(id, buffer, readLength, readFlags, deviceTime, time, 0) == 0) {
            }
        }
    }
    return written;
}

// The floor of the capture benchmarks: the same writer on channel 1 while a
// bare loop on channel 0 reads every frame and appends it as a plain record
// (identifier, flags, times, length, data) to a buffered QFile at path.
// Frames per second from the first write to the last frame read; 0 when a
// frame is missing.
inline double benchBareCaptureRate(KyCANDriver* driver, qint64 frames, quint32 length, quint32 flags,
                                   quint32 openFlags, const QString& path)
{
    KyCANChannel* reader = driver->getChannel(0);
    KyCANChannel* peer = driver->getChannel(1);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !reader->open(openFlags) || !peer->open(openFlags))
        return 0;
    reader->busOn();
    peer->busOn();
    QElapsedTimer t;
    t.start();
    qint64 written = -1;
    QThread* writer = QThread::create([&] { written = benchWriteFrames(peer, frames, length, flags); });
    writer->start();
    qint64 read = 0;
    char record[25 + 64];
    quint32 id, readLength, readFlags;
    qint64 deviceTime, time;
    while (read < frames) {
        if (reader->read(id, reinterpret_cast<quint8*>(record) + 25, readLength, readFlags, deviceTime, time, 1000)
            != 0)
            break;
        qToBigEndian<quint32>(id, record);
        qToBigEndian<quint32>(readFlags, record + 4);
        qToBigEndian<qint64>(deviceTime, record + 8);
        qToBigEndian<qint64>(time, record + 16);
        record[24] = char(readLength);
        file.write(record, 25 + qMin<quint32>(readLength, 64));
        ++read;
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    writer->wait();
    delete writer;
    file.close();
    reader->close();
    peer->close();
    QFile::remove(path);
    return read == frames && written == frames ? frames / seconds : 0;
}

// The floors' bare protocol node on one channel of the virtual bus (opened
// afresh): a reader thread takes every 8-byte frame that is not the
// acknowledgement of the node's own writes and hands it through a plain
// queue (a mutex, a deque, a condition variable) to the node's thread, as a
// source's worker hands frames to its protocol's thread; there onFrame
// answers on the channel and returns true for each message it completed.
class BenchBareNode
{
public:
    using FrameHandler = std::function<bool(KyCANChannel* channel, quint32 id, const quint8* data)>;

    BenchBareNode(KyCANChannel* channel, FrameHandler onFrame) : m_channel(channel), m_onFrame(std::move(onFrame))
    {
        m_channel->close();
        m_ok = m_channel->open(0) && m_channel->busOn();
        m_node = std::thread([this] { handle(); });
        m_reader = std::thread([this] { read(); });
    }
    ~BenchBareNode()
    {
        m_stop = true;
        m_reader.join();
        m_arrived.notify_one();
        m_node.join();
        m_channel->close();
    }
    bool ok() const { return m_ok; }
    int complete() const { return m_complete.load(); }

private:
    struct Frame
    {
        quint32 id;
        quint8 data[8];
    };

    void read()
    {
        constexpr quint32 Acknowledge = 0x40;
        while (!m_stop) {
            Frame frame;
            quint32 length, flags;
            quint8 data[64];
            qint64 deviceTime, time;
            if (m_channel->read(frame.id, data, length, flags, deviceTime, time, 50) != 0 || (flags & Acknowledge)
                || length != 8)
                continue;
            memcpy(frame.data, data, 8);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frames.push_back(frame);
            m_arrived.notify_one();
        }
    }
    void handle()
    {
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_arrived.wait(lock, [this] { return m_stop || !m_frames.empty(); });
            if (m_frames.empty())
                return;
            const Frame frame = m_frames.front();
            m_frames.pop_front();
            lock.unlock();
            if (m_onFrame(m_channel, frame.id, frame.data))
                ++m_complete;
        }
    }

    KyCANChannel* m_channel;
    FrameHandler m_onFrame;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_complete{0};
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Frame> m_frames;
    std::thread m_node;
    std::thread m_reader;
};

// Runs the registered benchmarks offscreen, with the settings (and so the
// virtual bus's configuration) in a temporary directory.
inline int benchRunOnVirtualCAN(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settingsDir;
    KyReference<KyGlobalSettings> settings(new KyGlobalSettings(settingsDir.path()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

#endif // BENCHVIRTUALCAN_H
