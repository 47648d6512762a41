#ifndef KYLINFRAMEDATA_H
#define KYLINFRAMEDATA_H

#include "kylin_global.h"
#include "kybusframedata.h"

#include <QtCore/QString>

class QDataStream;

// One LIN frame: 6-bit identifier (kept as 8 bits), up to 8 data bytes,
// flags and the channel's device time stamp. Built on the LIN source's worker
// thread, then only read through counted references (flags may still be set
// by the owner before dispatch).
//
// Record in "llg" packet logs, 30 bytes in the stream's byte order:
//   0  qint64 time - base time given to save (may be negative)
//   8  qint64 device time stamp
//  16  quint32 flags
//  20  quint8 id
//  21  quint8 length
//  22  8 payload bytes, always all 8
//
// Trace texts are computed on first use and cached; a record's renderers are
// called from one thread at a time.
class KYLIN_EXPORT KyLINFrameData : public KyBusFrameData<8>
{
public:
    // Flag bits.
    static constexpr quint32 FlagParityError = 0x1;
    static constexpr quint32 FlagChecksumError = 0x2;
    static constexpr quint32 FlagNoData = 0x4;
    static constexpr quint32 FlagBitError = 0x8;
    static constexpr quint32 FlagSlaveResponse = 0x10;
    static constexpr quint32 FlagErrorFrame = 0x20;
    static constexpr quint32 FlagTransmitted = 0x40;
    static constexpr quint32 FlagHardwareOverrun = 0x200;
    static constexpr quint32 FlagSoftwareOverrun = 0x400;
    static constexpr quint32 FlagSyncError = 0x800;
    static constexpr quint32 FlagWakeUp = 0x1000;

    // Copies length bytes of data (none when data is null) and zeroes the
    // rest. A length above 8 is cut to 8.
    KyLINFrameData(quint8 id, const quint8* data, quint32 length, quint32 flags, qint64 deviceTimeStampInUs,
                   qint64 timeStampInUs);

    // Reads one record. Null at the end of the stream, and null with the
    // warning "Invalid size on lin frame" for a record whose length byte is
    // above 8: that record's 30 bytes are consumed all the same, so the
    // next call reads the record after it.
    static KyLINFrameData* read(QDataStream& stream);
    void save(QDataStream& stream, qint64 baseTimeInUs);

    static int getEntitySizeInBytes() { return 30; }
    static int getSeekCacheSize() { return 2000; }

    quint64 getTypeID() const override;
    // A new KyLINFrameQData; the caller owns it.
    QObject* createQData() override;

    QString getFlagsFormat() override;
    QString getTimeFormat() override;
    QString getIDFormat() override;
    QString getDLCFormat() override;
    QString getDataFormat(int line) override;
    int getNumberOfLinesToRender(int& firstDataLine) override;
    int getDataFormatMaxLength() override;
    KySAEData* clone() override;
    // Copies up to 8 bytes and zeroes the rest; the length stays. The byte
    // count is taken modulo 256 first.
    void setSAEData(const QByteArray& bytes) override;

protected:
    ~KyLINFrameData() override;

private:
    QString m_dataText;
};

#endif // KYLINFRAMEDATA_H
