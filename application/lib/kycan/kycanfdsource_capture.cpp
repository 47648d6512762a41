// Capture, "cfd" packet log, bus statistics and live playback of KyCANFDSource: the
// hooks the packet worker calls on its own thread.
#include "kycanfdsource.h"

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycanfdframedata.h"
#include "kycanfdsourceprivate.h"
#include "kymarkerdescriptor.h"
#include "kytimerbase.h"
#include "kytypeids.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QMutexLocker>

#include <cstring>

namespace {

KyCANFDFrameData* asCANFrame(KyData* data)
{
    return data && data->getTypeID() == KyTypeId::CANFDFrame ? static_cast<KyCANFDFrameData*>(data) : nullptr;
}

} // namespace

bool KyCANFDSource::prepare(KyTimerBase* clock)
{
    if (d->channelSelectionPending && isIdle())
        onChannelListUpdated();
    if (!d->channel) {
        logMessage(QStringLiteral("Invalid or unknown CAN FD channel"));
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

void KyCANFDSource::releaseDriverReference()
{
    const bool referenced = d->driverReferenced.exchange(false);
    qDebug() << "CAN driverUnRef" << referenced;
    if (!referenced)
        return;
    if (!d->channel) {
        qWarning() << "WARNING: CAN driverreferenced and channel == nullptr";
        return;
    }
    qDebug() << "CH:" + d->channel->getObjectText();
    if (KyCANDriver* driver = d->channel->getDriver())
        QMetaObject::invokeMethod(driver, "driverUnref", Qt::QueuedConnection);
}

bool KyCANFDSource::setupSourceForCapture()
{
    KyCANChannel* channel = d->channel.data();
    if (!channel) {
        logMessage(QStringLiteral("No CAN FD channel attached to CAN FD source"));
        return false;
    }
    d->readQueue->clear();
    d->markerQueue->clear();
    d->lastTotal = 0;
    d->overrunCount = 0;
    d->errorCount = 0;
    d->txCount = 0;
    d->rxCount = 0;
    d->busLoad = 0;

    quint32 openFlags = KyCANChannel::OpenCanFd;
    if (d->sharedMode)
        openFlags |= channel->getCapabilities() & KyCANChannel::OpenShared;
    if (d->nonIsoMode)
        openFlags |= KyCANChannel::OpenCanFdNonIso;
    if (!channel->open(openFlags)) {
        logMessage(QStringLiteral("Failed to open CAN FD channel (%1)").arg(channel->getLastErrorString()));
        releaseDriverReference();
        return false;
    }
    QString failure;
    if (!channel->busOff())
        failure = QStringLiteral("Failed to go bus OFF, CAN FD channel (%1)");
    else if (!channel->setBusParameters(d->arbitrationBitRate, d->arbitrationSamplePoint, d->arbitrationSjw))
        failure = QStringLiteral("Failed to set arbitration phase bitrate on CAN FD channel (%1)");
    else if (!channel->setBusParametersFd(d->dataBitRate, d->dataSamplePoint, d->dataSjw))
        failure = QStringLiteral("Failed to set data phase bitrate on CAN FD channel (%1)");
    else if (!channel->setDriverMode(d->driverMode))
        failure = QStringLiteral("Failed to set CAN FD channel driver mode (%1)");
    else if (!channel->busOn())
        failure = QStringLiteral("Failed to go bus On (%1)");
    if (failure.isEmpty()) {
        if (isLivePlaybacking())
            compileLivePlaybackFilter();
        const KyReference<KyTimerBase> clock = getCaptureTimer();
        const qint64 t = clock ? clock->elapsedInUs() : 0;
        if (channel->adjustTimeDrift(true)) {
            qDebug() << getDisplayText() + QStringLiteral(" start offset (us)") << t;
            channel->synchToTimer(clock.data());
            return true;
        }
        failure = QStringLiteral("Failed to adjust time-drift on CAN FD channel (%1)");
    }
    logMessage(failure.arg(channel->getLastErrorString()));
    channel->close();
    releaseDriverReference();
    return false;
}

KyReference<KyData> KyCANFDSource::captureFrame(int timeout, KyTimerBase* clock, bool& error)
{
    error = false;
    if (!d->markerQueue->isEmpty()) {
        const KyReference<KyMarkerDescriptor> marker = KyReference<KyMarkerDescriptor>::adopt(
            static_cast<KyMarkerDescriptor*>(d->markerQueue->get(0)));
        if (marker)
            return createMarkerFrame(marker->getID(), clock ? clock->elapsedInUs() : 0);
    }
    KyCANChannel* channel = d->channel.data();
    if (!channel) {
        error = true;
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
        const QString text = channel->getLastErrorString();
        logMessage(QStringLiteral("ERROR: failed to receive from CAN FD channel ") + text);
        qWarning() << "KyCANFDSource::captureFrame" << " error reading CAN FD msg: " << result << " channel: "
                   << d->deviceIndex << text;
        error = true;
        return KyReference<KyData>();
    }
    KyReference<KyCANFDFrameData> frame(
        new KyCANFDFrameData(id, data, qMin<quint32>(length, KyCANFDFrameData::MaxLength), flags, deviceTime, time));
    if (!(flags & FlagTransmitAck))
        d->readQueue->put(frame.data(), 0);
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

void KyCANFDSource::finishCapture()
{
    emit preCloseDevice();
    if (d->channel)
        d->channel->close();
    releaseDriverReference();
}

void KyCANFDSource::stop()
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

void KyCANFDSource::waitForIdle()
{
    KyGenericPacketDataSource::waitForIdle();
    // An idle worker runs no capture that could still end with
    // finishCapture, so a reference left now would never be released.
    if (isIdle())
        releaseDriverReference();
}

void KyCANFDSource::recordMarker(KyMarkerDescriptor* marker)
{
    if (marker)
        d->markerQueue->put(marker, -1);
}

void KyCANFDSource::adjustTimeDrift()
{
    if (d->channel)
        d->channel->adjustTimeDrift(false);
}

bool KyCANFDSource::openLogStream(KyLogDataFile* file)
{
    d->txCount = 0;
    d->rxCount = 0;
    d->errorCount = 0;
    d->overrunCount = 0;
    return KyGenericPacketDataSource::openLogStream(file);
}

// --- Packet log -------------------------------------------------------------

void KyCANFDSource::getDataFileParameters(QString& suffix, quint64& magic, QString& headerText)
{
    suffix = QStringLiteral("cfd");
    magic = LogMagic;
    headerText = QStringLiteral("Pelkora CANFD data log");
}

int KyCANFDSource::getSeekCacheSize()
{
    return KyCANFDFrameData::getSeekCacheSize();
}

int KyCANFDSource::getDataFrameStorageSize()
{
    return KyCANFDFrameData::getEntitySizeInBytes();
}

KyReference<KyData> KyCANFDSource::readFrame(QDataStream& stream)
{
    KyReference<KyData> frame(KyCANFDFrameData::read(stream));
    if (stream.status() != QDataStream::Ok)
        return KyReference<KyData>();
    return frame;
}

bool KyCANFDSource::writeFrame(QDataStream& stream, qint64 startTime, KyData* data)
{
    if (KyCANFDFrameData* frame = asCANFrame(data))
        frame->save(stream, startTime);
    return true;
}

void KyCANFDSource::setSWOverrunFlag(KyReference<KyData> data)
{
    if (KyCANFDFrameData* frame = asCANFrame(data.data()))
        frame->setFlag(FlagSoftwareOverrun);
}

bool KyCANFDSource::matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text)
{
    if (!data || !KySAEData::isSAEData(data.data()))
        return false;
    auto* frame = static_cast<KySAEData*>(data.data());
    return frame->getIDFormat().contains(text, cs) || frame->getDataFormat(0).contains(text, cs) ||
           frame->getApplicationTimeFormat(this).contains(text, cs) || frame->getTimeFormat().contains(text, cs) ||
           frame->getFlagsFormat().contains(text, cs);
}

// --- Bus statistics ---------------------------------------------------------

namespace {

constexpr quint32 MarkerFrameId = 0xc1000100u;

KyReference<KyCANFDFrameData> statisticsFrame(quint32 id, qint64 value, qint64 time)
{
    uchar bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uchar(quint64(value) >> (8 * i));
    return KyReference<KyCANFDFrameData>(
        new KyCANFDFrameData(id, bytes, 8, KyCANFDSource::FlagPseudoFrame, time, time));
}

} // namespace

KyReference<KyCANFDFrameData> KyCANFDSource::createBusloadFrame(int busload, qint64 time)
{
    return statisticsFrame(0xc0000001u, busload & 0xff, time);
}

KyReference<KyCANFDFrameData> KyCANFDSource::createTxCountFrame(qint64 count, qint64 time)
{
    return statisticsFrame(0xc0000002u, count, time);
}

KyReference<KyCANFDFrameData> KyCANFDSource::createRxCountFrame(qint64 count, qint64 time)
{
    return statisticsFrame(0xc0000003u, count, time);
}

KyReference<KyCANFDFrameData> KyCANFDSource::createErrorCountFrame(qint64 count, qint64 time)
{
    return statisticsFrame(0xc0000004u, count, time);
}

KyReference<KyCANFDFrameData> KyCANFDSource::createMsgPerSecondsFrame(qint64 count, qint64 time)
{
    return statisticsFrame(0xc0000005u, count, time);
}

KyReference<KyCANFDFrameData> KyCANFDSource::createOverrunCountFrame(qint64 count, qint64 time)
{
    return statisticsFrame(0xc0000006u, count, time);
}

KyReference<KyCANFDFrameData> KyCANFDSource::createMarkerFrame(const QString& markerId, qint64 time)
{
    // The bytes of the CAN marker frame, so the databases' marker message
    // decodes both kinds alike.
    const QByteArray id = markerId.toUtf8();
    if (id.size() > 8)
        qWarning("WARNING: marker ID can't not have more then 8 characters");
    uchar bytes[8] = {};
    std::memcpy(bytes, id.constData(), size_t(qMin(id.size(), 8)));
    return KyReference<KyCANFDFrameData>(new KyCANFDFrameData(MarkerFrameId, bytes, 8, FlagPseudoFrame, time, time));
}

void KyCANFDSource::emitStatistics(qint64 messagesPerSecond, int busLoad)
{
    const qint64 rx = d->rxCount.load();
    const qint64 tx = d->txCount.load();
    const qint64 errors = d->errorCount.load();
    emit updateStatisticCounts(rx, tx, getXRunCount(), int(errors));
    emit updateCANStatistics(rx, tx, getXRunCount(), int(errors), busLoad, int(messagesPerSecond));
}

QList<KyReference<KyData>> KyCANFDSource::computeStatistics(qint64 time)
{
    const int busLoad = d->channel ? d->channel->getBusLoad() : 0;
    const qint64 rx = d->rxCount.load();
    const qint64 tx = d->txCount.load();
    const qint64 messagesPerSecond = tx + rx - d->lastTotal.exchange(tx + rx);
    QList<KyReference<KyData>> frames;
    frames << KyReference<KyData>(createBusloadFrame(busLoad, time))
           << KyReference<KyData>(createRxCountFrame(rx, time))
           << KyReference<KyData>(createTxCountFrame(tx, time))
           << KyReference<KyData>(createErrorCountFrame(d->errorCount.load(), time))
           << KyReference<KyData>(createMsgPerSecondsFrame(messagesPerSecond, time))
           << KyReference<KyData>(createOverrunCountFrame(getXRunCount(), time));
    emitStatistics(messagesPerSecond, busLoad);
    return frames;
}

void KyCANFDSource::dispatchStatistics(KyData* data)
{
    KyCANFDFrameData* frame = asCANFrame(data);
    if (!frame)
        return;
    const uchar* bytes = frame->getMsg();
    qint64 value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    switch (frame->getId() & 0x3FFFFFFFu) {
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

bool KyCANFDSource::dispatchBacktrace(int step)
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

void KyCANFDSource::compileLivePlaybackFilter()
{
    // Copy the model under its lock: the settings dialog may edit it on the
    // GUI thread right now.
    int mode;
    QList<KyCANFilterEntry> list;
    {
        QMutexLocker lock(&d->filterMutex);
        mode = d->filterMode;
        d->compiledIgnoreTxErrors = d->ignoreTxErrors;
        if (mode == KyCANFDSourcePrivate::BlockListFilter)
            list = d->blockList;
        else if (mode == KyCANFDSourcePrivate::AcceptListFilter)
            list = d->acceptList;
        else
            mode = KyCANFDSourcePrivate::NoFilter;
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

bool KyCANFDSource::matchesLivePlaybackFilter(quint32 key) const
{
    if (d->exactIdSet.contains(key))
        return true;
    for (const KyCANFilterEntry& entry : d->maskedEntries) {
        if ((entry.id & entry.mask) == (key & entry.mask))
            return true;
    }
    return false;
}

bool KyCANFDSource::livePlaybackFrame(KyReference<KyData> data)
{
    KyCANChannel* channel = d->channel.data();
    if (!channel)
        return false;
    KyCANFDFrameData* frame = asCANFrame(data.data());
    if (!frame)
        return true;
    const quint32 flags = frame->getFlags();
    if (flags & FlagPseudoFrame)
        return true;
    const quint32 key = frame->getId() | ((flags & FlagExtended) ? 0x80000000u : 0u);
    if (d->compiledFilterMode == KyCANFDSourcePrivate::BlockListFilter && matchesLivePlaybackFilter(key))
        return true;
    if (d->compiledFilterMode == KyCANFDSourcePrivate::AcceptListFilter && !matchesLivePlaybackFilter(key))
        return true;
    const int result =
        channel->write(frame->getId(), frame->getMsg(), qMin<uint>(frame->size(), KyCANFDFrameData::MaxLength), flags, 1);
    return d->compiledIgnoreTxErrors || result == KyCANFlags::SendOk;
}
