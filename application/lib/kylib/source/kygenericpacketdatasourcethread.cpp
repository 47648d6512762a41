#include "kygenericpacketdatasourcethread.h"

#include "kydata.h"
#include "kydummyringbuffer.h"
#include "kygenericpacketdatasource.h"
#include "kygenericpacketdatasource_p.h"
#include "kyliblog.h"
#include "kylogdatafile.h"
#include "kytimelimitedringbuffer.h"
#include "kytimerbase.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QMutexLocker>
#include <QtCore/QSemaphore>

#include <limits>

namespace {

// Records moved from the ring buffer to the file per stored record: the
// record itself plus up to 64 of a pre-trigger backlog.
constexpr int WriteBatch = 65;
// Longest time written records may sit in the file's user-space buffer
// while a record runs; a killed process loses at most this much.
constexpr qint64 FlushIntervalInUs = 50000;
constexpr qint64 StatisticsIntervalInUs = 1000000;
constexpr qint64 DriftIntervalInUs = 500000;
constexpr int MaxConsecutiveErrors = 100;
constexpr int CaptureTimeoutInMs = 100;

} // namespace

// Captures the device during live playback while the worker replays the
// file; records are stamped on the playback clock and dispatched, not
// recorded. The device is set up, read and closed on this thread, so that
// what a source makes when it sets its device up (sockets, timers, event
// loops) belongs to the thread that waits on it; the worker only hands it
// the played records (livePlaybackFrames) between the set-up and the end of
// its playback loop.
class KyPacketLiveCaptureThread : public QThread
{
public:
    explicit KyPacketLiveCaptureThread(KyGenericPacketDataSourceThread* worker) : m_worker(worker) {}

    // Worker: blocks until the device is set up; false when that failed
    // (abort() emitted, the worker turned idle, the thread ends).
    bool waitForSetup()
    {
        m_setupDone.acquire();
        return m_setupOk.load();
    }
    // Worker: its playback loop is over and hands nothing more to the
    // device, which may be closed once the live capture ends.
    void playbackEnded() { m_playbackEnded.release(); }

protected:
    void run() override;

private:
    void capture();

    KyGenericPacketDataSourceThread* m_worker;
    QSemaphore m_setupDone;
    std::atomic<bool> m_setupOk{false};
    QSemaphore m_playbackEnded;
};

void KyPacketLiveCaptureThread::run()
{
    const bool ok = m_worker->setupDevice(KyGenericPacketDataSourceThread::LivePlayback);
    m_setupOk.store(ok);
    m_setupDone.release();
    if (!ok)
        return;
    capture();
    m_playbackEnded.acquire();
    m_worker->m_source->finishCapture();
    qCDebug(kyLib) << "Live capture thread ended";
}

void KyPacketLiveCaptureThread::capture()
{
    using T = KyGenericPacketDataSourceThread;
    KyGenericPacketDataSource* source = m_worker->m_source;
    KyGenericPacketDataSourcePrivate* d = source->d;
    const KyReference<KyTimerBase> captureClock = d->getCaptureClock();
    const KyReference<KyTimerBase> playbackClock = d->getPlaybackClock();
    qint64 nextDrift = DriftIntervalInUs;
    qint64 nextStatistics = StatisticsIntervalInUs;
    int consecutiveErrors = 0;
    const auto stamp = [&](KyData* record) {
        if (playbackClock)
            record->setTimeStampInUs(playbackClock->elapsedInUs());
    };
    while (m_worker->state() == T::LivePlayback) {
        bool error = false;
        KyReference<KyData> record = source->captureFrame(CaptureTimeoutInMs, captureClock.data(), error);
        if (record) {
            consecutiveErrors = 0;
            if (m_worker->m_liveOverrunFlag.exchange(false))
                source->setSWOverrunFlag(record);
            stamp(record.data());
            if (!source->dispatchIncomingData(record)) {
                d->overrunCount.fetch_add(1, std::memory_order_relaxed);
                m_worker->m_liveOverrunFlag.store(true);
            }
        } else if (!error) {
            consecutiveErrors = 0;
        } else if (++consecutiveErrors > MaxConsecutiveErrors) {
            source->logMessage(QStringLiteral("ERROR: too many consecutive RX errors"));
            emit source->abort();
            m_worker->stopLivePlayback();
            break;
        }
        const qint64 now = captureClock ? captureClock->elapsedInUs() : 0;
        if (now >= nextDrift) {
            source->adjustTimeDrift();
            nextDrift += DriftIntervalInUs;
        }
        if (now >= nextStatistics) {
            const QList<KyReference<KyData>> statistics = source->computeStatistics(now);
            for (const KyReference<KyData>& s : statistics) {
                stamp(s.data());
                if (!source->dispatchIncomingData(s)) {
                    d->overrunCount.fetch_add(1, std::memory_order_relaxed);
                    m_worker->m_liveOverrunFlag.store(true);
                }
            }
            nextStatistics += StatisticsIntervalInUs;
        }
    }
}

