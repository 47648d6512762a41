#ifndef KYFCDEVICE_H
#define KYFCDEVICE_H

#include "kyfcbase.h"
#include "kyfcbase_global.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>

#include <map>
#include <set>
#include <memory>

// One FlexCard board, shared by the FlexCard FlexRay and CAN drivers: the
// enumeration keeps one object per board identifier, the board is opened
// once for all its channels (counted open and close), and the board's CAN
// traffic is sorted into one ring per CAN controller so that several CAN
// channels, and a FlexRay channel reading the board's packets, share one
// packet stream.
//
// FlexRay records of the board's controllers are kept the same way: a
// FlexRay channel that fetches packets belonging to another controller of
// the board files them into that controller's ring (the board delivers the
// packets of all its controllers in one stream).
//
// Threads: rings under m_canMutex (CAN) and m_flexRayMutex (FlexRay); open
// and close under m_openMutex, which is taken before m_canMutex, never after.
// Enumerations are serialised class-wide.
class KYFCBASE_EXPORT KyFCDevice : public KyObject
{
    Q_OBJECT
public:
    // One CAN frame or CAN error as the board reported it.
    struct CANEvent
    {
        quint32 controller;
        quint32 identifier; // 29 bits; 0 for errors
        quint32 flags;      // CAN frame flags (0x2 standard, 0x4 extended, 0x40 echo, ...)
        quint8 length;      // 0 to 8
        quint8 data[8];
        quint32 deviceTime; // board clock, µs (32-bit, free running)
    };

    // One FlexRay record decoded from a packet of another controller, kept
    // until that controller's channel reads it.
    struct FlexRayRecord
    {
        quint16 slotId;
        quint8 cycle;
        quint16 length; // bytes, at most 254
        quint32 flags;
        quint32 deviceTime;
        quint8 payload[254];
    };

    // Slots of one ring; one is always free, so a ring holds 4095 events.
    static constexpr int RingSlots = 4096;

    // CAN frame flags set here.
    static constexpr quint32 FlagStandard = 0x2, FlagExtended = 0x4, FlagErrorFrame = 0x20, FlagTxAck = 0x40,
                             FlagHardwareOverrun = 0x200, FlagSoftwareOverrun = 0x400, FlagStuffError = 0x800,
                             FlagFormError = 0x1000, FlagCRCError = 0x2000, FlagBit0Error = 0x4000,
                             FlagBit1Error = 0x8000, FlagTxRequest = 0x40000;

    // Finds the boards: boards already known keep their objects (by
    // identifier), new ones get the next device index; boards with
    // identifier 0 are skipped. changed: a board came or went. On an fcBase
    // error the list is empty and the known boards stay as they were.
    // Without fcBase: no boards (one warning per process with the loader's
    // reason).
    static KyFCBase::Result enumerateFCDevices(QList<KyReference<KyFCDevice>>& list, bool& changed);

    // Opens the board for one more user; the first opens it in fcBase and
    // restarts the board's time stamp counter, under the open lock: a
    // restart by a later user would move the clock under the channels that
    // already measured their time base on it.
    KyFCBase::Result open(KyFCBase::Handle& handle);
    // Closes for one user; the last closes it in fcBase. handle is not read.
    KyFCBase::Result close(KyFCBase::Handle handle);

    // Fetches the board's pending packets into the rings unless a FlexRay
    // channel is the reader; empty: this controller's ring is still empty.
    KyFCBase::Result pollCAN(quint32 controller, bool& empty);
    // The oldest event of the controller's ring; false when it is empty.
    bool receiveCAN(quint32 controller, CANEvent& event);
    // Sorts one packet (types 10 and 11; others ignored) into the rings.
    void queueCANEvent(const KyFCBase::Packet* packet);
    // Counted per FlexRay channel: true when a FlexRay channel of the board
    // opens, false when it closes; the board's FlexRay channels are its
    // packet readers while at least one is open. (Left set until the
    // board's last close, CAN channels of a board whose FlexRay channels
    // closed would wait for hand-overs that never come.)
    void setFlexRayIsMaster(bool master);
    bool isFlexRayMaster();

    // FlexRay records for another controller's channel: the same ring rule
    // as CAN (the newest 4095 kept, an event that pushed one out carries
    // overrunFlag). False, and nothing kept, while no channel of that
    // controller is open: the caller keeps the record, as a board with one
    // FlexRay channel open gives that channel every FlexRay packet.
    bool queueFlexRayRecord(quint32 controller, const FlexRayRecord& record, quint32 overrunFlag);
    bool takeFlexRayRecord(quint32 controller, FlexRayRecord& record);
    // A FlexRay channel of the controller opens or closes: its records so
    // far are forgotten either way.
    void setFlexRayControllerOpen(quint32 controller, bool open);

    quint32 getDeviceID() const { return m_info.identifier; }
    int getDeviceIndex() const { return m_deviceIndex; }
    KyFCBase::InfoHwSw getInfoHwSw() const { return m_info; }
    quint64 getSerialNumber() const { return m_info.serialNumber; }
    // Users holding the board open.
    int openCount();
    const QString getObjectText() override;

protected:
    ~KyFCDevice() override;

private:
    template <typename T>
    struct Ring
    {
        std::unique_ptr<T[]> cells{new T[RingSlots]()};
        int read = 0;
        int write = 0;
        bool isEmpty() const { return read == write; }
    };

    KyFCDevice(int deviceIndex, const KyFCBase::InfoHwSw& info);

    // Decodes one packet and stores it; caller holds m_canMutex.
    void __queueCANEvent(const KyFCBase::Packet* packet);
    void __queueCANEvent(const CANEvent& event);
    bool ringEmpty(quint32 controller) const;

    static QList<KyReference<KyFCDevice>> flexcard_device_list;
    static QMutex enumeration_mutex;

    const int m_deviceIndex;
    KyFCBase::InfoHwSw m_info;
    KyFCBase::Handle m_handle = nullptr; // under m_openMutex
    int m_openCount = 0;                 // under m_openMutex
    QMutex m_openMutex;

    QMutex m_canMutex;
    bool m_flexRayIsMaster = false; // under m_canMutex
    int m_flexRayReaders = 0;       // open FlexRay channels, under m_canMutex
    std::map<quint32, Ring<CANEvent>> m_canRings;

    QMutex m_flexRayMutex;
    std::map<quint32, Ring<FlexRayRecord>> m_flexRayRings;
    std::set<quint32> m_openFlexRayControllers; // under m_flexRayMutex
};

#endif // KYFCDEVICE_H
