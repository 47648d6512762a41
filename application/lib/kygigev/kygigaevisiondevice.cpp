#include "kygigaevisiondevice.h"
#include "kygigaevisiondeviceprivate.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QtEndian>
#include <QtNetwork/QUdpSocket>

namespace {

// Wait for one acknowledge datagram per attempt.
constexpr int AttemptWaitMs = 500;
constexpr int Attempts = 4;
// Longest single wait for a datagram, so that an abort is seen soon.
constexpr int AbortPollMs = 100;

struct CommandTexts {
    const char* sendName;   // in "ERROR: failed to send %1 packet"
    const char* ackName;    // in "Unexpected size of %1 ack packet"
    const char* noResponse; // followed by the address
    const char* invalidParameter; // memory commands only
};

CommandTexts textsFor(KyGigaEVisionDevicePrivate::Command command)
{
    switch (command) {
    case KyGigaEVisionDevicePrivate::ReadRegCmd:
        return {"READ_REGISTER_CMD", "READ_REGISTER_CMD", "Failed to read register: ", nullptr};
    case KyGigaEVisionDevicePrivate::WriteRegCmd:
        return {"WRITE_REGISTER_CMD", "WRITE_REGISTER_CMD", "Failed to write to register: ", nullptr};
    case KyGigaEVisionDevicePrivate::ReadMemCmd:
        return {"READ_MEMORY_CMD", "READ_MEMORY_CMD", "Failed to read memory @ ",
                "ERROR: failed to read memory @ "};
    default:
        return {"WRITE_MEMORY_CMD", "WRITE_MEMORY_CMD", "Failed to write to memory @ ",
                "ERROR: failed to write memory @ "};
    }
}

QString hexText(quint32 value)
{
    return QString::number(value, 16);
}

void appendBigEndian32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

quint16 bigEndian16(const QByteArray& data, int offset)
{
    return qFromBigEndian<quint16>(data.constData() + offset);
}

} // namespace

KyGigaEVisionDevicePrivate::KyGigaEVisionDevicePrivate(const QHostAddress& localAddress_,
                                                       const QHostAddress& deviceAddress_,
                                                       const QString& vendor_, const QString& model_,
                                                       const QString& serial_,
                                                       const QString& userDefinedName_,
                                                       const QString& macAddress_)
    : localAddress(localAddress_), deviceAddress(deviceAddress_), vendor(vendor_), model(model_),
      serial(serial_), userDefinedName(userDefinedName_), macAddress(macAddress_)
{
}

quint16 KyGigaEVisionDevicePrivate::nextRequestId()
{
    requestCounter = requestCounter == 0xFFFF ? 1 : quint16(requestCounter + 1);
    return requestCounter;
}

KyGigaEVisionDevicePrivate::AckVerdict KyGigaEVisionDevicePrivate::judgeAck(const QByteArray& answer,
                                                                           const QHostAddress& sender,
                                                                           quint16 senderPort,
                                                                           const QHostAddress& device,
                                                                           quint16 requestId, Command command)
{
    if (answer.size() < 8) {
        qCDebug(kyGigEV).noquote() << "Unexpected size of received GVCP packet" << answer.size();
        return AckVerdict::Spent;
    }
    // Only the device's port 3956 answers this command, and only with its
    // request id; anything else (another host, a late answer to an earlier
    // command) is dropped and the wait goes on.
    const quint16 ackId = bigEndian16(answer, 6);
    if (senderPort != KyGigaEVisionDevice::ControlPort || !sender.isEqual(device, QHostAddress::ConvertV4MappedToIPv4)
        || ackId != requestId) {
        qCDebug(kyGigEV).noquote() << "Dropped GVCP datagram from" << sender.toString() << senderPort << "with id"
                                   << ackId << "waiting for" << requestId;
        return AckVerdict::Foreign;
    }
    const quint16 status = bigEndian16(answer, 0);
    const quint16 answerCode = bigEndian16(answer, 2);
    const quint16 expectedAck = quint16(command + 1);
    if (answerCode == PendingAck)
        return AckVerdict::Pending;
    if (answerCode == expectedAck && status == 0)
        return AckVerdict::Accepted;
    const bool memoryCommand = command == ReadMemCmd || command == WriteMemCmd;
    if (memoryCommand && answerCode == expectedAck && status == StatusInvalidParameter)
        return AckVerdict::Refused;
    return AckVerdict::Spent;
}

bool KyGigaEVisionDevicePrivate::takeReadMemoryAck(const QByteArray& ack, quint32 count, QByteArray& data)
{
    // The camera sends the count rounded up to whole words, and no more: a
    // longer answer is not this block's.
    const quint32 rounded = (count + 3) & ~quint32(3);
    if (quint32(ack.size()) < count + 12 || quint32(ack.size()) > rounded + 12) {
        qCDebug(kyGigEV).noquote() << "Unexpected size of READ_MEMORY_CMD ack packet" << ack.size();
        return false;
    }
    data.append(ack.constData() + 12, int(count));
    return true;
}

