#ifndef KYANDROIDSENSORDATA_H
#define KYANDROIDSENSORDATA_H

// One reading of an Android phone sensor: up to ten values with the phone's
// accuracy status. Written by the phone-session import's worker, read by the
// "Android sensor" source's packet worker or an export thread; filled once,
// then shared by counted reference and only read.

#include "kysensordata.h"

#include <QtCore/QStringList>

class QDataStream;

// Log record, 96 bytes, in the stream's byte order (big-endian in logs):
//    0  qint64  time stamp - base time given to save, us
//    8  qint16  accuracy
//   10  qint16  overflow: written 1 / 0; any value but 0 reads as set
//   12  qint32  number of values (0 .. 10)
//   16  10 x double  the values (the floats widened); all ten always
// The unit class and value names come from the source, not the log.
class KyAndroidSensorData : public KySensorData
{
public:
    static constexpr int MaxValues = 10;
    static constexpr int RecordSize = 96;
    static constexpr int SeekCacheSize = 2000;

    // values: count of them (at most 10 are taken); the rest read 0.
    KyAndroidSensorData(qint64 timeStampInUs, qint16 accuracy, int unitClass, const QStringList& valueNames,
                        const float* values, int count, bool overflow = false);

    qint16 getAccuracy() const { return m_accuracy; }
    float getRawValue(int index) const { return m_values[index]; }
    bool isOverflowFlagSet() const { return m_overflow; }
    void setOverflowFlag() { m_overflow = true; }

    // Writes the 96-byte record; the time is stored as time - baseTime.
    void save(QDataStream& stream, qint64 baseTime) const;
    // One record (floating; the caller adopts it) carrying unitClass and
    // valueNames, or null at the end of the stream, for a record cut short,
    // or for a count above 10 (with a warning; the 96 bytes are consumed).
    static KyAndroidSensorData* read(int unitClass, const QStringList& valueNames, QDataStream& stream);

    quint64 getTypeID() const override;
    // Empty: the values are not bytes.
    QByteArray toByteArray() override;
    // Same type, time stamp, accuracy, count and, per value, unit class,
    // name and number.
    bool equals(KyData* other) override;
    // [time in us, accuracy, [values]].
    QScriptValue toScriptValue(QScriptEngine* engine) override;
    // A new KyAndroidSensorQData; the caller owns it.
    QObject* createQData() override;

    Accuracy getSensorAccuracy() const override { return Accuracy(m_accuracy); }
    unsigned int getNumberOfValues() const override { return unsigned(m_count); }
    // The unit class, the index-th value name ("v<index>" without one) and
    // the value.
    Value getValue(unsigned int index) const override;

protected:
    ~KyAndroidSensorData() override;

private:
    qint16 m_accuracy;
    int m_unitClass;
    QStringList m_valueNames;
    int m_count;
    float m_values[MaxValues] = {};
    bool m_overflow;
};

#endif // KYANDROIDSENSORDATA_H
