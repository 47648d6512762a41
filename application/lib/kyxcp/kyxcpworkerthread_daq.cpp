// DAQ commands and the DAQ list layout of the XCP worker thread. Worker
// thread only.
#include "kyxcpworkerthread.h"

#include "a2lmeasurement.h"
#include "kyxcpdaqitem.h"
#include "kyxcpinterface.h"
#include "kyxcpworkerowner.h"

#include <QtCore/QDebug>

#include <algorithm>

namespace {

// TIMESTAMP_MODE bit 3: every DTO of a list's first ODT carries a time stamp.
constexpr quint8 TimestampFixed = 0x08;
// SET_DAQ_LIST_MODE: the lists send time stamps.
constexpr quint8 DaqModeTimestamp = 0x10;
// START_STOP_DAQ_LIST: select the list for START_STOP_SYNCH.
constexpr quint8 DaqListSelect = 2;

// The unit part of the time-stamp description, by bits 4 to 7 of
// TIMESTAMP_MODE, with the ticks per time stamp unit.
QString timestampUnitText(int unit, quint16 ticks)
{
    switch (unit) {
    case 0: return QString::number(ticks) + QLatin1String("NS");
    case 1: return QString::number(quint32(ticks) * 10) + QLatin1String("NS");
    case 2: return QString::number(quint32(ticks) * 100) + QLatin1String("NS");
    case 3: return QString::number(ticks) + QLatin1String("US");
    case 4: return QString::number(quint32(ticks) * 10) + QLatin1String("US");
    case 5: return QString::number(quint32(ticks) * 100) + QLatin1String("US");
    case 6: return QString::number(ticks) + QLatin1String("MS");
    case 7: return QStringLiteral("10MS");
    case 8: return QStringLiteral("100MS");
    case 9: return QStringLiteral("1S");
    case 10: return QStringLiteral("1PS");
    case 11: return QStringLiteral("10PS");
    case 12: return QStringLiteral("100PS");
    default: return QString();
    }
}

// One ODT entry of the layout: a whole element or a piece of one.
struct LaidOutEntry {
    quint8 size = 0;
    quint8 addressExtension = 0;
    quint32 address = 0;
};

struct LaidOutOdt {
    QVector<LaidOutEntry> entries;
    int bytes = 0;
};

// One DAQ list of the layout: the items of one event channel.
struct LaidOutList {
    quint16 eventChannel = 0;
    int firstItem = 0;
    int lastItem = -1;
    int byteTotal = 0;
    QVector<LaidOutOdt> odts;
};

} // namespace

int KyXCPWorkerThread::elementSize(int dataType)
{
    switch (dataType) {
    case A2L_FLOAT64_IEEE:
    case A2L_A_UINT64:
    case A2L_A_INT64:
        return 8;
    case A2L_ULONG:
    case A2L_SLONG:
    case A2L_FLOAT32_IEEE:
        return 4;
    case A2L_UWORD:
    case A2L_SWORD:
        return 2;
    default:
        return 1;
    }
}

int KyXCPWorkerThread::identificationFieldLength() const
{
    switch (m_identificationFieldType & 0xC0) {
    case 0x40: return 2;
    case 0x80: return 3;
    case 0xC0: return 4;
    default: return 1;
    }
}

int KyXCPWorkerThread::odtEntryGranularity() const
{
    return m_granularityOdtEntrySizeDaq > 0 ? m_granularityOdtEntrySizeDaq : 1;
}

int KyXCPWorkerThread::alignedSize(int size) const
{
    const int g = odtEntryGranularity();
    return quint8(size + ((g - size % g) % g));
}

void KyXCPWorkerThread::updateMaxOdtPayload()
{
    // A DTO is at most what the transport carries and what the slave sends.
    int dtoLength = m_transport ? m_transport->getMaxPacketLength() : 8;
    if (m_maxDto > 0 && m_maxDto < dtoLength)
        dtoLength = m_maxDto;
    m_maxOdtPayload = dtoLength - identificationFieldLength();
}

