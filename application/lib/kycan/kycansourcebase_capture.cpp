// Capture, packet log, bus statistics and live playback of KyCANSourceBase:
// the hooks the packet worker calls on its own thread.
#include "kycansourcebase.h"

#include "kycan_global.h"
#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycanlog.h"
#include "kycansourcebaseprivate.h"
#include "kysaedata.h"
#include "kymarkerdescriptor.h"
#include "kytimerbase.h"
#include "kytypeids.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QMutexLocker>
#include <QtCore/QStringList>
#include <QtCore/QThread>

#include <cstring>

bool KyCANSourceBase::prepare(KyTimerBase* clock)
{
    if (d->channelSelectionPending && isIdle())
        onChannelListUpdated();
    if (!d->channel) {
        logMessage(QStringLiteral("Invalid or unknown %1 channel").arg(QLatin1String(m_kind.name)));
        return false;
    }
    if (!d->driverReferenced.exchange(true)) {
        if (KyCANDriver* driver = d->channel->getDriver())
            driver->driverRef();
    } else {
        qWarning() << "WARNING: CAN driver already referenced: " + d->channel->getObjectText() +
                          " - should not happen";
    }
    return KyGenericPacketDataSource::prepare(clock);
}

void KyCANSourceBase::releaseDriverReference()
{
    const bool referenced = d->driverReferenced.exchange(false);
    qCDebug(kyCan) << "CAN driverUnRef" << referenced;
    if (!referenced)
        return;
    if (!d->channel) {
        qWarning() << "WARNING: CAN driverreferenced and channel == nullptr";
        return;
    }
    qCDebug(kyCan) << "CH:" + d->channel->getObjectText();
    if (KyCANDriver* driver = d->channel->getDriver())
        QMetaObject::invokeMethod(driver, "driverUnref", Qt::QueuedConnection);
}

bool KyCANSourceBase::setupSourceForCapture()
{
    KyCANChannel* channel = d->channel.data();
    if (!channel) {
        logMessage(QLatin1String(m_kind.noChannelMessage));
        return false;
    }
    d->readQueue->clear();
    {
        QMutexLocker lock(&d->receiverMutex);
        d->receivers.clear();
        d->receiverCount = 0;
    }
    d->markerQueue->clear();
    d->readFailed = false;
    d->skippedErrorFrames = 0;
    d->skippedWakeUps = 0;
    d->lastTotal = 0;
    d->overrunCount = 0;
    d->errorCount = 0;
    d->txCount = 0;
    d->rxCount = 0;
    d->busLoad = 0;

    const QString name = QLatin1String(m_kind.name);
    quint32 openFlags = channelOpenFlags();
    if (d->sharedMode)
        openFlags |= channel->getCapabilities() & KyCANChannel::OpenShared;
    if (!channel->open(openFlags)) {
        logMessage(QStringLiteral("Failed to open %1 channel (%2)").arg(name, channel->getLastErrorString()));
        releaseDriverReference();
        return false;
    }
    // Failure texts keep %1 for the channel's error text.
    QString failure = configureBus(channel);
    if (failure.isEmpty() && !channel->setDriverMode(d->driverMode))
        failure = QStringLiteral("Failed to set %1 channel driver mode (%2)").arg(name, QStringLiteral("%1"));
    else if (failure.isEmpty() && !channel->busOn())
        failure = QStringLiteral("Failed to go bus On (%1)");
    if (failure.isEmpty()) {
        if (isLivePlaybacking())
            compileLivePlaybackFilter();
        const KyReference<KyTimerBase> clock = getCaptureTimer();
        const qint64 t = clock ? clock->elapsedInUs() : 0;
        if (channel->adjustTimeDrift(true)) {
            qCDebug(kyCan) << getDisplayText() + QStringLiteral(" start offset (us)") << t;
            channel->synchToTimer(clock.data());
            return true;
        }
        failure = QStringLiteral("Failed to adjust time-drift on %1 channel (%2)").arg(name, QStringLiteral("%1"));
    }
    logMessage(failure.arg(channel->getLastErrorString()));
    channel->close();
    releaseDriverReference();
    return false;
}

