// The protocol layer of the test XCP slave: commands, DAQ lists and DTO
// sampling. Runs on whatever thread calls it (the server's, the test's).

#include "kytestxcpslave.h"

#include <QtCore/QMutexLocker>

namespace {

// Command codes.
enum : quint8 {
    // The one command handleCommand takes while no connection is open; the others get no answer
    // until then.
    Connect = 0xFF,
    Disconnect = 0xFE,
    GetStatus = 0xFD,
    Synch = 0xFC,
    GetCommModeInfo = 0xFB,
    GetId = 0xFA,
    SetMta = 0xF6,
    Upload = 0xF5,
    ShortUpload = 0xF4,
    Download = 0xF0,
    DownloadNext = 0xEF,
    SetDaqPtr = 0xE2,
    WriteDaq = 0xE1,
    SetDaqListMode = 0xE0,
    StartStopDaqList = 0xDE,
    StartStopSynch = 0xDD,
    GetDaqProcessorInfo = 0xDA,
    GetDaqResolutionInfo = 0xD9,
    FreeDaq = 0xD6,
    AllocDaq = 0xD5,
    AllocOdt = 0xD4,
    AllocOdtEntry = 0xD3,
};

// Shortest valid packet per command.
int minimumLength(quint8 code)
{
    // The handlers index their fixed fields without checking, so each length must reach the last
    // byte its handler reads: SetDaqPtr reads byte 5 and needs 6. Download checks its data length
    // itself.
    switch (code) {
    case Connect: case GetId: case Upload: case StartStopSynch: case Download: case DownloadNext:
        return 2;
    case AllocDaq: case StartStopDaqList:
        return 4;
    case AllocOdt:
        return 5;
    case AllocOdtEntry: case SetDaqPtr:
        return 6;
    case SetMta: case ShortUpload: case WriteDaq: case SetDaqListMode:
        return 8;
    // Unknown codes land here too, so they pass the length check and get ErrCmdUnknown from
    // execute.
    default:
        return 1;
    }
}

// Highest PID a DTO may carry (0xFC and up are responses).
constexpr int MaxOdts = 0xFC;

} // namespace

// The first byte of memory answers to address memoryBase. Writes replace bytes one for one, so the
// size stays as given here.
KyTestXcpSlave::KyTestXcpSlave(const Config& config, quint32 memoryBase, const QByteArray& memory)
    : m_config(config), m_base(memoryBase), m_memory(memory)
{
}

KyTestXcpSlave::Config KyTestXcpSlave::config() const
{
    QMutexLocker lock(&m_mutex);
    return m_config;
}

// Takes one command and returns the packets to send back, in order. The lock is held throughout,
// so execute and the handlers below it must not take it again.
QVector<QByteArray> KyTestXcpSlave::handleCommand(const QByteArray& packet)
{
    QMutexLocker lock(&m_mutex);
    // Logged before any check, so receivedCommands also shows empty, ignored and silenced packets.
    m_received << packet;
    if (packet.isEmpty())
        return {};
    const quint8 code = quint8(packet[0]);
    if (!m_connected && code != Connect)
        return {};
    // A silenced command is not executed and uses up neither an armed failure nor the preamble;
    // both wait for a later command.
    if (m_silenced.value(code) > 0) {
        --m_silenced[code];
        return {};
    }
    QByteArray response;
    // An armed failure replaces the command: it is not executed, so the slave's lists, memory and
    // pointers stay as they were.
    if (m_failures.contains(code) && m_failures[code].second > 0) {
        response = err(m_failures[code].first);
        --m_failures[code].second;
    } else if (packet.size() < minimumLength(code)) {
        response = err(ErrCmdSyntax);
    } else {
        response = execute(packet);
    }
    // The preamble goes out even when the response is empty, as it is inside a block download.
    QVector<QByteArray> out = m_preamble;
    m_preamble.clear();
    if (!response.isEmpty())
        out << response;
    return out;
}

