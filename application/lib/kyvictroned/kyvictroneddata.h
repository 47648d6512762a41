#ifndef KYVICTRONEDDATA_H
#define KYVICTRONEDDATA_H

// One record of a Victron Energy device: the 29 numeric fields of its
// VE.Direct text blocks (V, I, P, CE, SOC, TTG, H1 .. H23), held raw as the
// device sent them, with the time the record was completed. Made by the
// block reader on the source's worker (or read from a "ved" log on the
// worker or an export thread), filled once and then shared by counted
// reference and only read. getValue() scales to the units of the source's
// parameter table (V = mV / 1000, SOC = tenths of a percent / 10 ...).

#include "kysensordata.h"
#include "kyvictroned_global.h"

class QDataStream;

// Log frame, 256 bytes, in the log stream's byte order (big-endian); doubles
// are 8-byte IEEE 754:
//    0  qint64      time stamp - base time given to save, us
//    8  29 doubles  raw V, I, P, CE, SOC, TTG, H1 .. H23 (H1 at 56, H23 at 232)
//  240  qint64      -1 (reserved)
//  248  qint64      -1 (reserved)
class KYVICTRONED_EXPORT KyVictronEdData : public KySensorData
{
public:
    static constexpr int ValueCount = 29;
    static constexpr int RecordSize = 256;
    static constexpr int SeekCacheSize = 1000;

    // All values 0.
    explicit KyVictronEdData(qint64 timeStampInUs);

    // Writes the 256-byte frame; the time is stored as time - baseTime.
    void save(QDataStream& stream, qint64 baseTime) const;
    // One frame with the time as stored, floating (the caller adopts it);
    // null at the end of the stream or for a frame cut short.
    static KyVictronEdData* read(QDataStream& stream);

    // Raw value i (0..28) as received; others are ignored / read 0.
    void setRawValue(int index, double value);
    double getRawValue(int index) const;
    void setTimeStampInUs(qint64 timeStampInUs) { m_timeStamp = timeStampInUs; }

    quint64 getTypeID() const override;
    // Empty: the values are not bytes.
    QByteArray toByteArray() override;
    // Same kind, time stamp, accuracy and values (unit class, name and
    // value, compared exactly: a NaN never equals).
    bool equals(KyData* other) override;
    // An array of the 29 scaled values in index order.
    QScriptValue toScriptValue(QScriptEngine* engine) override;
    // A new KyVictronEdQData; the caller owns it.
    QObject* createQData() override;

    Accuracy getSensorAccuracy() const override { return AccuracyHigh; }
    unsigned int getNumberOfValues() const override { return ValueCount; }
    // Index 0..28: the name and unit class of the source's table, the raw
    // value divided by its divisor. Others: an empty name, class 0, 0.
    Value getValue(unsigned int index) const override;

protected:
    ~KyVictronEdData() override;

private:
    double m_values[ValueCount] = {};
};

#endif // KYVICTRONEDDATA_H
