// DTO decoding of the XCP worker thread: DTO packets into measurement
// records. Worker thread only (receive loop and command waits).
#include "kyxcpworkerthread.h"

#include "a2lmeasurement.h"
#include "kyxcpdaqitem.h"
#include "kyxcpdata.h"
#include "kyxcpworkerowner.h"

#include <QtCore/QtEndian>

#include <cstring>

namespace {

QString packetHex(const QByteArray& packet)
{
    return QString::fromLatin1(packet.toHex(' '));
}

} // namespace

KyXCPWorkerThread::OdtLookup KyXCPWorkerThread::findOdt(const char* packet, int size, int& listIndex,
                                                        int& odt) const
{
    const int headerLength = identificationFieldLength();
    if (size < headerLength)
        return DtoTooShort;
    odt = quint8(packet[0]) & 0x7F;
    if (headerLength == 1) {
        if (odt >= m_odtMap.size())
            return OdtOutOfRange;
        listIndex = m_odtMap.at(odt);
        return OdtFound;
    }
    if (headerLength == 2) {
        listIndex = quint8(packet[1]);
    } else {
        // The X-ETK sends the list number big-endian whatever its byte order.
        const char* word = packet + (headerLength == 3 ? 1 : 2);
        listIndex = (isLittleEndian() && !m_xetkDetected) ? qFromLittleEndian<quint16>(word)
                                                         : qFromBigEndian<quint16>(word);
    }
    if (listIndex >= m_daqLists.size())
        return ListOutOfRange;
    odt += m_daqLists.at(listIndex).firstOdt;
    return OdtFound;
}

bool KyXCPWorkerThread::fitsDaqLayout(const char* packet, int size) const
{
    int listIndex = 0;
    int odt = 0;
    if (findOdt(packet, size, listIndex, odt) != OdtFound || odt >= m_odtPayloadSizes.size())
        return false;
    const DaqListState& list = m_daqLists.at(listIndex);
    if (odt >= list.firstOdt + list.odtCount)
        return false;
    // Only a list's first ODT carries the time stamp.
    const int timestampLength = odt == list.firstOdt ? m_timestampSize : 0;
    return size == identificationFieldLength() + timestampLength + m_odtPayloadSizes.at(odt);
}