QByteArray KyTestXcpSlave::execute(const QByteArray& p)
{
    const quint8 code = quint8(p[0]);
    if (code != DownloadNext && m_downloadLeft > 0)
        m_downloadLeft = 0; // a block download ends with any other command
    switch (code) {
    case Connect:
        return connect(p);
    case Disconnect:
        // Freeing the lists also stops sampling, since sampleEvent goes through the lists only.
        freeDaq();
        m_connected = false;
        return ok();
    case GetStatus:
        return ok() + char(anyRunning() ? 0x40 : 0x00) + char(0) + char(0) + word(0);
    case Synch:
        return err(ErrCmdSynch);
    case GetCommModeInfo:
        // COMM_MODE_OPTIONAL, MAX_BS, MIN_ST, no queue, driver 1.0.
        return ok() + char(0) + char(m_config.masterBlockMode ? 0x01 : 0x00) + char(0) + char(m_config.maxBs)
               + char(m_config.minSt) + char(0) + char(0x10);
    case GetId: {
        const QByteArray text = quint8(p[1]) == 0 ? m_config.id : QByteArray();
        // Points the following Upload commands at the identification text instead of memory, from
        // its start; SetMta or ShortUpload switches back.
        m_mtaOnId = true;
        m_mta = 0;
        return ok() + char(0) + word(0) + dword(quint32(text.size()));
    }
    case SetMta:
        m_mtaOnId = false;
        m_mta = readDword(p, 4);
        return ok();
    case Upload:
        return upload(quint8(p[1]));
    case ShortUpload:
        m_mtaOnId = false;
        m_mta = readDword(p, 4);
        return upload(quint8(p[1]));
    case Download:
        // The data start at byte 2, or at byte 4 with 4-byte elements, which keeps them aligned in
        // the packet.
        return download(p, m_config.addressGranularity == 4 ? 4 : 2, false);
    case DownloadNext:
        return download(p, m_config.addressGranularity == 4 ? 4 : 2, true);
    case FreeDaq:
        return freeDaq();
    case AllocDaq:
        return allocDaq(p);
    case AllocOdt:
        return allocOdt(p);
    case AllocOdtEntry:
        return allocOdtEntry(p);
    case SetDaqPtr:
        return setDaqPtr(p);
    case WriteDaq:
        return writeDaq(p);
    case SetDaqListMode:
        return setDaqListMode(p);
    case StartStopDaqList:
        return startStopDaqList(p);
    case StartStopSynch:
        return startStopSynch(p);
    case GetDaqProcessorInfo:
        return processorInfo();
    case GetDaqResolutionInfo:
        return resolutionInfo();
    default:
        return err(ErrCmdUnknown);
    }
}

QByteArray KyTestXcpSlave::connect(const QByteArray& p)
{
    if (quint8(p[1]) > 1)
        return err(ErrOutOfRange);
    // Connecting again while connected is accepted and leaves DAQ lists and the transfer address
    // alone.
    m_connected = true;
    // The granularity goes out as a code in bits 1 and 2: 1, 2 or 4 bytes give 0, 1 or 2.
    // Big-endian with 4 bytes makes 0x01 | 0x04 | 0x80 = 0x85.
    const int ag = m_config.addressGranularity == 4 ? 2 : m_config.addressGranularity == 2 ? 1 : 0;
    // RESOURCE: CAL/PAG and DAQ; COMM_MODE_BASIC: byte order, AG, OPTIONAL.
    const char commModeBasic = char((m_config.bigEndian ? 0x01 : 0x00) | (ag << 1) | 0x80);
    return ok() + char(0x05) + commModeBasic + char(m_config.maxCto) + word(quint16(m_config.maxDto)) + char(1)
           + char(1);
}

QByteArray KyTestXcpSlave::upload(int elements)
{
    const int ag = m_config.addressGranularity;
    const int bytes = elements * ag;
    // The response code and its padding take one element's width, the data the rest. With maxCto
    // 8, up to 7 one-byte elements fit, but only one of 4 bytes.
    if (elements == 0 || bytes > m_config.maxCto - ag)
        return err(ErrOutOfRange);
    QByteArray data;
    if (m_mtaOnId) {
        if (int(m_mta) + bytes > m_config.id.size())
            return err(ErrAccessDenied);
        data = m_config.id.mid(int(m_mta), bytes);
    } else {
        if (!inMemory(m_mta, bytes))
            return err(ErrAccessDenied);
        data = m_memory.mid(int(m_mta - m_base), bytes);
    }
    // Moves on only after a successful read, so consecutive uploads continue where the last one
    // ended.
    m_mta += quint32(bytes);
    // Pads the response code to a full element so that the data start aligned.
    return ok() + QByteArray(ag - 1, 0) + data;
}