KyGenericPacketDataSourceThread::KyGenericPacketDataSourceThread(KyGenericPacketDataSource* source)
    : m_source(source)
{
}

KyGenericPacketDataSourceThread::~KyGenericPacketDataSourceThread()
{
    m_stream.setDevice(nullptr);
    delete m_file;
}

bool KyGenericPacketDataSourceThread::isSafeSuffix(const QString& suffix)
{
    if (suffix.isEmpty())
        return false;
    for (const QChar c : suffix) {
        const ushort u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')))
            return false;
    }
    return true;
}

void KyGenericPacketDataSourceThread::attachStream(QDataStream& stream, QIODevice* device)
{
    stream.setDevice(device);
    stream.setVersion(StreamVersion);
    stream.setByteOrder(QDataStream::BigEndian);
    stream.resetStatus();
}

bool KyGenericPacketDataSourceThread::readHeader(QDataStream& stream, qint64& magic, QString& headerText)
{
    stream >> magic;
    if (stream.status() != QDataStream::Ok)
        return false;
    stream >> headerText;
    return stream.status() == QDataStream::Ok;
}

void KyGenericPacketDataSourceThread::logMessage(const QString& message)
{
    m_source->logMessage(message);
}

void KyGenericPacketDataSourceThread::setState(int state)
{
    m_state.store(state, std::memory_order_release);
    // Several threads may wait at once (GUI, backtrace, the worker itself).
    m_stateChanged.wakeAll();
}

void KyGenericPacketDataSourceThread::waitForIdleLocked()
{
    while (state() != Idle)
        m_stateChanged.wait(&m_mutex);
}

// ---------------------------------------------------------------- file

void KyGenericPacketDataSourceThread::closeStream()
{
    if (!m_file)
        return;
    m_source->closeLogStream();
    m_stream.setDevice(nullptr);
    m_file->close();
    delete m_file;
    m_file = nullptr;
}

bool KyGenericPacketDataSourceThread::applyFileParameters(KyLogDataFile* file, quint64& magic, QString& headerText)
{
    QString suffix;
    m_source->getDataFileParameters(suffix, magic, headerText);
    if (!isSafeSuffix(suffix)) {
        logMessage(QStringLiteral("ERROR: invalid log-data-file suffix: ") + suffix);
        return false;
    }
    file->setSuffix(suffix);
    // Every open for writing or reading passes here.
    return file->checkFileLocation();
}

bool KyGenericPacketDataSourceThread::createLogFile(KyLogDataFile* file)
{
    QString headerText;
    quint64 magic = 0;
    if (!applyFileParameters(file, magic, headerText))
        return false;
    const QString path = file->getPathAndFileName();
    auto* f = new QFile(path);
    if (!f->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        logMessage(QStringLiteral("Failed to open file for writing: %1 (%2) ").arg(path, f->errorString()));
        delete f;
        return false;
    }
    attachStream(m_stream, f);
    m_stream << qint64(magic) << headerText;
    m_file = f;
    m_writeFailed = false;
    // The header reaches the disk at once: a file cut short later still
    // carries its magic and header, which repair needs.
    f->flush();
    m_lastFlushTime = KyTimerBase::getCurrentTimeInUs();
    return true;
}

QFile* KyGenericPacketDataSourceThread::openLogFile(KyLogDataFile* file, QDataStream& stream)
{
    if (!file)
        return nullptr;
    m_timeOffset = file->getSyncStartDelay();
    QString headerText;
    quint64 magic = 0;
    if (!applyFileParameters(file, magic, headerText))
        return nullptr;
    if (!m_source->openLogStream(file))
        return nullptr;
    const QString path = file->getPathAndFileName();
    auto* f = new QFile(path);
    if (!f->open(QIODevice::ReadOnly)) {
        logMessage(QStringLiteral("Failed to open file: %1 (%2) ").arg(path, f->errorString()));
        delete f;
        return nullptr;
    }
    attachStream(stream, f);
    qint64 fileMagic = 0;
    QString fileHeader;
    const bool ok = readHeader(stream, fileMagic, fileHeader);
    if (!ok || quint64(fileMagic) != magic) {
        if (quint64(fileMagic) != magic)
            qWarning().nospace() << "KyGenericPacketDataSourceThread::openLogFile" << ": Wrong magic: " << fileMagic;
        else
            qWarning().nospace() << "KyGenericPacketDataSourceThread::openLogFile" << ": Header cut short: " << path;
        stream.setDevice(nullptr);
        delete f;
        return nullptr;
    }
    m_source->setDataFileParameters(fileHeader);
    return f;
}

