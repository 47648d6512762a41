#ifndef KYSERIALPORTDEVICE_H
#define KYSERIALPORTDEVICE_H

#include "kylib_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QIODevice>
#include <QtCore/QString>

class QSocketNotifier;

// A serial port (a tty device such as "/dev/ttyUSB0") as a QIODevice, for
// the worker threads of the GPS and raw RS-232 libraries:
//
//     KySerialPortDevice port("/dev/ttyUSB0");
//     port.configurePort(KySerialPortDevice::Baud9600, KySerialPortDevice::Data8,
//                        KySerialPortDevice::NoParity, KySerialPortDevice::OneStop);
//     if (!port.open(QIODevice::ReadWrite)) ... port.errorString() ...
//     while (port.waitForReadyRead(100)) { char b[64]; port.read(b, sizeof b); ... }
//
// Settings are stored and take effect at the next open(); an open port is
// not reconfigured. The port is opened in raw mode (no echo, no line
// editing, no character translation) with the stored baud rate, framing
// and flow control; open() reads the settings back and fails, with the text
// of the refused setting, when the port did not take one of them (a
// pseudo-terminal, for one, keeps 8 data bits without parity).
//
// One user per port: open() fails with "Failed to open USB device: 16 (...
// is already in use)" while the port is open elsewhere. The port is locked
// (flock) and put in exclusive mode (TIOCEXCL, which other programs meet as
// EBUSY) until close().
//
// Reading: waitForReadyRead() moves what has arrived into the device's own
// 1024-byte receive buffer, which read() then empties. Writing: write()
// hands the bytes to the port without blocking; what the port could not
// take at once stays pending (one write at a time, bytesToWrite()) and
// moves on as the port drains: by a write notifier in the thread that
// opened the port when it runs an event loop, and in write(),
// waitForReadyRead() and waitForBytesWritten() on any thread (hand the open
// device to another thread only with nothing pending). close() still sends
// what is pending, for as long as the line needs for it (10 bits a byte at
// the baud rate) plus a second, and gives up after CloseStallMs in which
// the port took nothing; errorString() then names the bytes not sent.
//
// Failures set errorString() and return false, 0 or -1; "%1" in the texts is
// the system error number (errno). A far end that goes away (the device
// removed, the other side of a pseudo-terminal closed) makes
// waitForReadyRead() fail with "ReadFile failed: %1".
//
// Used from one thread at a time; no lock.
class KYLIB_EXPORT KySerialPortDevice : public QIODevice
{
    Q_OBJECT
public:
    enum Direction { Input = 1, Output = 2, AllDirections = Input | Output };
    Q_DECLARE_FLAGS(Directions, Direction)
    Q_FLAG(Directions)

    enum BaudRate {
        Baud1200 = 1200,
        Baud2400 = 2400,
        Baud4800 = 4800,
        Baud9600 = 9600,
        Baud19200 = 19200,
        Baud38400 = 38400,
        Baud57600 = 57600,
        Baud115200 = 115200,
        UnknownBaud = -1
    };
    Q_ENUM(BaudRate)

    enum DataBits { Data5 = 5, Data6 = 6, Data7 = 7, Data8 = 8, UnknownDataBits = -1 };
    Q_ENUM(DataBits)

    enum Parity { NoParity = 0, EvenParity = 2, OddParity = 3, SpaceParity = 4, MarkParity = 5, UnknownParity = -1 };
    Q_ENUM(Parity)

    enum StopBits { OneStop = 1, OneAndHalfStop = 3, TwoStop = 2, UnknownStopBits = -1 };
    Q_ENUM(StopBits)

    enum FlowControl { NoFlowControl = 0, HardwareControl = 1, SoftwareControl = 2, UnknownFlowControl = -1 };
    Q_ENUM(FlowControl)

    enum PinoutSignal {
        NoSignal = 0,
        TransmittedDataSignal = 0x1,
        ReceivedDataSignal = 0x2,
        DataTerminalReadySignal = 0x4,
        DataCarrierDetectSignal = 0x8,
        DataSetReadySignal = 0x10,
        RingIndicatorSignal = 0x20,
        RequestToSendSignal = 0x40,
        ClearToSendSignal = 0x80,
        SecondaryTransmittedDataSignal = 0x100,
        SecondaryReceivedDataSignal = 0x200
    };
    Q_DECLARE_FLAGS(PinoutSignals, PinoutSignal)
    Q_FLAG(PinoutSignals)