// Writes one packet of a download. An element count above one packet's capacity opens a block, and
// DownloadNext packets bring the rest. With maxCto 8 and one-byte elements a packet holds 6: a
// count of 20 leaves 14, then 8, then 2, then 0.
QByteArray KyTestXcpSlave::download(const QByteArray& p, int header, bool next)
{
    const int ag = m_config.addressGranularity;
    const int elements = quint8(p[1]);
    const int capacity = (m_config.maxCto - header) / ag;
    // In lenient mode a DownloadNext without an open block counts as a plain Download, even when
    // block mode is off.
    if (next && m_downloadLeft == 0 && m_config.lenientDownloadNext)
        next = false;
    if (next) {
        if (!m_config.masterBlockMode)
            return err(ErrCmdUnknown);
        if (m_downloadLeft == 0)
            return err(ErrSequence);
        // Each DownloadNext must announce exactly the elements still missing. Otherwise the error
        // carries the expected count and the block is dropped, so the master has to begin again
        // with Download.
        if (elements != m_downloadLeft) {
            const QByteArray e = err(ErrSequence) + char(m_downloadLeft);
            m_downloadLeft = 0;
            return e;
        }
    } else if (elements == 0) {
        return err(ErrOutOfRange);
    } else if (elements > capacity
               && (!m_config.masterBlockMode || (elements + capacity - 1) / capacity > m_config.maxBs)) {
        // The packet count is rounded up: 20 elements at 6 per packet make (20 + 5) / 6 = 4, which
        // maxBs must allow.
        return err(ErrOutOfRange);
    }
    const int now = qMin(elements, capacity);
    // Also ensures that the replacement below has exactly the length it overwrites, which keeps
    // the memory size constant.
    if (p.size() < header + now * ag) {
        m_downloadLeft = 0;
        return err(ErrCmdSyntax);
    }
    // Only this packet's bytes are checked, so a block that runs past the end of memory fails at
    // the packet that crosses it; earlier packets stay written.
    if (m_mtaOnId || !inMemory(m_mta, now * ag)) {
        m_downloadLeft = 0;
        return err(ErrAccessDenied);
    }
    m_memory.replace(int(m_mta - m_base), now * ag, p.mid(header, now * ag));
    m_mta += quint32(now * ag);
    m_downloadLeft = elements - now;
    // Packets inside a block get no answer; only the one that completes it is acknowledged.
    return m_downloadLeft > 0 ? QByteArray() : ok();
}

QByteArray KyTestXcpSlave::freeDaq()
{
    m_lists.clear();
    // Allocation must run in the order FreeDaq, AllocDaq, AllocOdt, AllocOdtEntry. Each step
    // checks m_phase, and only FreeDaq leads back to the beginning.
    m_phase = Freed;
    // The pointer would otherwise index lists that are gone.
    m_ptrValid = false;
    return ok();
}

QByteArray KyTestXcpSlave::allocDaq(const QByteArray& p)
{
    if (m_phase != Freed)
        return err(ErrSequence);
    const quint16 count = readWord(p, 2);
    if (count > m_config.maxDaq)
        return err(ErrMemoryOverflow);
    m_lists = QVector<DaqList>(count);
    m_phase = DaqAllocated;
    return ok();
}

QByteArray KyTestXcpSlave::allocOdt(const QByteArray& p)
{
    // Several AllocOdt calls may follow each other, but none after the first AllocOdtEntry.
    if (m_phase != DaqAllocated && m_phase != OdtAllocated)
        return err(ErrSequence);
    const quint16 daq = readWord(p, 2);
    const int count = quint8(p[4]);
    if (daq >= m_lists.size())
        return err(ErrOutOfRange);
    int total = count + m_lists[daq].odts.size();
    // With absolute numbering all lists share one range of PIDs, so their ODTs count together;
    // otherwise each list numbers its own. Lists with 3 and 2 ODTs asking for 4 more reach 9 in
    // the shared case.
    if (m_config.idFieldType == 0x00) {
        for (const DaqList& l : qAsConst(m_lists))
            total += l.odts.size();
        total -= m_lists[daq].odts.size();
    }
    if (total > MaxOdts)
        return err(ErrMemoryOverflow);
    // Adds to the ODTs the list already has, so repeated calls for one list accumulate.
    m_lists[daq].odts.resize(m_lists[daq].odts.size() + count);
    m_phase = OdtAllocated;
    return ok();
}

