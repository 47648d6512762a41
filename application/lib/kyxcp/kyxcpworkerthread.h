#ifndef KYXCPWORKERTHREAD_H
#define KYXCPWORKERTHREAD_H

// KyXCPWorkerThread: the XCP master of one XCP source. It runs one session
// on its own thread: opens the transport, connects, lays the selected DAQ
// items out in dynamic DAQ lists, starts them, decodes every DTO into
// measurement records and executes queued calibration commands between
// reads, until stop(). Every command it sends and every error, event and
// service packet it gets becomes a KyXCPData record handed to its owner.
//
// Files: kyxcpworkerthread.cpp (construction, stop, command exchange,
// service packets, error count), kyxcpworkerthread_session.cpp (run),
// kyxcpworkerthread_daq.cpp (DAQ commands and layout),
// kyxcpworkerthread_dto.cpp (DTO decoding),
// kyxcpworkerthread_calibration.cpp (queued commands, download, upload).
//
// Threads: everything but the queue* entry points, stop() and the state
// readers runs on the worker thread. Multi-byte fields it writes or reads
// use the slave's byte order (BYTE_ORDER of the A2L protocol layer:
// little-endian for MSB_LAST, big-endian otherwise).

#include "kyxcp_global.h"

#include "a2lxcp.h"
#include "kyqueue.h"
#include "kyrefcountingobjbase.h"
#include "kyreference.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QThread>
#include <QtCore/QVector>

#include <atomic>
#include <vector>

class A2lParser;
class KyXCPDaqItem;
class KyXCPData;
class KyXCPInterface;
class KyXCPWorkerOwner;

class KYXCP_EXPORT KyXCPWorkerThread : public QThread
{
    Q_OBJECT
public:
    // Results of sendCommand beside the transport's own error codes.
    enum { CommandOk = 0, CommandTimeout = -1, CommandRefused = -5 };

    // One deferred action queued by another thread and run on the worker
    // thread between two reads; values it needs are copied in when built.
    class KYXCP_EXPORT AsynchCommand : public KyRefCountingObjBase
    {
    public:
        virtual void execute(KyXCPWorkerThread& worker) = 0;
        // The session ended before the command ran (any thread): a
        // download reports its failure.
        virtual void abandon(KyXCPWorkerThread& worker) { Q_UNUSED(worker) }

    protected:
        ~AsynchCommand() override;
    };

    // One configured DAQ list, in DAQ list number order.
    struct DaqListState {
        int firstOdt = 0;     // absolute number of the list's ODT 0
        int odtCount = 0;     // ODTs allocated to the list
        int firstItem = 0;    // positions in the sorted item list
        int lastItem = -1;
        quint16 eventChannel = 0;
        int nextOdt = 0;      // absolute ODT number expected next
        int byteCount = 0;    // bytes of the current sample collected
        int currentItem = 0;  // next item to decode
        bool sampleValid = false; // false after an unexpected ODT until the next ODT 0
        QByteArray sampleBuffer;  // sum of the list's aligned sizes
    };

    // ALLOC_ODT_ENTRY of one ODT, collected during the layout.
    struct OdtEntryAllocation {
        quint16 daqList = 0;
        quint8 odt = 0;
        quint8 entryCount = 0;
    };

    // Takes a reference to the transport, creates the command queue and
    // copies the owner's DAQ item list. Does not start the thread.
    KyXCPWorkerThread(KyXCPInterface* transport, KyXCPWorkerOwner* owner, QObject* parent = nullptr);
    // Releases queued commands that never ran. The thread must have ended.
    ~KyXCPWorkerThread() override;

    // Clears the run flag and the transport's active flag, then waits for
    // run() to return. From the thread that stops the source.
    void stop();

    // Sends the command and waits for its answer; DTOs, EV and SERV packets
    // that come meanwhile are handled and the wait goes on. response gets the
    // last packet read, *receiveTimeInUs its transport time. CommandOk on a
    // positive response, CommandRefused on ERR, CommandTimeout, or the
    // transport's error code. The wait is at least 200 ms.
    int sendCommand(const QByteArray& command, QByteArray& response, int timeoutInMs,
                    qint64* receiveTimeInUs = nullptr);
    // One more consecutive error; past 200 the owner logs the fatal line and
    // aborts. Worker thread.
    void countError();

