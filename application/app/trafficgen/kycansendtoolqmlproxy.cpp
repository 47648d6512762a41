// Script and QML face of the traffic generator. GUI thread.
#include "kycansendtoolqmlproxy.h"

#include "kycandbctreewidget.h"
#include "kycansendtool.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kydbctreeitems.h"

KyCANSendToolQMLProxy::KyCANSendToolQMLProxy(QObject* parent)
    : QObject(parent), m_tool(qobject_cast<KyCANSendTool*>(parent))
{
}

KyCANSendToolQMLProxy::KyCANSendToolQMLProxy(const KyCANSendToolQMLProxy& other) : QObject(), m_tool(other.m_tool)
{
}

void KyCANSendToolQMLProxy::registerMetaTypes()
{
    qRegisterMetaType<KyCANSendToolQMLProxy>("KyCANSendToolQMLProxy");
    qRegisterMetaType<KyCANSendToolQMLProxy*>("KyCANSendToolQMLProxy*");
}

bool KyCANSendToolQMLProxy::isStarted() const
{
    return m_tool && m_tool->isRunning();
}

bool KyCANSendToolQMLProxy::isVisible() const
{
    return m_tool && m_tool->isShown();
}

void KyCANSendToolQMLProxy::setVisible(bool visible)
{
    if (!m_tool)
        return;
    if (visible)
        m_tool->show();
    else
        m_tool->close();
}

QVariantList KyCANSendToolQMLProxy::getMessages() const
{
    QVariantList list;
    if (!m_tool)
        return list;
    for (KyDBCMessage* m : m_tool->messages())
        list << QVariant::fromValue(m);
    return list;
}

KyDBCFrameTreeItem* KyCANSendToolQMLProxy::enabledLookup(KyDBCMessage* message) const
{
    if (!m_tool || !message)
        return nullptr;
    for (KyDBCTreeItem* item : m_tool->tree()->dbcItems()) {
        if (item->isDisabled())
            continue;
        if (KyDBCFrameTreeItem* frame = item->findFrameItem(message))
            return frame;
    }
    return nullptr;
}

void KyCANSendToolQMLProxy::startStop(KyDBCMessage* message)
{
    if (KyDBCFrameTreeItem* frame = enabledLookup(message))
        frame->toggleStartStop();
}

void KyCANSendToolQMLProxy::startStopAll()
{
    if (m_tool)
        m_tool->startStopTrafficGeneration();
}

void KyCANSendToolQMLProxy::send(KyDBCMessage* message)
{
    if (!m_tool || !message)
        return;
    for (KyDBCTreeItem* item : m_tool->tree()->dbcItems()) {
        if (!item->isDisabled() && item->hasMessage(message))
            item->sendMessage(message);
    }
}

void KyCANSendToolQMLProxy::sendAll()
{
    if (m_tool)
        m_tool->onSendButtonClicked();
}

bool KyCANSendToolQMLProxy::hasMessage(KyDBCMessage* message)
{
    return m_tool && m_tool->hasMessage(message);
}

void KyCANSendToolQMLProxy::addMessage(KyDBCMessage* message)
{
    if (m_tool)
        m_tool->addMessage(message);
}

void KyCANSendToolQMLProxy::removeMessage(KyDBCMessage* message)
{
    if (m_tool)
        m_tool->removeMessage(message);
}

int KyCANSendToolQMLProxy::getSendInterval(KyDBCMessage* message)
{
    KyDBCFrameTreeItem* frame = enabledLookup(message);
    return frame ? frame->interval() : -1;
}

void KyCANSendToolQMLProxy::setSendInterval(KyDBCMessage* message, int interval)
{
    if (KyDBCFrameTreeItem* frame = enabledLookup(message))
        frame->setInterval(interval);
}

bool KyCANSendToolQMLProxy::isSendingStarted(KyDBCMessage* message)
{
    KyDBCFrameTreeItem* frame = enabledLookup(message);
    return frame && frame->companion()->isStarted();
}

void KyCANSendToolQMLProxy::setSignalValue(KyDBCSignal* signal, double value)
{
    if (!signal || value < signal->getMinimum() || value > signal->getMaximum())
        return;
    if (KyDBCFrameTreeItem* frame = enabledLookup(signal->getDBCMessage())) {
        if (KyDBCSignalTreeItem* item = frame->findSignalItem(signal->getObjectText()))
            item->setValue(value);
    }
}

double KyCANSendToolQMLProxy::getSignalValue(KyDBCSignal* signal)
{
    if (!signal)
        return 0;
    if (KyDBCFrameTreeItem* frame = enabledLookup(signal->getDBCMessage())) {
        if (KyDBCSignalTreeItem* item = frame->findSignalItem(signal->getObjectText()))
            return item->value();
    }
    return 0;
}
