// Script methods of KyLINSource and sendSAEData of the databases. GUI
// thread; waits keep processing events.
#include "kylinsource.h"

#include "kylinchannel.h"
#include "kylinframedata.h"
#include "kylinsourceprivate.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtScript/QScriptContext>
#include <QtScript/QScriptEngine>

#include <cstring>

namespace {

int remainingMs(const QElapsedTimer& timer, int timeout)
{
    return int(qMax<qint64>(0, timeout - timer.elapsed()));
}

// Low bytes of the first 8 values; returns the length.
quint32 toPayload(const QList<int>& data, quint8 (&bytes)[KyLINFrameData::MaxLength])
{
    std::memset(bytes, 0, sizeof(bytes));
    const int n = qMin(data.size(), int(KyLINFrameData::MaxLength));
    for (int i = 0; i < n; ++i)
        bytes[i] = quint8(data.at(i) & 0xFF);
    return quint32(n);
}

} // namespace

KyLINChannel* KyLINSource::scriptChannel()
{
    if (!m_channel)
        throwScriptError(QStringLiteral("No LIN channel"));
    return m_channel.data();
}

void KyLINSource::sendLINFrame(uint pid, const QList<int>& data, quint32 flags, int timeout_in_ms)
{
    KyLINChannel* channel = scriptChannel();
    if (!channel)
        return;
    quint8 bytes[KyLINFrameData::MaxLength];
    const quint32 length = toPayload(data, bytes);
    QElapsedTimer timer;
    timer.start();
    int rc;
    for (;;) {
        rc = channel->write(pid & 0xFF, bytes, length, flags, 0);
        // -2: the driver is busy, try again while time is left.
        if (rc != -2 || remainingMs(timer, timeout_in_ms) <= 0)
            break;
        if (scriptHasUncaughtException())
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, remainingMs(timer, timeout_in_ms));
    }
    if (rc != KyLINChannel::Ok)
        throwScriptError(QStringLiteral("Send LIN frame failed: ") + channel->getLastErrorString());
}

void KyLINSource::send(uint pid, QList<int> data, int timeout_in_ms)
{
    sendLINFrame(pid, data, 0, timeout_in_ms);
}

QVariantList KyLINSource::receive(int timeout_in_ms)
{
    if (!scriptChannel())
        return QVariantList();
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const KyReference<KyLINFrameData> frame =
            KyReference<KyLINFrameData>::adopt(static_cast<KyLINFrameData*>(d->receiveQueue->get(0)));
        if (frame) {
            QVariantList list{uint(frame->getId()), uint(frame->getFlags())};
            for (uint i = 0; i < frame->size(); ++i)
                list << uint(frame->data()[i]);
            return list;
        }
        if (remainingMs(timer, timeout_in_ms) <= 0) {
            throwScriptError(QStringLiteral("Timed out waiting for LIN frame"));
            return QVariantList();
        }
        if (scriptHasUncaughtException())
            return QVariantList();
        QCoreApplication::processEvents(QEventLoop::AllEvents, remainingMs(timer, timeout_in_ms));
        // A frame arriving meanwhile ends the wait at once.
        d->receiveQueue->waitForData(qMin(remainingMs(timer, timeout_in_ms), 5));
    }
}

void KyLINSource::setSlaveResponse(uint id, QList<int> data, uint flags)
{
    KyLINChannel* channel = scriptChannel();
    if (!channel)
        return;
    quint8 bytes[KyLINFrameData::MaxLength];
    const quint32 length = toPayload(data, bytes);
    if (!channel->setResponse(id & 0xFF, bytes, length, flags))
        throwScriptError(QStringLiteral("Failed to set slave response: ") + channel->getLastErrorString());
}

void KyLINSource::clearSlaveResponse(uint id)
{
    if (KyLINChannel* channel = scriptChannel())
        channel->clearResponse(id);
}

void KyLINSource::clearSlaveResponses()
{
    if (KyLINChannel* channel = scriptChannel())
        channel->clearAllResponses();
}

void KyLINSource::sendMasterRequest(uint id)
{
    KyLINChannel* channel = scriptChannel();
    if (channel && channel->requestFrame(id) != KyLINChannel::Ok)
        throwScriptError(QStringLiteral("Failed to send master request: ") + channel->getLastErrorString());
}

void KyLINSource::sendWakeUp()
{
    KyLINChannel* channel = scriptChannel();
    if (channel && channel->sendWakeUp(0) != KyLINChannel::Ok)
        throwScriptError(QStringLiteral("Failed to send wakup: ") + channel->getLastErrorString());
}

bool KyLINSource::sendSAEData(KySAEData* frame)
{
    if (!m_channel || !frame)
        return false;
    const QByteArray bytes = frame->toByteArray();
    const quint32 length = quint32(qMin(bytes.size(), int(KyLINFrameData::MaxLength)));
    return m_channel->write(frame->getId() & 0xFF, reinterpret_cast<const quint8*>(bytes.constData()), length,
                             frame->getFlags(), 0) == KyLINChannel::Ok;
}
