// KyGPSLocationSensor: activation, report interval and fix queue of the
// system location sensor (capture thread), the sensor list (GUI thread) and
// the conversion of a position report into a fix (positioning thread).
#include "kygpslocationsensor.h"

#include "kygpspositioningthread.h"

#include <QtPositioning/QGeoPositionInfo>
#include <QtPositioning/QGeoPositionInfoSource>

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include <cmath>
#include <limits>

namespace {

// Metres per second to kilometres per hour.
constexpr double KmhPerMs = 3.6;

double valueOrZero(double value)
{
    return std::isnan(value) ? 0.0 : value;
}

double attributeOrZero(const QGeoPositionInfo& info, QGeoPositionInfo::Attribute attribute)
{
    return info.hasAttribute(attribute) ? valueOrZero(info.attribute(attribute)) : 0.0;
}

// Qt Positioning looks for its plug-ins on the first call without a lock;
// the GUI thread (sensor list) and a capture thread (activation) may both
// be first. Later calls only read what that first one found.
QStringList availableSensors()
{
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    return QGeoPositionInfoSource::availableSources();
}

} // namespace

KyGPSLocationSensor::KyGPSLocationSensor(KyTimerBase* captureTimer, const QVariantMap& sourceParameters)
    : m_captureTimer(captureTimer), m_queue(new KyQueue(QueueCapacity)), m_sourceParameters(sourceParameters)
{
}

KyGPSLocationSensor::~KyGPSLocationSensor()
{
    stopThread();
}

void KyGPSLocationSensor::stopThread()
{
    if (!m_thread)
        return;
    m_droppedBefore += m_thread->droppedCount();
    delete m_thread; // ends the event loop and waits for the thread
    m_thread = nullptr;
}

bool KyGPSLocationSensor::activate(int index)
{
    const QStringList sensors = availableSensors();
    if (index < 0 || index >= sensors.size()) {
        qCWarning(kyGps) << "ERROR location sensor index out of range";
        return false;
    }
    stopThread();
    m_thread = new KyGPSPositioningThread(sensors.at(index), m_sourceParameters, m_queue.data(),
                                          m_captureTimer.data());
    m_thread->setObjectName(QStringLiteral("GPS location sensor"));
    if (!m_thread->startSource()) {
        qCWarning(kyGps).noquote() << "ERROR failed to get sensor" << sensors.at(index);
        stopThread();
        return false;
    }
    qCDebug(kyGps) << "** GPS location sensor activated" << index;
    return true;
}

bool KyGPSLocationSensor::setReportInterval(unsigned int intervalInMs)
{
    if (!m_thread || intervalInMs > unsigned(std::numeric_limits<int>::max()))
        return false;
    const int applied = m_thread->applyUpdateInterval(int(intervalInMs));
    qCDebug(kyGps) << "Update intervall result:" << applied;
    if (applied != int(intervalInMs)) {
        qCDebug(kyGps) << "Setting current report interval failed with error:" << applied;
        return false;
    }
    return true;
}

KyReference<KyGPSData> KyGPSLocationSensor::getNextData(int timeoutInMs)
{
    return KyReference<KyGPSData>::adopt(static_cast<KyGPSData*>(m_queue->get(timeoutInMs)));
}

quint64 KyGPSLocationSensor::getDroppedCount() const
{
    return m_droppedBefore + (m_thread ? m_thread->droppedCount() : 0);
}

QStringList KyGPSLocationSensor::getSensorList()
{
    const QStringList sensors = availableSensors();
    qCDebug(kyGps) << "Location sensor count: " << sensors.size();
    for (const QString& name : sensors)
        qCDebug(kyGps).noquote() << "Sensor:" << name;
    return sensors;
}

KyGPSData* KyGPSLocationSensor::createFix(const QGeoPositionInfo& info, qint64 timeInUs)
{
    const QGeoCoordinate coordinate = info.coordinate();
    // The receiver's UTC clock values in a date-time of the default spec,
    // as every producer of fixes stores them.
    QDateTime dateTime;
    const QDateTime stamp = info.timestamp().toUTC();
    if (stamp.isValid())
        dateTime = QDateTime(stamp.date(), stamp.time());

    auto* fix = new KyGPSData(valueOrZero(coordinate.latitude()), valueOrZero(coordinate.longitude()),
                              valueOrZero(coordinate.altitude()), 0.0,
                              attributeOrZero(info, QGeoPositionInfo::Direction),
                              attributeOrZero(info, QGeoPositionInfo::GroundSpeed) * KmhPerMs,
                              coordinate.isValid() ? 1 : 0, 0, dateTime,
                              attributeOrZero(info, QGeoPositionInfo::MagneticVariation), QByteArray(), timeInUs);
    const signed char noPrns[32] = {};
    fix->setV3FieldValues(0, 0.0, 0.0, 0.0, 0.0, attributeOrZero(info, QGeoPositionInfo::VerticalAccuracy),
                          attributeOrZero(info, QGeoPositionInfo::HorizontalAccuracy), 0.0, 0, 0, 0, 0, noPrns);
    return fix;
}