QFile* KyGenericPacketDataSourceThread::lockedOpenLogFile(KyLogDataFile* file, QDataStream& stream)
{
    QMutexLocker lock(&m_mutex);
    return openLogFile(file, stream);
}

bool KyGenericPacketDataSourceThread::bisect(KyGenericPacketDataSource* source, QDataStream& stream, qint64 h, int s,
                                             qint64 target, qint64 offset, const std::function<bool()>& stillWanted,
                                             qint64& position)
{
    QIODevice* device = stream.device();
    if (!device || s <= 0)
        return false;
    const qint64 n = (device->size() - h) / s;
    qint64 lo = 0;
    qint64 hi = n;
    qint64 mid = n / 2;
    position = h + mid * s;
    if (n <= 1) {
        position = h;
        return true;
    }
    while (hi - lo > 1) {
        if (stillWanted && !stillWanted())
            return true;
        if (!device->seek(position))
            return false;
        stream.resetStatus();
        KyReference<KyData> record = source->readFrame(stream);
        if (!record || stream.status() != QDataStream::Ok)
            return false;
        if (record->getTimeStampInUs() + offset <= target)
            lo = mid;
        else
            hi = mid;
        mid = lo + (hi - lo) / 2;
        position = h + mid * s;
    }
    position = h + lo * s;
    return true;
}

KyGenericPacketDataSourceThread::ReadResult KyGenericPacketDataSourceThread::readReplayRecord(
    QDataStream& stream, KyReference<KyData>& record)
{
    stream.resetStatus();
    record = m_source->readFrame(stream);
    if (!record || stream.status() != QDataStream::Ok) {
        record.reset();
        return ReadResult::Error;
    }
    if (m_timeOffset != 0) {
        const qint64 t = record->getTimeStampInUs() + m_timeOffset;
        // Records before the session's time zero are never replayed.
        if (t < 0)
            return ReadResult::Skip;
        record->setTimeStampInUs(t);
    }
    return ReadResult::Ok;
}

// ---------------------------------------------------------------- record

void KyGenericPacketDataSourceThread::writeRecord(KyData* record)
{
    const qint64 timeZero = m_presentationTimeOffset.load(std::memory_order_relaxed);
    // A record stamped before the log's time zero (captured just before
    // record() and handed over after it) would be stored with a negative
    // time, which the iterator, replay and seek all skip: it is not stored.
    if (record->getTimeStampInUs() < timeZero)
        return;
    if (!m_source->writeFrame(m_stream, timeZero, record)
        || m_stream.status() != QDataStream::Ok) {
        if (!m_writeFailed) {
            m_writeFailed = true;
            logMessage(QStringLiteral("ERROR: failed to write to log-data-file: ") + m_file->fileName());
        }
    }
}

void KyGenericPacketDataSourceThread::drainRingBuffer(int maxCount)
{
    if (!m_ringBuffer || !m_file)
        return;
    for (int i = 0; maxCount < 0 || i < maxCount; ++i) {
        KyReference<KyData> record = m_ringBuffer->readData();
        if (!record)
            break;
        writeRecord(record.data());
    }
}

void KyGenericPacketDataSourceThread::flushIfDue(bool force)
{
    if (!m_file)
        return;
    const qint64 now = KyTimerBase::getCurrentTimeInUs();
    if (force || now - m_lastFlushTime >= FlushIntervalInUs) {
        m_file->flush();
        m_lastFlushTime = now;
    }
}

bool KyGenericPacketDataSourceThread::switchLogFile(KyData* record)
{
    if (record && record->getTimeStampInUs() < m_breakTime)
        return true;
    drainRingBuffer(-1);
    closeStream();
    KyReference<KyLogDataFile> file = std::move(m_pendingLogFile);
    m_presentationTimeOffset.store(m_breakTime);
    m_breakTime = 0;
    if (file && m_source->handleBreakRecord(file.data()) && createLogFile(file.data())) {
        qCDebug(kyLib) << "io_stream" << file->getPathAndFileName();
        return true;
    }
    qCDebug(kyLib) << "Abort " << (file ? file->getPathAndFileName() : QString());
    emit m_source->abort();
    if (state() == Capture)
        setState(Idle);
    return false;
}

