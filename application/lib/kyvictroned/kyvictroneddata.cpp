// KyVictronEdData: the VE.Direct record, its 256-byte log frame and its
// views. save and read run on the source's worker or an export thread; the
// views on the GUI thread.
#include "kyvictroneddata.h"

#include "kyframeformat.h"
#include "kytypeids.h"
#include "kyvictronedqdata.h"

#include <QtCore/QDataStream>
#include <QtScript/QScriptEngine>
#include <QtScript/QScriptValue>

#include <cstring>

namespace {

struct Scale
{
    const char* name;
    KySensorData::UnitClass unitClass;
    double divisor;
};

// Raw units: mV, mA, W, mAh, 0.1 %, min, then H1 .. H23.
const Scale Scales[KyVictronEdData::ValueCount] = {
    {"V", KySensorData::UnitVolt, 1000},          {"I", KySensorData::UnitAmpere, 1000},
    {"P", KySensorData::UnitWatt, 1},             {"CE", KySensorData::UnitAmpereHour, 1000},
    {"SOC", KySensorData::UnitRelativeHumidity, 10}, {"TTG", KySensorData::UnitMinute, 1},
    {"H1", KySensorData::UnitAmpereHour, 1000},   {"H2", KySensorData::UnitAmpereHour, 1000},
    {"H3", KySensorData::UnitAmpereHour, 1000},   {"H4", KySensorData::UnitNone, 1},
    {"H5", KySensorData::UnitNone, 1},            {"H6", KySensorData::UnitAmpereHour, 1000},
    {"H7", KySensorData::UnitVolt, 1000},         {"H8", KySensorData::UnitVolt, 1000},
    {"H9", KySensorData::UnitSecond, 1},          {"H10", KySensorData::UnitNone, 1},
    {"H11", KySensorData::UnitNone, 1},           {"H12", KySensorData::UnitNone, 1},
    {"H13", KySensorData::UnitNone, 1},           {"H14", KySensorData::UnitNone, 1},
    {"H15", KySensorData::UnitVolt, 1000},        {"H16", KySensorData::UnitVolt, 1000},
    {"H17", KySensorData::UnitKiloWattHour, 1},   {"H18", KySensorData::UnitKiloWattHour, 1},
    {"H19", KySensorData::UnitKiloWattHour, 1},   {"H20", KySensorData::UnitKiloWattHour, 1},
    {"H21", KySensorData::UnitWatt, 1},           {"H22", KySensorData::UnitKiloWattHour, 1},
    {"H23", KySensorData::UnitWatt, 1}};

// Names are made once: getValue runs for every cell of a CSV export.
const QString& valueName(int index)
{
    static const QVector<QString> names = [] {
        QVector<QString> n;
        for (const Scale& s : Scales)
            n << QString::fromLatin1(s.name);
        return n;
    }();
    return names.at(index);
}

} // namespace

KyVictronEdData::KyVictronEdData(qint64 timeStampInUs) : KySensorData(timeStampInUs) {}

KyVictronEdData::~KyVictronEdData() = default;

void KyVictronEdData::save(QDataStream& stream, qint64 baseTime) const
{
    const bool big = stream.byteOrder() == QDataStream::BigEndian;
    uchar buf[RecordSize];
    uchar* p = buf;
    KyFrameFormat::put<qint64>(p, m_timeStamp - baseTime, big);
    for (double value : m_values) {
        quint64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        KyFrameFormat::put<quint64>(p, bits, big);
    }
    KyFrameFormat::put<qint64>(p, -1, big);
    KyFrameFormat::put<qint64>(p, -1, big);
    stream.writeRawData(reinterpret_cast<const char*>(buf), RecordSize);
}

KyVictronEdData* KyVictronEdData::read(QDataStream& stream)
{
    uchar buf[RecordSize];
    if (!KyFrameFormat::readRecord(stream, buf, RecordSize))
        return nullptr;
    const bool big = stream.byteOrder() == QDataStream::BigEndian;
    const uchar* p = buf;
    auto* datum = new KyVictronEdData(KyFrameFormat::take<qint64>(p, big));
    for (double& value : datum->m_values) {
        const quint64 bits = KyFrameFormat::take<quint64>(p, big);
        std::memcpy(&value, &bits, sizeof value);
    }
    // The two reserved fields are not read.
    return datum;
}

void KyVictronEdData::setRawValue(int index, double value)
{
    if (index >= 0 && index < ValueCount)
        m_values[index] = value;
}

double KyVictronEdData::getRawValue(int index) const
{
    return index >= 0 && index < ValueCount ? m_values[index] : 0.0;
}

quint64 KyVictronEdData::getTypeID() const
{
    return KyTypeId::VictronEdData;
}

QByteArray KyVictronEdData::toByteArray()
{
    return QByteArray();
}

bool KyVictronEdData::equals(KyData* other)
{
    if (!other || other->getTypeID() != getTypeID() || other->getTimeStampInUs() != m_timeStamp)
        return false;
    auto* o = static_cast<KyVictronEdData*>(other);
    if (o->getSensorAccuracy() != getSensorAccuracy() || o->getNumberOfValues() != getNumberOfValues())
        return false;
    for (unsigned int i = 0; i < getNumberOfValues(); ++i) {
        const Value a = getValue(i);
        const Value b = o->getValue(i);
        if (a.unitClass != b.unitClass || a.name != b.name || !(a.value == b.value))
            return false;
    }
    return true;
}

QScriptValue KyVictronEdData::toScriptValue(QScriptEngine* engine)
{
    QScriptValue array = engine->newArray(ValueCount);
    for (unsigned int i = 0; i < unsigned(ValueCount); ++i)
        array.setProperty(i, QScriptValue(getValue(i).value));
    return array;
}

QObject* KyVictronEdData::createQData()
{
    return new KyVictronEdQData(this);
}

KySensorData::Value KyVictronEdData::getValue(unsigned int index) const
{
    Value v;
    if (index >= unsigned(ValueCount)) {
        v.unitClass = UnitInvalid;
        return v;
    }
    const Scale& s = Scales[index];
    v.name = valueName(int(index));
    v.unitClass = s.unitClass;
    v.value = m_values[index] / s.divisor;
    return v;
}
