#ifndef KYCANFDFRAMEDATA_H
#define KYCANFDFRAMEDATA_H

#include "kybusframedata.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class QDataStream;

// A CAN FD frame (up to 64 data bytes). Owns its 105-byte record layout in
// packet log data files (big-endian):
//   0  qint64 time stamp - record start time
//   8  qint64 device time stamp
//  16  int32  flag word
//  20  int32  identifier
//  24  uint8  length
//  25  64 data bytes, whatever the length
//  89  qint64 reserved (0), 97 qint64 reserved (0)
// Trace texts are computed on first request and cached; the data column has
// one line per 16 bytes.
class KYLIB_EXPORT KyCANFDFrameData : public KyBusFrameData<64>
{
public:
    // Copies length bytes of data and zeroes the rest of the payload. A
    // length above 64 is cut to 64; a null data pointer gives zero bytes.
    // The identifier is kept as 32 bits. The statistics marker is set for
    // flag 0x10000 with identifier bits 0xC0xxxxxx.
    KyCANFDFrameData(ulong id, const uchar* data, uint length, uint flags,
                     qint64 deviceTimeStampInUs, qint64 timeStampInUs);

    // Reads one record; null (with a warning) when the stored length is
    // above 64. The time stamp stays relative to the record start.
    static KyCANFDFrameData* read(QDataStream& stream);
    void save(QDataStream& stream, qint64 recordStartTimeInUs);

    static int getEntitySizeInBytes() { return 105; }
    static int getSeekCacheSize() { return 4000; }

    quint64 getTypeID() const override;
    // A new KyCANFDFrameQData; the caller owns it.
    QObject* createQData() override;

    QString getFlagsFormat() override;
    // Always the millisecond form.
    QString getTimeFormat() override;
    QString getIDFormat() override;
    QString getDLCFormat() override;
    // One line of the data column; empty outside the lines.
    QString getDataFormat(int line) override;
    int getNumberOfLinesToRender(int& extra) override;
    int getDataFormatMaxLength() override;
    KySAEData* clone() override;

protected:
    ~KyCANFDFrameData() override;

private:
    void buildDataLines();
    void appendLine(const QString& line);

    QStringList m_dataLines;
    int m_maxLineLength = 0;
    bool m_dataLinesBuilt = false;
};

#endif // KYCANFDFRAMEDATA_H