void KyGenericPacketDataSourceThread::handleCaptured(const KyReference<KyData>& record, bool& overrunFlag)
{
    if (overrunFlag) {
        m_source->setSWOverrunFlag(record);
        overrunFlag = false;
    }
    // Listeners first: a record reaches them without waiting for the log
    // file's write and its periodic flush (a system call that may block on
    // a busy disk) or for the mutex a seek or a log break holds.
    if (!m_source->dispatchIncomingData(record)) {
        m_source->d->overrunCount.fetch_add(1, std::memory_order_relaxed);
        overrunFlag = true;
    }
    QMutexLocker lock(&m_mutex);
    m_ringBuffer->writeData(record.data());
    if (m_file && (!m_pendingLogFile || switchLogFile(record.data()))) {
        drainRingBuffer(WriteBatch);
        flushIfDue(false);
    }
}

// ---------------------------------------------------------------- handlers

void KyGenericPacketDataSourceThread::run()
{
    for (;;) {
        switch (state()) {
        case Capture:
            captureHandler();
            break;
        case Playback:
            playbackHandler();
            break;
        case LivePlayback:
            livePlaybackHandler();
            break;
        case Seek:
            seekHandler();
            break;
        case Search:
            searchHandler();
            break;
        case Shutdown: {
            QMutexLocker lock(&m_mutex);
            closeStream();
            m_ringBuffer.reset();
            return;
        }
        default:
            idleHandler();
            break;
        }
    }
}

void KyGenericPacketDataSourceThread::idleHandler()
{
    QMutexLocker lock(&m_mutex);
    // A request that arrived since the last handler ended (it set Idle) has
    // already set up its stream and clocks: leave them alone.
    const int s = state();
    if (s != Idle && s != Stop)
        return;
    closeStream();
    m_source->setReadyState(false);
    {
        KyGenericPacketDataSourcePrivate* d = m_source->d;
        KyReference<KyTimerBase> capture;
        KyReference<KyTimerBase> playback;
        std::lock_guard<std::mutex> clockLock(d->clockMutex);
        std::swap(capture, d->captureClock);
        std::swap(playback, d->playbackClock);
    }
    m_presentationTimeOffset.store(0);
    m_lastBreakTime = 0;
    if (state() == Stop)
        setState(Idle);
    while (state() == Idle)
        m_stateChanged.wait(&m_mutex);
}

bool KyGenericPacketDataSourceThread::setupDevice(int handlerState)
{
    if (m_source->setupSourceForCapture())
        return true;
    emit m_source->abort();
    QMutexLocker lock(&m_mutex);
    if (state() == handlerState)
        setState(Idle);
    return false;
}

void KyGenericPacketDataSourceThread::captureHandler()
{
    KyGenericPacketDataSourcePrivate* d = m_source->d;
    d->overrunCount.store(0);
    if (!setupDevice(Capture))
        return;
    const KyReference<KyTimerBase> clock = d->getCaptureClock();
    {
        QMutexLocker lock(&m_mutex);
        const qint64 p = d->preTriggerTime.load();
        if (p > 0) {
            const qint64 capacity = qMin<qint64>(p * 16384 / 1000000 + 1, std::numeric_limits<int>::max() - 1);
            m_ringBuffer = new KyTimeLimitedRingBuffer(clock.data(), p, int(capacity));
        } else {
            m_ringBuffer = new KyDummyRingBuffer;
        }
    }
    m_source->setReadyState(true);

    qint64 nextStatistics = StatisticsIntervalInUs;
    qint64 nextDrift = DriftIntervalInUs;
    int consecutiveErrors = 0;
    bool overrunFlag = false;
    bool aborted = false;
    qint64 lastRecordTime = 0;
    while (state() == Capture) {
        bool error = false;
        KyReference<KyData> record = m_source->captureFrame(CaptureTimeoutInMs, clock.data(), error);
        if (record) {
            consecutiveErrors = 0;
            lastRecordTime = record->getTimeStampInUs();
            handleCaptured(record, overrunFlag);
        } else if (!error) {
            consecutiveErrors = 0;
            QMutexLocker lock(&m_mutex);
            // A break takes effect on a silent bus too, once the capture
            // clock has reached its time: a record stamped before it may
            // still come (a read that timed out just before the break was
            // asked for) and belongs to the old file.
            if (m_pendingLogFile && m_file && (!clock || clock->elapsedInUs() >= m_breakTime)
                && !switchLogFile(nullptr))
                break;
            flushIfDue(true);
        } else if (++consecutiveErrors > MaxConsecutiveErrors) {
            logMessage(QStringLiteral("ERROR: too many consecutive errors"));
            emit m_source->abort();
            aborted = true;
            break;
        }
        qint64 now = clock ? clock->elapsedInUs() : 0;
        if (now >= nextStatistics) {
            // Statistics always come after the last record.
            if (lastRecordTime >= now)
                now = lastRecordTime + 1;
            const QList<KyReference<KyData>> statistics = m_source->computeStatistics(now);
            for (const KyReference<KyData>& s : statistics)
                handleCaptured(s, overrunFlag);
            nextStatistics += StatisticsIntervalInUs;
        }
        if (now >= nextDrift) {
            m_source->adjustTimeDrift();
            nextDrift += DriftIntervalInUs;
        }
    }
    {
        QMutexLocker lock(&m_mutex);
        drainRingBuffer(-1);
        closeStream();
        m_ringBuffer.reset();
    }
    m_source->finishCapture();
    // After an abort the worker turns idle only now: whoever waits for idle
    // (and may prepare again) finds the log closed and the device released.
    if (aborted) {
        QMutexLocker lock(&m_mutex);
        if (state() == Capture)
            setState(Idle);
    }
}

