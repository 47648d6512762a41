// KyTCPSocketSource: the hooks the packet worker calls on its capturing
// thread (setupSourceForCapture, captureFrame, finishCapture,
// computeStatistics: the worker, or its live capture thread in live
// playback),
// the send paths (send from any thread, socketSend from the GUI thread) and
// the transport settings of KyTCPSocketInterface.
#include "kytcpsocketsource.h"

#include "kyqueue.h"
#include "kytcpdata.h"
#include "kytcpsockethandler.h"
#include "kytcpsocketsourceprivate.h"
#include "kytimerbase.h"

#include <QtCore/QMutexLocker>

bool KyTCPSocketSource::setupSourceForCapture()
{
    QMutexLocker locker(&d->mutex);
    d->recordQueue = KyReference<KyQueue>(new KyQueue(KyTCPSocketSourcePrivate::RecordQueueCapacity));
    delete d->handler;
    d->handler = d->createHandler(d->socketMode);
    if (!d->handler)
        return false;
    return d->handler->setupHandler();
}

KyReference<KyData> KyTCPSocketSource::captureFrame(int timeout, KyTimerBase* clock, bool& error)
{
    KyReference<KyQueue> queue = d->recordQueue;
    if (!queue || !d->handler)
        return {};
    if (KyRefCountingObjBase* queued = queue->get(0))
        return KyReference<KyData>::adopt(static_cast<KyData*>(queued));

    KyReference<KyData> record = d->handler->captureData(timeout, clock, error);
    bool dropped = false;
    if (record) {
        QMutexLocker locker(&d->mutex);
        queue->put(record.get(), 0, &dropped);
    }
    KyRefCountingObjBase* oldest = queue->get(0);
    if (!oldest)
        return {};
    KyReference<KyData> out = KyReference<KyData>::adopt(static_cast<KyData*>(oldest));
    if (dropped)
        static_cast<KyTCPData*>(out.get())->setOverrunFlag();
    return out;
}

void KyTCPSocketSource::finishCapture()
{
    emit preCloseDevice();
    closeCapturePacketDataFile();
    QMutexLocker locker(&d->mutex);
    delete d->handler;
    d->handler = nullptr;
    d->recordQueue = nullptr;
}

QList<KyReference<KyData>> KyTCPSocketSource::computeStatistics(qint64)
{
    if (d->handler)
        d->handler->updateStatistics();
    return {};
}

// --- Transport --------------------------------------------------------------

void KyTCPSocketSource::setAsynchMode()
{
    if (d->dataMode == 2)
        return;
    d->dataMode = 2;
    emit propertyChanged(QStringLiteral("dataMode"));
}

void KyTCPSocketSource::setHostAndPort(const QString& host, int port)
{
    if (d->socketMode == 2) {
        logMessage(QStringLiteral("ERROR: TCP socket source must be in Client mode"));
        return;
    }
    d->clientAddress = host;
    d->port = quint16(port);
    d->socketMode = 0;
    emit propertyChanged(QStringLiteral("socketMode"));
    emit propertyChanged(QStringLiteral("listenAddress"));
    emit propertyChanged(QStringLiteral("clientAddress"));
    emit propertyChanged(QStringLiteral("spyFromAddress"));
    emit propertyChanged(QStringLiteral("spyToAddress"));
    emit update(this);
}

KyTCPSocketInterface::SendResult KyTCPSocketSource::sendLocked(const QByteArray& bytes, QString* errorText)
{
    QMutexLocker locker(&d->mutex);
    if (isIdle() || !d->handler) {
        if (errorText)
            *errorText = QStringLiteral("ERROR: TCP socket source has not been activated");
        return SendFailed;
    }
    if (!d->handler->isConnected()) {
        if (errorText)
            *errorText = QStringLiteral("ERROR: TCP is not conncted");
        return SendFailed;
    }
    KyReference<KyTimerBase> clock = getCaptureTimer();
    bool complete = false;
    KyReference<KyData> record = d->handler->sendData(clock.get(), bytes, complete);
    bool dropped = false;
    // What went out is recorded, also when the peer took only part of it.
    if (record && d->recordQueue)
        d->recordQueue->put(record.get(), 0, &dropped);
    if (!record || !complete) {
        if (errorText)
            *errorText = QStringLiteral("ERROR: failed to send TCP packet: ") + d->handler->getLastErrorString();
        return SendFailed;
    }
    return dropped ? SendCopyDropped : SendOk;
}

void KyTCPSocketSource::dropConnection()
{
    QMutexLocker locker(&d->mutex);
    if (d->handler && d->handler->isConnected())
        d->handler->dropConnection();
}

KyTCPSocketInterface::SendResult KyTCPSocketSource::send(const QByteArray& data)
{
    if (d->socketMode == 2)
        return SendWrongMode;
    return sendLocked(data, nullptr);
}

void KyTCPSocketSource::socketSend(const QByteArray& bytes)
{
    if (d->socketMode == 2) {
        logMessage(QStringLiteral("ERROR: transmit on TCP socket is not possible when in Spy-Mode"));
        return;
    }
    QString errorText;
    if (sendLocked(bytes, &errorText) == SendFailed)
        logMessage(errorText);
}

bool KyTCPSocketSource::isSocketConnected()
{
    QMutexLocker locker(&d->mutex);
    if (isIdle() || !d->handler) {
        logMessage(QStringLiteral("ERROR: TCP socket source has not been activated"));
        return false;
    }
    return d->handler->isConnected();
}