KyReference<KyData> KyCANSourceBase::captureFrame(int timeout, KyTimerBase* clock, bool& error)
{
    error = false;
    if (!d->markerQueue->isEmpty()) {
        const KyReference<KyMarkerDescriptor> marker = KyReference<KyMarkerDescriptor>::adopt(
            static_cast<KyMarkerDescriptor*>(d->markerQueue->get(0)));
        if (marker)
            return markerFrame(marker->getID(), clock ? clock->elapsedInUs() : 0);
    }
    KyCANChannel* channel = d->channel.data();
    if (!channel) {
        error = true;
        return KyReference<KyData>();
    }
    if (d->readFailed && isLivePlaybacking()) {
        // Said once, with the abort; until the stop comes the thread waits
        // here instead of turning.
        QThread::msleep(ulong(qMax(timeout, 0)));
        return KyReference<KyData>();
    }
    quint32 id = 0;
    quint32 length = 0;
    quint32 flags = 0;
    qint64 deviceTime = 0;
    qint64 time = 0;
    quint8 data[64];
    const int result = channel->read(id, data, length, flags, deviceTime, time, timeout);
    if (result == KyCANFlags::ReadTimeout) {
        channel->adjustTimeDrift(false);
        return KyReference<KyData>();
    }
    if (result != KyCANFlags::ReadOk) {
        // A channel whose adapter went away fails every read at once: the
        // first failure of a run is said. A capture gives up after a run of
        // them (the worker counts); a live playback has nothing more to
        // send or read and ends at the first.
        if (!d->readFailed.exchange(true)) {
            const QString text = channel->getLastErrorString();
            logMessage(QStringLiteral("ERROR: failed to receive from %1 channel ").arg(QLatin1String(m_kind.name))
                       + text);
            qWarning() << metaObject()->className() << "captureFrame error reading" << m_kind.name << "msg:" << result
                       << " channel: " << d->deviceIndex << text;
            if (isLivePlaybacking())
                emit abort();
        }
        error = !isLivePlaybacking();
        return KyReference<KyData>();
    }
    d->readFailed = false;
    const KyReference<KyData> frame = newFrame(id, data, qMin<uint>(length, maxFrameLength()), flags, deviceTime, time);
    if (!(flags & FlagTransmitAck)) {
        d->readQueue->put(frame.data(), 0);
        feedReceivers(id, frame.data());
    }
    if (flags & FlagTransmitAck)
        d->txCount.fetch_add(1, std::memory_order_relaxed);
    else
        d->rxCount.fetch_add(1, std::memory_order_relaxed);
    if (flags & FlagErrorBits) {
        d->errorCount.fetch_add(1, std::memory_order_relaxed);
        if (flags & FlagOverrunBits) {
            d->overrunCount.fetch_add(1, std::memory_order_relaxed);
            incXRunCount();
        }
    }
    return frame;
}

void KyCANSourceBase::finishCapture()
{
    reportSkippedFrames();
    emit preCloseDevice();
    if (d->channel)
        d->channel->close();
    releaseDriverReference();
}

void KyCANSourceBase::stop()
{
    KyGenericPacketDataSource::stop();
    d->txCount = 0;
    d->rxCount = 0;
    d->errorCount = 0;
    d->overrunCount = 0;
    d->lastTotal = 0;
    d->busLoad = 0;
    emit updateStatisticCounts(0, 0, 0, 0);
    emit updateCANStatistics(0, 0, 0, 0, 0, 0);
}

void KyCANSourceBase::waitForIdle()
{
    KyGenericPacketDataSource::waitForIdle();
    // An idle worker runs no capture that could still end with
    // finishCapture, so a reference left now would never be released.
    if (isIdle())
        releaseDriverReference();
}

void KyCANSourceBase::recordMarker(KyMarkerDescriptor* marker)
{
    if (marker)
        d->markerQueue->put(marker, -1);
}

void KyCANSourceBase::adjustTimeDrift()
{
    if (d->channel)
        d->channel->adjustTimeDrift(false);
}

bool KyCANSourceBase::openLogStream(KyLogDataFile* file)
{
    d->txCount = 0;
    d->rxCount = 0;
    d->errorCount = 0;
    d->overrunCount = 0;
    return KyGenericPacketDataSource::openLogStream(file);
}

// --- Packet log -------------------------------------------------------------

quint64 KyCANSourceBase::getLogMagic()
{
    QString suffix;
    quint64 magic = 0;
    QString headerText;
    getDataFileParameters(suffix, magic, headerText);
    return magic;
}

KyReference<KyData> KyCANSourceBase::readLogRecord(QDataStream& stream)
{
    return readFrame(stream);
}