bool KyGenericPacketDataSourceThread::seekPlaybackStart(bool hasClock, int playbackState)
{
    if (!m_file || !hasClock) {
        qWarning() << "No playback stream";
        if (state() == playbackState)
            setState(Idle);
        return false;
    }
    if (m_playbackStartPosition.load() == 0) {
        qWarning() << "Invalid start position";
        if (state() == playbackState)
            setState(Idle);
        return false;
    }
    m_file->seek(m_playbackStartPosition.load());
    return true;
}

KyGenericPacketDataSourceThread::ReadResult
KyGenericPacketDataSourceThread::readPlaybackRecord(KyReference<KyData>& record, qint64& pendingPosition,
                                                    int playbackState)
{
    const qint64 position = m_file->pos();
    const ReadResult r = readReplayRecord(m_stream, record);
    if (r == ReadResult::Error) {
        qCDebug(kyLib) << m_source->getObjectText() << ": error reading frame data";
        // A live playback's device is still open: idle once it is closed.
        if (state() == playbackState)
            setState(playbackState == LivePlayback ? Stop : Idle);
    } else if (r == ReadResult::Ok) {
        pendingPosition = position;
    }
    return r;
}

void KyGenericPacketDataSourceThread::endPlayback(qint64 pendingPosition, int playbackState)
{
    if (m_file && m_file->isOpen()) {
        if (pendingPosition >= 0)
            m_playbackStartPosition.store(pendingPosition);
        else if (!m_file->atEnd())
            m_playbackStartPosition.store(m_file->pos());
    }
    if (state() == playbackState)
        setState(Idle);
}

bool KyGenericPacketDataSourceThread::waitUntilDue(const KyTimerBase& clock, qint64 due, qint64 delay,
                                                   int playbackState)
{
    if (-delay > 1000000) {
        logMessage(QStringLiteral("Too many XRUN's aborting ..."));
        emit m_source->abort();
        return false;
    }
    while (delay > 1000 && state() == playbackState) {
        {
            QMutexLocker lock(&m_mutex);
            if (state() == playbackState)
                m_stateChanged.wait(&m_mutex, ulong(delay / 1000));
        }
        delay = clock.getDelayTimeInUs(due - clock.elapsedInUs());
    }
    if (state() != playbackState)
        return false;
    if (delay > 0)
        QThread::usleep(ulong(delay));
    return true;
}

