// KyFCAirDevice: one FlexCard AIR-S interface (CAN channels 0 and 1, one LIN
// channel) and its command protocol, whatever link carries the bytes.
// Commands, reads and open/close may come from any thread.
#ifndef KYFCAIRDEVICE_H
#define KYFCAIRDEVICE_H

#include "kyfcairbase_global.h"

#include "kyobject.h"

#include <QtCore/QByteArray>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QWaitCondition>

#include <deque>
#include <map>

class KyFCAirEventThread;

// A counted object (KyReference); drivers' channels keep it alive through
// KyFCAirChannelBase. The first open() starts the device's event thread
// (which owns the port and parses everything the device sends), later opens
// only count; the last close() stops it and drops the queued frames.
//
// Commands are synchronous: each sends its bytes through the event thread
// and waits for the device's acknowledgement (at most 7 s); one command at
// a time per device. Received CAN and LIN frames wait in per-channel queues
// of at most 1001 frames each until a driver reads them.
class KYFCAIRBASE_EXPORT KyFCAirDevice : public KyObject
{
    Q_OBJECT
public:
    // The device's own codes, sent unchanged (4 bits on the wire); this
    // library names none of them.
    enum BitrateCode : quint8 {};
    enum LINBaudRate : quint8 {};

    // Frame flags (the system's CAN frame flags).
    static constexpr quint32 FlagStandardId = 0x02;
    static constexpr quint32 FlagExtendedId = 0x04;
    // The frame follows frames its queue had to drop.
    static constexpr quint32 FlagSoftwareOverrun = 0x400;

    // A queue accepts a frame while it holds at most this many.
    static constexpr int MaxQueuedEvents = 1000;

    struct CANEvent
    {
        quint32 reserved = 0; // not written by the parser
        quint32 id = 0;
        quint32 flags = 0;
        quint8 length = 0; // 0 to 8
        quint8 data[8] = {};
        qint64 timeStamp = 0; // the device's time base plus the frame's stamp
    };

    struct LINEvent
    {
        quint32 reserved = 0; // not written by the parser
        quint8 id = 0;
        quint32 flags = 0; // 0, or FlagSoftwareOverrun
        quint8 length = 0;
        quint8 data[8] = {};
        quint8 status = 0; // the device's status byte, not interpreted
        qint64 timeStamp = 0;
    };

    // KyObject: e.g. "FlexCard AIR-S @ BT-rfcomm0".
    const QString getObjectText() override = 0;
    // The kind of interface, e.g. "FlexCard AIR-S".
    virtual QString getName() = 0;
    // Where it is attached, e.g. "BT-rfcomm0".
    virtual QString getAddress() = 0;
    virtual QString getDeviceDescription() = 0;

    // Each command returns true on success and otherwise sets errorText.
    // The first open starts the event thread and runs PROT_INIT and
    // PROT_SELECT; errorText is then the port's text or the failed
    // command's.
    bool open(QString& errorText);
    // Always true. The last close closes the port, stops the event thread
    // and drops every queued frame; a close without an open does nothing.
    bool close(QString& errorText);
    // Number of opens not yet closed.
    int useCount() const;

    // channel: 0 or 1 (CAN), 0 (LIN). Sent only while the device is open.
    bool setCANBitrate(int channel, BitrateCode code, QString& errorText);
    bool enableCANChannel(int channel, bool on, QString& errorText);
    bool setCANListenOnly(int channel, bool on, QString& errorText);
    bool iniLIN(int channel, bool master, LINBaudRate baudRate, QString& errorText);
    bool linMasterRequest(int channel, quint8 id, QString& errorText);
    // data: length bytes. option: the device's option byte, sent unchanged.
    bool linSetSlaveResponse(int channel, quint8 id, quint8 length, const quint8* data, quint8 option,
                             QString& errorText);
    bool linClearSlaveResponse(int channel, quint8 id, QString& errorText);

    // The oldest frame of the channel's queue, waiting up to timeoutInMs
    // for one; false when none came. readLINEvent ignores channel (there is
    // one LIN queue).
    bool readCANEvent(int channel, CANEvent& event, int timeoutInMs);
    bool readLINEvent(int channel, LINEvent& event, int timeoutInMs);

    // Called by the event thread for every valid frame. A full queue drops
    // the frame and marks the channel; the next frame queued there carries
    // FlagSoftwareOverrun.
    void queueCANEvent(int channel, const CANEvent& event);
    void queueLINEvent(int channel, const LINEvent& event);

protected:
    KyFCAirDevice();
    // Stops the event thread of a device released while open.
    ~KyFCAirDevice() override;

    // A started event thread whose port is open, or whose errorState() is
    // KyFCAirEventThread::Failed. Called under the device mutex; the device
    // owns the result.
    virtual KyFCAirEventThread* createEventThread() = 0;
    // Closes the port of the running event thread and waits until it is
    // closed.
    virtual void disconnectSocket() = 0;

    // The running event thread, or null while the device is closed.
    KyFCAirEventThread* eventThread() const { return m_eventThread; }

private:
    // Sends bytes and waits for the acknowledgement code; false, with
    // failText in errorText, when none came or the device is closed.
    bool runCommand(const QByteArray& bytes, int acknowledgement, const char* failText, QString& errorText);
    // Quits, waits for and deletes the event thread. Device mutex held.
    void stopEventThread();
    void dropQueues();

    // Guards open, close and the use count.
    QMutex m_deviceMutex;
    int m_useCount = 0;
    // Guards m_eventThread for the commands of other threads: held over a
    // command transaction and while the thread is created or deleted.
    mutable QMutex m_threadMutex;
    KyFCAirEventThread* m_eventThread = nullptr;

    QMutex m_canMutex;
    QWaitCondition m_canCondition;
    std::map<int, std::deque<CANEvent>> m_canQueues;
    bool m_canOverrun[2] = {false, false};

    QMutex m_linMutex;
    QWaitCondition m_linCondition;
    std::deque<LINEvent> m_linQueue;
    bool m_linOverrun = false;
};

#endif // KYFCAIRDEVICE_H
