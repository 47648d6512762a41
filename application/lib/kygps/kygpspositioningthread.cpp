// KyGPSPositioningThread: runs one Qt position source on its own thread and
// hands its fixes to the capture thread through the sensor's queue.
#include "kygpspositioningthread.h"

#include "kygps_global.h"
#include "kygpslocationsensor.h"

#include <QtPositioning/QGeoPositionInfoSource>

KyGPSPositioningThread::KyGPSPositioningThread(const QString& sourceName, const QVariantMap& parameters,
                                               KyQueue* queue, KyTimerBase* captureTimer)
    : m_sourceName(sourceName), m_parameters(parameters), m_queue(queue), m_captureTimer(captureTimer)
{
}

KyGPSPositioningThread::~KyGPSPositioningThread()
{
    // quit() before the event loop runs is kept: exec() then returns at once.
    quit();
    wait();
}

bool KyGPSPositioningThread::startSource()
{
    start();
    m_started.acquire();
    if (m_source)
        return true;
    wait();
    return false;
}

int KyGPSPositioningThread::applyUpdateInterval(int intervalInMs)
{
    if (!m_source)
        return -1;
    int applied = -1;
    QGeoPositionInfoSource* source = m_source;
    QMetaObject::invokeMethod(
        source,
        [source, intervalInMs, &applied] {
            source->setUpdateInterval(intervalInMs);
            applied = source->updateInterval();
        },
        Qt::BlockingQueuedConnection);
    return applied;
}

void KyGPSPositioningThread::run()
{
    QGeoPositionInfoSource* source = QGeoPositionInfoSource::createSource(m_sourceName, m_parameters, nullptr);
    if (!source) {
        m_started.release();
        return;
    }
    connect(source, &QGeoPositionInfoSource::positionUpdated, source,
            [this](const QGeoPositionInfo& info) { onPositionUpdated(info); });
    connect(source, QOverload<QGeoPositionInfoSource::Error>::of(&QGeoPositionInfoSource::error), source,
            [this](QGeoPositionInfoSource::Error error) {
                if (error == QGeoPositionInfoSource::AccessError)
                    qCWarning(kyGps) << "No permission for the Location sensor.";
                else if (error == QGeoPositionInfoSource::ClosedError)
                    qCWarning(kyGps) << "GPS location sensor" << m_sourceName << "closed";
                else
                    qCWarning(kyGps) << "GPS location sensor" << m_sourceName << "error" << int(error);
            });
    source->startUpdates();
    m_source = source;
    m_started.release();

    exec();

    source->stopUpdates();
    m_source = nullptr;
    delete source;
}

void KyGPSPositioningThread::onPositionUpdated(const QGeoPositionInfo& info)
{
    KyGPSData* fix = KyGPSLocationSensor::createFix(info, m_captureTimer->elapsedInUs());
    bool dropped = false;
    m_queue->put(fix, 0, &dropped);
    if (dropped) {
        const quint64 count = m_dropped.fetch_add(1, std::memory_order_relaxed) + 1;
        qCDebug(kyGps) << "GPS location sensor: fix queue full, fixes dropped:" << count;
    }
}