    // Calibration, from any thread while the worker object exists: each
    // queues a command that the worker runs between reads of its measuring
    // loop. A full queue is waited on for at most T1, then the command is
    // dropped and logged.
    // False when the command was dropped.
    // A failed download (refused, unanswered, or after a failed SET_MTA) is
    // logged and reported to the owner with previous, the image's bytes
    // before the edit being downloaded (empty when there was none).
    bool queueSetMta(quint8 addressExtension, quint32 address);
    // address: where the SET_MTA queued before it points, for the report
    // of a download the session ended before it ran.
    bool queueDownload(int elementCount, const QByteArray& bytes, const QByteArray& previous = QByteArray(),
                       quint32 address = 0);
    bool queueUpload(quint8 addressExtension, quint32 address, int size);
    // The failure of a download no session runs (none connected, or the
    // session ended before it ran); any thread.
    static QString downloadNotConnectedMessage(quint32 address);

    // DAQ commands (kyxcpworkerthread_daq.cpp); each returns sendCommand's
    // result. Worker thread.
    int getDaqResolutionInfo();
    int getDaqProcessorInfo();
    int freeDaq();
    int allocDaq(quint16 daqCount);
    int allocOdt(quint16 daqList, quint8 odtCount);
    int allocOdtEntry(quint16 daqList, quint8 odt, quint8 entryCount);
    int setDaqPointer(quint16 daqList, quint8 odt, quint8 entry);
    int writeDaq(quint8 bitOffset, quint8 size, quint8 addressExtension, quint32 address);
    int setDaqListMode(quint8 mode, quint16 daqList, quint16 eventChannel, quint8 prescaler, quint8 priority);
    int startStopDaqList(quint8 mode, quint16 daqList);
    int startStopSynch(quint8 mode);
    // Lays the items out in DAQ lists and sends the configuration.
    void setupDAQ();

    // One DTO (first byte below 0xFC) of the running measurement; ignored
    // while DTOs are not accepted (kyxcpworkerthread_dto.cpp).
    void decodeDTO(const QByteArray& packet, qint64 receiveTimeInUs);
    // Whether the DAQ layout gives this DTO exactly size bytes: the
    // identification field, the time stamp (first ODT of a list) and the
    // entries laid out in its ODT. The transport's proof of a TCP frame that
    // ends the bytes received (KyXCPInterface::setDtoLayoutCheck).
    bool fitsDaqLayout(const char* packet, int size) const;

    // State, for the owner and tests. Read them on the worker thread or
    // after the thread has finished.
    qint64 errorCount() const { return m_errorCount; }
    qint64 overloadCount() const { return m_overloadCount; }
    bool isXetkDetected() const { return m_xetkDetected; }
    bool isDtoAccepted() const { return m_dtoAccepted.load(); }
    // Any thread: true from a positive CONNECT until the measuring loop
    // ends; calibration edits are taken only then.
    bool isConnected() const { return m_connected.load(); }
    // Any thread: the transport dropped its connection itself (and logged
    // why): a TCP stream that lost its frame boundaries.
    bool hasDroppedConnection() const;
    // The A2L module's name, "the slave" without one: the slave in the log.
    static QString slaveName(A2lParser* parser);
    int addressGranularity() const { return m_addressGranularity; }
    int maxOdtPayload() const { return m_maxOdtPayload; }
    int timestampSize() const { return m_timestampSize; }
    quint8 identificationFieldType() const { return m_identificationFieldType; }
    bool isNoDaq() const { return m_noDaq; }
    const QVector<DaqListState>& daqListStates() const { return m_daqLists; }
    const QVector<int>& odtMap() const { return m_odtMap; }
    const QVector<OdtEntryAllocation>& odtEntryAllocations() const { return m_odtEntryAllocations; }
    // Sorted by event channel once the DAQ lists are laid out.
    const QList<KyReference<KyXCPDaqItem>>& daqItems() const { return m_items; }
    const A2lXCP::ProtocolLayer& protocolLayer() const { return m_protocolLayer; }

protected:
    // The session (kyxcpworkerthread_session.cpp).
    void run() override;

private:
    // No command waits less, whatever T1 says (sendCommand raises T1 to it).
    static constexpr int MinimumCommandTimeoutInMs = 200;
    // Once a stop was requested, a closing command waits no longer for its
    // answer (on CAN the L1 source may read no frames any more), so a stop
    // returns within a few slices whatever T1 is.
    static constexpr int StoppingWaitInMs = 100;
    // handlePacket's result for a packet that answers no command.
    enum { NoAnswer = 1 };
    // A packet read while a command or a block waits: DTOs are decoded, EV
    // and SERV packets handled; CommandOk for a positive response,
    // CommandRefused for ERR (its record handed over), else NoAnswer.
    int handlePacket(const QByteArray& packet, qint64 timeInUs);
    // A SERV packet (first byte 0xFC) seen while a command waits.
    void handleServiceRequest(const QByteArray& packet, qint64 receiveTimeInUs);
    // Builds a record and hands it to the owner, time-stamped now.
    void handOver(qint64 id, const QString& signalName, double value, qint64 l1TimeInUs, int flags,
                  const QByteArray& data);
    // A RESP record: the command code shifted left by 24 bits as flags, the
    // summary text in UTF-8 as data.
    void handOverResponse(quint8 commandCode, const QString& text);
    // Runs every queued command, oldest first (measuring loop only).
    void executeQueuedCommands();
    // Puts a command on the queue, waiting at most T1 for room; false (and
    // logged) when it was dropped.
    bool queueCommand(AsynchCommand* command, const char* what);