void KyXCPWorkerThread::decodeDTO(const QByteArray& packet, qint64 receiveTimeInUs)
{
    if (!m_dtoAccepted.load())
        return;
    if (packet.isEmpty()) {
        if (m_owner)
            m_owner->logWorkerMessage(QStringLiteral("ERROR: Invalid DTO packet recevied"));
        countError();
        return;
    }

    const quint8 pid = quint8(packet.at(0));
    const int headerLength = identificationFieldLength();
    int listIndex = 0;
    int odt = 0;
    switch (findOdt(packet.constData(), packet.size(), listIndex, odt)) {
    case OdtFound:
        break;
    case DtoTooShort:
        // Too short to name its DAQ list.
        if (m_owner)
            m_owner->logWorkerMessage(QStringLiteral("ERROR: DAQ data buffer overflow %1 < %2")
                                          .arg(packet.size())
                                          .arg(m_granularityOdtEntrySizeDaq));
        countError();
        return;
    case OdtOutOfRange:
        if (m_owner)
            m_owner->logWorkerMessage(
                QStringLiteral("ERROR: ODT index out of range: %1 data: %2").arg(odt).arg(packetHex(packet)));
        countError();
        return;
    case ListOutOfRange: {
        const char* form = headerLength == 2 ? "B" : headerLength == 3 ? "W" : "WA";
        if (m_owner)
            m_owner->logWorkerMessage(QStringLiteral("ERROR: [%1] DAQ index out of range: %2 data: %3")
                                          .arg(QLatin1String(form))
                                          .arg(listIndex)
                                          .arg(packetHex(packet)));
        countError();
        return;
    }
    }

    if (pid & 0x80)
        ++m_overloadCount;

    DaqListState& list = m_daqLists[listIndex];
    if (odt == list.firstOdt) {
        list.byteCount = 0;
        list.currentItem = list.firstItem;
        list.nextOdt = list.firstOdt + 1;
        list.sampleValid = true;
    } else if (odt == list.nextOdt && odt < list.firstOdt + list.odtCount) {
        ++list.nextOdt;
    } else {
        if (m_owner)
            m_owner->logWorkerMessage(QStringLiteral("ERROR: unexpected ODT index %1").arg(odt));
        countError();
        // The rest of this sample would land at the wrong offsets.
        list.sampleValid = false;
    }

    // Only a list's first ODT carries the time stamp.
    const int timestampLength = odt == list.firstOdt ? m_timestampSize : 0;
    const int payloadLength = packet.size() - headerLength - timestampLength;
    if (payloadLength < 0) {
        if (m_owner)
            m_owner->logWorkerMessage(QStringLiteral("ERROR: DAQ data buffer overflow %1 < %2")
                                          .arg(packet.size())
                                          .arg(m_granularityOdtEntrySizeDaq));
        countError();
        list.sampleValid = false;
        return;
    }

    if (list.sampleValid) {
        // Only a DTO of a configured list, in its ODT sequence, is DAQ data:
        // a slave sending nothing but broken ones is silent.
        noteDaqData();
        // Bytes past the ODT's laid-out payload are fill bytes (padded CAN
        // frames); nothing goes past the sample buffer.
        int length = payloadLength;
        if (odt < m_odtPayloadSizes.size())
            length = qMin(length, m_odtPayloadSizes.at(odt));
        length = qMin(length, list.sampleBuffer.size() - list.byteCount);
        if (length > 0) {
            std::memcpy(list.sampleBuffer.data() + list.byteCount,
                        packet.constData() + headerLength + timestampLength, size_t(length));
            list.byteCount += length;
        }

        const char* sample = list.sampleBuffer.constData();
        qint64 decodedTimeInUs = 0;
        while (list.currentItem <= list.lastItem && list.currentItem < m_items.size()) {
            KyXCPDaqItem* item = m_items.at(list.currentItem).data();
            const A2lMeasurement& measurement = item->getMeasurement();
            const int offset = item->getOdtOffset();
            const int size = elementSize(measurement.datatype());
            if (offset < 0 || list.byteCount < offset + size)
                break;
            const char* bytes = sample + offset;
            double raw = 0;
            switch (measurement.datatype()) {
            case A2L_UBYTE: raw = quint8(bytes[0]); break;
            case A2L_SBYTE: raw = qint8(bytes[0]); break;
            case A2L_UWORD: raw = readWord(bytes); break;
            case A2L_SWORD: raw = qint16(readWord(bytes)); break;
            case A2L_ULONG: raw = readDWord(bytes); break;
            case A2L_SLONG: raw = qint32(readDWord(bytes)); break;
            case A2L_FLOAT32_IEEE: {
                const quint32 bits = readDWord(bytes);
                float value;
                std::memcpy(&value, &bits, sizeof value);
                raw = value;
                break;
            }
            case A2L_A_UINT64: raw = double(readQWord(bytes)); break;
            case A2L_A_INT64: raw = double(qint64(readQWord(bytes))); break;
            case A2L_FLOAT64_IEEE: {
                const quint64 bits = readQWord(bytes);
                double value;
                std::memcpy(&value, &bits, sizeof value);
                raw = value;
                break;
            }
            default: break;
            }
            if (m_owner) {
                // The values of one DTO share one time stamp: one look at
                // the project's clock per packet, not per value.
                if (m_decoded.empty())
                    decodedTimeInUs = m_owner->getCurrentTimeStampInUs();
                m_decoded.push_back(new KyXCPData(KyXCPData::MeasurementBase + list.currentItem, item->getName(),
                                                  measurement.raw2phy(raw), decodedTimeInUs, receiveTimeInUs, 0,
                                                  QByteArray()));
            }
            ++list.currentItem;
        }
    }
    if (!m_decoded.empty()) {
        // Handed over together (the owner stores and queues them with one
        // lock each); the vector's storage is kept for the next DTO.
        m_owner->handleWorkerRecords(m_decoded.data(), int(m_decoded.size()));
        m_decoded.clear();
    }

    if (m_errorCount > 0)
        --m_errorCount;
}
