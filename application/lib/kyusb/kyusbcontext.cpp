// The USB library context, its user count and event thread, error texts.
#include "kyusbcontext.h"

#include "kyusbeventthread.h"
#include "kyusbtransport.h"

#include <QtCore/QThread>

KyUSBContext::KyUSBContext(QObject* parent)
    : QObject(parent)
{
    libusb_context* context = nullptr;
    const int rc = KyUSBTransport::instance().init(&context);
    if (rc < 0) {
        qCCritical(kyUsb).noquote() << QStringLiteral("FATAL: failed to initialize USB: ") + QString::number(rc);
        return;
    }
    m_context = context;
    m_owns = true;
}

KyUSBContext::KyUSBContext(KyUSBContext* shared, QObject* parent)
    : QObject(parent),
      m_context(shared ? shared->getUSBContext() : nullptr)
{
}

KyUSBContext::~KyUSBContext()
{
    {
        QMutexLocker lock(&m_lock);
        if (m_eventThread) {
            qCCritical(kyUsb) << "KyUSBContext destroyed with" << m_users << "users left";
            m_eventThread->stopFlag = 1;
            m_eventThread->wait();
            delete m_eventThread;
            m_eventThread = nullptr;
            m_users = 0;
        }
    }
    if (m_owns && m_context)
        KyUSBTransport::instance().exit(m_context);
}

void KyUSBContext::startRef()
{
    QMutexLocker lock(&m_lock);
    if (m_users == 0) {
        m_eventThread = new KyUSBEventThread(m_context);
        m_eventThread->start(QThread::TimeCriticalPriority);
        QThread::msleep(100);
    }
    ++m_users;
}

void KyUSBContext::stopUnRef()
{
    QMutexLocker lock(&m_lock);
    if (m_users <= 0) {
        qCCritical(kyUsb) << "KyUSBContext::stopUnRef without startRef";
        return;
    }
    --m_users;
    if (m_users == 0) {
        m_eventThread->stopFlag = 1;
        m_eventThread->wait();
        delete m_eventThread;
        m_eventThread = nullptr;
    }
}

int KyUSBContext::userCount() const
{
    QMutexLocker lock(&m_lock);
    return m_users;
}

bool KyUSBContext::isEventThreadRunning() const
{
    QMutexLocker lock(&m_lock);
    return m_eventThread != nullptr && m_eventThread->isRunning();
}

bool KyUSBContext::handleEvents(int& completed)
{
    timeval timeout{60, 0};
    return handleEvents(timeout, completed);
}

bool KyUSBContext::handleEvents(timeval& timeout, int& completed)
{
    return KyUSBTransport::instance().handle_events_timeout_completed(m_context, &timeout, &completed) >= 0;
}

QString KyUSBContext::translateLibUSBErrorCode(int code)
{
    switch (code) {
    case 0:
        return tr("Success (no error).");
    case -1:
        return tr("Input/output error.");
    case -2:
        return tr("Invalid parameter.");
    case -3:
        return tr("Access denied (insufficient permissions).");
    case -4:
        return tr("No such device (it may have been disconnected).");
    case -5:
        return tr("Entity not found.");
    case -6:
        return tr("Resource busy.");
    case -7:
        return tr("Operation timed out.");
    case -8:
        return tr("Overflow.");
    case -9:
        return tr("Pipe error.");
    case -10:
        return tr("System call interrupted (perhaps due to signal).");
    case -11:
        return tr("Insufficient memory.");
    case -12:
        return tr("Operation not supported or unimplemented on this platform.");
    case -99:
        return tr("Other error.");
    default:
        return tr("Unknown error.");
    }
}