    static constexpr int ReceiveBufferSize = 1024;
    // close() gives up on pending bytes after this long without progress (ms).
    static constexpr int CloseStallMs = 1000;

    // portName: the device path, e.g. "/dev/ttyUSB0".
    explicit KySerialPortDevice(const QString& portName, QObject* parent = nullptr);
    ~KySerialPortDevice() override;

    QString portName() const;

    // --- Settings (stored; used by the next open) ---
    // Only AllDirections: other directions set "Custom baud rate direction
    // is unsupported" and return false.
    bool setBaudRate(qint32 baudRate, Directions directions = AllDirections);
    bool setDataBits(DataBits dataBits);
    bool setParity(Parity parity);
    bool setStopBits(StopBits stopBits);
    bool setFlowControl(FlowControl flowControl);
    // Flow control stays as it is.
    void configurePort(qint32 baudRate, DataBits dataBits, Parity parity, StopBits stopBits);
    qint32 baudRate(Directions directions = AllDirections) const;
    DataBits dataBits() const;
    Parity parity() const;
    StopBits stopBits() const;
    FlowControl flowControl() const;

    // --- QIODevice ---
    bool isSequential() const override;
    bool open(OpenMode mode) override;
    void close() override;
    // The receive buffer's fill count.
    qint64 bytesAvailable() const override;
    // Bytes write() accepted that the port has not taken yet.
    qint64 bytesToWrite() const override;
    // The receive buffer holds a newline.
    bool canReadLine() const override;
    // True when the receive buffer is full or bytes arrived within msecs
    // (some may already have been waiting in the port); false on a time-out
    // or a failure (errorString()).
    bool waitForReadyRead(int msecs) override;
    // True when no write is pending or the pending bytes went out within
    // msecs; false on a time-out (still pending) or a failure.
    bool waitForBytesWritten(int msecs) override;

    // The far end went away (the device removed, the other side of a
    // pseudo-terminal closed): the port reports a hang-up. Reads nothing,
    // so any thread may ask while another one reads.
    bool isHungUp() const;

    // The modem lines of the open port; NoSignal with "GetCommModemStatus
    // failed: %1" when they cannot be read (e.g. on a pseudo-terminal).
    PinoutSignals pinoutSignals();

protected:
    // -1 when the receive buffer is empty.
    qint64 readData(char* data, qint64 maxSize) override;
    // -1 while an earlier write is still pending; otherwise len (bytes the
    // port did not take at once are pending); 0 with "WriteFile failed: %1"
    // on a failure.
    qint64 writeData(const char* data, qint64 len) override;

private:
    bool failOpen(const QString& text, int error);
    // Moves what the port holds into the receive buffer: the byte count
    // (possibly 0), or -1 on a failure or when the far end went away.
    int readIntoBuffer();
    // Writes as much of the pending bytes as the port takes now; false on a
    // failure.
    bool flushPending();
    // flushPending(); a failure drops the pending bytes (false). Then the
    // write notifier watches while bytes are pending.
    bool movePendingWrites();
    void updateWriteNotifier();
    // Sends the pending bytes within the close() bound; the count not sent.
    int flushOnClose();
    // Closes the descriptor, leaving exclusive mode first when it was set.
    void closeDescriptor();

    QString m_portName;
    qint32 m_baudRate = Baud115200;
    DataBits m_dataBits = Data8;
    Parity m_parity = NoParity;
    StopBits m_stopBits = OneStop;
    FlowControl m_flowControl = NoFlowControl;
    int m_fd = -1;
    char m_receiveBuffer[ReceiveBufferSize];
    int m_receiveCount = 0;
    QByteArray m_pendingWrite;
    // Owned; lives in the thread that opened the port; null when that
    // thread has no event dispatcher or the port is not open for writing.
    QSocketNotifier* m_writeNotifier = nullptr;
    // This device set TIOCEXCL on m_fd (and holds its lock).
    bool m_exclusive = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(KySerialPortDevice::Directions)
Q_DECLARE_OPERATORS_FOR_FLAGS(KySerialPortDevice::PinoutSignals)

#endif // KYSERIALPORTDEVICE_H