bool KyGigaEVisionDevicePrivate::transact(Command command, const QByteArray& payload,
                                          quint32 address, QByteArray& ack)
{
    const CommandTexts texts = textsFor(command);
    if (!controlSocket) {
        qCDebug(kyGigEV).noquote() << "ERROR: failed to send" << texts.sendName
                                   << "packet: device not open";
        return false;
    }
    if (aborted.load() || (!setupDeadline.isForever() && setupDeadline.hasExpired()))
        return false;
    const quint16 requestId = nextRequestId();

    QByteArray datagram;
    datagram.reserve(8 + payload.size());
    datagram.append(char(0x42));
    datagram.append(char(0x01));
    char field[2];
    qToBigEndian(quint16(command), field);
    datagram.append(field, 2);
    qToBigEndian(quint16(payload.size()), field);
    datagram.append(field, 2);
    qToBigEndian(requestId, field);
    datagram.append(field, 2);
    datagram.append(payload);

    if (controlSocket->writeDatagram(datagram, deviceAddress, KyGigaEVisionDevice::ControlPort) != datagram.size()) {
        qCDebug(kyGigEV).noquote() << QStringLiteral("ERROR: failed to send %1 packet").arg(QLatin1String(texts.sendName))
                                   << controlSocket->errorString();
        return false;
    }

    // PENDING_ACKs renew the attempts, but never past the command's limit
    // (nor past the set-up's, when one runs).
    QDeadlineTimer commandDeadline(KyGigaEVisionDevice::CommandLimitMs);
    if (!setupDeadline.isForever() && setupDeadline.deadlineNSecs() < commandDeadline.deadlineNSecs())
        commandDeadline = setupDeadline;
    int attemptsLeft = Attempts;
    while (attemptsLeft > 0) {
        --attemptsLeft;
        QElapsedTimer attempt;
        attempt.start();
        bool attemptSpent = false;
        while (!attemptSpent) {
            if (!controlSocket->hasPendingDatagrams()) {
                const qint64 remaining = qMin<qint64>(AttemptWaitMs - attempt.elapsed(), commandDeadline.remainingTime());
                if (remaining <= 0 || aborted.load())
                    break; // nothing came: the attempt is spent
                if (!controlSocket->waitForReadyRead(int(qMin<qint64>(remaining, AbortPollMs)))
                    || !controlSocket->hasPendingDatagrams())
                    continue;
            }
            QByteArray answer(int(qMax<qint64>(controlSocket->pendingDatagramSize(), 0)), Qt::Uninitialized);
            QHostAddress sender;
            quint16 senderPort = 0;
            const qint64 size = controlSocket->readDatagram(answer.data(), answer.size(), &sender, &senderPort);
            answer.resize(int(qMax<qint64>(size, 0)));

            const AckVerdict verdict = judgeAck(answer, sender, senderPort, deviceAddress, requestId, command);
            if (verdict == AckVerdict::Foreign)
                continue;
            if (verdict == AckVerdict::Pending) {
                attemptsLeft = Attempts;
                attemptSpent = true;
                break;
            }
            if (verdict == AckVerdict::Accepted) {
                ack = answer;
                return true;
            }
            if (verdict == AckVerdict::Refused) {
                qCWarning(kyGigEV).noquote() << QLatin1String(texts.invalidParameter) + hexText(address) + QLatin1String(" Invalid Parameter");
                return false;
            }
            attemptSpent = true; // too short, another status or code: ignored
        }
        if (aborted.load())
            return false;
        if (commandDeadline.hasExpired()) {
            qCDebug(kyGigEV).noquote() << texts.noResponse << hexText(address) << "no response received within"
                                       << (setupDeadline.hasExpired() ? "the set-up's limit" : "the command's limit");
            return false;
        }
    }
    qCDebug(kyGigEV).noquote() << texts.noResponse << hexText(address) << "no response received";
    return false;
}

bool KyGigaEVisionDevicePrivate::readMemoryBlock(quint32 address, quint32 count, QByteArray& data)
{
    QByteArray payload;
    appendBigEndian32(payload, address);
    const quint32 rounded = (count + 3) & ~quint32(3);
    appendBigEndian32(payload, rounded & 0xFFFF);
    QByteArray ack;
    if (!transact(ReadMemCmd, payload, address, ack))
        return false;
    return takeReadMemoryAck(ack, count, data);
}

bool KyGigaEVisionDevicePrivate::writeMemoryBlock(quint32 address, const QByteArray& data)
{
    QByteArray payload;
    appendBigEndian32(payload, address);
    payload.append(data);
    while (payload.size() % 4)
        payload.append('\0');
    QByteArray ack;
    if (!transact(WriteMemCmd, payload, address, ack))
        return false;
    if (ack.size() < 12) {
        qCDebug(kyGigEV).noquote() << "Unexpected size of WRITE_MEMORY_CMD ack packet" << ack.size();
        return false;
    }
    return true;
}

