// KyFCAirEventThread: the reader and writer of one device's port, on its own
// thread; sendCommand() on the commanding thread.
#include "kyfcaireventthread.h"

#include "kyfcairdevice.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QIODevice>
#include <QtCore/QMutexLocker>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>

namespace {

// Payload bytes after the code for the fixed-size messages; -1 for the
// codes parsed field by field, -2 for codes the device does not send.
int fixedPayloadSize(quint8 code)
{
    switch (code) {
    case 0x33: case 0x93: case 0xA1: case 0xA2: case 0xA4: case 0xF5: case 0xFF:
        return 0;
    case 0x81: case 0x83: case 0x85: case 0x86: case 0x88: case 0xF3:
        return 1;
    case 0xB1: case 0xB2: case 0xB3: case 0xB4:
        return 2;
    case 0xF6:
        return 8;
    case 0xF1: case 0x87: case 0xB6:
        return -1;
    default:
        return -2;
    }
}

quint16 stampOf(const QByteArray& rest)
{
    return qFromBigEndian<quint16>(rest.constData() + rest.size() - 2);
}

} // namespace

KyFCAirEventThread::KyFCAirEventThread(KyFCAirDevice* device) : m_device(device)
{
    moveToThread(this);
}

KyFCAirEventThread::~KyFCAirEventThread() = default;

QString KyFCAirEventThread::portErrorString() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_portErrorString;
}

void KyFCAirEventThread::setPortErrorString(const QString& text)
{
    QMutexLocker lock(&m_stateMutex);
    m_portErrorString = text;
}

QByteArray KyFCAirEventThread::response() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_response;
}

bool KyFCAirEventThread::sendCommand(const QByteArray& bytes, int acknowledgement)
{
    QMutexLocker commandLock(&m_commandMutex);
    QMutexLocker lock(&m_stateMutex);
    m_response.clear();
    qCDebug(kyFCAir).noquote() << "Tx -- " << bytes.toHex(' ');
    // Queued: the port is used only by its own thread.
    QMetaObject::invokeMethod(this, "socketWrite", Qt::QueuedConnection, Q_ARG(QByteArray, bytes));
    m_errorState.store(NoError);
    m_expectedCode = acknowledgement;
    QDeadlineTimer deadline(CommandTimeoutMs);
    bool woken = true;
    while (m_response.isEmpty() && !deadline.hasExpired())
        woken = m_stateCondition.wait(&m_stateMutex, deadline);
    qCDebug(kyFCAir).noquote() << " R-code " << m_response.toHex(' ') << m_errorState.load() << woken;
    m_expectedCode = -1;
    if (m_errorState.load() == NoError && m_response.isEmpty())
        m_errorState.store(Failed);
    return m_errorState.load() == NoError;
}

void KyFCAirEventThread::socketWrite(QByteArray data)
{
    if (m_port && m_port->isOpen())
        m_port->write(data);
}

void KyFCAirEventThread::sendKeepAlive()
{
    if (m_port && m_port->isOpen())
        m_port->write(QByteArray(1, KeepAliveByte));
}

void KyFCAirEventThread::setPort(QIODevice* port)
{
    m_port = port;
}

void KyFCAirEventThread::finishRun()
{
    delete m_keepAliveTimer;
    m_keepAliveTimer = nullptr;
    delete m_port;
    m_port = nullptr;
}

bool KyFCAirEventThread::readBytes(int count, QByteArray& into)
{
    into.clear();
    QDeadlineTimer deadline(PayloadTimeoutMs);
    while (m_port->bytesAvailable() < count) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !m_port->waitForReadyRead(int(left))) {
            // What came of the message is dropped with it.
            if (m_port->isOpen())
                m_port->readAll();
            m_errorState.store(Failed);
            return false;
        }
    }
    into = m_port->read(count);
    m_errorState.store(NoError);
    return true;
}

void KyFCAirEventThread::socketReadyRead()
{
    // The waits of a message's reads can deliver readyRead() again.
    if (m_parsing || !m_port || !m_port->isOpen())
        return;
    char code = 0;
    if (m_port->read(&code, 1) != 1) {
        qCWarning(kyFCAir) << "Failed to read MODE from FlexCardAir-S device";
        return;
    }
    // Every message already buffered is parsed now: readyRead() comes again
    // only for bytes that arrive later.
    for (;;) {
        m_errorState.store(NoError);
        parseMessage(quint8(code));
        if (m_port->bytesAvailable() <= 0 || m_port->read(&code, 1) != 1)
            break;
    }
}

