// KyXCPDaqItem: a selected measurement element. Main thread, except the ODT
// offset, which the XCP worker thread writes and reads.
#include "kyxcpdaqitem.h"

#include "kysource.h"

KyXCPDaqItem::KyXCPDaqItem(const A2lMeasurement& measurement, int arrayIndex)
    : m_measurement(measurement)
{
    const int last = int(measurement.arraySize()) - 1;
    m_arrayIndex = arrayIndex < last ? arrayIndex : last;
    m_name = measurement.arraySize() == 1
        ? measurement.name()
        : measurement.name() + QLatin1Char('[') + QString::number(m_arrayIndex) + QLatin1Char(']');
}

KyXCPDaqItem::~KyXCPDaqItem() = default;

QString KyXCPDaqItem::getMeasurementName() const
{
    return m_measurement.name();
}

void KyXCPDaqItem::setEvent(int channel, const QString& name)
{
    m_eventChannel = channel;
    m_eventName = name;
    if (m_signalSource)
        emit m_signalSource->update(m_signalSource.data());
}

KySource* KyXCPDaqItem::getSignalSource() const
{
    return m_signalSource.data();
}

void KyXCPDaqItem::setSignalSource(KySource* source)
{
    m_signalSource = source;
}
