#ifndef KYDATA_H
#define KYDATA_H

#include "kylib_global.h"
#include "kyrefcountingobjbase.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QVariant>

class QObject;
class QScriptEngine;
class QScriptValue;
class KyDataRowRenderer;

// One time-stamped datum of a source: the base of every record kind.
//
// Records are counted objects (a new one floats), created by a source's
// worker and shared between threads without a lock: a record is never
// changed after it was put into a queue or ring buffer or handed to a
// listener. The kind is told by getTypeID() (see kytypeids.h).
class KYLIB_EXPORT KyData : public KyRefCountingObjBase
{
public:
    explicit KyData(qint64 timeStampInUs);
    // Copies time stamp and statistics marker; the copy is a new floating
    // object with its own count.
    KyData(const KyData& other);
    KyData& operator=(const KyData& other);

    virtual quint64 getTypeID() const = 0;
    // The record's payload bytes.
    virtual QByteArray toByteArray() = 0;
    // Value equality with another record.
    virtual bool equals(KyData* other) = 0;
    virtual QScriptValue toScriptValue(QScriptEngine* engine) = 0;
    // A new read-only view object for QML; the caller owns it.
    virtual QObject* createQData() = 0;
    // The shared renderer that draws the record as a trace row, or null.
    virtual KyDataRowRenderer* getDataRowRenderer();

    // Microseconds on the clock of the source that made the record.
    qint64 getTimeStampInUs() const { return m_timeStamp; }
    void setTimeStampInUs(qint64 timeStampInUs) { m_timeStamp = timeStampInUs; }
    // Statistics records (bus load, error counters) besides real traffic.
    bool isStatisticData() const { return m_statisticData; }

    // The bytes of toByteArray(), one int QVariant (0..255) per byte.
    QList<QVariant> getVariantData();

protected:
    ~KyData() override;

    qint64 m_timeStamp;
    bool m_statisticData = false;
};

#endif // KYDATA_H
