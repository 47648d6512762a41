// KyUDPSocketSource: the hooks the packet worker calls on its capturing
// thread (setupSourceForCapture, captureFrame, finishCapture: the worker, or
// its live capture thread in live playback) and the send paths:
// send from any thread (the XCP master's worker, the source's worker in live
// playback), socketSend from the GUI thread. None of them uses the socket
// object, which belongs to the capturing thread: they write to its
// descriptor.
#include "kyudpsocketsource.h"

#include "kyqueue.h"
#include "kytimerbase.h"
#include "kyudpdata.h"
#include "kyudpsocketsourceprivate.h"

#include <QtCore/QMutexLocker>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>

#include <cerrno>
#include <cstring>

namespace {

qint64 captureTime(const KyReference<KyTimerBase>& clock)
{
    return clock ? clock->elapsedInUs() : 0;
}

} // namespace

bool KyUDPSocketSource::setupSourceForCapture()
{
    return d->openSocket();
}

KyReference<KyData> KyUDPSocketSource::captureFrame(int timeout, KyTimerBase* clock, bool& error)
{
    return d->nextRecord(timeout, clock, error);
}

void KyUDPSocketSource::finishCapture()
{
    // Users of the socket (an XCP master) still send their closing packets.
    emit preCloseDevice();
    closeCapturePacketDataFile();
    d->closeSocket();
}

// --- Transport --------------------------------------------------------------

KyUDPSocketInterface::SendResult KyUDPSocketSource::send(const QByteArray& data)
{
    if (d->socketMode != 0)
        return SendWrongMode;
    QMutexLocker locker(&d->mutex);
    if (isIdle() || !d->socket)
        return SendWrongMode;
    const qint64 time = captureTime(getCaptureTimer());
    if (d->sendConnected(data) < 0)
        return SendFailed;
    d->transmittedBytes += data.size();
    KyReference<KyData> record(new KyUDPData(d->sendPeerPort(), d->sendLocalPort(), d->sendPeerAddress(),
                                             d->sendLocalAddress(), KyUDPData::Transmitted, data, time, time));
    bool dropped = false;
    if (d->recordQueue)
        d->recordQueue->put(record.get(), 0, &dropped);
    return dropped ? SendCopyDropped : SendOk;
}

KyUDPSocketInterface::SendResult KyUDPSocketSource::send(const QByteArray& data, const QHostAddress& address,
                                                         quint16 port)
{
    if (d->socketMode != 1 && !(d->socketMode == 2 && isLivePlaybacking()))
        return SendWrongMode;
    QMutexLocker locker(&d->mutex);
    if (isIdle() || !d->socket)
        return SendWrongMode;
    const qint64 time = captureTime(getCaptureTimer());
    if (d->sendDatagram(data, address, port, uint(d->m_livePlayback.interfaceIndex)) < 0)
        return SendFailed;
    d->transmittedBytes += data.size();
    KyReference<KyData> record(new KyUDPData(port, quint16(d->port), address, d->sendLocalAddress(),
                                             KyUDPData::Transmitted, data, time, time));
    bool dropped = false;
    if (d->recordQueue)
        d->recordQueue->put(record.get(), 0, &dropped);
    return dropped ? SendCopyDropped : SendOk;
}

void KyUDPSocketSource::socketSend(const QByteArray& data)
{
    if (d->socketMode == 2) {
        logMessage(QStringLiteral("ERROR: transmit on UDP socket is not possible when in Spy-Mode"));
        return;
    }
    if (d->socketMode != 0) {
        logMessage(QStringLiteral("ERROR: send() can only be used when UDP socket is in Client-Mode"));
        return;
    }
    QMutexLocker locker(&d->mutex);
    if (isIdle() || !d->socket) {
        logMessage(QStringLiteral("ERROR: UDP socket is not connected"));
        return;
    }
    const qint64 time = captureTime(getCaptureTimer());
    if (d->sendConnected(data) < 0) {
        logMessage(QStringLiteral("ERROR: failed to transmit UDP packet: ") + QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    d->transmittedBytes += data.size();
    KyReference<KyData> record(new KyUDPData(d->sendPeerPort(), d->sendLocalPort(), d->sendPeerAddress(),
                                             d->sendLocalAddress(), KyUDPData::Transmitted, data, time, time));
    if (d->recordQueue)
        d->recordQueue->put(record.get(), 0); // a full queue drops it
}

void KyUDPSocketSource::socketSend(const QByteArray& data, const QHostAddress& address, quint16 port)
{
    if (d->socketMode == 2) {
        logMessage(QStringLiteral("ERROR: transmit on UDP socket is not possible when in Spy-Mode"));
        return;
    }
    if (d->socketMode == 0) {
        logMessage(QStringLiteral("ERROR: send() can only be used when UDP socket is in Server-Mode"));
        return;
    }
    QMutexLocker locker(&d->mutex);
    if (isIdle() || !d->socket) {
        logMessage(QStringLiteral("ERROR: UDP socket is not connected"));
        return;
    }
    const qint64 time = captureTime(getCaptureTimer());
    if (d->sendDatagram(data, address, port, 0) < 0) {
        logMessage(QStringLiteral("ERROR: failed to transmit UDP packet: ") + QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    d->transmittedBytes += data.size();
    KyReference<KyData> record(new KyUDPData(port, quint16(d->port), address, d->sendLocalAddress(),
                                             KyUDPData::Transmitted, data, time, time));
    if (d->recordQueue)
        d->recordQueue->put(record.get(), 0); // a full queue drops it
}
