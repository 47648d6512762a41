#ifndef KYHRMDATA_H
#define KYHRMDATA_H

// One heart-rate sample: the rate in beats per minute a Bluetooth LE
// heart-rate sensor notified, stamped on the project clock when it was
// taken. Made by the source's worker (or read from an "hrm" log on the
// worker or an export thread); filled once, then shared by counted
// reference and only read.

#include "kyhrm_global.h"
#include "kysensordata.h"

class QDataStream;

// Log frame, 26 bytes, in the log stream's byte order (big-endian):
//    0  qint64  time stamp - base time given to save, us
//    8  qint64  device time stamp: written 0, ignored when read
//   16  qint16  overflow flag: written 1 / 0; any value but 0 reads as set
//   18  double  heart rate, BPM (the float widened)
class KYHRM_EXPORT KyHRMData : public KySensorData
{
public:
    static constexpr int RecordSize = 26;
    static constexpr int SeekCacheSize = 2000;

    // Overflow flag clear.
    KyHRMData(qint64 timeStampInUs, float bpm);
    KyHRMData(const KyHRMData& other);
    KyHRMData& operator=(const KyHRMData& other);

    float getBPM() const { return m_bpm; }
    bool isOverflowFlagSet() const { return m_overflow; }
    // Marks the first sample handed on after a listener's queue was full.
    void setOverflowFlag() { m_overflow = true; }

    static int getEntitySizeInBytes() { return RecordSize; }
    static int getSeekCacheSize() { return SeekCacheSize; }

    // Writes the 26-byte frame; the time is stored as time - baseTime.
    void save(QDataStream& stream, qint64 baseTime) const;
    // One frame with the time as stored, floating (the caller adopts it);
    // null at the end of the stream or for a frame cut short.
    static KyHRMData* read(QDataStream& stream);

    quint64 getTypeID() const override;
    // Empty: the value is not bytes.
    QByteArray toByteArray() override;
    // Another heart-rate sample whose value equals this rate.
    bool equals(KyData* other) override;
    // [time in us, accuracy 3, BPM].
    QScriptValue toScriptValue(QScriptEngine* engine) override;
    // A new KyHRMQData; the caller owns it.
    QObject* createQData() override;

    Accuracy getSensorAccuracy() const override { return AccuracyHigh; }
    unsigned int getNumberOfValues() const override { return 1; }
    // Any index: "Heart rate" in BPM.
    Value getValue(unsigned int index) const override;

protected:
    ~KyHRMData() override;

private:
    float m_bpm;
    bool m_overflow = false;
};

#endif // KYHRMDATA_H
