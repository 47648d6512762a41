#ifndef KYCANFRAMEDATA_H
#define KYCANFRAMEDATA_H

#include "kysaedata.h"

#include <QtCore/QString>

class QDataStream;

// A classic CAN frame (up to 8 data bytes) as CAN channels deliver it. Owns
// its 33-byte record layout in packet log data files (big-endian):
//   0  qint64 time stamp - record start time
//   8  qint64 device time stamp
//  16  int32  flag word
//  20  int32  identifier
//  24  uint8  length
//  25  8 data bytes, whatever the length
// Trace texts are computed on first request and cached.
class KYLIB_EXPORT KyCANFrameData : public KySAEData
{
public:
    static constexpr uint MaxLength = 8;

    // Copies length bytes of data and zeroes the rest of the payload. A
    // length above 8 is cut to 8; a null data pointer gives zero bytes. The
    // statistics marker is set for flag 0x10000 with identifier bits
    // 0xC0xxxxxx.
    KyCANFrameData(uint id, const uchar* data, uint length, uint flags,
                   qint64 deviceTimeStampInUs, qint64 timeStampInUs);

    // Reads one record; null (with a warning) when the stored length is
    // above 8. The time stamp stays relative to the record start.
    static KyCANFrameData* read(QDataStream& stream);
    void save(QDataStream& stream, qint64 recordStartTimeInUs);

    static int getEntitySizeInBytes() { return 33; }
    static int getSeekCacheSize() { return 4000; }

    quint32 getId() const override { return m_id; }
    quint32 getFlags() const override { return m_flags; }
    uint size() const { return m_length; }
    const uchar* getMsg() const { return m_data; }
    const uchar* data() const { return m_data; }
    qint64 getDeviceTimeStampInUs() const { return m_deviceTimeStamp; }
    void setFlag(uint bits) { m_flags |= bits; }

    quint64 getTypeID() const override;
    // The first length payload bytes.
    QByteArray toByteArray() override;
    // Same kind, times, identifier, flags, length and all 8 payload bytes.
    bool equals(KyData* other) override;
    // [time, device time, flags, id, data array of length 8].
    QScriptValue toScriptValue(QScriptEngine* engine) override;
    // A new KyCANFrameQData; the caller owns it.
    QObject* createQData() override;

    QString getFlagsFormat() override;
    QString getTimeFormat() override;
    QString getApplicationTimeFormat(KySource* source) override;
    QString getIDFormat() override;
    QString getDLCFormat() override;
    QString getDataFormat(int line) override;
    int getNumberOfLinesToRender(int& extra) override;
    int getDataFormatMaxLength() override;
    KySAEData* clone() override;
    // Copies up to 8 bytes and zeroes the rest; length and texts stay.
    void setSAEData(const QByteArray& bytes) override;

protected:
    ~KyCANFrameData() override;

private:
    quint32 m_id;
    uchar m_data[MaxLength];
    quint32 m_length;
    quint32 m_flags;
    qint64 m_deviceTimeStamp;

    QString m_flagsText;
    QString m_timeText;
    QString m_idText;
    QString m_dlcText;
    QString m_applicationTimeText;
    QString m_dataText;
};

#endif // KYCANFRAMEDATA_H
