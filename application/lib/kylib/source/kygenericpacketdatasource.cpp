/*
 * Turns the requests made to a packet source into work for its one worker thread, and repairs and
 * copies its log files. A request takes the worker's mutex, waits for idle where it needs to,
 * stores its file, clock or search parameters and then sets the state that makes the worker act on
 * them. Values that must be readable without blocking, such as the presentation offset, are
 * atomics. Repair and clone bypass the worker: on the caller's thread they check magic and header,
 * then walk the fixed-size records through the subclass hooks. After shutdownSource the worker
 * pointer is null, and requests that need it return at once.
 */
#include "kygenericpacketdatasource.h"

#include "kydata.h"
#include "kydatasourceiterator.h"
#include "kygenericpacketdatasource_p.h"
#include "kygenericpacketdatasourceiterator.h"
#include "kygenericpacketdatasourcethread.h"
#include "kylogdatafile.h"
#include "kyringbuffer.h"
#include "kysession.h"
#include "kysourcedescriptor.h"
#include "kytimer.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QMutexLocker>

KyGenericPacketDataSource::KyGenericPacketDataSource()
    : KyDataSource(1000), d(new KyGenericPacketDataSourcePrivate)
{
    setSyncOffsetAdjustable(true);
    // The thread starts before the subclass constructor has run, so work that reaches the subclass
    // hooks has to wait for a request made on the finished object.
    d->worker = new KyGenericPacketDataSourceThread(this);
    d->worker->start(QThread::HighestPriority);
}

KyGenericPacketDataSource::~KyGenericPacketDataSource()
{
    // Subclasses stop the worker in their own destructors; this only catches
    // one that forgot, so that no thread outlives its source.
    shutdownSource();
    // Freed only after the worker has been joined, since the worker shares this private part.
    delete d;
}

void KyGenericPacketDataSource::setPreTriggerTimeInUs(qint64 timeInUs)
{
    // Zero stands for no pre-trigger window, and negative values are folded into it. record()
    // loads the value once, so a later change does not move the time offset of a recording already
    // begun.
    d->preTriggerTime.store(qMax<qint64>(timeInUs, 0));
}

// Waits for the worker to go idle, then swaps in the clock and only then sets the state, so that
// the capture starts on the new clock. If a long job is running, stop() has to come first or this
// call blocks until that job is over.
bool KyGenericPacketDataSource::prepare(KyTimerBase* clock)
{
    KyGenericPacketDataSourceThread* w = d->worker;
    if (!w || !clock)
        return false;
    QMutexLocker lock(&w->m_mutex);
    w->waitForIdleLocked();
    d->setCaptureClock(clock);
    w->setState(KyGenericPacketDataSourceThread::Capture);
    return true;
}

// Attaches a log file without touching the worker's state; capturing itself is started by
// prepare(). The previous stream is closed before the new file is created, so when creation fails
// the old file is no longer being written either.
bool KyGenericPacketDataSource::record(KyLogDataFile* file, qint64 startTime)
{
    KyGenericPacketDataSourceThread* w = d->worker;
    if (!w || !file)
        return false;
    QMutexLocker lock(&w->m_mutex);
    w->closeStream();
    if (!w->createLogFile(file))
        return false;
    if (w->m_ringBuffer)
        w->m_ringBuffer->lockData(startTime);
    const qint64 pre = d->preTriggerTime.load();
    // Time zero of the file is the later of startTime - pre and the last break, so a pre-trigger
    // window never reaches back into the previous recording. With startTime 10000000 and pre
    // 2000000, a last break at 0 gives 8000000, while a last break at 9000000 gives 9000000.
    w->m_presentationTimeOffset.store(pre + w->m_lastBreakTime < startTime ? startTime - pre : w->m_lastBreakTime);
    // Without a pre-trigger window the one-slot buffer may hold a record
    // stamped at or after the start; the next capture would overwrite it, so
    // it is written now.
    if (pre == 0)
        w->drainRingBuffer(-1);
    return true;
}

