#ifndef KYCANFRAMEDATA_H
#define KYCANFRAMEDATA_H

#include "kybusframedata.h"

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
class KYLIB_EXPORT KyCANFrameData : public KyBusFrameData<8>
{
public:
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

    quint64 getTypeID() const override;
    // A new KyCANFrameQData; the caller owns it.
    QObject* createQData() override;

    QString getFlagsFormat() override;
    QString getTimeFormat() override;
    QString getIDFormat() override;
    QString getDLCFormat() override;
    QString getDataFormat(int line) override;
    int getNumberOfLinesToRender(int& extra) override;
    int getDataFormatMaxLength() override;
    KySAEData* clone() override;

protected:
    ~KyCANFrameData() override;

private:
    QString m_dataText;
};

#endif // KYCANFRAMEDATA_H
