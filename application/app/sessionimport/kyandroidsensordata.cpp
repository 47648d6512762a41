// KyAndroidSensorData: the phone sensor reading, its 96-byte log record and
// its script view. save and read run on the import's worker, the source's
// packet worker or an export thread.
#include "kyandroidsensordata.h"

#include "kyandroidsensorqdata.h"
#include "kyframeformat.h"
#include "kytypeids.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtScript/QScriptEngine>
#include <QtScript/QScriptValue>

#include <algorithm>
#include <cstring>

KyAndroidSensorData::KyAndroidSensorData(qint64 timeStampInUs, qint16 accuracy, int unitClass,
                                         const QStringList& valueNames, const float* values, int count,
                                         bool overflow)
    : KySensorData(timeStampInUs), m_accuracy(accuracy), m_unitClass(unitClass), m_valueNames(valueNames),
      m_count(std::max(0, std::min(count, int(MaxValues)))), m_overflow(overflow)
{
    if (values)
        std::copy(values, values + m_count, m_values);
}

KyAndroidSensorData::~KyAndroidSensorData() = default;

void KyAndroidSensorData::save(QDataStream& stream, qint64 baseTime) const
{
    const bool big = stream.byteOrder() == QDataStream::BigEndian;
    uchar buf[RecordSize];
    uchar* p = buf;
    KyFrameFormat::put<qint64>(p, m_timeStamp - baseTime, big);
    KyFrameFormat::put<qint16>(p, m_accuracy, big);
    KyFrameFormat::put<qint16>(p, m_overflow ? 1 : 0, big);
    KyFrameFormat::put<qint32>(p, m_count, big);
    for (float f : m_values) {
        const double d = f;
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        KyFrameFormat::put<quint64>(p, bits, big);
    }
    stream.writeRawData(reinterpret_cast<const char*>(buf), RecordSize);
}

KyAndroidSensorData* KyAndroidSensorData::read(int unitClass, const QStringList& valueNames, QDataStream& stream)
{
    uchar buf[RecordSize];
    if (!KyFrameFormat::readRecord(stream, buf, RecordSize))
        return nullptr;
    const bool big = stream.byteOrder() == QDataStream::BigEndian;
    const uchar* p = buf;
    const qint64 time = KyFrameFormat::take<qint64>(p, big);
    const qint16 accuracy = KyFrameFormat::take<qint16>(p, big);
    const bool overflow = KyFrameFormat::take<qint16>(p, big) != 0;
    const quint32 count = KyFrameFormat::take<quint32>(p, big);
    if (count > quint32(MaxValues)) {
        qWarning() << "KyAndroidSensorData::read" << ": Invalid size for value list: " << count;
        return nullptr;
    }
    float values[MaxValues];
    for (float& v : values) {
        const quint64 bits = KyFrameFormat::take<quint64>(p, big);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        v = float(d);
    }
    return new KyAndroidSensorData(time, accuracy, unitClass, valueNames, values, int(count), overflow);
}

quint64 KyAndroidSensorData::getTypeID() const
{
    return KyTypeId::AndroidSensorData;
}

QByteArray KyAndroidSensorData::toByteArray()
{
    return QByteArray();
}

bool KyAndroidSensorData::equals(KyData* other)
{
    if (!other || other->getTypeID() != KyTypeId::AndroidSensorData)
        return false;
    auto* o = static_cast<KyAndroidSensorData*>(other);
    if (o->m_timeStamp != m_timeStamp || o->m_accuracy != m_accuracy || o->m_count != m_count)
        return false;
    for (int i = 0; i < m_count; ++i) {
        const Value a = getValue(unsigned(i));
        const Value b = o->getValue(unsigned(i));
        if (a.unitClass != b.unitClass || a.name != b.name || a.value != b.value)
            return false;
    }
    return true;
}

QScriptValue KyAndroidSensorData::toScriptValue(QScriptEngine* engine)
{
    QScriptValue values = engine->newArray(uint(m_count));
    for (int i = 0; i < m_count; ++i)
        values.setProperty(quint32(i), QScriptValue(double(m_values[i])));
    QScriptValue array = engine->newArray(3);
    array.setProperty(0, QScriptValue(double(m_timeStamp)));
    array.setProperty(1, QScriptValue(int(m_accuracy)));
    array.setProperty(2, values);
    return array;
}

QObject* KyAndroidSensorData::createQData()
{
    return new KyAndroidSensorQData(this);
}

KySensorData::Value KyAndroidSensorData::getValue(unsigned int index) const
{
    Value v;
    v.unitClass = UnitClass(m_unitClass);
    v.name = int(index) < m_valueNames.size() ? m_valueNames.at(int(index))
                                              : QStringLiteral("v") + QString::number(index);
    v.value = index < unsigned(MaxValues) ? double(m_values[index]) : 0.0;
    return v;
}