    // Byte order of the slave.
    bool isLittleEndian() const { return m_protocolLayer.byteOrder == A2L_MSB_LAST; }
    void appendWord(QByteArray& packet, quint16 value) const;
    void appendDWord(QByteArray& packet, quint32 value) const;
    quint16 readWord(const char* bytes) const;
    quint32 readDWord(const char* bytes) const;
    quint64 readQWord(const char* bytes) const;
    // T1 of the description in ms (sendCommand raises it to 200).
    int commandTimeout() const { return m_protocolLayer.T1; }

    KyXCPWorkerOwner* const m_owner;
    KyReference<KyXCPInterface> m_transport;
    KyReference<KyQueue> m_commandQueue; // capacity 1023
    A2lXCP::ProtocolLayer m_protocolLayer;
    std::atomic<bool> m_run{true};
    std::atomic<bool> m_dtoAccepted{false};
    std::atomic<bool> m_connected{false};
    // Set once the session is over (run() returned or is returning): a
    // command queued then is failed at once instead of waiting forever.
    std::atomic<bool> m_sessionOver{false};
    // The closing commands are being sent: after a stop request only they
    // go out, each waiting at most StoppingWaitInMs.
    bool m_closing = false;
    // A stop request cut a command's wait short: its answer may still come,
    // and the slave answers in order. Before the closing commands it is read
    // (StoppingWaitInMs at most), so that it is not taken for theirs.
    bool m_answerOwed = false;
    // Reads for at most timeInMs, DTOs decoded. untilAnswer: as a command's
    // wait (EV and SERV packets handled, an ERR recorded) until the first
    // answer; else answers are dropped unrecorded (the late ones of a
    // refused block).
    void readFor(int timeInMs, bool untilAnswer);
    // Fails every queued command (abandon), oldest first; any thread.
    void abandonQueuedCommands();
    // Ends the session: the queued commands are abandoned, later ones too.
    void endSession();

    // CONNECT results.
    quint8 m_resource = 0;
    quint8 m_commModeBasic = 0;
    int m_addressGranularity = 1;  // bytes: 1, 2 or 4
    int m_maxCto = 8;              // from CONNECT, bytes
    int m_maxDto = 8;              // from CONNECT, bytes
    // From GET_COMM_MODE_INFO: DOWNLOAD_NEXT blocks of at most MAX_BS
    // packets, MIN_ST x 100 us apart; off when the slave did not offer them.
    bool m_masterBlockMode = false;
    quint8 m_maxBs = 1;
    quint8 m_minSt = 0;

    // DAQ resolution and processor information.
    quint8 m_granularityOdtEntrySizeDaq = 1;
    quint8 m_maxOdtEntrySizeDaq = 8;
    quint8 m_granularityOdtEntrySizeStim = 1;
    quint8 m_maxOdtEntrySizeStim = 8;
    quint8 m_timestampMode = 0;
    quint16 m_timestampTicks = 0;
    int m_timestampSize = 0;
    quint8 m_daqProperties = 0;
    quint16 m_maxDaq = 0;
    quint16 m_maxEventChannel = 0;
    quint8 m_minDaq = 0;
    quint8 m_daqKeyByte = 0;
    quint8 m_identificationFieldType = 0;
    int m_maxOdtPayload = 32;

    // DAQ layout and decoding state.
    bool m_noDaq = false;
    QVector<DaqListState> m_daqLists;
    QVector<int> m_odtMap;  // absolute ODT -> position in m_daqLists
    QVector<OdtEntryAllocation> m_odtEntryAllocations;
    qint64 m_overloadCount = 0;

