// Capture and "frg" packet log of KyFlexRaySource: prepare on the GUI thread,
// the hooks the packet worker calls on its own thread.
#include "kyflexraysource.h"

#include "kyflexraychannel.h"
#include "kyflexrayframedata.h"
#include "kyflexraysourceprivate.h"
#include "kytimerbase.h"
#include "kytypeids.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>

bool KyFlexRaySource::prepare(KyTimerBase* clock)
{
    if (!m_channel) {
        logMessage(QStringLiteral("Invalid or unknown FlexRay channel"));
        return false;
    }
    return KyGenericPacketDataSource::prepare(clock);
}

bool KyFlexRaySource::setupSourceForCapture()
{
    const KyReference<KyFlexRayChannel> held = m_channel;
    KyFlexRayChannel* channel = held.data();
    d->receiveQueue->clear();
    if (!channel) {
        logMessage(QStringLiteral("Invalid or unknown FlexRay channel"));
        return false;
    }
    if (!channel->open()) {
        logMessage(QStringLiteral("Failed to open FlexRay channel (%1)").arg(channel->getLastErrorString()));
        return false;
    }
    if (!channel->activate(d->config, d->spyMode, d->wakeupMode, d->coldStartMode,
                           d->useStartupFrame ? d->startupSlotId : 0)) {
        logMessage(QStringLiteral("Failed to activate FlexRay channel (%1)").arg(channel->getLastErrorString()));
        channel->close();
        return false;
    }
    const KyReference<KyTimerBase> clock = getCaptureTimer();
    d->startOffsetInUs = clock ? clock->elapsedInUs() : 0;
    if (!channel->adjustTimeDrift(true)) {
        logMessage(QStringLiteral("Failed to activate FlexRay channel [2] (%1)").arg(channel->getLastErrorString()));
        channel->close();
        return false;
    }
    qCDebug(kyFlexRay).noquote() << getDisplayText() + QStringLiteral(" start offset (us)") << d->startOffsetInUs;
    return true;
}

KyReference<KyData> KyFlexRaySource::captureFrame(int timeout, KyTimerBase* clock, bool& error)
{
    KyFlexRayChannel* channel = m_channel.data();
    if (!channel) {
        error = true;
        return KyReference<KyData>();
    }
    quint16 slotId = 0;
    quint8 cycle = 0;
    quint16 length = 0;
    quint32 flags = 0;
    qint64 time = 0;
    quint8 payload[KyFlexRayFrameData::MaxLength];
    const int rc = channel->read(slotId, cycle, payload, length, flags, time, timeout);
    if (rc == KyFlexRayChannel::Timeout)
        return KyReference<KyData>();
    if (rc != KyFlexRayChannel::Ok) {
        const QString text = channel->getLastErrorString();
        logMessage(QStringLiteral("ERROR: failed to receive from FlexRay channel ") + text);
        qWarning().noquote() << "KyFlexRaySource::captureFrame" << " error reading FlexRay msg: " << rc
                             << " channel: " << m_deviceIndex << text;
        error = true;
        return KyReference<KyData>();
    }
    KyReference<KyFlexRayFrameData> frame(new KyFlexRayFrameData(
        slotId, cycle, payload, qMin<quint32>(length, KyFlexRayFrameData::MaxLength), flags,
        clock ? clock->elapsedInUs() : 0, time + d->startOffsetInUs));
    // Only what others sent is for receive; a full queue drops the frame.
    if (!(flags & KyFlexRayFrameData::FlagTransmitted))
        d->receiveQueue->put(frame.data(), 0);
    return frame;
}

void KyFlexRaySource::finishCapture()
{
    if (m_channel)
        m_channel->close();
}

QList<KyReference<KyData>> KyFlexRaySource::computeStatistics(qint64)
{
    if (m_channel)
        m_channel->adjustTimeDrift(false);
    return QList<KyReference<KyData>>();
}

// --- Packet log -------------------------------------------------------------

void KyFlexRaySource::getDataFileParameters(QString& suffix, quint64& magic, QString& headerText)
{
    suffix = QStringLiteral("frg");
    magic = LogMagic;
    headerText = QStringLiteral("Pelkora FlexRay data log");
}

int KyFlexRaySource::getSeekCacheSize()
{
    return 1000;
}

bool KyFlexRaySource::matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text)
{
    KyFlexRayFrameData* frame = asFrame(data.data());
    if (!frame)
        return false;
    if (frame->getIDFormat().contains(text, cs) || frame->getApplicationTimeFormat(this).contains(text, cs)
        || frame->getTimeFormat().contains(text, cs))
        return true;
    int firstDataLine = -1;
    const int lines = frame->getNumberOfLinesToRender(firstDataLine);
    for (int i = 0; i < lines; ++i) {
        if (frame->getDataFormat(i).contains(text, cs))
            return true;
    }
    return false;
}
