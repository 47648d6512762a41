#ifndef KYGIGAEVISIONDEVICE_H
#define KYGIGAEVISIONDEVICE_H

#include "kygigev_global.h"

#include "kyrefcountingobjbase.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtNetwork/QHostAddress>

class KyGigaEVisionDevicePrivate;

// One discovered GigE Vision camera: its identity, its addresses and its GVCP
// control channel (UDP port 3956). Every operation blocks the calling thread
// until the acknowledge arrives or the attempts run out (at most
// CommandLimitMs per command); a device is used by one thread at a time
// (abort() excepted). Shared through KyReference, never copied.
class KYGIGEV_EXPORT KyGigaEVisionDevice : public KyRefCountingObjBase
{
public:
    // GVCP UDP port of every camera.
    static constexpr quint16 ControlPort = 3956;

    // Bootstrap registers used by address.
    enum BootstrapRegister : quint32 {
        FirstUrlRegister = 0x0200,
        SecondUrlRegister = 0x0400,
        ControlChannelPrivilegeRegister = 0x0A00,
        StreamChannelPacketSizeRegister = 0x0D04,
    };

    KyGigaEVisionDevice(const QHostAddress& localAddress, const QHostAddress& deviceAddress,
                        const QString& vendor, const QString& model, const QString& serial,
                        const QString& userDefinedName, const QString& macAddress);
    ~KyGigaEVisionDevice() override;

    KyGigaEVisionDevice(const KyGigaEVisionDevice&) = delete;
    KyGigaEVisionDevice& operator=(const KyGigaEVisionDevice&) = delete;

    // Binds the control socket to the local address, a free port.
    bool open();
    // Deletes the control socket; nothing is sent.
    void close();
    bool isOpen() const;

    QHostAddress getLocalAddress() const;
    QHostAddress getDeviceAddress() const;
    QString getVendor() const;
    QString getModel() const;
    QString getSerial() const;
    QString getMacAddress() const;

    // READREG / WRITEREG with the value as a big-endian number.
    bool readRegister(quint32 address, quint32& value);
    bool writeRegister(quint32 address, quint32 value);
    // The same two commands with the register's four bytes in wire order.
    bool readRegisterBytes(quint32 address, QByteArray& bytes);
    bool writeRegisterBytes(quint32 address, const QByteArray& bytes);

    // READMEM / WRITEMEM in blocks of at most 512 bytes; the first failed
    // block ends the operation.
    bool readMemory(quint32 address, quint32 count, QByteArray& data);
    bool writeMemory(quint32 address, const QByteArray& data);

    // Control Channel Privilege: 2 written to take control, 0 to leave it;
    // the heartbeat reads it back and is true only while it is 2.
    bool takeControl();
    void leaveControl();
    bool sendHeartBeat();

    // Opens the channel, loads the GenICam description into the feature
    // tables and closes the channel again, whatever the outcome. Bounded:
    // every command by CommandLimitMs, the whole set-up by SetupLimitMs.
    bool setupDevice();
    // Why the last setupDevice failed; empty when it succeeded or was
    // aborted.
    QString getLastError() const;
    // Makes the running command and every later one fail (within 100 ms).
    // Any thread; the device is of no further use.
    void abort();

    // Features by name; the device must be open.
    bool getIntRegister(const QString& name, qint32& value);
    bool setIntRegister(const QString& name, qint32 value);
    bool getInteger(const QString& name, qint32& value);
    bool setInteger(const QString& name, qint32 value);
    bool getStringRegister(const QString& name, QString& text);
    bool command(const QString& name);

    // Largest description read from a camera, and largest unzipped entry.
    static constexpr quint32 MaxDescriptionSize = 16u * 1024 * 1024;
    static constexpr qint64 MaxUnzippedSize = 64ll * 1024 * 1024;
    // Deepest nesting of elements in a description (the root is level 1):
    // real ones nest a dozen levels; the document parser recurses per level.
    static constexpr int MaxDescriptionDepth = 256;
    // Longest StringReg a description may name (bytes).
    static constexpr quint32 MaxStringRegisterLength = 64u * 1024;
    // Longest wait for one command's acknowledge, PENDING_ACKs included,
    // and for a whole setupDevice (ms).
    static constexpr int CommandLimitMs = 10000;
    static constexpr int SetupLimitMs = 60000;

private:
    KyGigaEVisionDevicePrivate* d;
    friend class KyGigaEVisionDevicePrivate;
};

#endif // KYGIGAEVISIONDEVICE_H
