// Bytes of the ASC lines and BLF objects shared by the CAN log exports. Runs
// on the export threads.
#include "kycanexportformat.h"

#include "kyblf.h"
#include "kycanfdframedata.h"
#include "kycanframedata.h"
#include "kysession.h"

#include <QtCore/QLocale>

#include <limits>

namespace KyCANExportFormat {

namespace {

const char kHexDigits[] = "0123456789abcdef";

void appendSpaces(QByteArray& out, int count)
{
    if (count > 0)
        out.append(count, ' ');
}

// The common part of a CAN FD line: time, "CANFD", channel and direction.
void appendFdPrefix(QByteArray& out, qint64 timeInUs, int channel, quint32 flags)
{
    appendAscTime(out, timeInUs);
    out.append(" CANFD   ");
    appendDecimal(out, channel);
    out.append((flags & FlagTx) ? "  Tx" : "  Rx");
}

} // namespace

QString textDate(const QDateTime& dateTime)
{
    return QLocale::c().toString(dateTime, QStringLiteral("ddd MMM d hh:mm:ss yyyy"));
}

QByteArray ascHeader(const QDateTime& start, bool fd)
{
    const QByteArray date = textDate(start).toLatin1();
    QByteArray out;
    out.append("date ").append(date).append('\n');
    out.append("base hex  timestamps absolute\n");
    out.append("no internal events logged\n");
    out.append(fd ? "Begin TriggerBlock " : "Begin Triggerblock ").append(date).append('\n');
    out.append("   0.000000 Start of measurement\n");
    return out;
}

QByteArray ascTrailer()
{
    return QByteArrayLiteral("End Triggerblock\n");
}

void appendHexByte(QByteArray& out, uchar byte)
{
    const char text[2] = {kHexDigits[byte >> 4], kHexDigits[byte & 0xf]};
    out.append(text, 2);
}

void appendHex(QByteArray& out, quint64 value, int width, char fill)
{
    char buffer[24];
    int n = 0;
    do {
        buffer[n++] = kHexDigits[value & 0xf];
        value >>= 4;
    } while (value != 0);
    if (width > n)
        out.append(width - n, fill);
    while (n > 0)
        out.append(buffer[--n]);
}

void appendDecimal(QByteArray& out, qint64 value, int width, char fill)
{
    char buffer[24];
    int n = 0;
    const bool negative = value < 0;
    quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    do {
        buffer[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        buffer[n++] = '-';
    if (width > n)
        out.append(width - n, fill);
    while (n > 0)
        out.append(buffer[--n]);
}

void appendAscTime(QByteArray& out, qint64 timeInUs)
{
    // "%11.6lf" of timeInUs / 1e6, done in integers: exact and fast.
    const bool negative = timeInUs < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(timeInUs) : quint64(timeInUs);
    char buffer[32];
    int n = 0;
    quint64 fraction = magnitude % 1000000;
    for (int i = 0; i < 6; ++i) {
        buffer[n++] = char('0' + fraction % 10);
        fraction /= 10;
    }
    buffer[n++] = '.';
    quint64 seconds = magnitude / 1000000;
    do {
        buffer[n++] = char('0' + seconds % 10);
        seconds /= 10;
    } while (seconds != 0);
    if (negative)
        buffer[n++] = '-';
    if (n < 11)
        out.append(11 - n, ' ');
    while (n > 0)
        out.append(buffer[--n]);
}

int fdDlcCode(uint length)
{
    if (length <= 8)
        return int(length);
    switch (length) {
    case 12: return 9;
    case 16: return 10;
    case 20: return 11;
    case 24: return 12;
    case 32: return 13;
    case 48: return 14;
    case 64: return 15;
    default: return -1;
    }
}

void appendAscCanLine(QByteArray& out, qint64 timeInUs, int channel, quint32 id, quint32 flags, const uchar* data,
                      uint length)
{
    appendAscTime(out, timeInUs);
    out.append(' ');
    appendDecimal(out, channel);
    out.append(' ');
    if (flags & FlagErrorFrame) {
        out.append("ErrorFrame     10 50 00 00\n");
        return;
    }
    appendHex(out, id, 8, ' ');
    out.append((flags & FlagExtended) ? "x      " : "       ");
    out.append((flags & FlagTx) ? "Tx   " : "Rx   ");
    if (flags & FlagRemote) {
        // A remote frame carries its DLC but no bytes; written as "d" with
        // bytes it would read back as a data frame.
        out.append("r ");
        appendDecimal(out, qMin<uint>(length, 8));
        out.append('\n');
        return;
    }
    length = qMin<uint>(length, 8);
    out.append("d ");
    appendDecimal(out, length);
    out.append(' ');
    for (uint i = 0; i < length; ++i) {
        if (i != 0)
            out.append(' ');
        appendHexByte(out, data[i]);
    }
    out.append('\n');
}

void appendAscCanFdLine(QByteArray& out, qint64 timeInUs, int channel, quint32 id, quint32 flags,
                        const uchar* data, uint length)
{
    appendFdPrefix(out, timeInUs, channel, flags);
    if (flags & FlagErrorFrame) {
        out.append(" ErrorFrame\n");
        return;
    }
    length = qMin<uint>(length, 64);
    const bool remote = (flags & FlagRemote) != 0;
    const uint dataLength = remote ? 0 : length;
    appendHex(out, id, 11, ' ');
    out.append((flags & FlagExtended) ? 'x' : ' ');
    appendSpaces(out, 34);
    out.append((flags & FlagBrs) ? "1 " : "0 ");
    out.append((flags & FlagEsi) ? "1 " : "0 ");
    const int code = fdDlcCode(length);
    if (code < 0)
        appendDecimal(out, length);
    else
        out.append(kHexDigits[code]);
    out.append(' ');
    appendDecimal(out, dataLength);
    out.append(' ');
    for (uint i = 0; i < dataLength; ++i) {
        appendHexByte(out, data[i]);
        out.append(' ');
    }
    appendDecimal(out, 0, 8);
    out.append(' ');
    const bool extended = (flags & FlagExtended) != 0;
    const uint bits = 8 * dataLength + (dataLength <= 16 ? 49 : 53) + (extended ? 18 : 0);
    appendDecimal(out, bits, 5);
    out.append(' ');
    quint32 vectorFlags = (flags & FlagTx) ? 0x40 : 0x201000;
    if (flags & FlagFd)
        vectorFlags |= 0x1000;
    if (flags & FlagBrs)
        vectorFlags |= 0x2000;
    if (flags & FlagEsi)
        vectorFlags |= 0x4000;
    if (remote)
        vectorFlags |= 0x10;
    appendHex(out, vectorFlags, 0, ' ');
    out.append(' ');
    for (int i = 0; i < 5; ++i) {
        appendDecimal(out, 0, 9);
        out.append(' ');
    }
    out.append('\n');
}

void appendAscMarkerLine(QByteArray& out, qint64 timeInUs, int channel, const QStringList& values)
{
    appendAscTime(out, timeInUs);
    out.append(' ');
    appendDecimal(out, channel);
    out.append(" Marker     ");
    for (const QString& value : values)
        out.append(" *** ").append(value.toUtf8()).append(" *** ");
    out.append('\n');
}

void toSystemTime(const QDateTime& dateTime, int milliseconds, Vector::BLF::SYSTEMTIME& out)
{
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    out.wYear = uint16_t(date.year());
    out.wMonth = uint16_t(date.month());
    out.wDayOfWeek = uint16_t(date.dayOfWeek() % 7); // Qt: 7 = Sunday
    out.wDay = uint16_t(date.day());
    out.wHour = uint16_t(time.hour());
    out.wMinute = uint16_t(time.minute());
    out.wSecond = uint16_t(time.second());
    out.wMilliseconds = uint16_t(milliseconds);
}

void sessionToSystemTimes(const KySession* session, Vector::BLF::SYSTEMTIME& start, Vector::BLF::SYSTEMTIME& last,
                          qint64 startOffsetInUs)
{
    start = Vector::BLF::SYSTEMTIME();
    last = Vector::BLF::SYSTEMTIME();
    const QDateTime date = session->getStartDateTime();
    if (!date.isValid())
        return;
    const QDateTime exact = date.addMSecs(qint64(session->getStartDateTimeUSecs() / 1000) - date.time().msec());
    const QDateTime end = exact.addMSecs(session->getEndTimeInUs() / 1000);
    const QDateTime first = exact.addMSecs(startOffsetInUs / 1000);
    toSystemTime(first, first.time().msec(), start);
    toSystemTime(end, end.time().msec(), last);
}

namespace {

// earliestInUs rounded down to a whole unit (µs), without overflow at the
// bottom; 0 when it is not negative.
qint64 startOffset(qint64 earliestInUs, qint64 unitInUs)
{
    if (earliestInUs >= 0)
        return 0;
    const qint64 lowest = std::numeric_limits<qint64>::min() / unitInUs;
    const qint64 units = earliestInUs / unitInUs - (earliestInUs % unitInUs != 0 ? 1 : 0);
    return qMax(units, lowest) * unitInUs;
}

} // namespace

qint64 blfStartOffsetInUs(qint64 earliestInUs)
{
    return startOffset(earliestInUs, 1000);
}

qint64 ascStartOffsetInUs(qint64 earliestInUs)
{
    return startOffset(earliestInUs, 1000000);
}

BlfRecordWriter::Result BlfRecordWriter::write(KySAEData* record, int channel, bool countFdRecords)
{
    const uchar* data = nullptr;
    uint length = 0;
    bool fdRecord = false;
    if (auto* fd = dynamic_cast<KyCANFDFrameData*>(record)) {
        data = fd->getMsg();
        length = fd->size();
        fdRecord = true;
    } else if (auto* can = dynamic_cast<KyCANFrameData*>(record)) {
        data = can->getMsg();
        length = can->size();
    } else {
        return Skipped;
    }
    Counts& counts = m_counts[size_t(channel) & 0xff];
    const quint32 flags = record->getFlags();
    const quint64 timeNs = quint64(record->getTimeStampInUs() - m_startOffsetInUs) * 1000;

    if (record->isStatisticData()) {
        if ((record->getId() & 0x3FFFFFFF) != 1)
            return Skipped;
        auto* statistic = new Vector::BLF::CanDriverStatistic;
        statistic->objectTimeStamp = timeNs;
        statistic->channel = uint16_t(channel);
        statistic->busLoad = length > 0 ? data[0] : 0;
        statistic->standardDataFrames = uint32_t(counts.standard);
        statistic->extendedDataFrames = uint32_t(counts.extended);
        statistic->errorFrames = uint32_t(counts.errors);
        statistic->overloadFrames = uint32_t(counts.overruns);
        m_file->write(statistic);
        return Statistic;
    }
    // Markers and other internal frames are no bus traffic.
    if (flags & FlagInternal)
        return Skipped;
    if (flags & FlagErrorFrame) {
        auto* error = new Vector::BLF::CanErrorFrame;
        error->objectTimeStamp = timeNs;
        error->channel = uint16_t(channel);
        m_file->write(error);
        ++counts.errors;
        return ErrorFrame;
    }
    if (!fdRecord || countFdRecords) {
        if (flags & FlagStandard)
            ++counts.standard;
        if (flags & FlagExtended)
            ++counts.extended;
        if (flags & (FlagHwOverrun | FlagSwOverrun))
            ++counts.overruns;
    }
    const quint32 id = record->getId() | ((flags & FlagExtended) ? 0x80000000u : 0u);
    if ((flags & FlagFd) || length > 8) {
        auto* message = new Vector::BLF::CanFdMessage64;
        message->objectTimeStamp = timeNs;
        message->channel = uint8_t(channel);
        const int code = fdDlcCode(length);
        message->dlc = uint8_t(code < 0 ? 0 : code);
        message->id = id;
        // The FD format bit whatever the length: without it readers take a
        // short CAN FD frame for a classic one.
        message->flags = Vector::BLF::CanFdMessage64::EDL;
        if (flags & FlagTx) {
            message->flags |= Vector::BLF::CanFdMessage64::TxAcknowledged;
            message->dir = 1; // where readers look for the direction
        }
        if (flags & FlagBrs)
            message->flags |= Vector::BLF::CanFdMessage64::BRS;
        if (flags & FlagEsi)
            message->flags |= Vector::BLF::CanFdMessage64::ESI;
        message->data.assign(data, data + qMin<uint>(length, 64));
        m_file->write(message);
        return Message;
    }
    auto* message = new Vector::BLF::CanMessage;
    message->objectTimeStamp = timeNs;
    message->channel = uint16_t(channel);
    message->flags = uint8_t(((flags & FlagTx) ? 0x01 : 0x00) | ((flags & FlagRemote) ? 0x80 : 0x00));
    message->dlc = uint8_t(length);
    message->id = id;
    for (uint i = 0; i < length && i < 8; ++i)
        message->data[i] = data[i];
    m_file->write(message);
    return Message;
}

} // namespace KyCANExportFormat