QByteArray KyTestXcpSlave::allocOdtEntry(const QByteArray& p)
{
    if (m_phase != OdtAllocated && m_phase != EntriesAllocated)
        return err(ErrSequence);
    const quint16 daq = readWord(p, 2);
    const int odt = quint8(p[4]);
    if (daq >= m_lists.size() || odt >= m_lists[daq].odts.size())
        return err(ErrOutOfRange);
    // Sets the number of entries rather than adding to it. New entries count as unwritten until
    // WriteDaq fills them.
    m_lists[daq].odts[odt].resize(quint8(p[5]));
    m_phase = EntriesAllocated;
    return ok();
}

QByteArray KyTestXcpSlave::setDaqPtr(const QByteArray& p)
{
    const quint16 daq = readWord(p, 2);
    const int odt = quint8(p[4]);
    const int entry = quint8(p[5]);
    if (daq >= m_lists.size() || odt >= m_lists[daq].odts.size() || entry >= m_lists[daq].odts[odt].size())
        return err(ErrOutOfRange);
    if (m_lists[daq].running)
        return err(ErrDaqActive);
    // Set only after all checks, so a rejected SetDaqPtr leaves the previous position in force.
    m_ptrValid = true;
    m_ptrDaq = daq;
    m_ptrOdt = odt;
    m_ptrEntry = entry;
    return ok();
}

QByteArray KyTestXcpSlave::writeDaq(const QByteArray& p)
{
    if (!m_ptrValid)
        return err(ErrSequence);
    QVector<Entry>& odt = m_lists[m_ptrDaq].odts[m_ptrOdt];
    // The entry count may have changed since SetDaqPtr, because AllocOdtEntry does not reset the
    // pointer.
    if (m_ptrEntry >= odt.size())
        return err(ErrOutOfRange);
    if (m_lists[m_ptrDaq].running)
        return err(ErrDaqActive);
    const quint8 bitOffset = quint8(p[1]);
    const int size = quint8(p[2]);
    const quint32 address = readDword(p, 4);
    // Only whole bytes are accepted: 0xFF says that no single bit is meant. The size must be a
    // multiple of the entry granularity.
    if (bitOffset != 0xFF || size == 0 || size > m_config.maxOdtEntrySize || size % m_config.odtEntryGranularity)
        return err(ErrOutOfRange);
    // Checked here once; sampleEvent later reads the entry without a further check, relying on the
    // constant memory size.
    if (!inMemory(address, size))
        return err(ErrAccessDenied);
    // The entry is put in place first, to measure the whole ODT, and taken back if it does not
    // fit. With a 1-byte header and maxDto 8, a second 4-byte entry makes 9 and is refused. The
    // time stamp is not counted here, as the list mode may still change; startable counts it.
    const Entry old = odt[m_ptrEntry];
    odt[m_ptrEntry] = Entry{quint8(size), address, true};
    if (headerSize() + odtBytes(odt) > m_config.maxDto) {
        odt[m_ptrEntry] = old;
        return err(ErrDaqConfig);
    }
    // Advances by itself, so one SetDaqPtr serves a run of WriteDaq commands. Past the last entry
    // the pointer is invalid and a further write gets ErrSequence.
    ++m_ptrEntry;
    if (m_ptrEntry >= odt.size())
        m_ptrValid = false;
    return ok();
}

QByteArray KyTestXcpSlave::setDaqListMode(const QByteArray& p)
{
    const quint8 mode = quint8(p[1]);
    const quint16 daq = readWord(p, 2);
    const quint16 event = readWord(p, 4);
    const quint8 prescaler = quint8(p[6]);
    if (daq >= m_lists.size() || event >= m_config.eventChannels || prescaler == 0)
        return err(ErrOutOfRange);
    if (m_lists[daq].running)
        return err(ErrDaqActive);
    // STIM (0x02) and PID_OFF (0x20) are not offered; a time stamp needs one.
    if ((mode & ~0x10) || ((mode & 0x10) && m_config.timestampSize == 0))
        return err(ErrModeNotValid);
    m_lists[daq].mode = mode;
    m_lists[daq].eventChannel = event;
    m_lists[daq].prescaler = prescaler;
    return ok();
}