// Ends the current file at time, and with a non-null file goes on in that one. Only valid while
// capturing with a log file open; otherwise it returns false and changes nothing.
bool KyGenericPacketDataSource::breakRecord(KyLogDataFile* file, qint64 time)
{
    KyGenericPacketDataSourceThread* w = d->worker;
    if (!w)
        return false;
    QMutexLocker lock(&w->m_mutex);
    if (w->state() != KyGenericPacketDataSourceThread::Capture || !w->m_file)
        return false;
    w->m_lastBreakTime = time;
    // A switch is only noted here: the worker carries it out, and m_breakTime tells it where the
    // old file ends. Without a next file the buffered records are drained first, because closing
    // the stream leaves them nowhere to go.
    if (file) {
        w->m_pendingLogFile = file;
        w->m_breakTime = time;
    } else {
        w->drainRingBuffer(-1);
        w->closeStream();
    }
    return true;
}

// Waits for idle before replacing clock and stream, because the worker uses both while a job runs.
// The state is set last, so the worker finds everything in place. True means that the request was
// accepted, not that the file could be opened.
bool KyGenericPacketDataSource::play(PlaybackMode mode, KyTimerBase* clock, KyLogDataFile* file)
{
    KyGenericPacketDataSourceThread* w = d->worker;
    if (!w)
        return false;
    QMutexLocker lock(&w->m_mutex);
    w->waitForIdleLocked();
    d->setPlaybackClock(clock);
    w->closeStream();
    // A failure shows later: the worker finds no stream.
    w->m_file = w->openLogFile(file, w->m_stream);
    // A disabled source is replayed normally even when live playback was asked for, so it
    // transmits nothing.
    if (isDisabled() || mode == NormalPlayback) {
        w->setState(KyGenericPacketDataSourceThread::Playback);
    } else {
        // Live playback captures while it replays, so it gets a fresh capture clock beside the
        // playback clock.
        d->setCaptureClock(new KyTimer);
        w->setState(KyGenericPacketDataSourceThread::LivePlayback);
    }
    return true;
}

// Only asks for the stop and does not wait for it; a caller that needs the worker at rest follows
// up with waitForIdle().
void KyGenericPacketDataSource::stop()
{
    setReadyState(false);
    KyGenericPacketDataSourceThread* w = d->worker;
    if (!w)
        return;
    QMutexLocker lock(&w->m_mutex);
    // Overwriting Shutdown would take back the request that shutdownSource() is waiting on.
    if (w->state() != KyGenericPacketDataSourceThread::Shutdown)
        w->setState(KyGenericPacketDataSourceThread::Stop);
}

void KyGenericPacketDataSource::waitForIdle()
{
    KyGenericPacketDataSourceThread* w = d->worker;
    if (!w)
        return;
    QMutexLocker lock(&w->m_mutex);
    w->waitForIdleLocked();
}

bool KyGenericPacketDataSource::isIdle() const
{
    KyGenericPacketDataSourceThread* w = d->worker;
    if (!w)
        return true;
    QMutexLocker lock(&w->m_mutex);
    return w->state() == KyGenericPacketDataSourceThread::Idle;
}

// Returns as soon as the seek is requested. The result is picked up later through getData(), which
// waits for the worker to go idle, or through getSeekStartPositionInFile().
bool KyGenericPacketDataSource::seekToPosition(KyLogDataFile* file, qint64 position)
{
    using T = KyGenericPacketDataSourceThread;
    T* w = d->worker;
    if (!w)
        return false;
    QMutexLocker lock(&w->m_mutex);
    // The sync start delay has to match as well: with another delay the same position means
    // another record, so that case takes the full stop below.
    if (file && w->m_seekLogFile.data() == file && file->getSyncStartDelay() == w->m_timeOffset) {
        // Same file: a running seek is superseded, not stopped. Anything else
        // (playback, capture, search) is stopped first rather than waited for.
        for (;;) {
            const int s = w->state();
            if (s == T::Idle || s == T::Seek)
                break;
            // Stop is set again whenever another state turns up after a wake, so a job that
            // changes state on its way out cannot keep this loop waiting.
            if (s != T::Stop)
                w->setState(T::Stop);
            w->m_stateChanged.wait(&w->m_mutex);
        }
    } else {
        w->setState(T::Stop);
        w->waitForIdleLocked();
    }
    w->m_seekLogFile = file;
    w->m_seekTargetTime = position;
    // When a running seek is superseded the state is Seek before and after, so the counter is what
    // tells the new request from the old one. Target and file are stored before it, under the same
    // mutex.
    w->m_seekRequestCounter.fetch_add(1);
    w->setState(T::Seek);
    return true;
}

