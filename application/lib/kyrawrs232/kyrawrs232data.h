#ifndef KYRAWRS232DATA_H
#define KYRAWRS232DATA_H

// One packet received on a serial port, or one block of bytes or text sent
// through it, as a bus-frame record. Filled by one thread (the capture
// worker or a sender) and only read afterwards; setOverrunFlag is applied by
// the capture worker before the record is dispatched. The trace texts and
// rendered data lines are cached on first use without a lock: render a
// record on one thread at a time.

#include "kyrawrs232_global.h"
#include "kysaedata.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QDataStream;
class KySource;

// The "rs2" packet log, big-endian, QDataStream version 12.
//
// main frame (24 bytes):
//    0  qint64 time - base time given to save
//    8  qint32 flags, Extended always set
//   12  qint32 data length n
//   16  qint64 position of the side entry in the side stream
//
// side entry (in the ".data" side file, after its magic and header text):
//    0      qint32 data length n (equal to the main frame's)
//    4      n bytes of data
//    4 + n  qint8 entry version (3)
//    5 + n  qint64 end time - base time (-1 stays -1: no end time)
//   13 + n  qint32 delay in us
//   17 + n  qint32 buffer level in bytes
// A version 2 entry ends after the end time; the entry of a record without
// the Extended flag ends after the data.
class KYRAWRS232_EXPORT KyRawRS232Data : public KySAEData
{
public:
    enum Flag : quint32 {
        Received = 0x4,
        // Not set by the serial source: the data renders as one line of text.
        Message = 0x8,
        // Records were lost before this one.
        Overrun = 0x20,
        Tx = 0x40,
        // Modem lines high when the packet was made.
        DTR = 0x80,
        DSR = 0x100,
        DCD = 0x200,
        RI = 0x400,
        RTS = 0x800,
        CTS = 0x1000,
        Text = 0x200000,
        // Set on every record written: its side entry carries a version.
        Extended = 0x400000
    };

    // The main log ("rs2") and its side file.
    static constexpr const char* LogSuffix = "rs2";
    static constexpr quint64 LogMagic = 0xff18bda9ca8cf4cbULL;
    static constexpr const char* LogHeaderText = "Pelkora RS232 data file";
    static constexpr quint64 SideMagic = 0xff14bda7ca9ce4cbULL;
    static constexpr const char* SideHeaderText = "RS232 packet data log file";
    // Appended to the side header text of a log that continues a recording.
    static constexpr const char* BreakMark = " [BREAK]";
    static constexpr int EntryVersion = 3;

    // Times in us; endTime -1 when the packet's end is unknown. delay: us
    // the first bytes had waited in the port; bufferLevel: bytes still
    // waiting when the record was made (both 0 for sends).
    KyRawRS232Data(quint32 flags, const QByteArray& data, qint64 time, qint64 endTime, int delay,
                   int bufferLevel);
    // Every field, caches included; the copy is a new floating record.
    KyRawRS232Data(const KyRawRS232Data& other);
    KyRawRS232Data& operator=(const KyRawRS232Data& other);

    static int getEntitySizeInBytes() { return 24; }

    // Writes the main frame to main and the side entry at side's current
    // position (taken before anything is written); times are stored as
    // time - baseTime. Always with the Extended flag and a version 3 entry.
    void save(QDataStream& main, QDataStream& side, qint64 baseTime) const;
    // The next record with its times as stored, or null: at the main
    // stream's end (no warning); with one warning when the side entry
    // cannot be reached, its length differs from the main frame's, or the
    // length is negative or runs past the side stream's end (refused before
    // anything is allocated for it). The main frame is consumed either way.
    static KyRawRS232Data* read(QDataStream& main, QDataStream& side);
    // The next record read() gives, skipping the ones it refuses: a damaged
    // entry costs that record only, not the rest of the log. Null at the
    // main stream's end or once it fails.
    static KyRawRS232Data* readNextValid(QDataStream& main, QDataStream& side);

    quint64 getTypeID() const override;
    // The data.
    QByteArray toByteArray() override;
    // Same type, time, flags and bytes.
    bool equals(KyData* other) override;
    // [time, [byte, ...]], the bytes as numbers 0..255.
    QScriptValue toScriptValue(QScriptEngine* engine) override;
    // A new KyRawRS232QData; the caller owns it.
    QObject* createQData() override;

    quint32 getId() const override { return 0; }
    quint32 getFlags() const override { return m_flags; }
    // Seven characters, "   ----" marked: "Tx" at 0-1, "*" at 2 (Overrun),
    // "T"/"S" at 3 (DTR/DSR), "C"/"R" at 4 (DCD/RI), "E" at 4 (Message).
    QString getFlagsFormat() override;
    QString getTimeFormat() override;
    QString getApplicationTimeFormat(KySource* source) override;
    // "%8d" of the id (0).
    QString getIDFormat() override;
    // "%4d" of the data length.
    QString getDLCFormat() override;
    // Data line number line: an optional header (flag names, TX time, delay,
    // buffer level), then a hex dump, a text rendering or one message line.
    QString getDataFormat(int line) override;
    // firstDataLine: index of the first hex-dump line, -1 when the body is
    // not a hex dump.
    int getNumberOfLinesToRender(int& firstDataLine) override;
    // Longest rendered line + 2.
    int getDataFormatMaxLength() override;
    // Same flags, data, times, delay and buffer level; caches empty.
    KySAEData* clone() override;
    // Replaces the data; the caches stay as they were.
    void setSAEData(const QByteArray& bytes) override;

    int size() const { return m_data.size(); }
    const QByteArray& data() const { return m_data; }
    qint64 getEndTimeInUs() const { return m_endTime; }
    // (end time - time) / 1000 truncated; 0 without an end time.
    int getTxTimeInMs() const { return m_txTimeMs; }
    int getDelayInUs() const { return m_delay; }
    int getBufferLevel() const { return m_bufferLevel; }
    // Sets the Overrun flag (the trace texts are made again).
    void setOverrunFlag();

protected:
    ~KyRawRS232Data() override;

private:
    void appendDataLine(const QString& line);
    void renderDataLines();
    void renderHexDump();
    void renderText();

    quint32 m_flags;
    QByteArray m_data;
    QString m_flagsText;
    QString m_timeText;
    QString m_idText;
    QString m_lengthText;
    QString m_applicationTimeText;
    QStringList m_lines;
    int m_longestLine = 0;
    qint64 m_endTime;
    int m_txTimeMs;
    int m_delay;
    int m_bufferLevel;
    int m_firstDataLine = -1;
};

#endif // KYRAWRS232DATA_H