void KyFCAirEventThread::parseMessage(quint8 code)
{
    m_parsing = true;
    QByteArray payload;
    QByteArray part;
    const int size = fixedPayloadSize(code);
    if (size >= 0) {
        readBytes(size, payload);
    } else if (code == 0xF1) {
        if (readBytes(1, payload) && m_errorState.load() == NoError) {
            readBytes(quint8(payload.at(0)), part);
            payload += part;
        }
    } else if (code == 0x87) {
        QByteArray header;
        QByteArray id;
        QByteArray rest;
        if (readBytes(1, header)) {
            const quint8 h = quint8(header.at(0));
            if (readBytes((h & 0x80) ? 4 : 2, id) && readBytes((h & 0x0F) + 2, rest))
                parseCANFrame(header, id, rest);
        }
        payload = header + id + rest;
    } else if (code == 0xB6) {
        QByteArray header;
        QByteArray rest;
        if (readBytes(4, header) && readBytes(quint8(header.at(0)) + 2, rest))
            parseLINFrame(header, rest);
        payload = header + rest;
    } else {
        qCWarning(kyFCAir, "Uknown respone from FlexCard AIR-S 0x%02x", code);
        m_errorState.store(Failed);
    }

    if (code == 0xF3 && !m_keepAliveTimer) {
        m_keepAliveTimer = new QTimer;
        m_keepAliveTimer->setInterval(KeepAliveIntervalMs);
        connect(m_keepAliveTimer, &QTimer::timeout, this, &KyFCAirEventThread::sendKeepAlive);
        m_keepAliveTimer->start();
    } else if (code == 0xF6 && payload.size() == 8) {
        m_timeBase.store(qFromBigEndian<qint64>(payload.constData()));
    }

    QMutexLocker lock(&m_stateMutex);
    if (int(code) == m_expectedCode) {
        m_response = char(code) + payload;
        m_stateCondition.wakeAll();
    }
    m_parsing = false;
}

void KyFCAirEventThread::parseCANFrame(const QByteArray& header, const QByteArray& id, const QByteArray& rest)
{
    const quint8 h = quint8(header.at(0));
    const int length = h & 0x0F;
    const int channel = ((h >> 4) & 7) - 1;
    if (length > 8) {
        qCWarning(kyFCAir, "Invalid DLC on received CAN msg %d", length);
        return;
    }
    if (channel != 0 && channel != 1) {
        qCWarning(kyFCAir, "Invalid CC %d", channel);
        return;
    }
    const qint64 base = m_timeBase.load();
    if (base == -1) {
        qCWarning(kyFCAir) << "No timestamp info received from interface";
        return;
    }
    KyFCAirDevice::CANEvent event;
    if (h & 0x80) {
        event.id = qFromBigEndian<quint32>(id.constData());
        event.flags = KyFCAirDevice::FlagExtendedId;
    } else {
        event.id = qFromBigEndian<quint16>(id.constData());
        event.flags = KyFCAirDevice::FlagStandardId;
    }
    event.length = quint8(length);
    memcpy(event.data, rest.constData(), size_t(length));
    event.timeStamp = base + stampOf(rest);
    m_device->queueCANEvent(channel, event);
}

void KyFCAirEventThread::parseLINFrame(const QByteArray& header, const QByteArray& rest)
{
    const int length = quint8(header.at(0));
    const int channelCode = quint8(header.at(1)) >> 4;
    if (length > 8) {
        qCWarning(kyFCAir, "Invalid DLC on received LIN msg %d", length);
        return;
    }
    if (channelCode != 3) {
        qCWarning(kyFCAir, "Invalid LIN CC %d", channelCode);
        return;
    }
    const qint64 base = m_timeBase.load();
    if (base == -1) {
        qCWarning(kyFCAir) << "No timestamp info received from interface";
        return;
    }
    KyFCAirDevice::LINEvent event;
    event.id = quint8(header.at(2));
    event.status = quint8(header.at(3));
    event.flags = 0;
    event.length = quint8(length);
    memcpy(event.data, rest.constData(), size_t(length));
    event.timeStamp = base + stampOf(rest);
    m_device->queueLINEvent(0, event);
}