namespace {

// The columns of a frame the free text is matched against.
enum SearchField { IdField = 0x1, DataField = 0x2, TimeFields = 0x4, FlagsField = 0x8, AllFields = 0xf };

bool isHexDigit(ushort c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The fields whose text can contain text. Outside error frames the frame
// texts are made of few characters: the identifier of lower-case hex digits
// and 'x', the data of hex digits and blanks, both times of digits and
// ":.,-", the flags of " -Tx*XHSBRWFNE". A search text with another
// character (case-folded, as the case-insensitive match compares) cannot
// occur in such a field, so that field need not be formatted. Error frames
// carry free texts in identifier and data; those are always matched.
int fieldsThatCanContain(const QString& text, bool errorFrame)
{
    int fields = AllFields;
    for (const QChar ch : text) {
        const ushort c = ch.toCaseFolded().unicode();
        if (!isHexDigit(c) && c != 'x')
            fields &= ~IdField;
        if (!isHexDigit(c) && c != ' ')
            fields &= ~DataField;
        if (!(c >= '0' && c <= '9') && c != ':' && c != '.' && c != ',' && c != '-')
            fields &= ~TimeFields;
        if (c > 0x7f || !std::strchr(" -tx*hsbrwfne", char(c)) || c == 0)
            fields &= ~FlagsField;
        if (fields == 0)
            break;
    }
    if (errorFrame)
        fields |= IdField | DataField;
    return fields;
}

} // namespace

bool KyCANSourceBase::matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text)
{
    if (!data || !KySAEData::isSAEData(data.data()))
        return false;
    auto* frame = static_cast<KySAEData*>(data.data());
    FrameView view;
    // Records of another type: every field.
    const int fields =
        viewFrame(frame, view) ? fieldsThatCanContain(text, view.flags & FlagErrorFrame) : int(AllFields);
    return ((fields & IdField) && frame->getIDFormat().contains(text, cs)) ||
           ((fields & DataField) && frame->getDataFormat(0).contains(text, cs)) ||
           ((fields & TimeFields) && (frame->getApplicationTimeFormat(this).contains(text, cs) ||
                                      frame->getTimeFormat().contains(text, cs))) ||
           ((fields & FlagsField) && frame->getFlagsFormat().contains(text, cs));
}

// --- Bus statistics ---------------------------------------------------------

void KyCANSourceBase::emitStatistics(qint64 messagesPerSecond, int busLoad)
{
    const qint64 rx = d->rxCount.load();
    const qint64 tx = d->txCount.load();
    const qint64 errors = d->errorCount.load();
    emit updateStatisticCounts(rx, tx, getXRunCount(), int(errors));
    emit updateCANStatistics(rx, tx, getXRunCount(), int(errors), busLoad, int(messagesPerSecond));
}

QList<KyReference<KyData>> KyCANSourceBase::computeStatistics(qint64 time)
{
    const int busLoad = d->channel ? d->channel->getBusLoad() : 0;
    const qint64 rx = d->rxCount.load();
    const qint64 tx = d->txCount.load();
    const qint64 messagesPerSecond = tx + rx - d->lastTotal.exchange(tx + rx);
    QList<KyReference<KyData>> frames;
    frames << statisticsFrame(0xC0000001u, busLoad & 0xff, time) << statisticsFrame(0xC0000003u, rx, time)
           << statisticsFrame(0xC0000002u, tx, time) << statisticsFrame(0xC0000004u, d->errorCount.load(), time)
           << statisticsFrame(0xC0000005u, messagesPerSecond, time)
           << statisticsFrame(0xC0000006u, getXRunCount(), time);
    emitStatistics(messagesPerSecond, busLoad);
    return frames;
}

void KyCANSourceBase::dispatchStatistics(KyData* data)
{
    FrameView frame;
    if (!viewFrame(data, frame))
        return;
    const uchar* bytes = frame.bytes;
    qint64 value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    switch (frame.id & 0x3FFFFFFFu) {
    case 1:
        d->busLoad = bytes[0];
        break;
    case 2:
        d->txCount = value;
        break;
    case 3:
        d->rxCount = value;
        break;
    case 4:
        d->errorCount = value;
        break;
    case 5:
        d->lastTotal = value;
        break;
    case 6:
        d->overrunCount = value;
        break;
    default:
        break;
    }
    const qint64 rx = d->rxCount.load();
    const qint64 tx = d->txCount.load();
    const qint64 overruns = d->overrunCount.load();
    const int errors = int(d->errorCount.load());
    emit updateStatisticCounts(rx, tx, overruns, errors);
    emit updateCANStatistics(rx, tx, overruns, errors, d->busLoad.load(), int(d->lastTotal.load()));
}