void KyGenericPacketDataSource::logFileRemoved(KyLogDataFile* file)
{
    releaseLogFile(file);
}

void KyGenericPacketDataSource::releaseLogFile(KyLogDataFile* file)
{
    KyGenericPacketDataSourceThread* w = d->worker;
    if (!w || !file)
        return;
    KyReference<KyLogDataFile> dropped;
    {
        // The worker reads the seek file (and through it the file's
        // session) only under the mutex: once taken here it is never read
        // again.
        QMutexLocker lock(&w->m_mutex);
        // A different file means that a newer seek has taken over, and its cache must stay.
        if (w->m_seekLogFile.data() != file)
            return;
        dropped = std::move(w->m_seekLogFile);
        // The cached records came from the dropped file; the base index is reset with them so that
        // the two stay in step.
        w->m_dataCache.clear();
        w->m_cacheBaseIndex = 0;
    }
    // Released outside the mutex: the last reference to the file may be the
    // last one to this source.
}

// The search parameters are written only once the worker is idle, so a search still running is not
// changed halfway. As in play(), a file that cannot be opened does not make this return false.
bool KyGenericPacketDataSource::startSearch(KySourceSearchFilter::SearchType type,
                                            bool triggerOnConditionStateChange, KyLogDataFile* file,
                                            const QString& text)
{
    KyGenericPacketDataSourceThread* w = d->worker;
    if (!w)
        return false;
    QMutexLocker lock(&w->m_mutex);
    w->waitForIdleLocked();
    w->m_searchType = type;
    w->m_searchFlag = triggerOnConditionStateChange;
    w->m_searchText = text;
    w->closeStream();
    w->m_file = w->openLogFile(file, w->m_stream);
    w->setState(KyGenericPacketDataSourceThread::Search);
    return true;
}

KyReference<KyDataSourceIterator> KyGenericPacketDataSource::startIterate(KyLogDataFile* file)
{
    return iterate(file, false);
}

KyReference<KyDataSourceIterator> KyGenericPacketDataSource::startIterateAll(KyLogDataFile* file)
{
    return iterate(file, true);
}

// An end of -1 means no upper limit. For a cropped session the end is counted from the start
// offset: an offset of 5000000 and an end time of 20000000 give the range 5000000 to 25000000.
KyReference<KyDataSourceIterator> KyGenericPacketDataSource::iterate(KyLogDataFile* file, bool keepEarlyRecords)
{
    KyGenericPacketDataSourceThread* w = d->worker;
    if (!file || !w)
        return KyReference<KyDataSourceIterator>();
    {
        // The mutex is held just for the wait and released before the iterator is built, because
        // its constructor goes back to the worker to open the file.
        QMutexLocker lock(&w->m_mutex);
        w->waitForIdleLocked();
    }
    qint64 start = 0;
    qint64 end = -1;
    KySession* session = file->getSession();
    if (session && session->isCropped()) {
        start = session->getStartTimeOffsetInUs();
        end = start + session->getEndTimeInUs();
    }
    return KyReference<KyDataSourceIterator>(
        new KyGenericPacketDataSourceIterator(this, file, start, end, keepEarlyRecords));
}

KyReference<KyData> KyGenericPacketDataSource::getData(int index)
{
    using T = KyGenericPacketDataSourceThread;
    T* w = d->worker;
    if (!w)
        return KyReference<KyData>();
    QMutexLocker lock(&w->m_mutex);
    // Stop, seek and search are waited out, while capture, playback and shutdown give null at once
    // since they may last indefinitely. The state is read again after each wake, because the
    // condition is also signalled for other reasons, such as a speed change.
    for (;;) {
        const int s = w->state();
        if (s == T::Capture || s == T::Playback || s == T::LivePlayback || s == T::Shutdown)
            return KyReference<KyData>();
        if (s == T::Idle)
            break;
        w->m_stateChanged.wait(&w->m_mutex);
    }
    return w->cacheLookup(index);
}

