// KyHRMData: the heart-rate sample, its 26-byte log frame and its views.
// save and read run on the source's worker or an export thread; the views
// on the GUI thread.
#include "kyhrmdata.h"

#include "kyframeformat.h"
#include "kyhrmqdata.h"
#include "kytypeids.h"

#include <QtCore/QDataStream>
#include <QtScript/QScriptEngine>
#include <QtScript/QScriptValue>

#include <cstring>

KyHRMData::KyHRMData(qint64 timeStampInUs, float bpm) : KySensorData(timeStampInUs), m_bpm(bpm) {}

// The base is built from the time stamp alone and not copied, so the new sample takes over no
// other base state, and its references are counted separately.
KyHRMData::KyHRMData(const KyHRMData& other)
    : KySensorData(other.m_timeStamp), m_bpm(other.m_bpm), m_overflow(other.m_overflow)
{
}

KyHRMData& KyHRMData::operator=(const KyHRMData& other)
{
    // Assigns the sample's values only; the base's operator= is not called.
    m_timeStamp = other.m_timeStamp;
    m_bpm = other.m_bpm;
    m_overflow = other.m_overflow;
    return *this;
}

KyHRMData::~KyHRMData() = default;

void KyHRMData::save(QDataStream& stream, qint64 baseTime) const
{
    const bool big = stream.byteOrder() == QDataStream::BigEndian;
    uchar buf[RecordSize];
    uchar* p = buf;
    // Each put moves p on by the size of its type, so the order of the calls is the frame layout:
    // offsets 0, 8, 16 and 18, ending at 26. A stamp of 5000000 with base 2000000 is stored as
    // 3000000.
    KyFrameFormat::put<qint64>(p, m_timeStamp - baseTime, big);
    KyFrameFormat::put<qint64>(p, 0, big);
    KyFrameFormat::put<qint16>(p, m_overflow ? 1 : 0, big);
    const double bpm = m_bpm;
    quint64 bits;
    // The bits travel as an integer so that put can apply the byte order to them; memcpy copies
    // them without breaking the aliasing rules.
    std::memcpy(&bits, &bpm, sizeof bits);
    KyFrameFormat::put<quint64>(p, bits, big);
    // Raw bytes go out with no length prefix and no byte swapping by the stream, which is why big
    // was passed to each put.
    stream.writeRawData(reinterpret_cast<const char*>(buf), RecordSize);
}

KyHRMData* KyHRMData::read(QDataStream& stream)
{
    uchar buf[RecordSize];
    if (!KyFrameFormat::readRecord(stream, buf, RecordSize))
        return nullptr;
    const bool big = stream.byteOrder() == QDataStream::BigEndian;
    const uchar* p = buf;
    // Still relative to the base time used by save; nothing is added back here.
    const qint64 time = KyFrameFormat::take<qint64>(p, big);
    // The call has to stay although its result is dropped: it moves p past eight bytes, and
    // without it the flag would be read from offset 8.
    KyFrameFormat::take<qint64>(p, big); // device time: not used
    const bool overflow = KyFrameFormat::take<qint16>(p, big) != 0;
    const quint64 bits = KyFrameFormat::take<quint64>(p, big);
    double bpm;
    std::memcpy(&bpm, &bits, sizeof bpm);
    // Narrowing loses nothing for frames written by save, which widened a float.
    auto* datum = new KyHRMData(time, float(bpm));
    datum->m_overflow = overflow;
    return datum;
}

quint64 KyHRMData::getTypeID() const
{
    return KyTypeId::HRMData;
}

QByteArray KyHRMData::toByteArray()
{
    return QByteArray();
}

bool KyHRMData::equals(KyData* other)
{
    if (!other || other->getTypeID() != KyTypeId::HRMData)
        return false;
    // Compares the rate alone, not the time stamp or overflow flag. Both sides are floats widened
    // to double, so equal rates compare exactly.
    return static_cast<KyHRMData*>(other)->getValue(0).value == double(m_bpm);
}

QScriptValue KyHRMData::toScriptValue(QScriptEngine* engine)
{
    QScriptValue array = engine->newArray(3);
    // A script number is a double, exact for whole microseconds up to 2^53, about 285 years.
    array.setProperty(0, QScriptValue(double(m_timeStamp)));
    array.setProperty(1, QScriptValue(int(getSensorAccuracy())));
    array.setProperty(2, QScriptValue(double(m_bpm)));
    return array;
}

QObject* KyHRMData::createQData()
{
    return new KyHRMQData(this);
}

KySensorData::Value KyHRMData::getValue(unsigned int) const
{
    static const QString name = QStringLiteral("Heart rate");
    Value v;
    v.unitClass = UnitBeatsPerMinute;
    v.name = name;
    v.value = double(m_bpm);
    return v;
}
