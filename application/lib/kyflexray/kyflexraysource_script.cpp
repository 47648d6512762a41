// Script methods of KyFlexRaySource and sendSAEData of the databases. GUI
// (script) thread; waits keep processing events.
#include "kyflexraysource.h"

#include "kyflexraychannel.h"
#include "kyflexrayframedata.h"
#include "kyflexraysourceprivate.h"
#include "kytypeids.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtScript/QScriptContext>
#include <QtScript/QScriptEngine>

#include <cstring>

namespace {

constexpr int DefaultTimeoutInMs = 100;

int remainingMs(const QElapsedTimer& timer, int timeout)
{
    return int(timeout - timer.elapsed());
}

} // namespace

KyFlexRayChannel* KyFlexRaySource::scriptChannel()
{
    if (!m_channel)
        throwScriptError(QStringLiteral("No FlexRay channel"));
    return m_channel.data();
}

void KyFlexRaySource::scriptSendFrame(uint tx_mode, uint flags, uint base_cycle, uint cycle_repetition,
                                      uint slot_id, const QList<int>& data, int timeout_in_ms)
{
    KyFlexRayChannel* channel = scriptChannel();
    if (!channel)
        return;
    if (tx_mode > KyFlexRayChannel::TxOff) {
        throwScriptError(QStringLiteral("Invalid TX mode"));
        return;
    }
    quint8 payload[KyFlexRayFrameData::MaxLength] = {};
    const int length = qMin(data.size(), int(KyFlexRayFrameData::MaxLength));
    for (int k = 0; k < length; ++k)
        payload[k] = quint8(data.at(k) & 0xFF);
    if (length == 0)
        flags |= KyFlexRayFrameData::FlagNullFrame;
    QElapsedTimer timer;
    timer.start();
    int rc;
    for (;;) {
        rc = channel->write(tx_mode, quint8(base_cycle), quint8(cycle_repetition), quint16(slot_id), payload,
                            quint16(length), flags, qMin(timeout_in_ms, 1));
        const int remaining = remainingMs(timer, timeout_in_ms);
        if (remaining <= 0 || (rc != KyFlexRayChannel::Timeout && rc != KyFlexRayChannel::Busy))
            break;
        if (scriptHasUncaughtException())
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, remaining);
    }
    if (rc != KyFlexRayChannel::Ok)
        throwScriptError(QStringLiteral("Send FlexRay frame failed: ") + channel->getLastErrorString());
}

void KyFlexRaySource::send(uint tx_mode, uint slot_id, QList<int> data, int timeout_in_ms)
{
    scriptSendFrame(tx_mode, 0, 0, 1, slot_id, data, timeout_in_ms);
}

void KyFlexRaySource::send(uint tx_mode, uint slot_id, QList<int> data)
{
    send(tx_mode, slot_id, data, DefaultTimeoutInMs);
}

void KyFlexRaySource::scheduleTx(uint base_cycle, uint cycle_repetition, uint slot_id, QList<int> data,
                                 int timeout_in_ms)
{
    if (!scriptChannel())
        return;
    if (data.size() != 2 * d->config.payloadLengthStatic) {
        qCDebug(kyFlexRay) << "scheduleTx: data size" << data.size() << "payloadLengthStatic"
                           << d->config.payloadLengthStatic;
        throwScriptError(QStringLiteral("Invalid data size"));
        return;
    }
    if (cycle_repetition < 1 || cycle_repetition > 64) {
        throwScriptError(QStringLiteral("Invalid cycle repetition"));
        return;
    }
    scriptSendFrame(KyFlexRayChannel::TxCyclic, KyFlexRayChannel::FlagTxOnSchedule, base_cycle, cycle_repetition,
                    slot_id, data, timeout_in_ms);
}

void KyFlexRaySource::scheduleTx(uint base_cycle, uint cycle_repetition, uint slot_id, QList<int> data)
{
    scheduleTx(base_cycle, cycle_repetition, slot_id, data, DefaultTimeoutInMs);
}

void KyFlexRaySource::stopTx(uint base_cycle, uint cycle_repetition, uint slot_id)
{
    if (!scriptChannel())
        return;
    const QList<int> zeros = QVector<int>(qMax(0, 2 * d->config.payloadLengthStatic), 0).toList();
    scriptSendFrame(KyFlexRayChannel::TxOff, 0, base_cycle, cycle_repetition, slot_id, zeros, DefaultTimeoutInMs);
}

QString KyFlexRaySource::getLastErrorText()
{
    return m_channel ? m_channel->getLastErrorString() : QString();
}

QVariantList KyFlexRaySource::receive(int base_cycle, int timeout_in_ms)
{
    if (!scriptChannel())
        return QVariantList();
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const KyReference<KyFlexRayFrameData> frame =
            KyReference<KyFlexRayFrameData>::adopt(static_cast<KyFlexRayFrameData*>(d->receiveQueue->get(0)));
        const int remaining = remainingMs(timer, timeout_in_ms);
        // With a base cycle b only every (b + 1)-th cycle counts; others are dropped.
        if (frame && (base_cycle <= 0 || frame->getCycleCount() % (base_cycle + 1) == 0)) {
            QVariantList list{uint(frame->getId()), uint(frame->getCycleCount()), uint(frame->getFlags())};
            for (uint i = 0; i < frame->size(); ++i)
                list << uint(frame->data()[i]);
            return list;
        }
        if (frame)
            continue;
        if (remaining <= 0) {
            throwScriptError(QStringLiteral("Timed out waiting for FlexRay frame"));
            return QVariantList();
        }
        if (scriptHasUncaughtException())
            return QVariantList();
        QCoreApplication::processEvents(QEventLoop::AllEvents, remaining);
        // A frame arriving meanwhile ends the wait at once.
        d->receiveQueue->waitForData(qMin(remainingMs(timer, timeout_in_ms), 5));
    }
}

QVariantList KyFlexRaySource::receive(int base_cycle)
{
    return receive(base_cycle, 0);
}

QVariantList KyFlexRaySource::receive()
{
    return receive(0, 0);
}

bool KyFlexRaySource::sendSAEData(KySAEData* frame)
{
    if (!m_channel || !frame || frame->getTypeID() != KyTypeId::FlexRayFrame)
        return false;
    auto* record = static_cast<KyFlexRayFrameData*>(frame);
    return m_channel->write(KyFlexRayChannel::TxCyclic, quint8(record->getCycleCount()),
                             record->getCycleRepetition(), quint16(record->getId()), record->data(),
                             quint16(qMin(record->size(), KyFlexRayFrameData::MaxLength)), record->getFlags(),
                             0) == KyFlexRayChannel::Ok;
}
