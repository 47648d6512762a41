#ifndef KYLINCHANNEL_H
#define KYLINCHANNEL_H

#include "kylib_global.h"
#include "kyobject.h"

#include <QtCore/QString>

class KyLINDriver;

// One LIN channel, opened as master (sends headers and whole frames) or as
// slave (answers headers with stored responses). Counted like KyCANChannel;
// read and written by the LIN source's worker thread.
//
// Identifiers are 6-bit (0-63), data at most 8 bytes. Results:
// read: 0 frame, -1 nothing within the time-out, other values failures
// (-2 not open). write, requestFrame, sendWakeUp: see Result; write tests the
// length first, then master mode, then the bus state. The response calls
// return false on a master channel. Failure texts are kept per thread.
class KYLIB_EXPORT KyLINChannel : public KyObject
{
    Q_OBJECT
public:
    enum Result {
        Ok = 0,
        Timeout = -1,       // timed out waiting for the frame to be sent
        NotOpen = -2,       // read on a channel that is not open
        InvalidLength = -3, // more than 8 bytes
        NotOnBus = -4,      // not open, not on bus or failed in the driver
        NotMaster = -5      // the channel is a slave
    };
    static constexpr int MaxIdentifier = 63;
    static constexpr int MaxDataLength = 8;

    // Empty by default.
    virtual QString getDeviceDescription() const;
    virtual QString getLastErrorString() = 0;
    virtual bool open(bool master) = 0;
    virtual bool close() = 0;
    virtual int getCapabilities() = 0;
    virtual bool busOn() = 0;
    virtual bool busOff() = 0;
    virtual bool setBitRate(int bitsPerSecond) = 0;
    virtual bool setResponse(quint32 id, const quint8* data, quint32 length, quint32 flags) = 0;
    virtual bool clearResponse(quint32 id) = 0;
    virtual bool clearAllResponses() = 0;
    // data must hold 8 bytes.
    virtual int read(quint32& id, quint8* data, quint32& length, quint32& flags, qint64& timeInUs, int timeoutInMs) = 0;
    virtual int write(quint32 id, const quint8* data, quint32 length, quint32 flags, int timeoutInMs) = 0;
    virtual int requestFrame(quint32 id) = 0;
    virtual int sendWakeUp(int count) = 0;
    // All bits set by default (no serial number).
    virtual quint64 getSerialNumber();
    virtual KyLINDriver* getDriver() = 0;

    // True when id fits a LIN frame (6 bits). A driver refuses a frame,
    // response or header whose identifier does not fit (write and
    // requestFrame -3, the response calls false), never sends it cut to fit.
    static bool isValidId(quint32 id) { return id <= quint32(MaxIdentifier); }
    // The error texts of a call refused for its identifier or its length.
    static QString invalidIdText(quint32 id);
    static QString invalidLengthText(quint32 length);

protected:
    KyLINChannel();
    ~KyLINChannel() override;
};

#endif // KYLINCHANNEL_H
