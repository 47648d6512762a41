// KyTCPSocketHandler: waiting and the defaults of the mode handlers. Worker
// thread.
#include "kytcpsockethandler.h"

#include "kydata.h"
#include "kytcpsocketiohandler.h"
#include "kytcpsocketsource.h"
#include "kytcpsocketsourceprivate.h"

KyTCPSocketHandler::KyTCPSocketHandler(KyTCPSocketSourcePrivate* owner)
    : m_owner(owner)
    , m_eventLoop(new QEventLoop(this))
    , m_waitTimer(new QTimer(this))
{
    m_waitTimer->setSingleShot(true);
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
    m_waitTimer->start(qMax(0, timeoutMs));
    while (m_waitTimer->isActive() && !done())
        m_eventLoop->processEvents(QEventLoop::WaitForMoreEvents);
    m_waitTimer->stop();
    return done();
}

void KyTCPSocketHandler::emitStatistics(KyTCPSocketIOHandler* io)
{
    if (!io)
        return;
    emit m_owner->source->updateStatisticCounts(io->receivedBytes.load(), io->transmittedBytes.load(),
                                                io->xRunCount.load(), int(io->errorCount.load()));
}