// Mode 0 stops the list, 1 starts it at once, and 2 only selects it for a later StartStopSynch.
QByteArray KyTestXcpSlave::startStopDaqList(const QByteArray& p)
{
    const quint8 mode = quint8(p[1]);
    const quint16 daq = readWord(p, 2);
    if (mode > 2 || daq >= m_lists.size())
        return err(ErrOutOfRange);
    DaqList& list = m_lists[daq];
    if (mode != 0 && !startable(list))
        return err(ErrDaqConfig);
    if (mode == 0)
        list.running = false;
    else if (mode == 1)
        list.running = true;
    else
        list.selected = true;
    // Makes the first event after a start produce a sample, whatever the prescaler.
    list.prescalerCount = 0;
    // Tells the master which PID the list's first ODT carries; with relative numbering it is 0.
    const int pid = m_config.idFieldType == 0x00 ? firstPid(daq) : 0;
    return ok() + char(pid);
}

QByteArray KyTestXcpSlave::startStopSynch(const QByteArray& p)
{
    const quint8 mode = quint8(p[1]);
    if (mode > 2)
        return err(ErrOutOfRange);
    // Mode 0 stops every list and keeps the selections. Modes 1 and 2 start or stop the selected
    // lists only and then clear the selection.
    for (DaqList& list : m_lists) {
        if (mode == 0)
            list.running = false;
        else if (list.selected)
            list.running = mode == 1;
        if (mode != 0)
            list.selected = false;
        list.prescalerCount = 0;
    }
    return ok();
}

QByteArray KyTestXcpSlave::processorInfo() const
{
    // Dynamic configuration, prescaler, time stamps when the slave has them.
    const char properties = char(0x03 | (m_config.timestampSize ? 0x10 : 0));
    return ok() + properties + word(m_config.maxDaq) + word(m_config.eventChannels) + char(0)
           + char(m_config.idFieldType);
}

QByteArray KyTestXcpSlave::resolutionInfo() const
{
    quint8 mode = 0;
    if (m_config.timestampSize)
        mode = quint8(m_config.timestampSize | (m_config.timestampFixed ? 0x08 : 0) | (m_config.timestampUnit << 4));
    return ok() + char(m_config.odtEntryGranularity) + char(m_config.maxOdtEntrySize) + char(1) + char(0)
           + char(mode) + word(m_config.timestampSize ? m_config.timestampTicks : 0);
}

