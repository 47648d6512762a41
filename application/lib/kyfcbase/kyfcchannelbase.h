#ifndef KYFCCHANNELBASE_H
#define KYFCCHANNELBASE_H

#include "kyfcbase.h"
#include "kyfcbase_global.h"
#include "kyfcdevice.h"
#include "kygenericpacketdevice.h"
#include "kyreference.h"
#include "kythreaderrortext.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <atomic>

// The common part of every FlexCard channel: its board, the board handle
// while the channel is open, the board's 32-bit microsecond clock unwrapped
// by KyGenericPacketDevice, the check every fcBase result goes through, and
// the channel's last error text per calling thread.
//
// The handle is written by the owning channel's open and close and read by
// its other calls; the clock helper belongs to the channel's reading thread.
class KYFCBASE_EXPORT KyFCChannelBase : public KyGenericPacketDevice
{
public:
    // Adopts the floating reference of a new device.
    explicit KyFCChannelBase(KyFCDevice* device);
    // Shares the device (one more reference) and the handle.
    KyFCChannelBase(const KyFCChannelBase& other);
    ~KyFCChannelBase() override;

    // Notes and warnings are logged ("NOTE: " / "WARNING: " + operation +
    // text) and count as success; an error sets errorText to fcBase's text,
    // is logged with "ERROR: " and gives false. Other results: true,
    // errorText untouched.
    static bool checkError(const QString& operation, KyFCBase::Result result, QString& errorText);
    // fcBase's text of a result; "<unknown-error>" when it has none.
    static QString getErrorText(KyFCBase::Result result);
    // For callers that do not keep the error text.
    static QString __null_str;

    // One board and how many controllers of each kind it carries.
    struct BoardControllers
    {
        KyReference<KyFCDevice> device;
        int flexRay = 0;
        int can = 0;
    };
    // The boards (KyFCDevice::enumerateFCDevices, changed as it says), each
    // opened once to ask its controller counts; a board that cannot be
    // opened or asked is listed with none. False, with nothing listed, when
    // the enumeration itself fails. Failures are logged through checkError.
    static bool listBoardControllers(QList<BoardControllers>& boards, bool& changed);

    // Reads the board clock (unwrapped); false when it cannot be read.
    bool getDeviceTimeInUs(qint64& time) override;

    KyFCDevice* getDevice() const { return m_device.data(); }
    KyFCBase::Handle getCardHandle() const { return m_cardHandle.load(std::memory_order_acquire); }

protected:
    // Restarts the board's time stamp counter. The board's first open does
    // this already (KyFCDevice::open); a channel that restarts it later
    // moves the clock under the board's other channels.
    KyFCBase::Result resetDeviceTimeStamp();

    // Opens the board (KyFCDevice::open) and keeps its handle; false, with
    // fcBase's text as the error and no handle, when the board cannot be
    // opened.
    bool openCard();
    // Closes the board handle, which stays set until the caller clears it;
    // false, with fcBase's text as the error, when fcBase fails.
    bool closeCard();

    // The calling thread's last error text (the channel's
    // getLastErrorString); a copy of a channel starts without one.
    QString lastError() const;
    void setError(const QString& text);

    KyReference<KyFCDevice> m_device;
    // Set by the owning channel between its open and close.
    std::atomic<KyFCBase::Handle> m_cardHandle{nullptr};

private:
    KyThreadErrorText m_lastError;
};

#endif // KYFCCHANNELBASE_H
