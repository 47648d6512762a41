#ifndef KYJ1939SOURCE_P_H
#define KYJ1939SOURCE_P_H

// State and transport-protocol engine of KyJ1939Source: the node filter,
// TP.CM and TP.DT handling, the transfer table, time-outs and the answer
// frames of Node mode. GUI thread, except while metadata is regenerated
// (on the metadata thread, while nothing runs on the GUI side of the
// source).

#include "kycandbc.h"
#include "kycansource.h"
#include "kyj1939framedata.h"
#include "kyqueue.h"
#include "kyreference.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QTimer>

class KyJ1939Source;

// One transport transfer in progress (BAM or RTS/CTS).
struct KyJ1939Transfer
{
    enum State { WaitingForCTS = 1, Receiving = 2, WaitingForEndOfMsgAck = 3 };

    int state = WaitingForCTS;
    quint8 da = 0;       // receiver (255 for a BAM)
    quint8 sa = 0;       // originator
    quint8 priority = 0;
    int pgn = 0;         // of the transported message
    int size = 0;        // announced bytes
    int packets = 0;     // announced packets
    int window = 0;      // packets of the current window (255 for a BAM)
    int count = 0;       // packets received in the current window
    quint8 nextSequenceNumber = 1;
    bool broadcast = false;
    qint64 deadline = 0; // µs on the source's clock
    quint32 flags = 0;   // of the RTS or BAM
    QByteArray data;
};

class KyJ1939SourcePrivate : public QObject
{
    Q_OBJECT
public:
    explicit KyJ1939SourcePrivate(KyJ1939Source* source);

    // One CAN frame (clock already set): node filter, TP handling, delivery.
    void processCANFrame(KyData* data);
    // Empties the transfer table and stops the check timer (prepare, stop,
    // regeneration): bytes of two runs never join.
    void resetTransfers();

    // Settings
    int mode = 0;
    bool filterTPMessages = true;
    int timeoutInMs = 1200;
    quint8 nodeAddress = 0;
    quint8 ctsPacketCount = 255;

    KyReference<KyQueue> listenerQueue;
    bool regenerating = false;
    qint64 clock = 0; // µs; every record takes its time stamp from it
    QHash<quint16, KyJ1939Transfer> transfers; // key 256 * receiver + originator
    QTimer* transferCheckTimer; // child of this, single shot
    KyReference<KyQueue> receiveQueue;
    QList<KyReference<KyCANDBC>> databases;

public slots:
    void onDataAvailable();
    void onTransferCheckTimerTimeout();

private:
    void handleTpCm(KyJ1939FrameData* frame);
    void handleTpDt(KyJ1939FrameData* frame);
    void checkTimeouts();
    // Stores R; unless regenerating also dispatches it (TP frames only while
    // the filter is off) and queues it for scripts.
    void deliver(KyJ1939FrameData* record);
    // A record of the transfer's collected bytes (message, abort, time-out).
    KyReference<KyJ1939FrameData> transferRecord(const KyJ1939Transfer& transfer, quint32 flags, qint64 deviceTime,
                                                 qint64 time, const QString& annotation) const;
    qint64 deadlineFromNow() const;
    // Node mode answers, through the CAN source; never while regenerating,
    // nor for transfers this host opened itself.
    bool answers(const KyJ1939Transfer& transfer) const;
    void sendCTS(const KyJ1939Transfer& transfer);
    void sendEndOfMsgAck(const KyJ1939Transfer& transfer);
    void sendConnAbort(const KyJ1939Transfer& transfer, int reason);
    void sendAnswer(const KyJ1939Transfer& transfer, const QByteArray& bytes, const char* failure);

    KyJ1939Source* q;
};

#endif // KYJ1939SOURCE_P_H