// Returns the DTOs of all running lists on this event channel, in list and ODT order, as one
// snapshot of memory under the lock.
QVector<QByteArray> KyTestXcpSlave::sampleEvent(quint16 eventChannel, quint64 timeInUs)
{
    QMutexLocker lock(&m_mutex);
    // Unit of TIMESTAMP_MODE in ns (1 ns ... 1 s).
    static const quint64 unitNs[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    // Nanoseconds per tick, with a tick count of 0 taken as 1. Unit 3 with 1 tick makes 1000 ns,
    // so a time of 5000 µs becomes 5000 ticks.
    const quint64 unit = unitNs[qBound(0, m_config.timestampUnit, 9)] * qMax<quint16>(1, m_config.timestampTicks);
    // Cut to 32 bits, and to the stamp's size below, so the stamp wraps around as a counter does.
    const quint32 ticks = quint32(timeInUs * 1000 / unit);
    QByteArray stamp = m_config.timestampSize == 1 ? QByteArray(1, char(ticks))
                       : m_config.timestampSize == 2 ? word(quint16(ticks))
                                                     : dword(ticks);
    QVector<QByteArray> out;
    for (int d = 0; d < m_lists.size(); ++d) {
        DaqList& list = m_lists[d];
        if (!list.running || list.eventChannel != eventChannel)
            continue;
        // Samples on the first event and then on every prescaler-th: with 3, the counts 0, 3 and 6
        // pass.
        if (list.prescalerCount++ % list.prescaler)
            continue;
        for (int o = 0; o < list.odts.size(); ++o) {
            const bool dropped = list.dropSamples > 0 && list.droppedOdt == o;
            // A dropped ODT is still built but not sent, so the receiver sees a gap in the sample.
            QByteArray dto = dtoHeader(d, o);
            if (hasTimestamp(list) && (o == 0 || m_config.timestampInEveryOdt))
                dto += stamp;
            for (const Entry& e : qAsConst(list.odts[o])) {
                if (e.written)
                    dto += m_memory.mid(int(e.address - m_base), e.size);
            }
            if (!dropped)
                out << dto;
        }
        // Counts down once per sample of the list, not on events the prescaler skipped.
        if (list.dropSamples > 0)
            --list.dropSamples;
    }
    // Counts the event only when at least one DTO goes out. The counters step after the DTOs are
    // built, so a sample carries the value from before the step.
    if (!out.isEmpty()) {
        ++m_sampleCounts[eventChannel];
        for (const Counter& c : qAsConst(m_counters)) {
            if (c.eventChannel != eventChannel || !inMemory(c.address, c.size))
                continue;
            const int at = int(c.address - m_base);
            quint64 v = 0;
            // Assembles the value from its least significant byte up, in the configured byte
            // order; i is the byte's weight.
            for (int i = 0; i < c.size; ++i)
                v |= quint64(quint8(m_memory[at + (m_config.bigEndian ? c.size - 1 - i : i)])) << (8 * i);
            // The addition is modulo 2^64 and only size bytes are written back, so negative steps
            // work and values wrap: a 2-byte 0xFFFF plus 1 becomes 0.
            v += quint64(c.step);
            for (int i = 0; i < c.size; ++i)
                m_memory[at + (m_config.bigEndian ? c.size - 1 - i : i)] = char((v >> (8 * i)) & 0xFF);
        }
    }
    return out;
}

void KyTestXcpSlave::countUp(quint16 eventChannel, quint32 address, int size, qint64 step)
{
    QMutexLocker lock(&m_mutex);
    // The size is limited to 1 to 8 bytes to fit the 64-bit sum. The address is checked at each
    // sample, where a counter outside memory is skipped.
    m_counters << Counter{eventChannel, address, qBound(1, size, 8), step};
}

int KyTestXcpSlave::sampleCount(quint16 eventChannel) const
{
    QMutexLocker lock(&m_mutex);
    return m_sampleCounts.value(eventChannel);
}

void KyTestXcpSlave::failNext(quint8 command, quint8 errorCode, int times)
{
    QMutexLocker lock(&m_mutex);
    // Replaces what was armed for this command before. It is used up only by commands that would
    // otherwise be handled: not while silenced or, except for Connect, while disconnected.
    m_failures[command] = qMakePair(errorCode, times);
}

void KyTestXcpSlave::silenceNext(quint8 command, int times)
{
    QMutexLocker lock(&m_mutex);
    m_silenced[command] = times;
}

void KyTestXcpSlave::beforeNextResponse(const QByteArray& packet)
{
    QMutexLocker lock(&m_mutex);
    // Packets gather in call order and all go out ahead of the next answer.
    m_preamble << packet;
}

void KyTestXcpSlave::dropOdt(quint16 daqList, quint8 odt, int samples)
{
    QMutexLocker lock(&m_mutex);
    // The list must already be allocated, otherwise the call does nothing. The setting belongs to
    // the list and goes with it on FreeDaq.
    if (daqList < m_lists.size()) {
        m_lists[daqList].droppedOdt = odt;
        m_lists[daqList].dropSamples = samples;
    }
}

QByteArray KyTestXcpSlave::eventPacket(quint8 eventCode, const QByteArray& data)
{
    // 0xFD as first byte marks an event packet, as opposed to a response or a DTO.
    return QByteArray(1, char(0xFD)) + char(eventCode) + data;
}

QByteArray KyTestXcpSlave::serviceText(const QByteArray& text)
{
    return QByteArray::fromHex("fc01") + text;
}

QByteArray KyTestXcpSlave::serviceReset()
{
    return QByteArray::fromHex("fc00");
}

QByteArray KyTestXcpSlave::memory() const
{
    QMutexLocker lock(&m_mutex);
    return m_memory;
}

void KyTestXcpSlave::writeMemory(quint32 address, const QByteArray& bytes)
{
    QMutexLocker lock(&m_mutex);
    // A range not wholly inside memory is ignored, with nothing written.
    if (inMemory(address, bytes.size()))
        m_memory.replace(int(address - m_base), bytes.size(), bytes);
}

QVector<QByteArray> KyTestXcpSlave::receivedCommands() const
{
    QMutexLocker lock(&m_mutex);
    return m_received;
}

bool KyTestXcpSlave::isConnected() const
{
    QMutexLocker lock(&m_mutex);
    return m_connected;
}

bool KyTestXcpSlave::isDaqRunning() const
{
    QMutexLocker lock(&m_mutex);
    return anyRunning();
}

// Takes no lock, because GetStatus calls it with the lock held; other callers must lock first, as
// isDaqRunning does.
bool KyTestXcpSlave::anyRunning() const
{
    for (const DaqList& l : m_lists) {
        if (l.running)
            return true;
    }
    return false;
}

// Encodes in the slave's byte order: 0x1234 becomes 34 12, or 12 34 when big-endian.
QByteArray KyTestXcpSlave::word(quint16 value) const
{
    QByteArray b(2, 0);
    b[m_config.bigEndian ? 1 : 0] = char(value & 0xFF);
    b[m_config.bigEndian ? 0 : 1] = char(value >> 8);
    return b;
}

QByteArray KyTestXcpSlave::dword(quint32 value) const
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[m_config.bigEndian ? 3 - i : i] = char((value >> (8 * i)) & 0xFF);
    return b;
}