int KyXCPWorkerThread::getDaqResolutionInfo()
{
    QByteArray response;
    const int result = sendCommand(QByteArray(1, char(0xD9)), response, commandTimeout());
    if (result != CommandOk || response.size() < 8)
        return result;
    m_granularityOdtEntrySizeDaq = quint8(response.at(1));
    m_maxOdtEntrySizeDaq = quint8(response.at(2));
    m_granularityOdtEntrySizeStim = quint8(response.at(3));
    m_maxOdtEntrySizeStim = quint8(response.at(4));
    m_timestampMode = quint8(response.at(5));
    m_timestampTicks = readWord(response.constData() + 6);

    const int sizeBits = m_timestampMode & 0x07;
    const bool fixed = m_timestampMode & TimestampFixed;
    m_timestampSize = fixed && (sizeBits == 1 || sizeBits == 2 || sizeBits == 4) ? sizeBits : 0;

    const QString star = m_xetkDetected ? QStringLiteral("*") : QString();
    QString text = star + QStringLiteral("GOESD: %1 MOESD: %2 ").arg(m_granularityOdtEntrySizeDaq).arg(m_maxOdtEntrySizeDaq)
                   + star
                   + QStringLiteral("GOESS: %1 MOESS: %2 TM: %3 TT: %4")
                         .arg(m_granularityOdtEntrySizeStim)
                         .arg(m_maxOdtEntrySizeStim)
                         .arg(m_timestampMode)
                         .arg(m_timestampTicks);
    if (fixed) {
        QString description;
        if (sizeBits == 1 || sizeBits == 2 || sizeBits == 4)
            description = QString::number(sizeBits) + QLatin1String("b ");
        else if (sizeBits != 0)
            description = QStringLiteral("## ");
        description += timestampUnitText(m_timestampMode >> 4, m_timestampTicks);
        if (!description.isEmpty())
            text += QLatin1Char(' ') + description;
    }
    handOverResponse(0xD9, text);
    updateMaxOdtPayload();
    return result;
}

int KyXCPWorkerThread::getDaqProcessorInfo()
{
    QByteArray response;
    const int result = sendCommand(QByteArray(1, char(0xDA)), response, commandTimeout());
    if (result != CommandOk || response.size() < 8)
        return result;
    m_daqProperties = quint8(response.at(1));
    m_maxDaq = readWord(response.constData() + 2);
    m_maxEventChannel = readWord(response.constData() + 4);
    m_minDaq = quint8(response.at(6));
    m_daqKeyByte = quint8(response.at(7));
    m_identificationFieldType = m_daqKeyByte & 0xC0;
    handOverResponse(0xDA, QStringLiteral("DP: %1 MAXD: %2 MAXE: %3 MIND: %4 DKEY: %5")
                               .arg(m_daqProperties)
                               .arg(m_maxDaq)
                               .arg(m_maxEventChannel)
                               .arg(m_minDaq)
                               .arg(m_daqKeyByte));
    updateMaxOdtPayload();
    return result;
}

int KyXCPWorkerThread::freeDaq()
{
    QByteArray response;
    return sendCommand(QByteArray(1, char(0xD6)), response, commandTimeout());
}

int KyXCPWorkerThread::allocDaq(quint16 daqCount)
{
    QByteArray command;
    command.append(char(0xD5)).append(char(0));
    appendWord(command, daqCount);
    QByteArray response;
    const int result = sendCommand(command, response, commandTimeout());
    if (result == CommandOk)
        handOverResponse(0xD5, QStringLiteral("DAQ COUNT: %1").arg(daqCount));
    return result;
}

int KyXCPWorkerThread::allocOdt(quint16 daqList, quint8 odtCount)
{
    QByteArray command;
    command.append(char(0xD4)).append(char(0));
    appendWord(command, daqList);
    command.append(char(odtCount));
    QByteArray response;
    const int result = sendCommand(command, response, commandTimeout());
    if (result == CommandOk)
        handOverResponse(0xD4, QStringLiteral("DAQ: %1 ODT COUNT: %2").arg(daqList).arg(odtCount));
    return result;
}

int KyXCPWorkerThread::allocOdtEntry(quint16 daqList, quint8 odt, quint8 entryCount)
{
    QByteArray command;
    command.append(char(0xD3)).append(char(0));
    appendWord(command, daqList);
    command.append(char(odt)).append(char(entryCount));
    QByteArray response;
    const int result = sendCommand(command, response, commandTimeout());
    if (result == CommandOk)
        handOverResponse(0xD3,
                         QStringLiteral("DAQ: %1 ODT: %2 ENTRY COUNT: %3").arg(daqList).arg(odt).arg(entryCount));
    return result;
}

