#include "kyslavesource.h"

#include "kydata.h"
#include "kydataiterator.h"

#include <QtGui/QIcon>

KySlaveSource::KySlaveSource(KySource* parent) : KySource(1000), m_parent(parent)
{
    connectSeekForwarding();
}

KySlaveSource::~KySlaveSource() = default;

QIcon KySlaveSource::getIcon()
{
    return m_parent ? m_parent->getIcon() : QIcon();
}

KyReference<KyData> KySlaveSource::getData(int index)
{
    Q_UNUSED(index)
    return {};
}

KyReference<KySource> KySlaveSource::getParentSource() const
{
    return m_parent;
}

qint64 KySlaveSource::getPresentationTimeOffsetInUs() const
{
    return m_parent ? m_parent->getPresentationTimeOffsetInUs() : 0;
}

void KySlaveSource::loadAttributes(QDomElement& element)
{
    Q_UNUSED(element)
}

void KySlaveSource::saveAttributes(QDomElement& element)
{
    Q_UNUSED(element)
}

KyReference<KyDataIterator> KySlaveSource::startIterate(KySession* session)
{
    Q_UNUSED(session)
    return {};
}

void KySlaveSource::setParentSource(KyReference<KySource> parent)
{
    if (!parent)
        return;
    m_parent = std::move(parent);
    // Seeks of a former parent no longer concern this slave's listeners.
    connectSeekForwarding();
    emit parentSourceChanged(this);
}

void KySlaveSource::dispatchDeleteSource()
{
    emit deleteComponent(this);
}

void KySlaveSource::connectSeekForwarding()
{
    disconnect(m_startSeekConnection);
    disconnect(m_endSeekConnection);
    if (!m_parent)
        return;
    // Queued: a seek may start in the parent's worker thread, and listeners
    // of the slave expect the signals in the GUI thread.
    m_startSeekConnection =
        connect(m_parent.data(), &KySource::startSeek, this, &KySource::startSeek, Qt::QueuedConnection);
    m_endSeekConnection = connect(m_parent.data(), &KySource::endSeek, this, &KySource::endSeek, Qt::QueuedConnection);
}