void KyGenericPacketDataSourceThread::playbackHandler()
{
    KyGenericPacketDataSourcePrivate* d = m_source->d;
    d->overrunCount.store(0);
    const KyReference<KyTimerBase> clock = d->getPlaybackClock();
    {
        QMutexLocker lock(&m_mutex);
        if (!seekPlaybackStart(!clock.isNull(), Playback))
            return;
    }

    bool overrunFlag = false;
    // File offset of a record that was read but not yet dispatched: the next
    // play resumes there, so a stop while it waits does not lose it.
    qint64 pendingPosition = -1;
    while (state() == Playback) {
        KyReference<KyData> record;
        {
            QMutexLocker lock(&m_mutex);
            if (!m_file || m_file->atEnd())
                break;
            const ReadResult r = readPlaybackRecord(record, pendingPosition, Playback);
            if (r == ReadResult::Skip)
                continue;
            if (r == ReadResult::Error)
                break;
        }
        const qint64 due = record->getTimeStampInUs();
        if (!waitUntilDue(*clock, due, clock->getDelayTimeInUs(due - clock->elapsedInUs()), Playback))
            break;
        if (overrunFlag)
            m_source->setSWOverrunFlag(record);
        if (record->isStatisticData())
            m_source->dispatchStatistics(record.data());
        if (m_source->dispatchIncomingData(record)) {
            overrunFlag = false;
        } else {
            d->overrunCount.fetch_add(1, std::memory_order_relaxed);
            overrunFlag = true;
        }
        pendingPosition = -1;
    }
    {
        QMutexLocker lock(&m_mutex);
        endPlayback(pendingPosition, Playback);
    }
    emit m_source->finish();
}

void KyGenericPacketDataSourceThread::livePlaybackHandler()
{
    KyGenericPacketDataSourcePrivate* d = m_source->d;
    d->overrunCount.store(0);
    const KyReference<KyTimerBase> clock = d->getPlaybackClock();
    {
        QMutexLocker lock(&m_mutex);
        if (!seekPlaybackStart(!clock.isNull(), LivePlayback))
            return;
    }

    m_liveOverrunFlag.store(false);
    KyPacketLiveCaptureThread liveCapture(this);
    liveCapture.start(QThread::InheritPriority);
    if (!liveCapture.waitForSetup()) {
        liveCapture.wait();
        return;
    }

    int consecutiveErrors = 0;
    qint64 due = 0;
    qint64 pendingPosition = -1;
    // Records already due when the one before them is go to the device
    // together (livePlaybackFrames). The first record read that is not due
    // yet is carried over to the next round: `next`, its file offset, and
    // its delay once preLivePlaybackFrame has seen it.
    QVector<KyReference<KyData>> batch;
    QVector<bool> results;
    batch.reserve(KyGenericPacketDataSource::LivePlaybackBatchSize);
    KyReference<KyData> next;
    qint64 nextPosition = -1;
    bool nextHooked = false;
    qint64 nextDelay = 0;
    while (state() == LivePlayback) {
        KyReference<KyData> record;
        bool hooked = false;
        qint64 delay = 0;
        if (next) {
            record = std::move(next);
            pendingPosition = nextPosition;
            hooked = nextHooked;
            delay = nextDelay;
        } else {
            QMutexLocker lock(&m_mutex);
            if (!m_file)
                break;
            if (!m_file->atEnd()) {
                const ReadResult r = readPlaybackRecord(record, pendingPosition, LivePlayback);
                if (r == ReadResult::Skip)
                    continue;
                if (r == ReadResult::Error)
                    break;
            }
        }
        // At the end of the file the loop ticks every 100 ms of playback clock
        // and keeps capturing until stopped.
        due = record ? record->getTimeStampInUs() : due + 100000;
        if (!hooked) {
            delay = clock->getDelayTimeInUs(due - clock->elapsedInUs());
            if (record)
                m_source->preLivePlaybackFrame(record, delay);
        }
        if (!waitUntilDue(*clock, due, delay, LivePlayback))
            break;
        if (!record)
            continue;

        batch.append(std::move(record));
        // No batch reaches past the record whose error would abort: the
        // device never sends a record the single-record loop would not have.
        const int limit = qMin(int(KyGenericPacketDataSource::LivePlaybackBatchSize),
                               MaxConsecutiveErrors + 1 - consecutiveErrors);
        bool lastBatch = false;
        while (batch.size() < limit) {
            KyReference<KyData> more;
            qint64 position = -1;
            {
                QMutexLocker lock(&m_mutex);
                if (!m_file || m_file->atEnd())
                    break;
                const ReadResult r = readPlaybackRecord(more, position, LivePlayback);
                if (r == ReadResult::Skip)
                    continue;
                if (r == ReadResult::Error) {
                    lastBatch = true;
                    break;
                }
            }
            const qint64 moreDue = more->getTimeStampInUs();
            qint64 moreDelay = clock->getDelayTimeInUs(moreDue - clock->elapsedInUs());
            bool moreHooked = false;
            if (moreDelay <= 0) {
                m_source->preLivePlaybackFrame(more, moreDelay);
                moreHooked = true;
                if (moreDelay <= 0) {
                    // Does not wait; false: too late (abort emitted) or stopped.
                    if (waitUntilDue(*clock, moreDue, moreDelay, LivePlayback)) {
                        batch.append(std::move(more));
                        continue;
                    }
                    lastBatch = true;
                }
            }
            next = std::move(more);
            nextPosition = position;
            nextHooked = moreHooked;
            nextDelay = moreDelay;
            break;
        }

        pendingPosition = next ? nextPosition : -1;
        m_source->livePlaybackFrames(batch, results);
        for (int i = 0; i < batch.size(); ++i) {
            if (i < results.size() && results.at(i)) {
                consecutiveErrors = 0;
                continue;
            }
            qCDebug(kyLib) << "consecutive_error_count" << consecutiveErrors;
            if (++consecutiveErrors > MaxConsecutiveErrors) {
                logMessage(QStringLiteral("ERROR: too many consecutive errors"));
                emit m_source->abort();
                stopLivePlayback();
            }
        }
        batch.clear();
        if (lastBatch)
            break;
    }
    // After an abort the live capture goes on until the state changes; then
    // it closes the device, which nothing hands records to any more.
    liveCapture.playbackEnded();
    liveCapture.wait();
    {
        QMutexLocker lock(&m_mutex);
        endPlayback(pendingPosition, LivePlayback);
    }
    emit m_source->finish();
}

