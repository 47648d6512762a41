/*
 * Generates CAN frames inside the capture interface of KyGenericPacketDataSource, so that
 * capturing and logging can be timed without hardware. start() arms a run, captureFrame() hands
 * out one frame per call until the count is reached, and done() reports the end. writeFrame() and
 * readFrame() are the two directions of the log's frame format and must change together. Two
 * atomics pass the run between the controlling thread and the worker.
 */
#ifndef BENCHPACKETSOURCE_H
#define BENCHPACKETSOURCE_H

// A CAN packet source for the benchmarks: the real worker and log files, and
// a "device" that produces frames as fast as the worker takes them once
// started (frame i has time i microseconds and identifier 0x100 + i % 64).

#include "kycanframedata.h"
#include "kygenericpacketdatasource.h"
#include "kylogdatafile.h"
#include "kytypeids.h"

#include <QtCore/QDataStream>
#include <QtCore/QThread>
#include <QtGui/QIcon>

#include <atomic>

class BenchPacketSource : public KyGenericPacketDataSource
{
public:
    static constexpr quint64 Magic = 0x4B5942454E434843ULL;
    static constexpr int RecordSize = 33;

    BenchPacketSource() { setObjectID(7); }

    // Produces count frames from now on; done() turns true after the last.
    void start(qint64 count)
    {
        // Call only before the first run or once done() is true, as the counters are not atomic.
        // m_running is set last: it publishes the counters, and a worker that saw it earlier could
        // finish a run of 0 frames before m_done is cleared, leaving done() false for good.
        m_count = count;
        m_next = 0;
        m_done.store(false);
        m_running.store(true);
    }
    // Turns true on the captureFrame() call after the last frame; it does not tell that the frames
    // are in the log.
    bool done() const { return m_done.load(); }

    KyReference<KyLogDataFile> newLogFile(const QString& directory, quint64 id)
    {
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, this, getObjectID()));
        file->setObjectID(id);
        file->setProjectDirectory(directory);
        return file;
    }

    KySourceDescriptor* getDescriptor() const override { return nullptr; }
    QString getType() override { return QStringLiteral("bench-packet"); }
    const QString getObjectText() override { return QStringLiteral("bench"); }
    QIcon getIcon() override { return QIcon(); }
    QString getDisplayText() const override { return QStringLiteral("bench"); }
    QString getScriptParameters() override { return QString(); }

    using KyGenericPacketDataSource::getDataFrameStorageSize;
    using KyGenericPacketDataSource::readFrame;

protected:
    // Shut down here because the overrides and members of this class are gone once its destructor
    // has ended.
    ~BenchPacketSource() override { shutdownSource(); }

    bool setupSourceForCapture() override { return true; }
    KyReference<KyData> captureFrame(int, KyTimerBase*, bool& error) override
    {
        error = false;
        // m_running is tested first, so an idle worker leaves the counters alone while start()
        // sets them.
        if (!m_running.load() || m_next >= m_count) {
            // Only the change from running to idle sets m_done; polling before the first start()
            // leaves it false.
            if (m_running.exchange(false))
                m_done.store(true);
            // Keeps idle polling from occupying a core.
            QThread::usleep(200);
            return KyReference<KyData>();
        }
        const qint64 i = m_next++;
        // The first four bytes hold the frame index, lowest byte first: frame 0x1234 starts with
        // 34 12 00 00.
        const uchar payload[8] = {uchar(i), uchar(i >> 8), uchar(i >> 16), uchar(i >> 24), 1, 2, 3, 4};
        return KyReference<KyData>(new KyCANFrameData(0x100 + quint32(i % 64), payload, 8, 0, i, i));
    }
    void finishCapture() override {}
    KyReference<KyData> readFrame(QDataStream& stream) override
    {
        KyReference<KyData> frame(KyCANFrameData::read(stream));
        return stream.status() == QDataStream::Ok ? frame : KyReference<KyData>();
    }
    bool writeFrame(QDataStream& stream, qint64 startTime, KyData* data) override
    {
        // The type is checked because the static_cast below does not check it.
        if (!data || data->getTypeID() != KyTypeId::CANFrame)
            return false;
        static_cast<KyCANFrameData*>(data)->save(stream, startTime);
        return true;
    }
    void setSWOverrunFlag(KyReference<KyData> data) override
    {
        static_cast<KyCANFrameData*>(data.data())->setFlag(0x400);
    }
    bool matchSearchText(KyReference<KyData>, Qt::CaseSensitivity, const QString&) override { return false; }
    void getDataFileParameters(QString& suffix, quint64& magic, QString& headerText) override
    {
        suffix = QStringLiteral("clg");
        magic = Magic;
        headerText = QStringLiteral("bench CAN");
    }
    int getSeekCacheSize() override { return KyCANFrameData::getSeekCacheSize(); }
    int getDataFrameStorageSize() override { return RecordSize; }

private:
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_done{false};
    qint64 m_count = 0;
    qint64 m_next = 0; // worker thread only
};

#endif // BENCHPACKETSOURCE_H
