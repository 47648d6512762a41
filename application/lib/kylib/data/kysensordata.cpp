#include "kysensordata.h"

#include "kysource.h"
#include "kytimerbase.h"
#include "kytypeids.h"

KySensorData::KySensorData(qint64 timeStampInUs) : KyData(timeStampInUs) {}

KySensorData::~KySensorData() = default;

QString KySensorData::getApplicationTimeFormat(KySource* source)
{
    if (m_applicationTimeText.isEmpty()) {
        const qint64 offset = source ? source->getPresentationTimeOffsetInUs() : 0;
        m_applicationTimeText = KyTimerBase::formatTime(m_timeStamp - offset);
    }
    return m_applicationTimeText;
}

QString KySensorData::getValuesFormat()
{
    if (m_valuesText.isEmpty()) {
        const unsigned int n = getNumberOfValues();
        for (unsigned int i = 0; i < n; ++i) {
            const Value v = getValue(i);
            m_valuesText += v.name;
            m_valuesText += QLatin1Char(':');
            m_valuesText += QString::asprintf("%6.2lf", v.value);
            m_valuesText += QLatin1Char(' ');
            m_valuesText += getUnitClass(v.unitClass);
            m_valuesText += QLatin1Char(' ');
        }
    }
    return m_valuesText;
}

QString KySensorData::getUnitClass(UnitClass unitClass)
{
    switch (int(unitClass)) {
    case 0: return QStringLiteral("inv");
    case 2: return QStringLiteral("m/s^2");
    case 3: return QStringLiteral("uT");
    case 4: return QStringLiteral("rad/s");
    case 5: return QStringLiteral("LUX");
    case 6: return QStringLiteral("hPA");
    case 7: return QStringLiteral("deg");
    case 8: return QStringLiteral("rad");
    case 9: return QStringLiteral("%s");
    case 10: return QString(QChar(0x00B0)) + QLatin1Char('C');
    case 11: return QStringLiteral("BPM");
    case 12: return QStringLiteral("cm");
    case 13: return QStringLiteral("V");
    case 14: return QStringLiteral("A");
    case 15: return QStringLiteral("mV");
    case 16: return QStringLiteral("mA");
    case 17: return QStringLiteral("W");
    case 18: return QStringLiteral("mAh");
    case 19: return QStringLiteral("s");
    case 20: return QStringLiteral("kWh");
    case 21: return QStringLiteral("Ah");
    case 22: return QStringLiteral("min");
    case 24: return QStringLiteral("Hz");
    case 25: return QString(QChar(0x03A9));
    default: return QString();
    }
}

bool KySensorData::isSensorData(KyData* data)
{
    if (!data)
        return false;
    const quint64 id = data->getTypeID();
    switch (id) {
    case KyTypeId::HRMData:
    case KyTypeId::VictronEdData:
    case KyTypeId::MccdaqData:
    case KyTypeId::AndroidSensorData:
        return true;
    default:
        return KyTypeId::family(id) == KyTypeId::SensorFamily;
    }
}