KyGigaEVisionDevice::KyGigaEVisionDevice(const QHostAddress& localAddress, const QHostAddress& deviceAddress,
                                         const QString& vendor, const QString& model, const QString& serial,
                                         const QString& userDefinedName, const QString& macAddress)
    : d(new KyGigaEVisionDevicePrivate(localAddress, deviceAddress, vendor, model, serial,
                                       userDefinedName, macAddress))
{
}

KyGigaEVisionDevice::~KyGigaEVisionDevice()
{
    if (d->controlSocket) {
        qCWarning(kyGigEV) << "ERROR: GigE vision device has not been closed by application";
        delete d->controlSocket;
        d->controlSocket = nullptr;
    }
    delete d;
}

bool KyGigaEVisionDevice::open()
{
    if (d->controlSocket)
        return true;
    auto* socket = new QUdpSocket;
    if (!socket->bind(d->localAddress, 0, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        qCWarning(kyGigEV).noquote() << "ERROR: bind failed" << socket->errorString();
        delete socket;
        return false;
    }
    d->controlSocket = socket;
    return true;
}

void KyGigaEVisionDevice::close()
{
    delete d->controlSocket;
    d->controlSocket = nullptr;
}

bool KyGigaEVisionDevice::isOpen() const
{
    return d->controlSocket != nullptr;
}

QHostAddress KyGigaEVisionDevice::getLocalAddress() const { return d->localAddress; }
QHostAddress KyGigaEVisionDevice::getDeviceAddress() const { return d->deviceAddress; }
QString KyGigaEVisionDevice::getVendor() const { return d->vendor; }
QString KyGigaEVisionDevice::getModel() const { return d->model; }
QString KyGigaEVisionDevice::getSerial() const { return d->serial; }
QString KyGigaEVisionDevice::getMacAddress() const { return d->macAddress; }

bool KyGigaEVisionDevice::readRegisterBytes(quint32 address, QByteArray& bytes)
{
    QByteArray payload;
    appendBigEndian32(payload, address);
    QByteArray ack;
    if (!d->transact(KyGigaEVisionDevicePrivate::ReadRegCmd, payload, address, ack))
        return false;
    if (ack.size() < 12) {
        qCDebug(kyGigEV).noquote() << "Unexpected size of READ_REGISTER_CMD ack packet" << ack.size();
        return false;
    }
    bytes = ack.mid(8, 4);
    return true;
}

bool KyGigaEVisionDevice::writeRegisterBytes(quint32 address, const QByteArray& bytes)
{
    QByteArray payload;
    appendBigEndian32(payload, address);
    payload.append(bytes.left(4));
    while (payload.size() < 8)
        payload.append('\0');
    QByteArray ack;
    return d->transact(KyGigaEVisionDevicePrivate::WriteRegCmd, payload, address, ack);
}

bool KyGigaEVisionDevice::readRegister(quint32 address, quint32& value)
{
    QByteArray bytes;
    if (!readRegisterBytes(address, bytes))
        return false;
    value = qFromBigEndian<quint32>(bytes.constData());
    return true;
}

bool KyGigaEVisionDevice::writeRegister(quint32 address, quint32 value)
{
    QByteArray bytes;
    appendBigEndian32(bytes, value);
    return writeRegisterBytes(address, bytes);
}

bool KyGigaEVisionDevice::readMemory(quint32 address, quint32 count, QByteArray& data)
{
    data.clear();
    for (quint32 offset = 0; offset < count; offset += KyGigaEVisionDevicePrivate::MemoryBlockSize) {
        const quint32 block = qMin<quint32>(KyGigaEVisionDevicePrivate::MemoryBlockSize, count - offset);
        if (!d->readMemoryBlock(address + offset, block, data))
            return false;
    }
    return true;
}

bool KyGigaEVisionDevice::writeMemory(quint32 address, const QByteArray& data)
{
    for (int offset = 0; offset < data.size(); offset += KyGigaEVisionDevicePrivate::MemoryBlockSize) {
        if (!d->writeMemoryBlock(address + quint32(offset), data.mid(offset, KyGigaEVisionDevicePrivate::MemoryBlockSize)))
            return false;
    }
    return true;
}

void KyGigaEVisionDevice::abort()
{
    d->aborted.store(true);
}

bool KyGigaEVisionDevice::takeControl()
{
    return writeRegister(ControlChannelPrivilegeRegister, 2);
}

void KyGigaEVisionDevice::leaveControl()
{
    writeRegister(ControlChannelPrivilegeRegister, 0);
}

bool KyGigaEVisionDevice::sendHeartBeat()
{
    quint32 value = 0;
    return readRegister(ControlChannelPrivilegeRegister, value) && value == 2;
}
