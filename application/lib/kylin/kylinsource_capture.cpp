// Capture and "llg" packet log of KyLINSource: prepare and stop on the GUI
// thread, the hooks the packet worker calls on its own thread.
#include "kylinsource.h"

#include "kylinchannel.h"
#include "kylindriver.h"
#include "kylinframedata.h"
#include "kylinsourceprivate.h"
#include "kytimerbase.h"
#include "kytypeids.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>

bool KyLINSource::prepare(KyTimerBase* clock)
{
    if (d->channelUpdatePending && isIdle())
        onChannelListUpdated();
    if (!m_channel) {
        logMessage(QStringLiteral("Invalid or unknown LIN channel"));
        return false;
    }
    if (d->driverReferenced.exchange(true)) {
        qWarning() << "WARNING: LIN driver already referenced: " + m_channel->getObjectText() + " - should not happen";
    } else if (KyLINDriver* driver = m_channel->getDriver()) {
        driver->driverRef();
    }
    return KyGenericPacketDataSource::prepare(clock);
}

void KyLINSource::resetCounts()
{
    d->txCount = 0;
    d->rxCount = 0;
    d->errorCount = 0;
    d->overrunCount = 0;
}

bool KyLINSource::setupSourceForCapture()
{
    const KyReference<KyLINChannel> held = m_channel;
    KyLINChannel* channel = held.data();
    resetCounts();
    if (!channel) {
        logMessage(QStringLiteral("Invalid or unknown LIN channel"));
        d->unrefDriver(m_channel.data());
        return false;
    }
    if (!channel->open(d->master)) {
        logMessage(QStringLiteral("Failed to open LIN channel (%1)").arg(channel->getLastErrorString()));
        // No finishCapture follows a failed start: the reference prepare
        // took goes back here.
        d->unrefDriver(m_channel.data());
        return false;
    }
    QString failure;
    if (!channel->busOff())
        failure = QStringLiteral("Failed to go bus OFF, channel (%1)");
    else if (!channel->setBitRate(d->bitRate))
        failure = QStringLiteral("Failed to set bit rate on channel (%1)");
    else if (!channel->busOn())
        failure = QStringLiteral("Failed to go bus On (%1)");
    if (failure.isEmpty())
        return true;
    logMessage(failure.arg(channel->getLastErrorString()));
    channel->close();
    d->unrefDriver(m_channel.data());
    return false;
}

KyReference<KyData> KyLINSource::captureFrame(int timeout, KyTimerBase* clock, bool& error)
{
    KyLINChannel* channel = m_channel.data();
    if (!channel) {
        error = true;
        return KyReference<KyData>();
    }
    quint32 id = 0;
    quint32 length = 0;
    quint32 flags = 0;
    qint64 deviceTime = 0;
    quint8 data[KyLINFrameData::MaxLength] = {};
    const int rc = channel->read(id, data, length, flags, deviceTime, timeout);
    if (rc == KyLINChannel::Timeout)
        return KyReference<KyData>();
    if (rc != KyLINChannel::Ok) {
        qWarning() << " error reading LIN msg: " << rc << " channel: " << m_deviceIndex;
        error = true;
        return KyReference<KyData>();
    }
    KyReference<KyLINFrameData> frame(new KyLINFrameData(quint8(id), data, qMin<quint32>(length, 8), flags,
                                                         deviceTime, clock ? clock->elapsedInUs() : 0));
    d->receiveQueue->put(frame.data(), 0);
    if (flags & KyLINFrameData::FlagTransmitted)
        d->txCount.fetch_add(1, std::memory_order_relaxed);
    else
        d->rxCount.fetch_add(1, std::memory_order_relaxed);
    if (flags & KyLINFrameData::FlagErrorFrame) {
        d->errorCount.fetch_add(1, std::memory_order_relaxed);
        if (flags & (KyLINFrameData::FlagHardwareOverrun | KyLINFrameData::FlagSoftwareOverrun)) {
            d->overrunCount.fetch_add(1, std::memory_order_relaxed);
            incXRunCount();
        }
    }
    return frame;
}

void KyLINSource::finishCapture()
{
    if (m_channel)
        m_channel->close();
    d->unrefDriver(m_channel.data());
}

void KyLINSource::stop()
{
    KyGenericPacketDataSource::stop();
    resetCounts();
    emit updateStatisticCounts(0, 0, 0, 0);
}

void KyLINSource::waitForIdle()
{
    KyGenericPacketDataSource::waitForIdle();
    // An idle worker runs no capture that could still end in finishCapture.
    if (isIdle())
        d->unrefDriver(m_channel.data());
}

QList<KyReference<KyData>> KyLINSource::computeStatistics(qint64)
{
    emit updateStatisticCounts(d->rxCount.load(), d->txCount.load(), getXRunCount(), int(d->errorCount.load()));
    return QList<KyReference<KyData>>();
}

// --- Packet log -------------------------------------------------------------

void KyLINSource::getDataFileParameters(QString& suffix, quint64& magic, QString& headerText)
{
    suffix = QStringLiteral("llg");
    magic = LogMagic;
    headerText = QStringLiteral("Pelkora LIN data log");
}

int KyLINSource::getSeekCacheSize()
{
    return KyLINFrameData::getSeekCacheSize();
}

bool KyLINSource::matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text)
{
    KyLINFrameData* frame = asFrame(data.data());
    if (!frame)
        return false;
    return frame->getIDFormat().contains(text, cs) || frame->getDataFormat(0).contains(text, cs)
        || frame->getApplicationTimeFormat(this).contains(text, cs) || frame->getTimeFormat().contains(text, cs);
}