qint64 KyGenericPacketDataSource::getPresentationTimeOffsetInUs() const
{
    return d->worker ? d->worker->m_presentationTimeOffset.load() : 0;
}

void KyGenericPacketDataSource::playbackSpeedFactorChanged(float)
{
    KyGenericPacketDataSourceThread* w = d->worker;
    if (!w)
        return;
    // Waking under the mutex keeps the signal from falling between a waiter's check and its sleep.
    // This wakes whoever waits on the condition, so those waits have to check their own state
    // again.
    QMutexLocker lock(&w->m_mutex);
    w->m_stateChanged.wakeAll();
}

int KyGenericPacketDataSource::getXRunCount() const
{
    return d->overrunCount.load(std::memory_order_relaxed);
}

void KyGenericPacketDataSource::incXRunCount()
{
    // Relaxed order is enough, as the count stands alone and publishes no other data.
    d->overrunCount.fetch_add(1, std::memory_order_relaxed);
}

KyReference<KyTimerBase> KyGenericPacketDataSource::getCaptureTimer() const
{
    return d->getCaptureClock();
}

void KyGenericPacketDataSource::setCaptureTimer(KyTimerBase* clock)
{
    d->setCaptureClock(clock);
}

bool KyGenericPacketDataSource::isLivePlaybacking() const
{
    return d->worker && d->worker->state() == KyGenericPacketDataSourceThread::LivePlayback;
}

qint64 KyGenericPacketDataSource::getPlaybackStartPositionInFile() const
{
    return d->worker ? d->worker->m_playbackStartPosition.load() : 0;
}

qint64 KyGenericPacketDataSource::getSeekStartPositionInFile() const
{
    return d->worker ? d->worker->m_seekStartPosition.load() : 0;
}

void KyGenericPacketDataSource::waitForStateChange(int ms)
{
    KyGenericPacketDataSourceThread* w = d->worker;
    if (!w)
        return;
    QMutexLocker lock(&w->m_mutex);
    const int start = w->state();
    // A wake that leaves the state unchanged starts the time-out afresh: with ms at 100 and such a
    // wake after 80, the call may take 180. Negative values become 0, because cast to unsigned
    // they would turn into a practically endless wait.
    while (w->state() == start) {
        if (!w->m_stateChanged.wait(&w->m_mutex, ulong(qMax(ms, 0))))
            return;
    }
}

// May be called twice: the subclass destructor does the work, and the call from the base
// destructor then finds no worker and returns.
void KyGenericPacketDataSource::shutdownSource()
{
    KyGenericPacketDataSourceThread* w = d->worker;
    if (!w)
        return;
    {
        // The lock ends before wait(), since the worker needs the mutex to see the new state and
        // finish; holding it here would deadlock. A QThread may be deleted only after it has
        // ended, hence the join before the delete.
        QMutexLocker lock(&w->m_mutex);
        w->setState(KyGenericPacketDataSourceThread::Shutdown);
    }
    w->wait();
    delete w;
    d->worker = nullptr;
}

// Default hooks.

void KyGenericPacketDataSource::preLivePlaybackFrame(KyReference<KyData>, qint64&) {}

bool KyGenericPacketDataSource::livePlaybackFrame(KyReference<KyData>)
{
    return true;
}

void KyGenericPacketDataSource::livePlaybackFrames(const QVector<KyReference<KyData>>& frames, QVector<bool>& results)
{
    // One result for each frame, in the same order; a failed frame does not keep the later ones
    // from being sent.
    results.resize(frames.size());
    for (int i = 0; i < frames.size(); ++i)
        results[i] = livePlaybackFrame(frames.at(i));
}

int KyGenericPacketDataSource::setDataFileParameters(QString&)
{
    return 0;
}

QList<KyReference<KyData>> KyGenericPacketDataSource::computeStatistics(qint64)
{
    return QList<KyReference<KyData>>();
}

