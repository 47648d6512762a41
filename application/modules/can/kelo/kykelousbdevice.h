#ifndef KYKELOUSBDEVICE_H
#define KYKELOUSBDEVICE_H

#include "kykelorecord.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QWaitCondition>

#include <atomic>

#include <libusb.h>

class KyKeloCANChannel;
class KyKeloLINChannel;
class KyKeloCANDriver;
class KyUSBContext;

// One Kelo USB CAN/LIN interface: its USB handle, the bulk and interrupt
// transfers and the 32-byte record protocol. Owns its channel objects,
// built from the device-info record.
//
// Threads: commands (request, sendRecord, sendFrameRecord) run on the
// callers' threads; the transfer callbacks, dispatchInRecords and the
// channels' record handlers run on this object's USB event thread (or on
// the closing thread while close drains). Lock order: request lock before
// OUT lock; the reply lock is never held while the OUT lock is taken; the
// dispatch holds none of this object's locks when it calls a channel.
class KyKeloUSBDevice : public KyObject
{
    Q_OBJECT
public:
    static constexpr int TransferSize = 4096;
    static constexpr int ReplyTimeoutMs = 2500;
    static constexpr int CommandQueueTimeoutMs = 5000;

    // Takes a reference on usbDevice and reads its USB configuration; does
    // not open it.
    KyKeloUSBDevice(KyKeloCANDriver* driver, KyUSBContext* driverContext, int index, libusb_device* usbDevice,
                    const QString& name);

    const QString getObjectText() override { return m_name; }

    // Counted: every successful open is matched by one close.
    bool open();
    bool close();
    bool isOpenNow() const { return m_openCount.load() > 0; }

    bool readDeviceInfo();
    bool sendRecord(KyKelo::Record record, int timeoutInMs);
    bool sendFrameRecord(const KyKelo::Record& record, int timeoutInMs);
    bool request(const KyKelo::Record& record, KyKelo::Record& reply);
    void startClock();
    void stopClock();

#ifdef KY_KELO_FLASH_COMMANDS
    // Flash programming (kelotool only). Run on the caller's thread; other
    // users of the interface must be idle meanwhile.
    bool startFirmwareUpdate();
    bool eraseFlashPage(quint16 region, quint16 pageAddress);
    bool writeFlashPage(quint16 region, quint16 pageAddress, const uint8_t* page4096);
    bool readFlashPage(quint16 region, quint16 pageAddress, uint8_t* page4096);
    bool finishFirmwareUpdate(quint16 completionCode, quint16 first, quint16 second);
#endif

    // Records of one completed bulk IN transfer (whole records only).
    void dispatchInRecords(const uint8_t* buffer, int length);
    void processClockRecord(const uint8_t* bytes16);

    quint32 getSerialNumber() const { return m_serial; }
    quint32 getFirmwareVersion() const { return m_firmwareVersion; }
    quint32 getClockKHz() const { return m_clockKHz; }
    int getCANChannelCount() const;
    // A new reference; null for an index out of range.
    KyReference<KyKeloCANChannel> getCANChannel(int index) const;
    int getLINChannelCount() const;
    KyReference<KyKeloLINChannel> getLINChannel(int index) const;
    QString getLastErrorString() const;
    bool isGone() const { return m_gone.load(); }
    quint32 usbOverflowCount() const { return m_usbOverflowCount.load(); }
    KyKeloCANDriver* getDriver() const { return m_driver; }
    // True once the first five clock records were averaged.
    bool clockAveraged() const { return m_clockCountdown.load() == 0; }
    qint64 hostOffsetInUs() const { return m_hostOffset.load(); }

protected:
    ~KyKeloUSBDevice() override;

private:
    static void LIBUSB_CALL inCallback(libusb_transfer* transfer);
    static void LIBUSB_CALL interruptCallback(libusb_transfer* transfer);
    static void LIBUSB_CALL outCallback(libusb_transfer* transfer);
    void onIn(libusb_transfer* transfer);
    void onInterrupt(libusb_transfer* transfer);
    void onOut(libusb_transfer* transfer);

    bool queueRecord(const KyKelo::Record& record, int timeoutInMs);
    void initOutTransfer(int i);
    bool submitOut(int i); // under the OUT lock
    void setUsbError(int code);
    void setError(const QString& text);
    void undoOpen(int stage);
    void drainUntil(std::atomic<int>& flag, bool alsoOut);

    KyKeloCANDriver* const m_driver;
    KyUSBContext* m_context;
    const int m_index;
    libusb_device* m_usbDevice;
    const QString m_name;
    bool m_configOk = false;
    std::atomic<bool> m_gone{false};

    QMutex m_openLock;
    std::atomic<int> m_openCount{0};
    libusb_device_handle* m_handle = nullptr;
    uint8_t m_inEndpoint = 0, m_outEndpoint = 0, m_interruptEndpoint = 0;
    int m_maxIn = 0, m_maxOut = 0;

    libusb_transfer* m_inTransfer = nullptr;
    libusb_transfer* m_interruptTransfer = nullptr;
    libusb_transfer* m_outTransfer[2] = {nullptr, nullptr};
    uint8_t m_inBuffer[TransferSize];
    uint8_t m_interruptBuffer[16];
    uint8_t* m_outBuffer[2];
    int m_outLength[2] = {0, 0};
    std::atomic<int> m_inDone{1};
    std::atomic<int> m_interruptDone{1};
    int m_fillIndex = -1; // -1: no OUT transfer in flight, else the fill target
    bool m_outDone = false;
    QMutex m_outLock;
    QWaitCondition m_outCondition;
    quint8 m_sequence = 0;

    QMutex m_requestLock;
    QMutex m_replyLock;
    QWaitCondition m_replyCondition;
    int m_expectedReply = -1;
    KyKelo::Record* m_replyBuffer = nullptr;
    bool m_gotReply = false;

    // Last flash data record (0x25) and whether a new one arrived.
    QMutex m_flashLock;
    QWaitCondition m_flashCondition;
    KyKelo::Record m_flashRecord;
    bool m_flashArrived = false;

    mutable QMutex m_errorLock;
    QString m_lastError;

    quint32 m_clockKHz = 1;
    quint32 m_serial = 0;
    quint32 m_firmwareVersion = 0;
    std::atomic<qint64> m_hostOffset{0};
    std::atomic<int> m_clockCountdown{5};
    qint64 m_accumulator = 0; // sum of the first drifts (us), then their mean
    std::atomic<quint32> m_usbOverflowCount{0};

    // The channel lists: replaced by readDeviceInfo on its caller's thread
    // while the event thread may already handle records (the clock's among
    // them). The event thread works on a copy taken under the lock (a
    // reference count, no allocation), and never on the members themselves.
    mutable QMutex m_channelsLock;
    QList<KyReference<KyKeloCANChannel>> m_canChannels;
    QList<KyReference<KyKeloLINChannel>> m_linChannels;
};

#endif // KYKELOUSBDEVICE_H
