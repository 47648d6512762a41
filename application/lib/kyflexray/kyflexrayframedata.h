#ifndef KYFLEXRAYFRAMEDATA_H
#define KYFLEXRAYFRAMEDATA_H

#include "kyflexray_global.h"
#include "kybusframedata.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class QDataStream;

// One FlexRay frame, or one information, error or status event of a FlexRay
// channel. Built on the FlexRay source's capture worker thread, then only
// read through counted references (flags may still be set by the owner
// before dispatch).
//
// Record in "frg" packet logs, 279 bytes in the stream's byte order:
//   0  qint64 time - base time given to save (negative for a record older
//      than the base, e.g. pre-trigger frames)
//   8  qint64 event time (capture clock when the source received the item)
//  16  quint32 flags
//  20  quint16 slot id (low 16 bits)
//  22  quint8 cycle count
//  23  quint16 length
//  25  254 payload bytes, always all of them
// The cycle repetition is not stored.
//
// Trace texts and data lines are computed on first use and cached; a
// record's renderers are called from one thread at a time.
class KYFLEXRAY_EXPORT KyFlexRayFrameData : public KyBusFrameData<254>
{
public:
    static constexpr int RecordSize = 279;

    // Flag bits; the driver channel sets all but FlagSoftwareOverrun.
    static constexpr quint32 FlagStartup = 0x1;
    static constexpr quint32 FlagSync = 0x2;
    static constexpr quint32 FlagNullFrame = 0x4;
    static constexpr quint32 FlagStartCycle = 0x8; // with FlagInfo: four qint32 in the payload
    static constexpr quint32 FlagPayloadPreamble = 0x10;
    static constexpr quint32 FlagContentError = 0x20;
    static constexpr quint32 FlagTransmitted = 0x40;
    static constexpr quint32 FlagSyntaxError = 0x80;
    static constexpr quint32 FlagSlotBoundaryViolation = 0x100;
    static constexpr quint32 FlagTxConflict = 0x200;
    static constexpr quint32 FlagHardwareOverrun = 0x800;
    static constexpr quint32 FlagSoftwareOverrun = 0x1000;
    static constexpr quint32 FlagChannelA = 0x2000;
    static constexpr quint32 FlagChannelB = 0x4000;
    static constexpr quint32 FlagInfo = 0x8000;
    static constexpr quint32 FlagError = 0x10000;  // payload is UTF-8 text
    static constexpr quint32 FlagStatus = 0x20000; // payload is UTF-8 text

    // Copies length bytes of data (none when data is null) and zeroes the
    // rest of the payload. A length above 254 is cut to 254. Cycle
    // repetition 1.
    KyFlexRayFrameData(quint32 slotId, quint8 cycleCount, const quint8* data, quint32 length, quint32 flags,
                       qint64 eventTimeInUs, qint64 timeStampInUs);

    // Every field, the rendered texts and data lines included; the move
    // forms take over the data lines. The copy is a new floating object.
    KyFlexRayFrameData(const KyFlexRayFrameData& other) = default;
    KyFlexRayFrameData(KyFlexRayFrameData&& other) = default;
    KyFlexRayFrameData& operator=(const KyFlexRayFrameData& other) = default;
    KyFlexRayFrameData& operator=(KyFlexRayFrameData&& other) = default;

    // Reads one record. Null at the end of the stream, and null with the
    // warning "Invalid size on FlexRay frame" for a record whose length is
    // above 254: that record's 279 bytes are consumed all the same, so the
    // next call reads the record after it.
    static KyFlexRayFrameData* read(QDataStream& stream);
    void save(QDataStream& stream, qint64 baseTimeInUs);

    static int getEntitySizeInBytes() { return RecordSize; }
    static int getSeekCacheSize() { return 2000; }

    // The slot id is getId, the event time the device time stamp.
    int getCycleCount() const override { return m_cycleCount; }
    qint64 getEventTimeInUs() const { return m_deviceTimeStamp; }
    quint8 getCycleRepetition() const { return m_cycleRepetition; }
    void setCycleRepetition(quint8 repetition) { m_cycleRepetition = repetition; }

    quint64 getTypeID() const override;
    // The frame fields KyBusFrameData compares, and the cycle count.
    bool equals(KyData* other) override;
    // [time, event time, flags, slot id, cycle, array of max(8, length) with the payload].
    QScriptValue toScriptValue(QScriptEngine* engine) override;
    // A new KyFlexRayFrameQData; the caller owns it.
    QObject* createQData() override;

    QString getFlagsFormat() override;
    QString getTimeFormat() override;
    QString getIDFormat() override;
    QString getDLCFormat() override;
    // Empty for a line at or beyond the number of data lines.
    QString getDataFormat(int line) override;
    int getNumberOfLinesToRender(int& firstDataLine) override;
    int getDataFormatMaxLength() override;
    // Same frame, cycle repetition 1, nothing rendered.
    KySAEData* clone() override;

protected:
    ~KyFlexRayFrameData() override;

private:
    void renderDataLinesFormat();
    void appendDataLine(const QString& line);

    quint8 m_cycleCount;
    quint8 m_cycleRepetition = 1;
    QStringList m_dataLines;
    int m_longestLine = 0;
    int m_firstDataLine = -1;
};

#endif // KYFLEXRAYFRAMEDATA_H
