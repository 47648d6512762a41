// KyXCPCharacteristicSource: a characteristic's texts, its recorded rows in
// the parent's log and the calibration path to the parent. GUI thread; the
// calibration calls may come from any thread.
#include "kyxcpcharacteristicsource.h"

#include "kygenericsqldataset.h"
#include "kyxcpsource.h"

#include <QtGui/QIcon>

KyXCPCharacteristicSource::KyXCPCharacteristicSource(KyXCPSource* parent, const A2lCharacteristic& characteristic)
    : KySlaveSource(parent), m_characteristic(characteristic), m_logSource(parent)
{
    // The characteristic's rows of the parent's log; the name is bound.
    if (parent) {
        m_dataSet = KyReference<KyGenericSQLDataSet>(new KyGenericSQLDataSet(
            parent, QStringLiteral("xcp_signal_name = ?"), {m_characteristic.name()}));
        connect(parent, &KyXCPSource::calibrationDownloadFailed, this,
                [this](quint32 address, int, const QString& message) {
                    {
                        QMutexLocker lock(&m_downloadLock);
                        if (!m_downloadAddresses.contains(address))
                            return;
                    }
                    emit downloadFailed(message);
                });
    }
}

KyXCPCharacteristicSource::~KyXCPCharacteristicSource()
{
    m_dataSet.reset();
}

const QString KyXCPCharacteristicSource::getObjectText()
{
    const KyReference<KySource> parent = getParentSource();
    return (parent ? parent->getDisplayText() : QString()) + QStringLiteral(" -> ") + m_characteristic.name();
}

QIcon KyXCPCharacteristicSource::getIcon()
{
    return QIcon(QStringLiteral(":/xcp/icons/characteristic2.png"));
}

QString KyXCPCharacteristicSource::getDisplayText() const
{
    return m_characteristic.name();
}

KyReference<KyData> KyXCPCharacteristicSource::getData(int index)
{
    return m_dataSet ? m_dataSet->getData(index) : KyReference<KyData>();
}

QString KyXCPCharacteristicSource::getScriptParameters()
{
    return QStringLiteral("(time,value)");
}

QString KyXCPCharacteristicSource::getSignalKey() const
{
    const KyReference<KySource> parent = getParentSource();
    return m_characteristic.name() + QLatin1Char('#') + QString::number(parent ? parent->getObjectID() : 0);
}

bool KyXCPCharacteristicSource::match(KyComponent* component, const QString& key)
{
    return component == nullptr && key == getSignalKey();
}

void KyXCPCharacteristicSource::calDownload(quint8 addressExtension, quint32 address, quint8 size,
                                            const QByteArray& data, const QByteArray& previous)
{
    const KyReference<KySource> parent = getParentSource();
    if (auto* xcp = qobject_cast<KyXCPSource*>(parent.data())) {
        {
            QMutexLocker lock(&m_downloadLock);
            m_downloadAddresses.insert(address);
        }
        xcp->calDownload(addressExtension, address, size, data, previous);
    }
}

bool KyXCPCharacteristicSource::isMasterConnected() const
{
    const KyReference<KySource> parent = getParentSource();
    auto* xcp = qobject_cast<KyXCPSource*>(parent.data());
    return xcp && xcp->isMasterConnected();
}

void KyXCPCharacteristicSource::calUploadData(quint8 addressExtension, quint8 size, quint32 address)
{
    const KyReference<KySource> parent = getParentSource();
    if (auto* xcp = qobject_cast<KyXCPSource*>(parent.data()))
        xcp->calUploadData(addressExtension, size, address);
}