void KyGenericPacketDataSourceThread::stopLivePlayback()
{
    // Stop, not Idle: the worker turns idle once the device is closed, so
    // whoever waits for idle (and may play again) finds it released.
    QMutexLocker lock(&m_mutex);
    if (state() == LivePlayback)
        setState(Stop);
}

void KyGenericPacketDataSourceThread::seekHandler()
{
    QDataStream stream;
    QFile* file = nullptr;
    int myRequest = 0;
    qint64 h = 0;
    int s = 0;
    {
        QMutexLocker lock(&m_mutex);
        m_cacheBaseIndex = 0;
        m_dataCache.clear();
        file = m_seekLogFile ? openLogFile(m_seekLogFile.data(), stream) : nullptr;
        s = m_source->getDataFrameStorageSize();
        if (!file || s <= 0) {
            if (file) {
                stream.setDevice(nullptr);
                delete file;
            }
            if (state() == Seek)
                setState(Idle);
            lock.unlock();
            emit m_source->startSeek();
            emit m_source->endSeek();
            return;
        }
        myRequest = m_seekRequestCounter.load();
        h = file->pos();
    }
    const auto stillWanted = [&]() { return m_seekRequestCounter.load() == myRequest && state() == Seek; };

    bool restart = true;
    while (restart) {
        restart = false;
        emit m_source->startSeek();
        qint64 target;
        qint64 offset;
        {
            QMutexLocker lock(&m_mutex);
            target = m_seekTargetTime;
            offset = m_timeOffset;
        }
        qint64 position = h;
        const bool atStart = target == 0 && offset >= 0;
        bool ok = true;
        if (!atStart)
            ok = bisect(m_source, stream, h, s, target, offset, stillWanted, position);

        QMutexLocker lock(&m_mutex);
        if (state() == Seek && m_seekRequestCounter.load() != myRequest) {
            // A newer request on the same file: start over with its target.
            myRequest = m_seekRequestCounter.load();
            m_seekStartPosition.store(h);
            m_playbackStartPosition.store(h);
            file->seek(h);
            restart = true;
            continue;
        }
        if (!ok) {
            qCDebug(kyLib) << m_source->getObjectText() << ": error reading data frame";
            if (state() == Seek)
                setState(Idle);
            break;
        }
        if (state() != Seek)
            break; // stopped: the positions stay as they were
        if (atStart) {
            m_seekStartPosition.store(h);
            m_playbackStartPosition.store(h);
            break;
        }
        m_seekStartPosition.store(position);
        m_playbackStartPosition.store(position + s);
        if (position == h) {
            file->seek(h);
            KyReference<KyData> first;
            if (readReplayRecord(stream, first) == ReadResult::Ok && first->getTimeStampInUs() > target) {
                // The target lies before the first record: play from the first
                // record; nothing counts as being at or before the position.
                qCDebug(kyLib) << m_source->getObjectText() << " -- rewind";
                m_playbackStartPosition.store(h);
                m_seekTargetTime = 0;
            }
        }
    }

    stream.setDevice(nullptr);
    delete file;
    bool superseded = false;
    {
        QMutexLocker lock(&m_mutex);
        if (state() == Seek) {
            if (m_seekRequestCounter.load() == myRequest) {
                setState(Idle);
                cacheLookup(0);
            } else {
                // The run loop starts the newer request, which ends with its
                // own endSeek.
                superseded = true;
            }
        }
    }
    if (!superseded)
        emit m_source->endSeek();
}