quint16 KyTestXcpSlave::readWord(const QByteArray& p, int at) const
{
    const quint16 lo = quint8(p[m_config.bigEndian ? at + 1 : at]);
    const quint16 hi = quint8(p[m_config.bigEndian ? at : at + 1]);
    return quint16(lo | (hi << 8));
}

// Reads four bytes without a length check; minimumLength guarantees them for the commands that use
// it.
quint32 KyTestXcpSlave::readDword(const QByteArray& p, int at) const
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(p[m_config.bigEndian ? at + 3 - i : at + i])) << (8 * i);
    return v;
}

bool KyTestXcpSlave::inMemory(quint32 address, int size) const
{
    // Added in 64 bits so that a range near the top of the address space cannot wrap. With 16
    // bytes at 0x1000, two bytes at 0x100E fit and at 0x100F do not.
    return address >= m_base && quint64(address - m_base) + quint64(size) <= quint64(m_memory.size());
}

int KyTestXcpSlave::headerSize() const
{
    // Must agree with the bytes dtoHeader builds, or the maxDto checks go wrong.
    switch (m_config.idFieldType) {
    case 0x40: return 2;
    case 0x80: return 3;
    case 0xC0: return 4;
    default: return 1;
    }
}

bool KyTestXcpSlave::hasTimestamp(const DaqList& list) const
{
    // A fixed stamp is sent whatever the list mode says.
    return m_config.timestampSize > 0 && (m_config.timestampFixed || (list.mode & 0x10));
}

int KyTestXcpSlave::firstPid(int daqList) const
{
    // Sums the ODTs of the lists before this one: after lists with 2 and 3 ODTs, the third starts
    // at PID 5.
    int pid = 0;
    for (int d = 0; d < daqList; ++d)
        pid += m_lists[d].odts.size();
    return pid;
}

int KyTestXcpSlave::odtBytes(const QVector<Entry>& odt) const
{
    int n = 0;
    for (const Entry& e : odt)
        n += e.written ? e.size : 0;
    // Unwritten entries take no room, just as sampleEvent sends nothing for them.
    return n;
}

bool KyTestXcpSlave::startable(const DaqList& list) const
{
    if (list.odts.isEmpty())
        return false;
    for (int o = 0; o < list.odts.size(); ++o) {
        const int stamp = hasTimestamp(list) && (o == 0 || m_config.timestampInEveryOdt) ? m_config.timestampSize : 0;
        // Here the stamp counts as well: header 1, stamp 4 and data 4 make 9, too much for maxDto
        // 8 although WriteDaq accepted the entry.
        if (headerSize() + stamp + odtBytes(list.odts[o]) > m_config.maxDto)
            return false;
    }
    return true;
}

QByteArray KyTestXcpSlave::dtoHeader(int daqList, int odt) const
{
    // The first three forms carry the ODT number within its list and then the list number, as a
    // byte, a word, or a word after a fill byte. The default form has only the PID, unique across
    // all lists.
    switch (m_config.idFieldType) {
    case 0x40: return QByteArray(1, char(odt)) + char(daqList);
    case 0x80: return QByteArray(1, char(odt)) + word(quint16(daqList));
    case 0xC0: return QByteArray(1, char(odt)) + char(0) + word(quint16(daqList));
    default: return QByteArray(1, char(firstPid(daqList) + odt));
    }
}