void KyGenericPacketDataSource::dispatchStatistics(KyData*) {}

void KyGenericPacketDataSource::adjustTimeDrift() {}

bool KyGenericPacketDataSource::openLogStream(KyLogDataFile*)
{
    return true;
}

void KyGenericPacketDataSource::closeLogStream() {}

bool KyGenericPacketDataSource::handleBreakRecord(KyLogDataFile*)
{
    return true;
}

// Repair after an interrupted record: keeps every complete record, cuts a
// torn last record and trailing records without a positive time. Runs on the
// caller's thread; the worker is not involved.
bool KyGenericPacketDataSource::checkAndRecoverLogFile(KyLogDataFile* file, qint64& endTime)
{
    using T = KyGenericPacketDataSourceThread;
    if (!file)
        return false;
    QString suffix;
    QString expectedHeader;
    quint64 magic = 0;
    // The expected header text is fetched but not compared; the magic alone decides whether the
    // file is of this kind.
    getDataFileParameters(suffix, magic, expectedHeader);
    if (!T::isSafeSuffix(suffix)) {
        logMessage(QStringLiteral("ERROR: invalid log-data-file suffix: ") + suffix);
        return false;
    }
    file->setSuffix(suffix);
    // Failures from here on report 0 unless a readable record is found; the two returns above
    // leave the caller's value untouched.
    endTime = 0;
    if (!file->checkFileLocation())
        return false;
    const QString path = file->getPathAndFileName();
    QFile f(path);

    if (!openLogStream(file)) {
        logMessage(QStringLiteral("FATAL: could not open log-data-stream, recover failed for: ") + path);
        return false;
    }
    // A file that cannot be written is not repaired, but what it holds is
    // still measured.
    const bool writable = f.open(QIODevice::ReadWrite);
    if (!writable && !f.open(QIODevice::ReadOnly)) {
        logMessage(QStringLiteral("FATAL: failed to open log-data-file, recover failed for: ") + path);
        closeLogStream();
        return false;
    }
    QDataStream stream;
    T::attachStream(stream, &f);
    // Read as signed, as cloneLogData writes it; the cast below compares the same 64 bits.
    qint64 fileMagic = 0;
    QString headerText;
    stream >> fileMagic;
    if (stream.status() != QDataStream::Ok || quint64(fileMagic) != magic) {
        logMessage(QStringLiteral("FATAL: wrong magic on log-data-file, recover failed for: ") + path);
        closeLogStream();
        return false;
    }
    stream >> headerText;
    if (stream.status() != QDataStream::Ok) {
        // A header cut short leaves no position to count records from.
        logMessage(QStringLiteral("FATAL: failed to read data from: ") + path);
        closeLogStream();
        return false;
    }
    if (headerText.isEmpty())
        logMessage(QStringLiteral("WARNING: empty header on log-data-file: ") + path);
    setDataFileParameters(headerText);
    if (!openLogStream(file)) {
        logMessage(QStringLiteral("FATAL: failed to open data stream for: ") + path);
        closeLogStream();
        return false;
    }

    // Asked for only after the header text has been passed on, so a subclass may let the record
    // size depend on it. The file position is now that of the first record, as QDataStream does
    // not read ahead.
    const int s = getDataFrameStorageSize();
    const qint64 h = f.pos();
    qint64 size = f.size();
    // A size of zero would divide by zero in the remainder below.
    if (s <= 0) {
        closeLogStream();
        return false;
    }
    // Bytes of a torn last record. With the header ending at 50, records of 24 bytes and a file of
    // 132 bytes, (132 - 50) % 24 is 10, so the file is cut to 122 and its last whole record starts
    // at 98.
    const qint64 rest = (size - h) % s;
    if (!writable) {
        logMessage(QStringLiteral("FATAL: log-data-file cannot be written, recover failed for: ") + path);
        endTime = lastReadableTime(f, stream, h, size - rest - s, file);
        closeLogStream();
        return false;
    }
    if (rest != 0) {
        logMessage(QStringLiteral("WARNING: fixing trailing packets on: ") + path);
        size -= rest;
        f.resize(size);
    }
    qint64 t = 0;
    // Walks back from the last whole record and cuts each one without a positive time, stopping at
    // the first that has one. Records further forward are not looked at, so a zero time in the
    // middle of the file stays.
    for (qint64 p = size - s; p >= h && t <= 0; p -= s) {
        if (!f.seek(p)) {
            logMessage(QStringLiteral("FATAL: failed to set seek to position for: ") + path);
            closeLogStream();
            return false;
        }
        // QDataStream keeps its first error until it is reset, and reads nothing more in that
        // state.
        stream.resetStatus();
        KyReference<KyData> record = readFrame(stream);
        // An unreadable record is not cut: the repair fails here and the end time is taken from
        // the records before it.
        if (!record || stream.status() != QDataStream::Ok) {
            logMessage(QStringLiteral("FATAL: failed to read data from: ") + path);
            endTime = lastReadableTime(f, stream, h, p - s, file);
            closeLogStream();
            return false;
        }
        t = record->getTimeStampInUs();
        if (t <= 0)
            f.resize(p);
    }
    endTime = t - file->getSyncStartDelay();
    closeLogStream();
    return true;
}