void KyGenericPacketDataSourceThread::searchHandler()
{
    m_source->d->overrunCount.store(0);
    emit m_source->searchStarted();
    KySourceSearchFilter::SearchType type;
    bool flag;
    QString text;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_file) {
            qWarning() << "No playback stream";
            if (state() == Search)
                setState(Idle);
            lock.unlock();
            emit m_source->endSearch();
            return;
        }
        if (m_playbackStartPosition.load() != 0)
            m_file->seek(m_playbackStartPosition.load());
        type = m_searchType;
        flag = m_searchFlag;
        text = m_searchText;
    }
    m_source->startSearchFilter(type, flag);
    bool aborted = false;
    while (state() == Search && !aborted) {
        QString matchText;
        KyReference<KyData> record;
        {
            QMutexLocker lock(&m_mutex);
            if (!m_file || m_file->atEnd())
                break;
            const ReadResult r = readReplayRecord(m_stream, record);
            if (r == ReadResult::Skip)
                continue;
            if (r == ReadResult::Error) {
                qCDebug(kyLib) << m_source->getObjectText() << ": error reading data frame";
                if (state() == Search)
                    setState(Idle);
                break;
            }
        }
        const qint64 time = record->getTimeStampInUs();
        if (type == KySourceSearchFilter::FreeTextSearch
            && m_source->matchSearchText(record, Qt::CaseInsensitive, text))
            emit m_source->match(m_source, time, matchText);
        if (m_source->evaluateSearchFilter(record.data(), text, Qt::CaseInsensitive, matchText, aborted))
            emit m_source->match(m_source, time, matchText);
    }
    m_source->stopSearchFilter();
    {
        QMutexLocker lock(&m_mutex);
        if (state() == Search)
            setState(Idle);
    }
    if (aborted)
        emit m_source->searchAborted();
    else
        emit m_source->endSearch();
}

// ---------------------------------------------------------------- data cache

KyReference<KyData> KyGenericPacketDataSourceThread::cacheLookup(int index)
{
    int j = m_cacheBaseIndex - index;
    if (j < 0 || j >= m_dataCache.size()) {
        refillCache(index);
        j = m_cacheBaseIndex - index;
    }
    // At position zero only a record with time 0 is at or before the position.
    if (m_seekTargetTime == 0 && !m_dataCache.isEmpty() && m_dataCache.last()->getTimeStampInUs() != 0)
        ++j;
    if (j < 0 || j >= m_dataCache.size())
        return KyReference<KyData>();
    KyReference<KyData> record = m_dataCache.at(j);
    if (index <= 0 && record->getTimeStampInUs() > m_seekTargetTime)
        return KyReference<KyData>();
    return record;
}

void KyGenericPacketDataSourceThread::refillCache(int index)
{
    if (!(m_cacheBaseIndex <= 100 || m_dataCache.isEmpty()))
        return;
    if (!m_seekLogFile)
        return;
    QDataStream stream;
    QFile* file = openLogFile(m_seekLogFile.data(), stream);
    if (!file)
        return;
    const int cacheSize = qMax(m_source->getSeekCacheSize(), 0);
    const int s = m_source->getDataFrameStorageSize();
    const qint64 h = file->pos();
    if (s > 0) {
        const qint64 seekStart = m_seekStartPosition.load();
        qint64 k = qint64(index) - cacheSize;
        qint64 start = seekStart + (k + 1) * s;
        if (start < h) {
            start = h;
            k = -((seekStart - h) / s) - 1;
        }
        m_dataCache.clear();
        file->seek(start);
        const int maxCount = cacheSize + 100;
        while (m_dataCache.size() < maxCount && !file->atEnd()) {
            stream.resetStatus();
            KyReference<KyData> record = m_source->readFrame(stream);
            if (!record || stream.status() != QDataStream::Ok)
                break;
            if (m_timeOffset != 0) {
                const qint64 t = record->getTimeStampInUs() + m_timeOffset;
                if (t < 0) {
                    ++k;
                    continue;
                }
                record->setTimeStampInUs(t);
            }
            m_dataCache.prepend(record);
        }
        m_cacheBaseIndex = int(k + m_dataCache.size());
    }
    stream.setDevice(nullptr);
    delete file;
}
