#ifndef KYTESTPACKETSOURCE_H
#define KYTESTPACKETSOURCE_H

// A packet data source for tests: the real worker thread, real log files,
// and a scripted "device" whose captureFrame hands out CAN frames
// (KyCANFrameData, 33-byte records), receive errors, time-outs and pauses
// from a list, in order.
//
//     KyTestPacketSource source;                      // object id 7
//     source.addFrames(100, 0, 1000);                 // t = 0, 1 ms, ...
//     source.addPause();                              // wait here for resume()
//     KyReference<KyTestClock> clock(new KyTestClock);
//     source.setDrivenClock(clock.data());            // clock follows the frames
//     source.prepare(clock.data());
//     source.waitUntilPaused(2000);
//     KyReference<KyLogDataFile> file = source.newLogFile(dir.path(), 1);
//     source.record(file.data(), 0);
//     source.resume();
//     source.waitUntilConsumed(2000);
//     source.stop();
//     source.waitForIdle();
//
// With the script empty (or at a pause) captureFrame waits a few
// milliseconds and reports a time-out, so the worker stays responsive.

#include "kygenericpacketdatasource.h"
#include "kyreference.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtCore/QWaitCondition>

#include <atomic>
#include <deque>

class KyLogDataFile;
class KyProject;
class KySourceDescriptor;
class KyTestClock;

class KyTestPacketSource : public KyGenericPacketDataSource
{
    Q_OBJECT
public:
    static constexpr quint64 DefaultMagic = 0x4B59544553544350ULL; // "KYTESTCP"
    static constexpr int RecordSize = 33;
    static constexpr quint32 SwOverrunFlag = 0x00000400;

    explicit KyTestPacketSource(KyProject* project = nullptr, quint64 objectId = 7);

    // --- the device script (any thread) ---
    void addFrame(qint64 timeInUs, quint32 id, const QByteArray& payload = QByteArray());
    // count frames at firstTime, firstTime + step, ...; identifier id, payload
    // the frame's index as 4 big-endian bytes.
    void addFrames(int count, qint64 firstTime, qint64 step, quint32 id = 0x100);
    void addError(int count = 1);
    void addTimeout(int count = 1);
    // captureFrame reports time-outs here until resume().
    void addPause();
    void resume();
    // True once the script stands at a pause (false after ms).
    bool waitUntilPaused(int ms);
    // True once every item was handed out (false after ms).
    bool waitUntilConsumed(int ms);
    int pendingItems() const;

    // With the script empty, hand out frames without end: index i at
    // firstTime + i * step, identifier 0x100, payload i as 4 big-endian bytes
    // (as addFrames). Cleared by stopEndlessFrames().
    void startEndlessFrames(qint64 firstTime, qint64 step);
    void stopEndlessFrames();

    // When set, each frame moves this clock to the frame's time just before
    // captureFrame returns it.
    void setDrivenClock(KyTestClock* clock);

    // --- behaviour ---
    void setSetupFails(bool fails) { m_setupFails = fails; }
    void setLivePlaybackFails(bool fails) { m_liveFails = fails; }
    void setFileParameters(const QString& suffix, quint64 magic, const QString& headerText);
    void setSeekCacheSize(int size) { m_seekCacheSize = size; }

    // --- observations ---
    int setupCount() const { return m_setupCount.load(); }
    int finishCount() const { return m_finishCount.load(); }
    // Times of the records handed to livePlaybackFrame.
    QVector<qint64> liveTransmitted() const;

    // A log data file record in directory with this object id for this source
    // (no project, no session: the file lies directly in directory), named
    // with the source's current suffix.
    KyReference<KyLogDataFile> newLogFile(const QString& directory, quint64 objectId);

    static KySourceDescriptor* descriptor();

    // Writes a log file at path as the worker does: magic and header text,
    // then one CAN record per time (stored as given), identifier
    // 0x100 + index, payload the index as 4 big-endian bytes.
    static void writeLogFile(const QString& path, const QVector<qint64>& times,
                             const QString& headerText = QStringLiteral("Pelkora test frames"),
                             quint64 magic = DefaultMagic);

    // KyDataSource / KySource / KyComponent
    KySourceDescriptor* getDescriptor() const override;
    QString getType() override { return QStringLiteral("test-packet"); }
    const QString getObjectText() override { return QStringLiteral("Test packet source"); }
    QIcon getIcon() override;
    QString getDisplayText() const override { return QStringLiteral("Test packets"); }
    QString getScriptParameters() override { return QStringLiteral("(time,id,data)"); }

protected:
    ~KyTestPacketSource() override;

    bool setupSourceForCapture() override;
    KyReference<KyData> captureFrame(int timeout, KyTimerBase* clock, bool& error) override;
    void finishCapture() override;
    KyReference<KyData> readFrame(QDataStream& stream) override;
    bool livePlaybackFrame(KyReference<KyData> data) override;
    bool writeFrame(QDataStream& stream, qint64 startTime, KyData* data) override;
    void setSWOverrunFlag(KyReference<KyData> data) override;
    bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) override;
    void getDataFileParameters(QString& suffix, quint64& magic, QString& headerText) override;
    int getSeekCacheSize() override { return m_seekCacheSize; }
    int getDataFrameStorageSize() override { return RecordSize; }

private:
    struct Item
    {
        enum Kind { Frame, Error, Timeout, Pause } kind;
        qint64 time = 0;
        quint32 id = 0;
        QByteArray payload;
    };

    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    std::deque<Item> m_script;
    bool m_paused = false;
    KyReference<KyTestClock> m_drivenClock;
    QVector<qint64> m_liveTransmitted;

    QString m_suffix = QStringLiteral("tst");
    quint64 m_magic = DefaultMagic;
    QString m_headerText = QStringLiteral("Pelkora test frames");

    std::atomic<bool> m_setupFails{false};
    std::atomic<bool> m_liveFails{false};
    std::atomic<int> m_setupCount{0};
    std::atomic<int> m_finishCount{0};
    int m_seekCacheSize = 8;
    bool m_endless = false;
    qint64 m_endlessIndex = 0;
    qint64 m_endlessFirst = 0;
    qint64 m_endlessStep = 0;
};

#endif // KYTESTPACKETSOURCE_H
