#include "kylinnode.h"

KyLINNode::KyLINNode(const QString& name) : m_name(name) {}

KyLINNode::~KyLINNode() = default;

KyLINMasterNode::KyLINMasterNode(const QString& name, int timeBaseInMs, int jitterInMs)
    : KyLINNode(name)
    , m_timeBase(timeBaseInMs)
    , m_jitter(jitterInMs)
{
}

KyLINMasterNode::~KyLINMasterNode() = default;

const QString KyLINMasterNode::getObjectText()
{
    return QStringLiteral("LIN Master: ") + getNodeName();
}

KyLINSlaveNode::KyLINSlaveNode(const QString& name) : KyLINNode(name) {}

KyLINSlaveNode::~KyLINSlaveNode() = default;

const QString KyLINSlaveNode::getObjectText()
{
    return QStringLiteral("LIN Slave: ") + getNodeName();
}
