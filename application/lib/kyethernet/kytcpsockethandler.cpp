// KyTCPSocketHandler: waiting and the defaults of the mode handlers. The
// capturing thread (the worker, or the live capture thread in live playback).
#include "kytcpsockethandler.h"

#include "kydata.h"
#include "kytcpsocketiohandler.h"
#include "kytcpsocketsource.h"
#include "kytcpsocketsourceprivate.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>
#include <QtCore/QTimer>

KyTCPSocketHandler::KyTCPSocketHandler(KyTCPSocketSourcePrivate* owner)
    : m_owner(owner)
{
}

KyTCPSocketHandler::~KyTCPSocketHandler() = default;

KyReference<KyData> KyTCPSocketHandler::sendData(KyTimerBase*, const QByteArray&, bool& complete)
{
    complete = false;
    return {};
}

void KyTCPSocketHandler::updateStatistics()
{
}

bool KyTCPSocketHandler::isConnected()
{
    return false;
}

QString KyTCPSocketHandler::getLastErrorString()
{
    return QString();
}

bool KyTCPSocketHandler::waitFor(int timeoutMs, const std::function<bool()>& done)
{
    if (done())
        return true;
    // The calling thread's events: the handler's sockets and server belong
    // to it (Q_ASSERT below). The timer is made here, so that it always
    // belongs to this thread and ends the wait.
    Q_ASSERT(thread() == QThread::currentThread());
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(qMax(0, timeoutMs));
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    while (timer.isActive() && !deadline.hasExpired() && !done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

void KyTCPSocketHandler::emitStatistics(KyTCPSocketIOHandler* io)
{
    if (!io)
        return;
    emit m_owner->source->updateStatisticCounts(io->receivedBytes.load(), io->transmittedBytes.load(),
                                                io->xRunCount.load(), int(io->errorCount.load()));
}
