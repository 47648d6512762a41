// KyMccdaqData: the DAQ sample, its 244-byte log record and its views. save
// and read run on the source's worker or an export thread; the views on the
// GUI thread.
#include "kymccdaqdata.h"

#include "kyframeformat.h"
#include "kymccdaqqdata.h"
#include "kymccdaqrowrenderer.h"
#include "kytypeids.h"

#include <QtCore/QDataStream>
#include <QtScript/QScriptEngine>
#include <QtScript/QScriptValue>

#include <cstring>

namespace {

KyMccdaqRowRenderer s_rowRenderer;

// Names are made once: getValue runs for every cell of a CSV export.
const QString& valueName(unsigned int index)
{
    static const QVector<QString> names = [] {
        QVector<QString> n;
        n.reserve(KyMccdaqData::ValueCount);
        for (int i = 0; i < KyMccdaqData::MaxAnalogChannels; ++i)
            n << QStringLiteral("adc%1").arg(i);
        for (int i = 0; i < KyMccdaqData::MaxDigitalChannels; ++i)
            n << QStringLiteral("dig%1").arg(i);
        return n;
    }();
    return names.at(int(index));
}

void putDouble(uchar*& p, double value, bool bigEndian)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    KyFrameFormat::put<quint64>(p, bits, bigEndian);
}

double takeDouble(const uchar*& p, bool bigEndian)
{
    const quint64 bits = KyFrameFormat::take<quint64>(p, bigEndian);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

KyMccdaqData::KyMccdaqData(qint64 timeStampInUs, int adcChannelCount, int digChannelCount)
    : KySensorData(timeStampInUs), m_adcChannelCount(adcChannelCount), m_digChannelCount(digChannelCount)
{
}

KyMccdaqData::~KyMccdaqData() = default;

void KyMccdaqData::save(QDataStream& stream, qint64 baseTime) const
{
    const bool big = stream.byteOrder() == QDataStream::BigEndian;
    uchar buf[RecordSize] = {};
    uchar* p = buf;
    KyFrameFormat::put<qint64>(p, m_timeStamp - baseTime, big);
    KyFrameFormat::put<qint32>(p, m_adcChannelCount, big);
    const int n = qBound(0, m_adcChannelCount, MaxAnalogChannels);
    for (int i = 0; i < n; ++i)
        putDouble(p, m_analog[i], big);
    // Filler up to eight values and the 16 reserved doubles: 0.0 is all
    // zero bits, which the buffer already holds.
    p = buf + 204;
    KyFrameFormat::put<qint32>(p, m_digChannelCount, big);
    KyFrameFormat::put<quint32>(p, m_digital, big);
    stream.writeRawData(reinterpret_cast<const char*>(buf), RecordSize);
}

KyMccdaqData* KyMccdaqData::read(QDataStream& stream)
{
    uchar buf[RecordSize];
    if (!KyFrameFormat::readRecord(stream, buf, RecordSize))
        return nullptr;
    const bool big = stream.byteOrder() == QDataStream::BigEndian;
    const uchar* p = buf;
    const qint64 time = KyFrameFormat::take<qint64>(p, big);
    const qint32 adcCount = KyFrameFormat::take<qint32>(p, big);
    if (quint32(adcCount) > quint32(MaxAnalogChannels)) {
        qCWarning(kyMccdaq) << "KyMccdaqData::read" << ": Invalid ADC channel count: " << adcCount;
        return nullptr;
    }
    double analog[MaxAnalogChannels] = {};
    for (int i = 0; i < adcCount; ++i)
        analog[i] = takeDouble(p, big);
    p = buf + 204;
    const qint32 digCount = KyFrameFormat::take<qint32>(p, big);
    const quint32 word = KyFrameFormat::take<quint32>(p, big);

    auto* datum = new KyMccdaqData(time, adcCount, digCount);
    std::memcpy(datum->m_analog, analog, sizeof analog);
    datum->m_digital = word;
    return datum;
}

void KyMccdaqData::setAnalogValue(int channel, double volts)
{
    if (channel < 0 || channel >= m_adcChannelCount || channel >= MaxAnalogChannels)
        return;
    m_analog[channel] = volts;
}

double KyMccdaqData::getAnalogValue(int channel) const
{
    return channel >= 0 && channel < MaxAnalogChannels ? m_analog[channel] : 0.0;
}

quint64 KyMccdaqData::getTypeID() const
{
    return KyTypeId::MccdaqData;
}

QByteArray KyMccdaqData::toByteArray()
{
    return QByteArray();
}

bool KyMccdaqData::equals(KyData* other)
{
    if (!other || other->getTypeID() != getTypeID() || other->getTimeStampInUs() != m_timeStamp)
        return false;
    auto* o = static_cast<KyMccdaqData*>(other);
    if (o->getSensorAccuracy() != getSensorAccuracy() || o->getNumberOfValues() != getNumberOfValues())
        return false;
    for (unsigned int i = 0; i < getNumberOfValues(); ++i) {
        const Value a = getValue(i);
        const Value b = o->getValue(i);
        if (a.unitClass != b.unitClass || a.name != b.name || a.value != b.value)
            return false;
    }
    return o->m_digital == m_digital;
}

QScriptValue KyMccdaqData::toScriptValue(QScriptEngine* engine)
{
    QScriptValue array = engine->newArray(9);
    for (unsigned int i = 0; i < getNumberOfValues(); ++i)
        array.setProperty(i, QScriptValue(getValue(i).value));
    return array;
}

QObject* KyMccdaqData::createQData()
{
    return new KyMccdaqQData(this);
}

KyDataRowRenderer* KyMccdaqData::getDataRowRenderer()
{
    return &s_rowRenderer;
}

KySensorData::Value KyMccdaqData::getValue(unsigned int index) const
{
    Value v;
    if (index >= unsigned(ValueCount)) {
        v.unitClass = UnitInvalid;
        return v;
    }
    v.name = valueName(index);
    if (index < unsigned(MaxAnalogChannels)) {
        v.unitClass = UnitVolt;
        v.value = m_analog[index];
    } else {
        v.unitClass = UnitNone2;
        v.value = (m_digital >> ((index - MaxAnalogChannels) % 32)) & 1u ? 1.0 : 0.0;
    }
    return v;
}
