#ifndef KYMCCDAQDATA_H
#define KYMCCDAQDATA_H

// One capture step of a DAQ board: up to 8 analogue inputs in volts and up to
// 32 digital input lines, sampled together. Made by the source's worker (or
// read from its log on the worker or an export thread), filled once and then
// shared by counted reference and only read.

#include "kymccdaq_global.h"
#include "kysensordata.h"

class QDataStream;

// Log record, 244 bytes, in the byte order of the log stream (big-endian);
// doubles are 8-byte IEEE 754:
//    0  qint64     time stamp - base time given to save, us
//    8  qint32     analogue count n (0 to 8)
//   12  8 doubles  analog[0..n-1], then 0.0 up to eight values
//   76  16 doubles 0.0 (reserved)
//  204  qint32     digital line count
//  208  qint32     digital word (line k in bit k)
//  212  4 qint64   0 (reserved)
class KYMCCDAQ_EXPORT KyMccdaqData : public KySensorData
{
public:
    static constexpr int MaxAnalogChannels = 8;
    static constexpr int MaxDigitalChannels = 32;
    // 8 analogue values followed by 32 digital lines.
    static constexpr int ValueCount = MaxAnalogChannels + MaxDigitalChannels;
    static constexpr int RecordSize = 244;
    static constexpr int SeekCacheSize = 1000;

    // All values 0. The counts are taken as given; the source keeps them
    // within 0..8 and 0..32.
    KyMccdaqData(qint64 timeStampInUs, int adcChannelCount, int digChannelCount);

    // Writes the 244-byte record; the time is stored as time - baseTime.
    void save(QDataStream& stream, qint64 baseTime) const;
    // One record with the time as stored, floating (the caller adopts it).
    // Null at the end of the stream or for a record cut short (stream status
    // ReadPastEnd). A record whose analogue count is above 8 (a negative
    // count too) gives null with a warning and the stream still Ok: its 244
    // bytes are consumed whole, so the next call reads the next record from
    // its start (KyFrameFormat::readNextValidRecord skips it).
    static KyMccdaqData* read(QDataStream& stream);

    // Channels not below the analogue count are ignored.
    void setAnalogValue(int channel, double volts);
    void setDigitalValue(quint32 word) { m_digital = word; }

    int getAdcChannelCount() const { return m_adcChannelCount; }
    int getDigChannelCount() const { return m_digChannelCount; }
    // Channel 0..7; 0 beyond the analogue count.
    double getAnalogValue(int channel) const;
    quint32 getDigitalValue() const { return m_digital; }

    quint64 getTypeID() const override;
    // Empty: the values are not bytes.
    QByteArray toByteArray() override;
    // Same kind, time stamp, accuracy and values (unit class, name, value)
    // and the same digital word.
    bool equals(KyData* other) override;
    // An array of the 40 values in index order.
    QScriptValue toScriptValue(QScriptEngine* engine) override;
    // A new KyMccdaqQData; the caller owns it.
    QObject* createQData() override;
    // The library's one KyMccdaqRowRenderer.
    KyDataRowRenderer* getDataRowRenderer() override;

    Accuracy getSensorAccuracy() const override { return AccuracyHigh; }
    unsigned int getNumberOfValues() const override { return ValueCount; }
    // 0-7: "adc<i>", volts (unit class 13). 8-39: "dig<i-8>", 1.0 when the
    // line's bit is set, else 0.0 (unit class 23), whatever the line count.
    Value getValue(unsigned int index) const override;

protected:
    ~KyMccdaqData() override;

private:
    qint32 m_adcChannelCount;
    double m_analog[MaxAnalogChannels] = {};
    qint32 m_digChannelCount;
    quint32 m_digital = 0;
};

#endif // KYMCCDAQDATA_H