int KyXCPWorkerThread::setDaqPointer(quint16 daqList, quint8 odt, quint8 entry)
{
    QByteArray command;
    command.append(char(0xE2)).append(char(0));
    appendWord(command, daqList);
    command.append(char(odt)).append(char(entry));
    QByteArray response;
    const int result = sendCommand(command, response, commandTimeout());
    if (result == CommandOk)
        handOverResponse(0xE2, QStringLiteral("DAQ: %1 ODT: %2 ODT INDEX: %3").arg(daqList).arg(odt).arg(entry));
    return result;
}

int KyXCPWorkerThread::writeDaq(quint8 bitOffset, quint8 size, quint8 addressExtension, quint32 address)
{
    QByteArray command;
    command.append(char(0xE1)).append(char(bitOffset)).append(char(size)).append(char(addressExtension));
    appendDWord(command, address);
    QByteArray response;
    const int result = sendCommand(command, response, commandTimeout());
    if (result == CommandOk)
        handOverResponse(0xE1, QStringLiteral("BIT: %1 SIZE: %2 AEXT: %3 ADDR: %4")
                                   .arg(bitOffset)
                                   .arg(size)
                                   .arg(addressExtension, 0, 16)
                                   .arg(address, 0, 16));
    return result;
}

int KyXCPWorkerThread::setDaqListMode(quint8 mode, quint16 daqList, quint16 eventChannel, quint8 prescaler,
                                      quint8 priority)
{
    QByteArray command;
    command.append(char(0xE0)).append(char(mode));
    appendWord(command, daqList);
    appendWord(command, eventChannel);
    command.append(char(prescaler)).append(char(priority));
    QByteArray response;
    return sendCommand(command, response, commandTimeout());
}

int KyXCPWorkerThread::startStopDaqList(quint8 mode, quint16 daqList)
{
    QByteArray command;
    command.append(char(0xDE)).append(char(mode));
    appendWord(command, daqList);
    QByteArray response;
    return sendCommand(command, response, commandTimeout());
}

int KyXCPWorkerThread::startStopSynch(quint8 mode)
{
    QByteArray command;
    command.append(char(0xDD)).append(char(mode));
    QByteArray response;
    return sendCommand(command, response, commandTimeout());
}

