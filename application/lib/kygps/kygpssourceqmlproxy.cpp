// KyGPSSourceQMLProxy: the properties and invokables scripts and QML views
// use, in the GUI thread. NMEA text goes to the source's capture thread,
// which writes it to the receiver between reads.
#include "kygpssourceqmlproxy.h"

#include "kygpssource.h"
#include "kynmeacommandset.h"
#include "kytimer.h"

KyGPSSourceQMLProxy::KyGPSSourceQMLProxy(KyGPSSource* source) : m_source(source) {}

KyGPSSourceQMLProxy::~KyGPSSourceQMLProxy() = default;

const QString KyGPSSourceQMLProxy::getObjectText()
{
    return QStringLiteral("GPS Source QML Proxy - ") + m_source->getDisplayText();
}

KySource* KyGPSSourceQMLProxy::getSource()
{
    return m_source;
}

int KyGPSSourceQMLProxy::getDevice() const
{
    return m_source->getDevice();
}

void KyGPSSourceQMLProxy::setDevice(int index)
{
    m_source->setDevice(index);
}

QStringList KyGPSSourceQMLProxy::getDeviceList() const
{
    return m_source->getDeviceList();
}

int KyGPSSourceQMLProxy::getUpdateRate() const
{
    return m_source->getGPSUpdateRateInMs();
}

int KyGPSSourceQMLProxy::getDeviceUpdateRate() const
{
    return m_source->getGPSUpdateRateInMs();
}

int KyGPSSourceQMLProxy::getMinimumUpdateRate() const
{
    return m_source->getMinimumUpdateRateInMs();
}

void KyGPSSourceQMLProxy::setDeviceUpdateRate(int ms)
{
    if (ms == m_source->getGPSUpdateRateInMs())
        return;
    m_source->setGPSUpdateRateInMs(ms);
    emit deviceUpdateRateChanged();
}

void KyGPSSourceQMLProxy::setMinimumUpdateRate(int ms)
{
    if (ms == m_source->getMinimumUpdateRateInMs())
        return;
    m_source->setMinimumUpdateRateInMs(ms);
    emit minimumUpdateRateChanged();
}

void KyGPSSourceQMLProxy::setUpdateRate(int ms)
{
    if (ms == m_source->getGPSUpdateRateInMs() && ms == m_source->getMinimumUpdateRateInMs())
        return;
    setMinimumUpdateRate(ms);
    setDeviceUpdateRate(ms);
    emit updateRateChanged();
}

void KyGPSSourceQMLProxy::startCapture()
{
    if (!m_source->isIdle()) {
        m_source->logMessage(QStringLiteral("ERROR: GPS source is not idle"));
        return;
    }
    const KyReference<KyTimer> clock(new KyTimer);
    m_source->prepare(clock.data());
}

void KyGPSSourceQMLProxy::stopCapture()
{
    m_source->stop();
}

void KyGPSSourceQMLProxy::logMessage(QString message)
{
    m_source->logMessage(message);
}

void KyGPSSourceQMLProxy::sendNMEA(QString nmea_string)
{
    KyNMEACommandSet::formatNMEACommand(nmea_string);
    m_source->queueNMEAOutput(nmea_string.toLatin1());
}

void KyGPSSourceQMLProxy::sendRawNMEA(QString nmea_string)
{
    m_source->queueNMEAOutput(nmea_string.toLatin1() + "\r\n");
}
