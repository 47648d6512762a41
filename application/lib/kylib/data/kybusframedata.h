#ifndef KYBUSFRAMEDATA_H
#define KYBUSFRAMEDATA_H

// The fields and accessors every bus frame record (CAN, CAN FD, LIN,
// FlexRay) has: identifier, flag word, payload of at most N bytes with its
// length, the device time stamp, and the cached trace texts they all render.
// Each record keeps its own packet log layout, type id and column texts; the
// record objects' layout in memory is no part of any file.
//
// Built on the capturing source's worker thread, then only read through
// counted references (flags may still be set by the owner before dispatch).

#include "kyframeformat.h"
#include "kysaedata.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtScript/QScriptEngine>
#include <QtScript/QScriptValue>

#include <cstring>

template <uint N>
class KyBusFrameData : public KySAEData
{
public:
    static constexpr uint MaxLength = N;

    quint32 getId() const override { return m_id; }
    quint32 getFlags() const override { return m_flags; }
    uint size() const { return m_length; }
    const uchar* data() const { return m_data; }
    const uchar* getMsg() const { return m_data; }
    qint64 getDeviceTimeStampInUs() const { return m_deviceTimeStamp; }
    void setFlag(quint32 bits) { m_flags |= bits; }

    // The first length payload bytes.
    QByteArray toByteArray() override { return QByteArray(reinterpret_cast<const char*>(m_data), int(m_length)); }

    // Same type id, times, identifier, flags, length and all N payload bytes.
    bool equals(KyData* other) override
    {
        if (!other || other->getTypeID() != getTypeID())
            return false;
        // One type id stands for one record class, which has this base.
        const auto* o = static_cast<const KyBusFrameData*>(other);
        return o->m_timeStamp == m_timeStamp && o->m_deviceTimeStamp == m_deviceTimeStamp && o->m_id == m_id
            && o->m_flags == m_flags && o->m_length == m_length && std::memcmp(o->m_data, m_data, N) == 0;
    }

    // [time, device time, flags, id, data]; data is an array of N entries of
    // which the first length are set.
    QScriptValue toScriptValue(QScriptEngine* engine) override
    {
        QScriptValue array = engine->newArray(5);
        array.setProperty(0, QScriptValue(double(m_timeStamp)));
        array.setProperty(1, QScriptValue(double(m_deviceTimeStamp)));
        array.setProperty(2, QScriptValue(uint(m_flags)));
        array.setProperty(3, QScriptValue(uint(m_id)));
        QScriptValue bytes = engine->newArray(N);
        for (quint32 i = 0; i < m_length; ++i)
            bytes.setProperty(i, QScriptValue(uint(m_data[i])));
        array.setProperty(4, bytes);
        return array;
    }

    QString getApplicationTimeFormat(KySource* source) override
    {
        return KyFrameFormat::cachedText(m_applicationTimeText,
                                         [&] { return KyFrameFormat::applicationTimeText(m_timeStamp, source); });
    }

    // Copies up to N bytes and zeroes the rest; length and texts stay.
    void setSAEData(const QByteArray& bytes) override
    {
        KyFrameFormat::setPayload(m_data, bytes.constData(), size_t(qMin(bytes.size(), int(N))));
    }

protected:
    // Copies length bytes of data (none when data is null) and zeroes the
    // rest of the payload; a length above N is cut to N.
    KyBusFrameData(quint32 id, const uchar* data, uint length, quint32 flags, qint64 deviceTimeStampInUs,
                   qint64 timeStampInUs)
        : KySAEData(timeStampInUs), m_id(id), m_length(qMin(length, N)), m_flags(flags),
          m_deviceTimeStamp(deviceTimeStampInUs)
    {
        KyFrameFormat::setPayload(m_data, data, m_length);
    }
    ~KyBusFrameData() override = default;

    quint32 m_id;
    uchar m_data[N];
    quint32 m_length;
    quint32 m_flags;
    qint64 m_deviceTimeStamp;

    // Trace texts, filled on first request (KyFrameFormat::cachedText).
    QString m_flagsText;
    QString m_timeText;
    QString m_idText;
    QString m_lengthText;
    QString m_applicationTimeText;
};

#endif // KYBUSFRAMEDATA_H
