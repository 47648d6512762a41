#ifndef KYTESTXCPSLAVE_H
#define KYTESTXCPSLAVE_H

// The protocol layer of a small XCP 1.x slave for tests: packets in, packets
// out, over a memory image. KyTestXcpSlaveServer carries its packets on UDP,
// TCP or the virtual CAN bus. Every method locks, so the server's thread and
// the test's thread may call it at the same time.
//
//     KyTestXcpSlave::Config c;                  // little-endian, MAX_CTO/DTO 8
//     c.timestampSize = 2;
//     KyTestXcpSlave slave(c, 0x1000, QByteArray(64, 0));
//     slave.handleCommand(QByteArray::fromHex("ff00"));   // {ff 05 80 08 08 00 01 01}
//     slave.failNext(0xD5, 0x30);                // the next ALLOC_DAQ: ERR_MEMORY_OVERFLOW
//
// Supported: CONNECT, DISCONNECT, GET_STATUS, SYNCH, GET_COMM_MODE_INFO,
// GET_ID, SET_MTA, UPLOAD, SHORT_UPLOAD, DOWNLOAD, DOWNLOAD_NEXT (master block
// mode), the dynamic DAQ commands (FREE_DAQ, ALLOC_DAQ, ALLOC_ODT,
// ALLOC_ODT_ENTRY, SET_DAQ_PTR, WRITE_DAQ, SET_DAQ_LIST_MODE,
// START_STOP_DAQ_LIST, START_STOP_SYNCH), GET_DAQ_PROCESSOR_INFO and
// GET_DAQ_RESOLUTION_INFO. Every command is checked for its length and its
// parameters; a refused one gets an ERR packet (FE and the XCP error code).
// While disconnected only CONNECT is answered.
//
// Addresses are byte addresses into the one memory image whatever the
// address granularity (AG) is; the extension is ignored. The granularity sets
// the element size of UPLOAD and DOWNLOAD counts and their alignment bytes.

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QVector>

class KyTestXcpSlave
{
public:
    // XCP error codes used in ERR packets.
    enum ErrorCode : quint8 {
        ErrCmdSynch = 0x00,
        ErrDaqActive = 0x11,
        ErrCmdUnknown = 0x20,
        ErrCmdSyntax = 0x21,
        ErrOutOfRange = 0x22,
        ErrAccessDenied = 0x24,
        ErrModeNotValid = 0x27,
        ErrSequence = 0x29,
        ErrDaqConfig = 0x2A,
        ErrMemoryOverflow = 0x30,
    };

    struct Config
    {
        bool bigEndian = false;          // BYTE_ORDER: MSB_FIRST when true
        int addressGranularity = 1;      // AG in bytes: 1, 2 or 4
        int maxCto = 8;
        int maxDto = 8;
        quint8 idFieldType = 0x00;       // DAQ_KEY_BYTE bits 6-7: 0x00, 0x40, 0x80, 0xC0
        int timestampSize = 0;           // DTO time stamp in bytes: 0, 1, 2 or 4
        bool timestampFixed = true;      // every DAQ list carries the time stamp
        int timestampUnit = 3;           // TIMESTAMP_MODE bits 4-7 (3: 1 us)
        quint16 timestampTicks = 1;
        bool timestampInEveryOdt = false; // else only in a list's first ODT (the XCP rule)
        int odtEntryGranularity = 1;     // GRANULARITY_ODT_ENTRY_SIZE_DAQ: 1, 2 or 4
        int maxOdtEntrySize = 8;         // MAX_ODT_ENTRY_SIZE_DAQ
        quint16 maxDaq = 16;
        quint16 eventChannels = 8;       // MAX_EVENT_CHANNEL
        QByteArray id = "KyTestXcpSlave"; // GET_ID type 0 (ASCII)
        // GET_COMM_MODE_INFO: MASTER_BLOCK_MODE, MAX_BS and MIN_ST. Without
        // block mode a DOWNLOAD of more than one packet's elements is
        // refused (ERR_OUT_OF_RANGE) and DOWNLOAD_NEXT is unknown; with it a
        // block of more than MAX_BS packets is refused.
        bool masterBlockMode = true;
        quint8 maxBs = 255;
        quint8 minSt = 0;
        // A DOWNLOAD_NEXT outside a block is written at the MTA as if it
        // were a DOWNLOAD, as some slaves do (else ERR_SEQUENCE).
        bool lenientDownloadNext = false;
    };

    KyTestXcpSlave(const Config& config, quint32 memoryBase, const QByteArray& memory);

    Config config() const;

    // One command packet; returns the packets to send, in order: injected
    // EV/SERV packets first, then the response (none for a silenced command,
    // a DOWNLOAD awaiting DOWNLOAD_NEXT, or while disconnected).
    QVector<QByteArray> handleCommand(const QByteArray& packet);