    // The DAQ list (position in m_daqLists) and absolute ODT number a DTO
    // names by its identification field; on OdtOutOfRange odt holds the
    // PID's ODT number, on ListOutOfRange listIndex the list number.
    enum OdtLookup { OdtFound, DtoTooShort, OdtOutOfRange, ListOutOfRange };
    OdtLookup findOdt(const char* packet, int size, int& listIndex, int& odt) const;

    // xcpdaq: layout helpers and per-ODT sizes (kyxcpworkerthread_daq.cpp).
    // Element size in bytes of an A2L data type (1 for unknown types).
    static int elementSize(int dataType);
    // Bytes of a DTO's identification field (PID and DAQ list number).
    int identificationFieldLength() const;
    // GRANULARITY_ODT_ENTRY_SIZE_DAQ, at least 1.
    int odtEntryGranularity() const;
    // size raised to the next multiple of the ODT entry granularity.
    int alignedSize(int size) const;
    // P: the DTO length (transport and MAX_DTO) less the identification field.
    void updateMaxOdtPayload();
    // Payload bytes laid out in each absolute ODT, time stamp not counted;
    // the decoder takes no more from a DTO (padded CAN frames).
    QVector<int> m_odtPayloadSizes;

    // Calibration: the MTA of the last SET_MTA and whether the slave took it.
    quint8 m_mtaExtension = 0;
    quint32 m_mtaAddress = 0;
    bool m_mtaValid = false;
    // How long the last SET_MTA took to be answered (us).
    qint64 m_mtaRoundTripInUs = 0;

    // xcpsession: the DAQ watch. A measurement whose DTOs stop for longer
    // than the limit (several cycles of the slowest event in use) is logged
    // once, and again when DTOs come back (kyxcpworkerthread_session.cpp).
    void startDaqWatch(const A2lXCP& xcp);
    void checkDaqGap();
    // Called for every DTO while measuring.
    void noteDaqData();
    QString m_slaveName;           // the A2L module's name, for the log
    qint64 m_daqGapLimitInUs = 0;  // 0: no DAQ list runs, nothing watched
    qint64 m_lastDaqDataInUs = 0;  // KyTimerBase::getCurrentTimeInUs of the last DTO
    bool m_daqSilent = false;      // the gap was logged, the return not yet

    qint64 m_errorCount = 0;
    bool m_xetkDetected = false;
    QList<KyReference<KyXCPDaqItem>> m_items;
    // The records of the DTO being decoded (floating), handed over at its
    // end; its storage is reused for every DTO.
    std::vector<KyXCPData*> m_decoded;

    // xcpsession: the queued calibration commands and what they run
    // (kyxcpworkerthread_calibration.cpp). Worker thread unless noted.
    class SetMtaCommand;
    class DownloadCommand;
    class UploadCommand;
    // SET_MTA; remembers the MTA and whether the slave took it.
    int setMta(quint8 addressExtension, quint32 address);
    // The elements at the MTA: in master block mode an answered DOWNLOAD of
    // the first packet's elements, then DOWNLOAD and DOWNLOAD_NEXT blocks,
    // else consecutive DOWNLOADs, each within MAX_CTO. Nothing more is sent
    // once a packet was refused; a failure is logged and reported to the
    // owner. Skipped while the MTA is not valid.
    int download(int elementCount, const QByteArray& bytes, const QByteArray& previous);
    // Between two packets of a block: MIN_ST passes while packets are read
    // (DTOs decoded); CommandRefused, with the ERR packet in response, when
    // the slave refused a packet of the block meanwhile; the transport's
    // error when its stream broke or its connection ended.
    int awaitBlockSeparation(QByteArray& response);
    // SHORT_UPLOAD, or SET_MTA and UPLOADs, of size bytes into the A2L image.
    int upload(quint8 addressExtension, quint32 address, int size);
    // One packet of a block: sent with its CMD record, no answer awaited.
    int sendWithoutAnswer(const QByteArray& packet);
    // A download the session ended before it ran: logged and reported.
    void reportAbandonedDownload(quint32 address, const QByteArray& bytes, const QByteArray& previous);
    // T1 raised to 200 ms, for the queue* entry points (any thread).
    std::atomic<int> m_queueTimeoutInMs{200};
    // Why the MTA is not valid: the result of the SET_MTA or the download
    // that failed (no SET_MTA yet: CommandTimeout).
    int m_mtaResult = CommandTimeout;
};

#endif // KYXCPWORKERTHREAD_H
