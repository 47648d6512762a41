// KyAndroidSensorSource: construction, texts, actions, the project element
// (GUI thread) and the packet hooks (packet worker).
#include "kyandroidsensorsource.h"

#include "kyandroidsensordata.h"
#include "kyandroidsensorexporttocsv.h"
#include "kyandroidsensorsourceprivate.h"
#include "kyproject.h"
#include "kysensorsignalsource.h"
#include "kysourcefactory.h"
#include "kytypeids.h"

#include <QtGui/QIcon>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

const QString TypeId = QStringLiteral("android-sensor-device");

} // namespace

KyAndroidSensorSource::KyAndroidSensorSource(KyProject* project, int sensorType)
    : d(new KyAndroidSensorSourcePrivate(this, project))
{
    d->setSensorType(sensorType);
    addExporter(new KyAndroidSensorExportToCSV(this));
}

KyAndroidSensorSource::~KyAndroidSensorSource()
{
    KyGenericPacketDataSource::stop();
    waitForIdle();
    // The worker calls the hooks, which read d.
    shutdownSource();
    delete d;
}

int KyAndroidSensorSource::getSensorType() const
{
    return d->sensorType;
}

QStringList KyAndroidSensorSource::getValueNames() const
{
    return d->valueNames;
}

int KyAndroidSensorSource::getValueUnitClass() const
{
    return d->unitClass;
}

int KyAndroidSensorSource::getDeviceNumber() const
{
    return d->deviceNumber;
}

void KyAndroidSensorSource::setDeviceNumber(int number)
{
    d->deviceNumber = number;
}

const QString KyAndroidSensorSource::getObjectText()
{
    return QStringLiteral("Android %1 Sensor %2").arg(d->sensorName).arg(d->deviceNumber);
}

QIcon KyAndroidSensorSource::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/android.png"));
}

QList<QAction*> KyAndroidSensorSource::actions(QWidget* parent)
{
    return KyGenericPacketDataSource::actions(parent) + d->graphActions(parent);
}

QString KyAndroidSensorSource::getDisplayText() const
{
    return KyAndroidSensorSourcePrivate::sensorCode(d->sensorType) + QString::number(d->deviceNumber);
}

QString KyAndroidSensorSource::getScriptParameters()
{
    return QStringLiteral("(time, accuracy, values)");
}

void KyAndroidSensorSource::save(QDomDocument& document, QDomElement& element)
{
    KyGenericPacketDataSource::save(document, element);
    element.setAttribute(QStringLiteral("type"), TypeId);
    element.setAttribute(QStringLiteral("device_no"), QString::number(d->deviceNumber));
    element.setAttribute(QStringLiteral("sensor_type"), QString::number(d->sensorType));
    for (const KyReference<KySlaveSource>& slave : d->project->getSlaveSourceList()) {
        if (slave->getParentSource().data() != this)
            continue;
        auto* signal = qobject_cast<KySensorSignalSource*>(slave.data());
        if (!signal)
            continue;
        QDomElement child = document.createElement(QStringLiteral("Slave"));
        child.setAttribute(QStringLiteral("source_id"), QString::number(signal->getObjectID()));
        child.setAttribute(QStringLiteral("value_index"), QString::number(signal->getValueIndex()));
        element.appendChild(child);
    }
}

void KyAndroidSensorSource::load(KyProject* project, QDomElement& element)
{
    KyGenericPacketDataSource::load(project, element);
    d->deviceNumber = element.attribute(QStringLiteral("device_no"), QStringLiteral("0")).toInt();
    d->setSensorType(element.attribute(QStringLiteral("sensor_type"), QStringLiteral("0")).toInt());
    const QDomNodeList slaves = element.elementsByTagName(QStringLiteral("Slave"));
    for (int i = 0; i < slaves.size(); ++i) {
        const QDomElement slave = slaves.at(i).toElement();
        const qint64 objectId = slave.attribute(QStringLiteral("source_id"), QStringLiteral("0")).toLongLong();
        const int index = slave.attribute(QStringLiteral("value_index"), QStringLiteral("-1")).toInt();
        if (index < 0 || index >= d->valueNames.size()) {
            logMessage(QStringLiteral("ERROR: Invalid parameter index ") + QString::number(index));
            continue;
        }
        d->getSlaveSource(index, objectId);
    }
}

KySourceDescriptor* KyAndroidSensorSource::getDescriptor() const
{
    return KySourceFactory::instance()->getDescriptorByName(TypeId);
}

QString KyAndroidSensorSource::getType()
{
    return TypeId;
}

// --- Packet hooks (worker) ---------------------------------------------------

bool KyAndroidSensorSource::setupSourceForCapture()
{
    return true;
}

KyReference<KyData> KyAndroidSensorSource::captureFrame(int timeoutMs, KyTimerBase*, bool&)
{
    // Nothing to acquire: a live source records empty logs.
    waitForStateChange(timeoutMs);
    return {};
}

void KyAndroidSensorSource::finishCapture() {}

KyReference<KyData> KyAndroidSensorSource::readFrame(QDataStream& stream)
{
    return KyReference<KyData>(KyAndroidSensorData::read(d->unitClass, d->valueNames, stream));
}

bool KyAndroidSensorSource::writeFrame(QDataStream& stream, qint64 baseTime, KyData* data)
{
    static_cast<KyAndroidSensorData*>(data)->save(stream, baseTime);
    return true;
}

void KyAndroidSensorSource::setSWOverrunFlag(KyReference<KyData> data)
{
    if (data && data->getTypeID() == KyTypeId::AndroidSensorData)
        static_cast<KyAndroidSensorData*>(data.data())->setOverflowFlag();
}

bool KyAndroidSensorSource::matchSearchText(KyReference<KyData>, Qt::CaseSensitivity, const QString&)
{
    return false;
}

void KyAndroidSensorSource::getDataFileParameters(QString& suffix, quint64& magic, QString& headerText)
{
    suffix = QStringLiteral("slg");
    magic = LogMagic;
    headerText = QStringLiteral("Pelkora Android sensor data log");
}

int KyAndroidSensorSource::getSeekCacheSize()
{
    return KyAndroidSensorData::SeekCacheSize;
}

int KyAndroidSensorSource::getDataFrameStorageSize()
{
    return KyAndroidSensorData::RecordSize;
}
