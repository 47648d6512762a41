#ifndef KYCANCHANNEL_H
#define KYCANCHANNEL_H

#include "kylib_global.h"
#include "kycanflags.h"
#include "kyobject.h"

#include <QtCore/QString>

class KyCANDriver;
class KyISO9141Channel;
class KyTimerBase;

// One physical or virtual CAN / CAN FD channel of a driver. Counted and
// shared: the driver keeps its channels, the factory's lists and the sources
// hold references; a channel the driver dropped at re-enumeration stays
// usable by whoever still holds it.
//
// Read and written from the worker threads of the sources that opened it.
// The last error text is kept per calling thread, so a worker reads the
// failure of its own call.
//
// Frame flags are those of the CAN frame records (0x2 standard, 0x4 extended,
// 0x40 transmit acknowledge, 0x80000 CAN FD, 0x100000 bit-rate switch, ...).
// CAN FD lengths are 0 to 8, 12, 16, 20, 24, 32, 48 and 64.
class KYLIB_EXPORT KyCANChannel : public KyObject, public KyCANFlags
{
    Q_OBJECT
    Q_INTERFACES(KyCANFlags)
public:
    // Capability bits (getCapabilities) the system tests; the values are
    // those of the common vendor API, other bits are the device's own.
    enum Capability : quint32 {
        CapExtendedId = 0x1,
        CapTransmitAck = 0x80,
        CapVirtual = 0x10000,   // listed after all real channels
        CapCanFd = 0x80000,
        CapCanFdNonIso = 0x100000,
        CapShared = 0x80000000u // can be opened by more than one application
    };
    // Open flags (open): shared access and the CAN FD modes; an FD flag is
    // honoured only when the capabilities carry the same bit.
    enum OpenFlag : quint32 {
        OpenCanFd = 0x80000,
        OpenCanFdNonIso = 0x100000,
        OpenShared = 0x80000000u
    };
    // Driver modes (setDriverMode).
    enum DriverMode { ModeOff = 0, ModeSilent = 1, ModeNormal = 4, ModeSelfReception = 8 };

    // Text of the last failure of the calling thread.
    virtual QString getLastErrorString() = 0;
    virtual bool open(quint32 flags) = 0;
    virtual bool close() = 0;
    virtual quint32 getCapabilities() = 0;
    virtual bool busOn() = 0;
    virtual bool busOff() = 0;
    // bitRate in bit/s, samplePoint in percent, sjw in time quanta.
    virtual bool setBusParameters(int bitRate, int samplePoint, int sjw) = 0;
    // Data phase of a channel opened in CAN FD mode; false by default.
    virtual bool setBusParametersFd(int dataBitRate, int samplePoint, int sjw);
    virtual bool setDriverMode(int mode) = 0;
    // Waits up to timeoutInMs for one frame. data must hold 64 bytes.
    // deviceTimeInUs is the interface's own time stamp, timeInUs the time on
    // the application clock the channel was synchronised to.
    virtual ReadResult read(quint32& id, quint8* data, quint32& length, quint32& flags, qint64& deviceTimeInUs,
                            qint64& timeInUs, int timeoutInMs) = 0;
    virtual SendResult write(quint32 id, const quint8* data, quint32 length, quint32 flags, int timeoutInMs) = 0;
    // Re-measures the device clock (reset: a new measurement); true by default.
    virtual bool adjustTimeDrift(bool reset);
    // Makes the times of read relative to timer; does nothing by default.
    virtual void synchToTimer(KyTimerBase* timer);
    // Current time on the application clock; -1 on failure.
    virtual qint64 getCurrentTimeInUs() = 0;
    // All bits set: no serial number (the default).
    virtual quint64 getSerialNumber();
    // Bus load in percent since the previous call.
    virtual int getBusLoad() = 0;
    // K-line channel of the device; null by default.
    virtual KyISO9141Channel* getISO9141Channel();
    virtual KyCANDriver* getDriver() = 0;

    // True for the lengths a CAN FD frame may have (0-8, 12, 16, 20, 24, 32, 48, 64).
    static bool isValidCanFdLength(quint32 length);
    // Largest identifiers: 11 bits for a standard frame, 29 for an extended one.
    static constexpr quint32 MaxStandardId = 0x7FF;
    static constexpr quint32 MaxExtendedId = 0x1FFFFFFF;
    // True when id fits a frame of that kind. A write path checks the kind
    // it puts on the bus, so a frame is refused, never sent with its
    // identifier cut to fit.
    static bool isValidId(quint32 id, bool extended);
    // The error text of a write refused by isValidId.
    static QString invalidIdText(quint32 id, bool extended);

    // Frame flags of the kind rules below.
    static constexpr quint32 FrameRemote = 0x1, FrameStandard = 0x2, FrameExtended = 0x4, FrameWakeUp = 0x8,
                             FrameError = 0x20, FrameCanFd = 0x80000;
    // The frames other than data frames this channel puts on the bus as
    // such, as the flags that mark them: FrameRemote (remote requests),
    // FrameWakeUp (wake-up requests of single-wire CAN), FrameError (error
    // frames). Every driver states what its interface's library, as its
    // maker documents it, can send; a write of any other such frame is
    // refused, never sent as a data frame.
    virtual quint32 getSendableFrameKinds() = 0;
    // The one rule every driver's write applies to the kind of a frame
    // before anything is sent, with sendable the channel's
    // getSendableFrameKinds:
    // - a remote request (0x1) cannot be a CAN FD frame (CAN FD has none);
    // - an error frame (0x20) goes out as the interface's error frame, which
    //   has no identifier, kind or data on the bus; refused where the
    //   channel cannot send one;
    // - otherwise neither the standard (0x2) nor the extended flag (0x4) is
    //   refused, both send a standard frame (the standard flag wins); the
    //   identifier must fit that kind;
    // - a remote request or wake-up request (0x8) the channel cannot send is
    //   refused.
    // SendOk with extended set to the kind the frame goes out as, else
    // SendInvalidParameter with error set.
    static SendResult checkFrameKind(quint32 id, quint32 flags, quint32 sendable, bool& extended, QString& error);

protected:
    KyCANChannel();
    ~KyCANChannel() override;
};

#endif // KYCANCHANNEL_H