// The layout: one DAQ list per event channel in use, in ascending channel
// order. Every ODT holds at most P bytes (the DTO length less the
// identification field), a list's first ODT also less the time stamp, which
// only that ODT carries. An entry holds at most MAX_ODT_ENTRY_SIZE_DAQ
// bytes; a longer element becomes several entries. On CAN and CAN FD with
// granularity 1 and no X-ETK an element that crosses the end of an ODT is
// cut, its rest opening the next ODT; otherwise an element that does not
// fit opens the next ODT whole.
void KyXCPWorkerThread::setupDAQ()
{
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const KyReference<KyXCPDaqItem>& a, const KyReference<KyXCPDaqItem>& b) {
                         return quint16(a->getEventChannel()) < quint16(b->getEventChannel());
                     });

    quint16 smallest = 0xFFFF;
    quint16 largest = 0;
    for (const KyReference<KyXCPDaqItem>& item : qAsConst(m_items)) {
        smallest = qMin(smallest, quint16(item->getEventChannel()));
        largest = qMax(largest, quint16(item->getEventChannel()));
    }
    const quint16 channelSlots = quint16(largest - smallest + 1);
    qCDebug(kyXcp) << "nDaqs" << channelSlots << m_items.size() << smallest << largest;

    // The used channel slots, each with its run of items in the sorted list.
    QVector<LaidOutList> lists;
    for (int i = 0; i < m_items.size(); ++i) {
        const quint16 channel = quint16(m_items.at(i)->getEventChannel());
        if (lists.isEmpty() || lists.last().eventChannel != channel) {
            LaidOutList list;
            list.eventChannel = channel;
            list.firstItem = i;
            lists.append(list);
        }
        lists.last().lastItem = i;
        lists.last().byteTotal += alignedSize(elementSize(m_items.at(i)->getMeasurement().datatype()));
    }

    freeDaq();

    m_daqLists.clear();
    m_odtMap.clear();
    m_odtEntryAllocations.clear();
    m_odtPayloadSizes.clear();
    if (lists.isEmpty()) {
        if (m_owner)
            m_owner->logWorkerMessage(QStringLiteral("No DAQ's defined"));
        m_noDaq = true;
        return;
    }
    m_noDaq = false;
    allocDaq(quint16(lists.size()));

    updateMaxOdtPayload();
    const int payload = m_maxOdtPayload;
    const int granularity = odtEntryGranularity();
    const bool splitting =
        m_transport && m_transport->isEntrySplittingAllowed() && granularity == 1 && !m_xetkDetected;
    // Longest entry in whole granules; without a usable limit an element is
    // one entry.
    int maxEntry = m_maxOdtEntrySizeDaq - m_maxOdtEntrySizeDaq % granularity;
    if (maxEntry <= 0)
        maxEntry = 0xFF;

    for (int d = 0; d < lists.size(); ++d) {
        LaidOutList& list = lists[d];
        list.odts.append(LaidOutOdt());
        int capacity = payload - m_timestampSize; // the first ODT carries the time stamp
        int offset = 0;
        for (int i = list.firstItem; i <= list.lastItem; ++i) {
            KyXCPDaqItem* item = m_items.at(i).data();
            const A2lMeasurement& measurement = item->getMeasurement();
            const int size = elementSize(measurement.datatype());
            const int aligned = alignedSize(size);
            const quint32 address = measurement.ecuAddress() + quint32(size * qMax(0, item->getArrayIndex()));
            const quint8 extension = quint8(measurement.ecuAddressExtension());
            if (i == list.firstItem)
                qCDebug(kyXcp) << i << "  1DAQ+" << aligned << aligned << size;
            item->setOdtOffset(offset);
            offset += aligned;

            if (!splitting && list.odts.last().bytes + aligned > capacity) {
                // Opens the next ODT, unless this one is still empty and no
                // ODT could hold the element (the slave then refuses it).
                if (list.odts.last().bytes > 0 || aligned <= payload) {
                    list.odts.append(LaidOutOdt());
                    capacity = payload;
                }
            }
            int done = 0;
            while (done < aligned) {
                int piece = aligned - done;
                if (splitting) {
                    const int room = capacity - list.odts.last().bytes;
                    if (room <= 0) {
                        list.odts.append(LaidOutOdt());
                        capacity = payload;
                        continue;
                    }
                    piece = qMin(piece, room);
                }
                piece = qMin(piece, maxEntry);
                LaidOutOdt& odt = list.odts.last();
                odt.entries.append(LaidOutEntry{quint8(piece), extension, address + quint32(done)});
                odt.bytes += piece;
                done += piece;
            }
        }

        allocOdt(quint16(d), quint8(list.odts.size()));

        DaqListState state;
        state.firstOdt = m_odtMap.size();
        state.odtCount = list.odts.size();
        state.firstItem = list.firstItem;
        state.lastItem = list.lastItem;
        state.eventChannel = list.eventChannel;
        state.nextOdt = state.firstOdt;
        state.sampleBuffer = QByteArray(list.byteTotal, '\0');
        for (int o = 0; o < list.odts.size(); ++o) {
            m_odtEntryAllocations.append(
                OdtEntryAllocation{quint16(d), quint8(o), quint8(list.odts.at(o).entries.size())});
            m_odtMap.append(m_daqLists.size());
            m_odtPayloadSizes.append(list.odts.at(o).bytes);
        }
        m_daqLists.append(state);
    }

    for (const OdtEntryAllocation& allocation : qAsConst(m_odtEntryAllocations))
        allocOdtEntry(allocation.daqList, allocation.odt, allocation.entryCount);

    int odtCounter = 0;
    for (int d = 0; d < lists.size(); ++d) {
        const LaidOutList& list = lists.at(d);
        for (int o = 0; o < list.odts.size(); ++o, ++odtCounter) {
            const LaidOutOdt& odt = list.odts.at(o);
            if (odt.entries.isEmpty())
                continue;
            setDaqPointer(quint16(d), quint8(o), 0);
            int fill = 0;
            for (const LaidOutEntry& entry : odt.entries) {
                qCDebug(kyXcp) << "ODT" << odtCounter << "Size:" << entry.size << fill << payload;
                writeDaq(0xFF, entry.size, entry.addressExtension, entry.address);
                fill += entry.size;
            }
        }
    }

    const quint8 mode = (m_xetkDetected || (m_timestampMode & TimestampFixed)) ? DaqModeTimestamp : 0;
    for (int d = 0; d < lists.size(); ++d) {
        setDaqListMode(mode, quint16(d), lists.at(d).eventChannel, 1, 0);
        startStopDaqList(DaqListSelect, quint16(d));
    }
}
