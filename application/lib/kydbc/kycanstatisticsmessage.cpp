#include "kycanstatisticsmessage.h"

#include "kycandbc.h"
#include "kydbcbits_p.h"

#include <QtCore/QtEndian>

namespace {

constexpr quint32 SelectorMask = 0x3FFFFFFFu;

KyReference<KyDBCSignal> makeSignal(KyCANDBC* dbc, KyDBCMessage* message, const QString& name, uint bits,
                                    double maximum, const QString& unit)
{
    KyReference<KyDBCSignal> signal(new KyDBCSignal(dbc->nextObjectID(), message, name));
    signal->setStartBit(0);
    signal->setNumberOfBits(bits);
    signal->toggleByteOrder(true);
    signal->setFactor(1.0);
    signal->setOffset(0.0);
    signal->setMinimum(0.0);
    signal->setMaximum(maximum);
    signal->setUnit(unit);
    return signal;
}

} // namespace

KyCANStatisticsMessage::KyCANStatisticsMessage(KyCANDBC* dbc)
    : KyDBCMessage(dbc->nextObjectID(), BusLoadId, QStringLiteral("Statistics"), 8,
                   dbc->getNetworkNode(QStringLiteral("Pelkora")).data(), dbc)
{
    m_load = makeSignal(dbc, this, QStringLiteral("Load"), 8, 100.0, QStringLiteral("%"));
    m_txCount = makeSignal(dbc, this, QStringLiteral("Tx count"), 64, 1e9, QString());
    m_rxCount = makeSignal(dbc, this, QStringLiteral("Rx count"), 64, 1e9, QString());
    m_errorCount = makeSignal(dbc, this, QStringLiteral("Error count"), 64, 1e9, QString());
    m_msgPerSeconds = makeSignal(dbc, this, QStringLiteral("Messages/s"), 64, 16000.0, QString());
    m_overruns = makeSignal(dbc, this, QStringLiteral("Overruns"), 64, 1e9, QString());
    for (const auto* signal : { &m_load, &m_txCount, &m_rxCount, &m_errorCount, &m_msgPerSeconds, &m_overruns })
        addSignalUnordered(*signal);
}

KyCANStatisticsMessage::~KyCANStatisticsMessage() = default;

KyReference<KyCANFrameData> KyCANStatisticsMessage::createCountFrame(quint32 id, quint64 count, qint64 timeInUs)
{
    uchar payload[8];
    qToLittleEndian(count, payload);
    return KyReference<KyCANFrameData>(new KyCANFrameData(id, payload, 8, StatisticFlag, timeInUs, timeInUs));
}

KyReference<KyCANFrameData> KyCANStatisticsMessage::createBusloadFrame(int load, qint64 timeInUs)
{
    return createCountFrame(BusLoadId, quint64(quint8(load)), timeInUs);
}

KyReference<KyCANFrameData> KyCANStatisticsMessage::createTxCountFrame(qint64 count, qint64 timeInUs)
{
    return createCountFrame(TxCountId, quint64(count), timeInUs);
}

KyReference<KyCANFrameData> KyCANStatisticsMessage::createRxCountFrame(qint64 count, qint64 timeInUs)
{
    return createCountFrame(RxCountId, quint64(count), timeInUs);
}

KyReference<KyCANFrameData> KyCANStatisticsMessage::createErrorCountFrame(qint64 count, qint64 timeInUs)
{
    return createCountFrame(ErrorCountId, quint64(count), timeInUs);
}

KyReference<KyCANFrameData> KyCANStatisticsMessage::createMsgPerSecondsFrame(qint64 count, qint64 timeInUs)
{
    return createCountFrame(MsgPerSecondsId, quint64(count), timeInUs);
}

KyReference<KyCANFrameData> KyCANStatisticsMessage::createOverrunCountFrame(qint64 count, qint64 timeInUs)
{
    return createCountFrame(OverrunCountId, quint64(count), timeInUs);
}

bool KyCANStatisticsMessage::decodeFrame(KySAEData* frame, int& index, quint64& raw)
{
    if (!frame)
        return false;
    const QByteArray bytes = frame->toByteArray();
    if (bytes.size() != 8)
        return false;
    const quint64 n = qFromLittleEndian<quint64>(bytes.constData());
    const quint32 selector = frame->getId() & SelectorMask;
    if (selector == 1) {
        index = 0;
        raw = n & 0xFFu;
    } else if (selector >= 2 && selector <= 6) {
        index = int(selector) - 1;
        raw = n;
    } else {
        return false;
    }
    raw = KyDBCBits::throughDouble(raw);
    return true;
}

void KyCANStatisticsMessage::parse(quint64 sourceId, KyDBCSignalValueList& values, KySAEData* frame)
{
    int index;
    quint64 raw;
    if (!decodeFrame(frame, index, raw) || index >= values.size() || index >= getSignalCount())
        return;
    getSignalByIndex(index)->update(sourceId, values.at(index).data(), frame->getTimeStampInUs(), raw,
                                    int(frame->getFlags()));
}

bool KyCANStatisticsMessage::parse(KyDBCSignalValueList& values, KySAEData* frame)
{
    int index;
    quint64 raw;
    if (!decodeFrame(frame, index, raw) || index >= values.size() || index >= getSignalCount())
        return false;
    updateValue(values.at(index).data(), getSignalByIndex(index), frame->getTimeStampInUs(), raw);
    return true;
}

void KyCANStatisticsMessage::parseBacktrace(quint64 sourceId, KyDBCSignalValueList& values, int depthIndex,
                                            KyReference<KySAEData> frame)
{
    int index;
    quint64 raw;
    if (!decodeFrame(frame.data(), index, raw) || index >= values.size() || index >= getSignalCount())
        return;
    getSignalByIndex(index)->updateBacktrace(sourceId, values.at(index).data(), depthIndex,
                                             frame->getTimeStampInUs(), raw, int(frame->getFlags()));
}
