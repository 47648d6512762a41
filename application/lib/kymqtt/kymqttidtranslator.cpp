// The byte rule of MQTT payload decoding; runs on the decoding threads.
#include "kymqttidtranslator.h"

#include "kycandbc.h"
#include "kydbcsignal.h"

#include <QtCore/QtEndian>

#include <cstring>

namespace {

Q_ALWAYS_INLINE quint64 rawValue(const uchar* data, int length, const KyDBCSignal* signal)
{
    const uint first = signal->getStartBit() / 8;
    // At most the eight bytes a 64-bit value holds.
    const uint count = qMin<uint>(signal->getNumberOfBits() / 8, 8);
    if (count == 0 || quint64(first) + count > quint64(uint(length)))
        return 0;
    quint64 raw = 0;
    if (count == 8) {
        raw = qFromLittleEndian<quint64>(data + first);
    } else {
        uchar bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        std::memcpy(bytes, data + first, count);
        raw = qFromLittleEndian<quint64>(bytes);
    }
    return raw & signal->getValueMask();
}

} // namespace

KyMQTTIdTranslator::~KyMQTTIdTranslator() = default;

KyReference<KyDBCMessage> KyMQTTIdTranslator::translate(KyDBCMessage* message, KyDBCNetworkNode*,
                                                        KyDBCNetworkNode*)
{
    return KyReference<KyDBCMessage>(message);
}

KyReference<KyDBCMessage> KyMQTTIdTranslator::translate(quint32& id, KySAEData*, const KyCANDBC* dbc)
{
    if (!dbc)
        return nullptr;
    return KyReference<KyDBCMessage>(dbc->lookupMessage(id));
}

quint64 KyMQTTIdTranslator::calculateRawValue(const QByteArray& bytes, KyDBCSignal* signal) const
{
    if (!signal)
        return 0;
    return rawValue(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), signal);
}

bool KyMQTTIdTranslator::extractRawValue(const uchar* data, int length, const KyDBCSignal* signal,
                                         quint64& raw) const
{
    raw = rawValue(data, length, signal);
    return true;
}

void KyMQTTIdTranslator::extractRawValues(const uchar* data, int length, const KyReference<KyDBCSignal>* signalList,
                                          int count, quint64* raws, bool* present) const
{
    for (int i = 0; i < count; ++i) {
        raws[i] = rawValue(data, length, signalList[i].data());
        present[i] = true;
    }
}

void KyMQTTIdTranslator::map(KyCANDBC* dbc)
{
    if (!dbc)
        return;
    const auto messages = dbc->getMessageList();
    for (const auto& message : messages) {
        if (message && message->getSenderNode())
            message->setSenderReceiverFormat(message->getSenderNode()->getName());
    }
}