// Unlike the repair loop, this steps over records that cannot be read. A from before headerEnd, as
// when the file holds no whole record, skips the loop and gives 0.
qint64 KyGenericPacketDataSource::lastReadableTime(QFile& f, QDataStream& stream, qint64 h, qint64 from,
                                                   KyLogDataFile* file)
{
    const int s = getDataFrameStorageSize();
    if (s <= 0)
        return 0;
    for (qint64 p = from; p >= h; p -= s) {
        if (!f.seek(p))
            return 0;
        stream.resetStatus();
        const KyReference<KyData> record = readFrame(stream);
        if (record && stream.status() == QDataStream::Ok && record->getTimeStampInUs() > 0)
            return record->getTimeStampInUs() - file->getSyncStartDelay();
    }
    return 0;
}

// Copies the records of [startTime, endTime] (session time) of from into a
// new file to. Times in to are relative to startTime on the session's time
// line, so the copy needs no sync start delay of its own.
bool KyGenericPacketDataSource::cloneLogData(KyLogDataFile* from, KyLogDataFile* to, qint64 startTime,
                                             qint64 endTime)
{
    using T = KyGenericPacketDataSourceThread;
    if (!from || !to)
        return false;
    QString suffix;
    QString headerText;
    quint64 magic = 0;
    getDataFileParameters(suffix, magic, headerText);
    if (!T::isSafeSuffix(suffix)) {
        logMessage(QStringLiteral("ERROR: invalid log-data-file suffix: ") + suffix);
        return false;
    }
    to->setSuffix(suffix);
    if (!from->checkFileLocation() || !to->checkFileLocation())
        return false;
    const QString fromPath = from->getPathAndFileName();
    QFile in(fromPath);

    if (!openLogStream(from)) {
        logMessage(QStringLiteral("FATAL: could not open log-data-stream, clone failed for: ") + fromPath);
        return false;
    }
    if (!in.open(QIODevice::ReadOnly)) {
        logMessage(QStringLiteral("FATAL: failed to open log-data-file, clone failed for: ") + fromPath);
        closeLogStream();
        return false;
    }
    QDataStream inStream;
    T::attachStream(inStream, &in);
    qint64 fileMagic = 0;
    QString fileHeader;
    inStream >> fileMagic;
    if (inStream.status() != QDataStream::Ok || quint64(fileMagic) != magic) {
        logMessage(QStringLiteral("FATAL: wrong magic on log-data-file, clone failed for: ") + fromPath);
        closeLogStream();
        return false;
    }
    inStream >> fileHeader;
    if (inStream.status() != QDataStream::Ok) {
        logMessage(QStringLiteral("FATAL: failed to read data from: ") + fromPath);
        closeLogStream();
        return false;
    }
    if (fileHeader.isEmpty())
        logMessage(QStringLiteral("WARNING: empty header on log-data-file: ") + fromPath);
    setDataFileParameters(fileHeader);
    if (!openLogStream(from)) {
        logMessage(QStringLiteral("FATAL: failed to open data stream for: ") + fromPath);
        closeLogStream();
        return false;
    }

    const int s = getDataFrameStorageSize();
    const qint64 h = in.pos();
    const qint64 v = from->getSyncStartDelay();
    if (s <= 0) {
        closeLogStream();
        return false;
    }
    // With a start of 0 and no negative delay the copy can begin at the first record. A negative
    // delay puts early records before time zero: with -3000000, a record stamped 1000000 lies at
    // -2000000.
    if (startTime != 0 || v < 0) {
        qint64 position = h;
        if (!T::bisect(this, inStream, h, s, startTime, v, std::function<bool()>(), position)) {
            logMessage(QStringLiteral("FATAL: failed to perform a binary-seek in data stream for: ") + fromPath);
            closeLogStream();
            return false;
        }
        // Start at the found record; records before startTime are skipped below.
        in.seek(position);
    }

    const QString toPath = to->getPathAndFileName();
    QFile out(toPath);
    // The target is truncated only now, after the source has passed its checks, so an unusable
    // source does not cost an existing target its content.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        logMessage(QStringLiteral("FATAL: failed to create log-data-file, clone failed for: ") + toPath);
        closeLogStream();
        return false;
    }
    QDataStream outStream;
    T::attachStream(outStream, &out);
    outStream << qint64(magic) << headerText;

    // The records are written by a fresh source of the same kind, so that this
    // source's own writer state is left alone.
    KyReference<KyDataSource> owner = from->getSource();
    KySourceDescriptor* descriptor = owner ? owner->getDescriptor() : getDescriptor();
    KyReference<KyDataSource> tempSource;
    if (descriptor)
        tempSource = descriptor->newInstance(from->getProject());
    // Null when there is no descriptor or when the new source is not a packet source; both end in
    // the failure below.
    KyReference<KyGenericPacketDataSource> writer = tempSource.dynamicCast<KyGenericPacketDataSource>();

    // Undoes a half-made copy and returns false for the caller to pass on. Streams are closed
    // before the remove, as some platforms refuse to delete an open file, and logFileRemoved lets
    // the writer's subclass delete its side files too.
    auto fail = [&](const QString& message, const QString& removeMessage) {
        logMessage(message);
        if (writer)
            writer->closeLogStream();
        closeLogStream();
        outStream.setDevice(nullptr);
        out.close();
        if (!QFile::remove(toPath))
            logMessage(removeMessage + toPath);
        if (writer)
            writer->logFileRemoved(to);
        return false;
    };

    if (!writer || !writer->handleBreakRecord(to))
        return fail(QStringLiteral("FATAL: failed to create data-log-file, clone failed for: ") + toPath,
                    QStringLiteral("ERROR: [1] failed to remove log-data-file: "));

    // Stored times relative to startTime on the session's time line.
    const qint64 writeOffset = startTime - v;
    while (!in.atEnd()) {
        inStream.resetStatus();
        KyReference<KyData> record = readFrame(inStream);
        if (!record || inStream.status() != QDataStream::Ok)
            return fail(QStringLiteral("FATAL: failed to read data from: ") + fromPath,
                        QStringLiteral("ERROR: [2] failed to remove log-data-file: "));
        const qint64 t = record->getTimeStampInUs() + v;
        // Both ends of the range are inclusive. The first record past endTime ends the copy, so
        // whatever follows it in the file is left out.
        if (t > endTime)
            break;
        if (t < startTime)
            continue;
        // With startTime 5000000 and a delay of 1000000 the write offset is 4000000: a record
        // stored at 4500000 lies at 5500000 on the session's line and is written as 500000.
        writer->writeFrame(outStream, writeOffset, record.data());
    }
    // The stream keeps its first write error, so one check after the loop covers the header and
    // the records; flush brings out errors still held back by the file's buffer.
    if (outStream.status() != QDataStream::Ok || !out.flush())
        return fail(QStringLiteral("FATAL: failed to write log-data-file, clone failed for: ") + toPath,
                    QStringLiteral("ERROR: [2] failed to remove log-data-file: "));
    writer->closeLogStream();
    closeLogStream();
    outStream.setDevice(nullptr);
    out.close();
    return true;
}
