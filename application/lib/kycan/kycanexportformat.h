#ifndef KYCANEXPORTFORMAT_H
#define KYCANEXPORTFORMAT_H

// The bytes of the CAN log exports that the per-log exporters of this
// library and the session exports of the main program share: Vector ASC
// header and lines, and the BLF objects of CAN and CAN FD records. Plain
// functions on byte buffers, no state but the BLF writer's counts; any
// thread.

#include "kycan_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QStringList>

#include <array>

class KySAEData;

class KySession;

namespace Vector {
namespace BLF {
class File;
struct SYSTEMTIME;
} // namespace BLF
} // namespace Vector

namespace KyCANExportFormat {

// Frame flag bits the exports test (Kvaser CANlib values and the system's own).
enum : quint32 {
    FlagRemote = 0x1,
    FlagStandard = 0x2,
    FlagExtended = 0x4,
    FlagErrorFrame = 0x20,
    FlagTx = 0x40,
    FlagHwOverrun = 0x200,
    FlagSwOverrun = 0x400,
    FlagInternal = 0x10000,
    FlagFd = 0x80000,
    FlagBrs = 0x100000,
    FlagEsi = 0x200000,
};

// "Thu Dec 17 04:25:24 2026": English names whatever the locale.
KYCAN_EXPORT QString textDate(const QDateTime& dateTime);

// The five header lines; fd writes "Begin TriggerBlock" (capital B).
KYCAN_EXPORT QByteArray ascHeader(const QDateTime& start, bool fd);
KYCAN_EXPORT QByteArray ascTrailer();

// Appends the time (µs) as seconds with six decimals, right-aligned in 11.
KYCAN_EXPORT void appendAscTime(QByteArray& out, qint64 timeInUs);

// One classic CAN line with its "\n": error frame, remote frame ("r" and
// the DLC) or data frame. channel counts from 1.
KYCAN_EXPORT void appendAscCanLine(QByteArray& out, qint64 timeInUs, int channel, quint32 id, quint32 flags,
                                   const uchar* data, uint length);
// One CAN FD line with its "\n" (classic frames of a CAN FD log too). A
// remote frame gets its DLC code, data length 0 and no bytes.
KYCAN_EXPORT void appendAscCanFdLine(QByteArray& out, qint64 timeInUs, int channel, quint32 id, quint32 flags,
                                     const uchar* data, uint length);
// A marker line in the classic form (readers skip it as an event they do
// not know): prefix, "Marker     ", then " *** value *** " per value.
KYCAN_EXPORT void appendAscMarkerLine(QByteArray& out, qint64 timeInUs, int channel, const QStringList& values);

// DLC code of a CAN FD data length (0-8, 12 ... 64); -1 for another length.
KYCAN_EXPORT int fdDlcCode(uint length);

// Lowercase hexadecimal helpers.
KYCAN_EXPORT void appendHexByte(QByteArray& out, uchar byte);
KYCAN_EXPORT void appendHex(QByteArray& out, quint64 value, int width, char fill);
KYCAN_EXPORT void appendDecimal(QByteArray& out, qint64 value, int width = 0, char fill = ' ');

// A BLF header time from a local date and time; day of week 0 = Sunday.
KYCAN_EXPORT void toSystemTime(const QDateTime& dateTime, int milliseconds, Vector::BLF::SYSTEMTIME& out);

// The BLF header's measurement start and last object time of a session: its
// local start to the millisecond (the project file keeps the start to the
// second, the session its sub-second part) and that plus the session's
// length. A session without a date gives zero times, which readers take for
// none.
KYCAN_EXPORT void sessionToSystemTimes(const KySession* session, Vector::BLF::SYSTEMTIME& start,
                                       Vector::BLF::SYSTEMTIME& last, qint64 startOffsetInUs = 0);
// A BLF file counts its objects' times from its measurement start, never
// below it. For records as early as earliestInUs (session time, µs) the
// start moves back by the returned offset: 0 when none is before time zero,
// else earliestInUs rounded down to a whole millisecond (the resolution of
// the start). sessionToSystemTimes and BlfRecordWriter take it.
KYCAN_EXPORT qint64 blfStartOffsetInUs(qint64 earliestInUs);
// The same for an ASC file, whose date has whole seconds: 0, or earliestInUs
// rounded down to a whole second. Lines carry record times minus it, the
// date moves by it.
KYCAN_EXPORT qint64 ascStartOffsetInUs(qint64 earliestInUs);

// Turns CAN and CAN FD records into BLF objects, keeping the running frame
// counts of the driver statistics per channel (1 to 255). One export, one
// thread.
class KYCAN_EXPORT BlfRecordWriter
{
public:
    // startOffsetInUs: that of blfStartOffsetInUs; a record's object time is
    // its time minus the offset.
    explicit BlfRecordWriter(Vector::BLF::File* file, qint64 startOffsetInUs = 0)
        : m_file(file), m_startOffsetInUs(startOffsetInUs)
    {
    }

    enum Result { Skipped, Message, ErrorFrame, Statistic };
    // Writes the object of one record (KyCANFrameData or KyCANFDFrameData):
    // the bus-load statistics record as a driver statistic, other
    // statistics and marker records not at all, an error frame as an error
    // frame, a frame with the CAN FD flag or more than 8 bytes as a CAN FD
    // message 64, any other as a CAN message. countFdRecords: whether CAN FD
    // records count in the standard, extended and overrun counts.
    Result write(KySAEData* record, int channel, bool countFdRecords = true);

private:
    struct Counts
    {
        quint64 standard = 0;
        quint64 extended = 0;
        quint64 errors = 0;
        quint64 overruns = 0;
    };
    Vector::BLF::File* m_file;
    qint64 m_startOffsetInUs;
    std::array<Counts, 256> m_counts{};
};

} // namespace KyCANExportFormat

#endif // KYCANEXPORTFORMAT_H
