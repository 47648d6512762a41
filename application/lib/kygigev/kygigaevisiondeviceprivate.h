#ifndef KYGIGAEVISIONDEVICEPRIVATE_H
#define KYGIGAEVISIONDEVICEPRIVATE_H

#include <QtCore/QByteArray>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtNetwork/QHostAddress>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include <atomic>

class KyGigaEVisionDevice;
class QUdpSocket;

// State of one KyGigaEVisionDevice and its GVCP transaction.
class KyGigaEVisionDevicePrivate : public QObject
{
public:
    enum Command : quint16 {
        ReadRegCmd = 0x0080,
        ReadRegAck = 0x0081,
        WriteRegCmd = 0x0082,
        WriteRegAck = 0x0083,
        ReadMemCmd = 0x0084,
        ReadMemAck = 0x0085,
        WriteMemCmd = 0x0086,
        WriteMemAck = 0x0087,
        PendingAck = 0x0089,
    };
    static constexpr quint16 StatusInvalidParameter = 0x8002;
    static constexpr int MemoryBlockSize = 512;

    KyGigaEVisionDevicePrivate(const QHostAddress& localAddress, const QHostAddress& deviceAddress,
                               const QString& vendor, const QString& model, const QString& serial,
                               const QString& userDefinedName, const QString& macAddress);

    // Takes the next request id: 1 follows 0xFFFF, 0 is never used.
    quint16 nextRequestId();

    // What an answer received while `command` (request `requestId`) waits
    // means: from another host, port or request (dropped, the wait goes
    // on); the attempt spent (too short, another code or status); a
    // PENDING_ACK; the acknowledge; a memory command refused (status
    // 0x8002). The control channel's waits and the fuzz target call it.
    enum class AckVerdict { Foreign, Spent, Pending, Accepted, Refused };
    static AckVerdict judgeAck(const QByteArray& answer, const QHostAddress& sender, quint16 senderPort,
                               const QHostAddress& device, quint16 requestId, Command command);
    // Appends the `count` bytes a READMEM acknowledge carries to `data`;
    // false for an acknowledge of another length.
    static bool takeReadMemoryAck(const QByteArray& ack, quint32 count, QByteArray& data);

    // Sends one command (header built here) and waits for its acknowledge.
    // On success `ack` holds the whole acknowledge datagram.
    bool transact(Command command, const QByteArray& payload, quint32 address, QByteArray& ack);

    // Reads the GenICam description named by the First (or Second) URL and
    // fills the feature tables.
    bool loadDescription(KyGigaEVisionDevice* device);
    // The description read from the camera, zipped when the file name its
    // URL gives ends in ".zip": unzipped (bounded), parsed through the
    // bounded pass and the feature tables filled. False with a warning or
    // debug line saying why.
    bool parseDescription(const QString& fileName, QByteArray content);
    // A refused description: a warning and the device's last error (the
    // discovery says it in the console). Always false.
    bool refuse(const QString& text);
    // An IntReg or MaskedIntReg by name, else by name + "Reg".
    bool resolveRegister(const QString& name, quint32& address, bool& bigEndian) const;

    bool readMemoryBlock(quint32 address, quint32 count, QByteArray& data);
    bool writeMemoryBlock(quint32 address, const QByteArray& data);

    // Set by KyGigaEVisionDevice::abort from any thread: every command
    // fails from then on.
    std::atomic<bool> aborted{false};
    // End of the running setupDevice; forever outside it.
    QDeadlineTimer setupDeadline{QDeadlineTimer::Forever};
    QUdpSocket* controlSocket = nullptr;
    QHostAddress localAddress;
    QHostAddress deviceAddress;
    QString vendor;
    QString model;
    QString serial;
    QString userDefinedName;
    QString macAddress;
    quint16 requestCounter = 0;
    // Why the last setupDevice failed (a warning's text); empty after one
    // that succeeded, or one that was aborted.
    QString lastError;
    QDomDocument genicam;
    QHash<QString, QDomElement> stringRegs;
    QHash<QString, QDomElement> intRegs;
    QHash<QString, QDomElement> integers;
    QHash<QString, QDomElement> commands;
};

#endif // KYGIGAEVISIONDEVICEPRIVATE_H
