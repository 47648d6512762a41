#ifndef KYISO15765SOURCE_P_H
#define KYISO15765SOURCE_P_H

// State and reception engine of KyISO15765Source: recognition, reassembly,
// time-outs, flow control and the address maps. GUI thread, except while
// metadata is regenerated (offline, on the metadata thread, while nothing
// runs on the GUI side of the source).

#include "kycansource.h"
#include "kyiso15765framedata.h"
#include "kyiso15765sourceqmlproxy.h"
#include "kyqueue.h"
#include "kyreference.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QTimer>

class KyISO15765Source;

// The one transfer the source follows. Idle values as after reset().
struct TransferState
{
    enum State { Idle = 0, WaitingForFlowControl = 1, Receiving = 2 };

    int state = Idle;
    quint8 sa = 0;
    quint8 ta = 0;
    quint8 ae = 0;      // address byte of the first frame
    int taType = -1;    // 0 physical, 1 functional, -1 unknown
    int size = 0;       // announced message length (0 .. 4095)
    quint8 blockSize = 0;
    quint8 stMin = 0;   // kept, not used
    quint8 framesInBlock = 0;
    quint8 expectedSequenceNumber = 0;
    qint64 deadline = -1; // µs on the source's clock
    quint32 flags = 0;  // flags of the first frame
    QByteArray data;

    void reset() { *this = TransferState(); }
};

// Frames from sa to ta of that target address type use identifier id.
struct AddressMapEntry
{
    quint32 id = 0;
    quint8 sa = 0;
    quint8 ta = 0;
    int taType = 0;
};

class KyISO15765SourcePrivate : public QObject
{
    Q_OBJECT
public:
    explicit KyISO15765SourcePrivate(KyISO15765Source* source);

    // Fills the record's sa, ta and taType; false when its address mode does
    // not recognise it.
    bool acceptFrame(KyISO15765FrameData* record) const;
    // One frame of the CAN source (stamp already set).
    void processCANFrame(KyData* data);
    // The identifier for (sa, ta, taType); 0 when the address mode finds none.
    quint32 lookupCANId(quint8 sa, quint8 ta, int taType) const;
    // The 17 entries of the ISO 15765-3 map.
    void buildISO15765AddressMap();
    // Resets the transfer (prepare, stop): bytes of two runs never join.
    void resetTransfer();
    // The source clock's time, or the stamp while offline (µs).
    qint64 now() const;

    // Settings
    int mode = 0;
    int addressMode = 0;
    bool useISO15765AddressMapping = false;
    int canFrameMode = 0;
    bool filterTPMessages = true;
    int timeoutInMs = 1200;
    int nodeAddress = 0;
    quint8 extendedAddress = 0;
    quint8 fcBlockSize = 255;

    // What QML sees of the source (getQMLProxy); made by the source.
    KyReference<KyISO15765SourceQMLProxy> qmlProxy;
    KyReference<KyQueue> listenerQueue;
    bool offline = false;
    qint64 stamp = 0;
    QTimer* transferCheckTimer; // child of this
    KyReference<KyQueue> receiveQueue;
    TransferState transfer;
    QList<AddressMapEntry> addressMap;

public slots:
    void onDataAvailable();
    void onTransferCheckTimerTimeout();
    void finishTransfer(QString annotation);

private:
    void handleSingleFrame(KyISO15765FrameData* frame);
    void handleFirstFrame(KyISO15765FrameData* frame);
    void handleConsecutiveFrame(KyISO15765FrameData* frame);
    void handleFlowControlFrame(KyISO15765FrameData* frame);
    void checkTransferTimeout();
    void sendFlowControl();
    // Stores the message; online also dispatches it and, unless it was sent
    // by this host, puts it on the receive queue.
    void deliverMessage(KyISO15765FrameData* message);
    void putOnReceiveQueue(KyISO15765FrameData* record);
    // Index of the PCI byte in a frame of the current address mode.
    int pciIndex() const;
    bool withAddressByte() const;

    KyISO15765Source* q;
};

#endif // KYISO15765SOURCE_P_H