    // The DTOs of every running DAQ list on this event channel (after its
    // prescaler), sampled from the memory now. timeInUs is the slave's clock,
    // turned into TIMESTAMP_TICKS units for the time stamp field.
    QVector<QByteArray> sampleEvent(quint16 eventChannel, quint64 timeInUs);

    // Faults on request. The next `times` commands with this code get the
    // ERR packet / no answer at all (and are not carried out).
    void failNext(quint8 command, quint8 errorCode, int times = 1);
    void silenceNext(quint8 command, int times = 1);
    // Sent just before the next response (EV or SERV packets).
    void beforeNextResponse(const QByteArray& packet);
    // The next `samples` samples of that DAQ list leave out that ODT.
    void dropOdt(quint16 daqList, quint8 odt, int samples = 1);
    // After every sample of the event channel that sent DTOs, the unsigned
    // size-byte value at address (slave byte order) grows by step (wrapping),
    // so every sample of a counter is a value of its own.
    void countUp(quint16 eventChannel, quint32 address, int size, qint64 step);
    // Samples of the event channel that sent DTOs so far.
    int sampleCount(quint16 eventChannel) const;

    static QByteArray eventPacket(quint8 eventCode, const QByteArray& data = QByteArray());
    static QByteArray serviceText(const QByteArray& text); // FC 01 text
    static QByteArray serviceReset();                       // FC 00

    QByteArray memory() const;
    void writeMemory(quint32 address, const QByteArray& bytes);
    // Every command packet received, in order (also those refused or silenced).
    QVector<QByteArray> receivedCommands() const;
    bool isConnected() const;
    bool isDaqRunning() const;

    // Word / double word in the slave's byte order.
    QByteArray word(quint16 value) const;
    QByteArray dword(quint32 value) const;

private:
    struct Entry
    {
        quint8 size = 0;
        quint32 address = 0;
        bool written = false;
    };
    struct DaqList
    {
        QVector<QVector<Entry>> odts;
        quint8 mode = 0;
        quint16 eventChannel = 0;
        quint8 prescaler = 1;
        int prescalerCount = 0;
        bool selected = false;
        bool running = false;
        int droppedOdt = -1;
        int dropSamples = 0;
    };

    QByteArray execute(const QByteArray& p);
    QByteArray connect(const QByteArray& p);
    QByteArray upload(int elements);
    QByteArray download(const QByteArray& p, int header, bool next);
    QByteArray freeDaq();
    QByteArray allocDaq(const QByteArray& p);
    QByteArray allocOdt(const QByteArray& p);
    QByteArray allocOdtEntry(const QByteArray& p);
    QByteArray setDaqPtr(const QByteArray& p);
    QByteArray writeDaq(const QByteArray& p);
    QByteArray setDaqListMode(const QByteArray& p);
    QByteArray startStopDaqList(const QByteArray& p);
    QByteArray startStopSynch(const QByteArray& p);
    QByteArray processorInfo() const;
    QByteArray resolutionInfo() const;

    quint16 readWord(const QByteArray& p, int at) const;
    quint32 readDword(const QByteArray& p, int at) const;
    bool inMemory(quint32 address, int size) const;
    bool anyRunning() const;
    int headerSize() const;
    bool hasTimestamp(const DaqList& list) const;
    int firstPid(int daqList) const;
    int odtBytes(const QVector<Entry>& odt) const;
    bool startable(const DaqList& list) const;
    QByteArray dtoHeader(int daqList, int odt) const;

    static QByteArray err(quint8 code) { return QByteArray(1, char(0xFE)) + char(code); }
    static QByteArray ok() { return QByteArray(1, char(0xFF)); }

    mutable QMutex m_mutex;
    Config m_config;
    quint32 m_base;
    QByteArray m_memory;
    QVector<QByteArray> m_received;
    QHash<quint8, QPair<quint8, int>> m_failures; // command -> (error, times)
    QHash<quint8, int> m_silenced;
    QVector<QByteArray> m_preamble;
    struct Counter
    {
        quint16 eventChannel;
        quint32 address;
        int size;
        qint64 step;
    };
    QVector<Counter> m_counters;
    QHash<quint16, int> m_sampleCounts;

    bool m_connected = false;
    quint32 m_mta = 0;
    bool m_mtaOnId = false;
    int m_downloadLeft = 0; // elements a block-mode DOWNLOAD still expects

    enum Phase { Freed, DaqAllocated, OdtAllocated, EntriesAllocated };
    Phase m_phase = Freed;
    QVector<DaqList> m_lists;
    bool m_ptrValid = false;
    int m_ptrDaq = 0, m_ptrOdt = 0, m_ptrEntry = 0;
};

#endif // KYTESTXCPSLAVE_H