bool KyCANSourceBase::dispatchBacktrace(int step)
{
    if (step == 0)
        d->backtraceStatisticsTime = -1;
    const KyReference<KyData> record = getData(-step);
    if (!record)
        return false;
    const qint64 time = record->getTimeStampInUs();
    if (d->backtraceStatisticsTime != -1 && d->backtraceStatisticsTime != time)
        return false;
    if (record->isStatisticData()) {
        if (d->backtraceStatisticsTime == -1)
            d->backtraceStatisticsTime = time;
        dispatchStatistics(record.data());
    }
    return true;
}

// --- Live playback ----------------------------------------------------------

void KyCANSourceBase::compileLivePlaybackFilter()
{
    // Copy the model under its lock: the settings dialog may edit it on the
    // GUI thread right now.
    int mode;
    QList<KyCANFilterEntry> list;
    {
        QMutexLocker lock(&d->filterMutex);
        mode = d->filterMode;
        d->compiledIgnoreTxErrors = d->ignoreTxErrors;
        if (mode == KyCANSourceBasePrivate::BlockListFilter)
            list = d->blockList;
        else if (mode == KyCANSourceBasePrivate::AcceptListFilter)
            list = d->acceptList;
        else
            mode = KyCANSourceBasePrivate::NoFilter;
    }
    d->compiledFilterMode = mode;
    d->exactIdSet.clear();
    d->maskedEntries.clear();
    for (const KyCANFilterEntry& entry : qAsConst(list)) {
        if (entry.mask == 0xFFFFFFFFu)
            d->exactIdSet.insert(entry.id);
        else
            d->maskedEntries.append(entry);
    }
}

bool KyCANSourceBase::matchesLivePlaybackFilter(quint32 key) const
{
    if (d->exactIdSet.contains(key))
        return true;
    for (const KyCANFilterEntry& entry : d->maskedEntries) {
        if ((entry.id & entry.mask) == (key & entry.mask))
            return true;
    }
    return false;
}

bool KyCANSourceBase::livePlaybackFrame(KyReference<KyData> data)
{
    KyCANChannel* channel = d->channel.data();
    if (!channel)
        return false;
    FrameView frame;
    if (!viewFrame(data.data(), frame))
        return true;
    const quint32 flags = frame.flags;
    if (flags & FlagPseudoFrame)
        return true;
    const quint32 key = frame.id | ((flags & FlagExtended) ? 0x80000000u : 0u);
    if (d->compiledFilterMode == KyCANSourceBasePrivate::BlockListFilter && matchesLivePlaybackFilter(key))
        return true;
    if (d->compiledFilterMode == KyCANSourceBasePrivate::AcceptListFilter && !matchesLivePlaybackFilter(key))
        return true;
    // A channel that went away was said once by the reader, with an abort;
    // the frames after it are no failures of their own.
    if (d->readFailed)
        return true;
    // An error frame or a wake-up request goes out as such or not at all:
    // one the channel cannot send is passed over, counted (said when the
    // playback ends), and no failure that could end the playback.
    const quint32 kind = (flags & KyCANChannel::FrameError) ? KyCANChannel::FrameError
                                                             : flags & KyCANChannel::FrameWakeUp;
    if (kind && !(channel->getSendableFrameKinds() & kind)) {
        ++(kind == KyCANChannel::FrameError ? d->skippedErrorFrames : d->skippedWakeUps);
        return true;
    }
    const int result = channel->write(frame.id, frame.bytes, frame.length, flags, m_kind.liveWriteTimeoutInMs);
    return d->compiledIgnoreTxErrors || result == KyCANFlags::SendOk || d->readFailed;
}

void KyCANSourceBase::reportSkippedFrames()
{
    const qint64 errorFrames = d->skippedErrorFrames.exchange(0);
    const qint64 wakeUps = d->skippedWakeUps.exchange(0);
    if (errorFrames == 0 && wakeUps == 0)
        return;
    QStringList counts;
    if (errorFrames > 0)
        counts << (errorFrames == 1 ? QStringLiteral("1 error frame")
                                    : QStringLiteral("%1 error frames").arg(errorFrames));
    if (wakeUps > 0)
        counts << (wakeUps == 1 ? QStringLiteral("1 wake-up request")
                                : QStringLiteral("%1 wake-up requests").arg(wakeUps));
    logMessage(QStringLiteral("WARNING: live playback skipped %1 of the log: the channel cannot send such frames")
                   .arg(counts.join(QStringLiteral(" and "))));
}
