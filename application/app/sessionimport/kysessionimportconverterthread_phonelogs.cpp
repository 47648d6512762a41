// KySessionImportConverterThread: the four phone log conversions (CAN,
// camera, locations, sensors). Worker thread of the import. The phone logs
// are gzip streams read through KyGZIODevice; each record is decoded from
// its bytes with the byte order of its file.
#include "kysessionimportconverterthread.h"

#include "kyandroidsensordata.h"
#include "kyandroidsensorsource.h"
#include "kycanframedata.h"
#include "kycansource.h"
#include "kycanstatisticsmessage.h"
#include "kyfixedtimer.h"
#include "kygpsdata.h"
#include "kygpssource.h"
#include "kygziodevice.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysession.h"
#include "kysessionimportlog.h"
#include "logfiledata.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QVector>
#include <QtCore/QtEndian>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstring>

namespace {

// Reads fixed-size fields from the inflating device; a short read is the
// end of the stream. Counts the records read, and tells whether the stream
// ended inside one or was damaged, for the report at the end.
class PhoneLogReader
{
public:
    // log: where the fault is reported (the project), or null.
    PhoneLogReader(KyGZIODevice* device, const QString& fileName, KyProject* log)
        : m_device(device), m_fileName(fileName), m_log(log)
    {
    }

    bool read(void* out, int size)
    {
        char* p = static_cast<char*>(out);
        int got = 0;
        while (got < size) {
            const qint64 n = m_device->read(p + got, size - got);
            if (n <= 0) {
                m_ended = true;
                m_partial = got > 0;
                return false;
            }
            got += int(n);
        }
        return true;
    }

    // A record, read whole (for the report's count).
    void countRecord() { ++m_records; }
    // Records read whole so far: the number of the last one.
    qint64 records() const { return m_records; }

    // Once a read found the end: a stream that was damaged or cut short,
    // or that ended inside a record, goes to the project log with the file's
    // name and the records read. True when there was such a fault.
    bool reportFault() const
    {
        const QString text = fault();
        if (!text.isEmpty() && m_log)
            m_log->logMessage(text);
        return !text.isEmpty();
    }

    // A read of the file's header failed: the stream's fault, or that it
    // ended there.
    void reportCutHeader() const
    {
        if (!m_log)
            return;
        if (m_device->hasError())
            reportFault();
        else
            m_log->logMessage(QStringLiteral("ERROR: %1 ends inside its header, nothing imported").arg(m_fileName));
    }

    template <typename T>
    bool get(T& value, bool bigEndian)
    {
        uchar b[sizeof(T)];
        if (!read(b, int(sizeof b)))
            return false;
        value = take<T>(b, bigEndian);
        return true;
    }

    template <typename T>
    static T take(const uchar* b, bool bigEndian)
    {
        using U = typename std::conditional<sizeof(T) == 1, quint8,
                  typename std::conditional<sizeof(T) == 2, quint16,
                  typename std::conditional<sizeof(T) == 4, quint32, quint64>::type>::type>::type;
        U u = bigEndian ? qFromBigEndian<U>(b) : qFromLittleEndian<U>(b);
        T value;
        std::memcpy(&value, &u, sizeof value);
        return value;
    }

private:
    QString fault() const
    {
        if (!m_ended)
            return QString();
        if (m_device->hasError())
            return QStringLiteral("ERROR: %1 is damaged or cut short, %2 records read: %3")
                .arg(m_fileName)
                .arg(m_records)
                .arg(m_device->errorString());
        if (m_partial)
            return QStringLiteral("ERROR: %1 ends inside a record, %2 records read").arg(m_fileName).arg(m_records);
        return QString();
    }

    KyGZIODevice* m_device;
    QString m_fileName;
    KyProject* m_log;
    qint64 m_records = 0;
    bool m_ended = false;
    bool m_partial = false;
};

// The records of one phone log that are not taken: a time outside the
// session's span (or one the arithmetic that brings it onto the session
// clock cannot hold), or an impossible value. Counted, and said once, at the
// end of the file, naming the first of them.
class RefusedRecords
{
public:
    RefusedRecords(const QString& fileName, qint64 endInUs) : m_fileName(fileName), m_endInUs(endInUs) {}

    // True when time lies within the session (0 to its end); valid false:
    // the time overflowed on its way to the session clock.
    bool admitTime(bool valid, qint64 time, qint64 record)
    {
        if (valid && time >= 0 && time <= m_endInUs)
            return true;
        refuse(record, valid ? QStringLiteral("lies at %1 s, outside the session (0 to %2 s)")
                                   .arg(seconds(time), seconds(m_endInUs))
                             : QStringLiteral("has a time beyond the range of session times"));
        return false;
    }

    void refuse(qint64 record, const QString& reason)
    {
        if (m_count++ == 0) {
            m_firstRecord = record;
            m_firstReason = reason;
        }
    }

    void report(KyProject* project) const
    {
        if (m_count == 0 || !project)
            return;
        project->logMessage(QStringLiteral("ERROR: %1: %2 %3 refused; the first, record %4, %5")
                                .arg(m_fileName)
                                .arg(m_count)
                                .arg(m_count == 1 ? QStringLiteral("record") : QStringLiteral("records"))
                                .arg(m_firstRecord)
                                .arg(m_firstReason));
    }

    // Microseconds as seconds with six decimals.
    static QString seconds(qint64 us)
    {
        const quint64 magnitude = us < 0 ? 0 - quint64(us) : quint64(us);
        return QString::asprintf("%s%llu.%06llu", us < 0 ? "-" : "", magnitude / 1000000, magnitude % 1000000);
    }

private:
    QString m_fileName;
    qint64 m_endInUs;
    qint64 m_count = 0;
    qint64 m_firstRecord = 0;
    QString m_firstReason;
};

// (a - b) / divisor * factor without signed overflow; false when the result
// (or a step on the way) does not fit.
bool scaledDifference(qint64 a, qint64 b, qint64 divisor, qint64 factor, qint64* out)
{
    qint64 difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return false;
    return !__builtin_mul_overflow(difference / divisor, factor, out);
}

// A satellite's float (degrees, dB) as the whole number the GPS record
// keeps, truncated toward zero and clamped to [low, high]; NaN gives 0 (in
// range for every field). A float beyond int would be undefined to convert.
int satelliteValue(float value, int low, int high)
{
    if (!(value == value))
        return 0;
    if (value <= float(low))
        return low;
    if (value >= float(high))
        return high;
    return int(value);
}

constexpr quint64 CANLogMagic = KyCANSource::LogMagic;
const QString CANHeaderText = QStringLiteral("Pelkora CAN log, imported from Android device");

} // namespace

bool KySessionImportConverterThread::openPhoneLog(QFile& input)
{
    if (input.open(QIODevice::ReadOnly))
        return true;
    logMessage(QStringLiteral("Failed to open file %1 - %2").arg(input.fileName(), input.errorString()));
    return false;
}

bool KySessionImportConverterThread::openLogOutput(QFile& output, QDataStream& stream)
{
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        logMessage(QStringLiteral("ERROR: failed to open %1 - %2").arg(output.fileName(), output.errorString()));
        return false;
    }
    stream.setDevice(&output);
    stream.setVersion(QDataStream::Qt_4_8);
    stream.setByteOrder(QDataStream::BigEndian);
    return true;
}

qint64 KySessionImportConverterThread::sessionEndInUs() const
{
    if (sessionData && sessionData->timeLengthInUs >= 0)
        return sessionData->timeLengthInUs;
    return MaxSessionLengthInUs;
}

void KySessionImportConverterThread::discardOutput(QFile& output)
{
    output.close();
    if (!output.fileName().isEmpty())
        QFile::remove(output.fileName());
}

bool KySessionImportConverterThread::pastVideo(qint64 time) const
{
    return videoLengthInUs != -1 && time > videoLengthInUs;
}

void KySessionImportConverterThread::keepRecord(qint64 time)
{
    if (time > lastDataTimeInUs)
        lastDataTimeInUs = time;
}

// --- CAN --------------------------------------------------------------------

KyDataSource* KySessionImportConverterThread::canSourceFor(int channel)
{
    for (const KyReference<KyDataSource>& s : qAsConst(existingSources)) {
        auto* can = qobject_cast<KyCANSource*>(s.data());
        if (can && (channel < 0 || can->getDevice() == channel))
            return can;
    }
    auto* can = new KyCANSource(nullptr, -1, project);
    can->setDevice(std::max(channel, 0));
    adoptNewSource(can);
    return can;
}

KyReference<KyLogDataFile> KySessionImportConverterThread::openCANLog(KyDataSource* source, QFile& output,
                                                                      QDataStream& out)
{
    const KyReference<KyLogDataFile> log = newLogFile(source, QStringLiteral("clg"));
    output.setFileName(log->getPathAndFileName());
    if (!openLogOutput(output, out))
        return KyReference<KyLogDataFile>();
    out << CANLogMagic << CANHeaderText;
    return log;
}

bool KySessionImportConverterThread::importCANData(QFile& input, int channel)
{
    if (!openPhoneLog(input))
        return false;
    KyDataSource* source = canSourceFor(channel);
    KyGZIODevice gz(&input);
    const QString inputName = QFileInfo(input.fileName()).fileName();
    PhoneLogReader in(&gz, inputName, project);

    QFile output;
    QDataStream out;
    const KyReference<KyLogDataFile> log = openCANLog(source, output, out);
    if (!log)
        return false;

    qint32 version = -1;
    if (!in.get(version, false)) {
        in.reportCutHeader();
        discardOutput(output);
        return false;
    }
    if (version < 0 || version > 2) {
        logMessage(QStringLiteral("ERROR: unsupported version %1 on can%2.log.gz").arg(version).arg(channel));
        discardOutput(output);
        return false;
    }
    const bool big = version == 0;
    qint64 start = 0;
    bool haveStart = false;
    if (version >= 1) {
        if (!in.get(start, false)) {
            in.reportCutHeader();
            discardOutput(output);
            return false;
        }
        haveStart = true;
    }
    session->addLogFile(log.data());

    RefusedRecords refused(inputName, sessionEndInUs());
    KyReference<KyFixedTimer> clock(new KyFixedTimer);
    qint64 nextBoundary = 1000000;
    // Silent seconds the statistics may still write one by one, and those
    // they left out.
    qint64 silentSecondsLeft = StatisticsSilentSeconds;
    qint64 silentSecondsCut = 0;
    const auto report = [&]() {
        if (silentSecondsCut > 0)
            logMessage(QStringLiteral("WARNING: %1: its frames lie too far apart for statistics every second: those "
                                      "of %2 seconds without frames were left out (each silence keeps its first and "
                                      "last)")
                           .arg(inputName)
                           .arg(silentSecondsCut));
        refused.report(project);
    };
    qint64 rx = 0, tx = 0, errors = 0, overruns = 0, bits = 0, messagesAtBoundary = 0;
    bool first = true;
    qint64 firstOffset = 0, deviceBase = 0;
    uchar r[31];
    while (running.load(std::memory_order_relaxed) && in.read(r, int(sizeof r))) {
        const qint64 wall = PhoneLogReader::take<qint64>(r, big);
        const qint64 device = PhoneLogReader::take<qint64>(r + 8, big);
        const quint16 phoneFlags = PhoneLogReader::take<quint16>(r + 16, big);
        quint32 id = PhoneLogReader::take<quint32>(r + 18, big);
        const quint8 length = r[22];
        if (length > 8) {
            logMessage(QStringLiteral("ERROR: Invalid DLC %1, importing %2").arg(length).arg(inputName));
            report();
            return true;
        }
        in.countRecord();

        // The first frame is placed by the phone's wall clock, the others by
        // the CAN interface's microsecond clock; a frame whose time does not
        // come out within the session is refused (a first one too: the next
        // frame then places the log).
        qint64 offset = firstOffset, base = deviceBase;
        bool valid = true;
        if (first) {
            valid = scaledDifference(wall, haveStart ? start : wall, 1000, 1, &offset);
            base = device;
        }
        qint64 time = 0;
        valid = valid && scaledDifference(device, base, 1, 1, &time) && !__builtin_add_overflow(offset, time, &time);
        if (valid && pastVideo(time))
            break;
        if (!refused.admitTime(valid, time, in.records()))
            continue;
        keepRecord(time);
        if (first) {
            firstOffset = offset;
            deviceBase = base;
            first = false;
        }

        quint32 flags = 0;
        if (phoneFlags & 0x0001) {
            flags |= 0x20;
            ++errors;
        }
        if (phoneFlags & 0x0002) {
            flags |= 0x200;
            ++errors;
            ++overruns;
        }
        if (phoneFlags & 0x0010)
            flags |= 0x1;
        if (phoneFlags & 0x0040)
            flags |= 0x40;
        if (phoneFlags & 0x0080) {
            flags |= 0x80;
            ++tx;
        } else {
            ++rx;
        }
        if (phoneFlags & 0x0400) {
            flags |= 0x400;
            ++errors;
            ++overruns;
        }
        const bool extended = id & 0x80000000u;
        if (extended) {
            id &= 0x7fffffffu;
            flags |= 0x4;
        } else {
            flags |= 0x2;
        }
        bits += (extended ? 63 : 44) + 8 * length;

        clock->setCurrentTimeInUs(time);
        const qint64 now = clock->elapsedInUs();
        ++silentSecondsLeft;
        bool firstSet = true;
        while (now >= nextBoundary && running.load(std::memory_order_relaxed)) {
            const int load = int(std::min<qint64>(bits * 100000 / 250000000, 100));
            bits = 0;
            const qint64 messages = tx + rx;
            KyCANStatisticsMessage::createBusloadFrame(load, nextBoundary)->save(out, 0);
            KyCANStatisticsMessage::createRxCountFrame(rx, nextBoundary)->save(out, 0);
            KyCANStatisticsMessage::createTxCountFrame(tx, nextBoundary)->save(out, 0);
            KyCANStatisticsMessage::createErrorCountFrame(errors, nextBoundary)->save(out, 0);
            KyCANStatisticsMessage::createMsgPerSecondsFrame(messages - messagesAtBoundary, nextBoundary)->save(out, 0);
            KyCANStatisticsMessage::createOverrunCountFrame(overruns, nextBoundary)->save(out, 0);
            messagesAtBoundary = messages;
            nextBoundary += 1000000;
            if (firstSet && now >= nextBoundary) {
                // Seconds without frames follow, each a set of zeros up to
                // this frame's second. After a long silence, or once the
                // allowance is spent, the statistics go on at this frame's
                // second.
                const qint64 frameSecond = now - now % 1000000;
                const qint64 between = (frameSecond - nextBoundary) / 1000000;
                if (now - nextBoundary >= StatisticsGapInUs) {
                    nextBoundary = frameSecond;
                } else if (between > silentSecondsLeft) {
                    silentSecondsCut += between;
                    nextBoundary = frameSecond;
                } else {
                    silentSecondsLeft -= between;
                }
            }
            firstSet = false;
        }
        KyReference<KyCANFrameData> frame(new KyCANFrameData(id, r + 23, length, flags, device, time));
        frame->save(out, 0);
    }
    report();
    return !in.reportFault();
}

// --- Camera -----------------------------------------------------------------

bool KySessionImportConverterThread::importCameraData(QFile& input)
{
    if (!openPhoneLog(input))
        return false;
    KyDataSource* source = canSourceFor(-1);
    KyGZIODevice gz(&input);
    const QString inputName = QFileInfo(input.fileName()).fileName();
    PhoneLogReader in(&gz, inputName, project);
    QFile output;
    QDataStream out;
    const KyReference<KyLogDataFile> log = openCANLog(source, output, out);
    if (!log)
        return false;

    qint32 version = -1;
    if (!in.get(version, false)) {
        in.reportCutHeader();
        discardOutput(output);
        return false;
    }
    if (version != 0 && version != 1) {
        logMessage(QStringLiteral("ERROR: unsupported version %1 on cam.log.gz").arg(version));
        discardOutput(output);
        return false;
    }
    qint64 start = 0;
    bool haveStart = version == 1;
    if (haveStart && !in.get(start, false)) {
        in.reportCutHeader();
        discardOutput(output);
        return false;
    }
    session->addLogFile(log.data());

    RefusedRecords refused(inputName, sessionEndInUs());
    uchar r[11];
    while (running.load(std::memory_order_relaxed) && in.read(r, int(sizeof r))) {
        in.countRecord();
        const qint8 camera = qint8(r[0]);
        const qint64 ms = PhoneLogReader::take<qint64>(r + 1, false);
        const quint16 value = PhoneLogReader::take<quint16>(r + 9, false);
        if (!haveStart) {
            start = ms;
            haveStart = true;
        }
        qint64 time = 0;
        const bool valid = scaledDifference(ms, start, 1, 1000, &time);
        if (valid && pastVideo(time))
            break;
        if (!refused.admitTime(valid, time, in.records()))
            continue;
        keepRecord(time);
        uchar data[8];
        qToLittleEndian<quint16>(value, data);
        qToLittleEndian<quint32>(quint32(time), data + 2);
        data[6] = 0x00;
        data[7] = 0x55;
        KyReference<KyCANFrameData> frame(
            new KyCANFrameData(uint(qint32(camera) * 100), data, 8, 0x2, time, time));
        frame->save(out, 0);
    }
    refused.report(project);
    return !in.reportFault();
}

// --- Locations --------------------------------------------------------------

bool KySessionImportConverterThread::importLocationData(QFile& input)
{
    if (!openPhoneLog(input))
        return false;
    KyDataSource* source = nullptr;
    for (const KyReference<KyDataSource>& s : qAsConst(existingSources)) {
        if (qobject_cast<KyGPSSource*>(s.data())) {
            source = s.data();
            break;
        }
    }
    if (!source) {
        auto* gps = new KyGPSSource(project, QStringLiteral("RS232-1"), QStringLiteral("Import device"));
        gps->setDevice(0);
        adoptNewSource(gps);
        source = gps;
    }
    KyGZIODevice gz(&input);
    const QString inputName = QFileInfo(input.fileName()).fileName();
    PhoneLogReader in(&gz, inputName, project);
    const KyReference<KyLogDataFile> log = newLogFile(source, QStringLiteral("gps"));
    QFile output(log->getPathAndFileName());
    QDataStream out;
    if (!openLogOutput(output, out))
        return false;
    out << KyGPSSource::LogMagic << QStringLiteral("Pelkora GPS log, imported from Android device");
    QFile side(log->getPathAndFileName() + QStringLiteral(".data"));
    QDataStream sideOut;
    if (!openLogOutput(side, sideOut)) {
        discardOutput(output);
        return false;
    }
    sideOut << KyGPSSource::DataMagic << QStringLiteral("Pelkora GPS packet data log file, imported from Android device");
    auto refuse = [&]() {
        discardOutput(output);
        discardOutput(side);
        return false;
    };

    qint32 version = -1;
    if (!in.get(version, false)) {
        in.reportCutHeader();
        return refuse();
    }
    if (version != 2) {
        logMessage(QStringLiteral("ERROR: unsupported version %1 on locations.log.gz").arg(version));
        return refuse();
    }
    qint64 start = 0, reserved = 0;
    if (!in.get(start, false) || !in.get(reserved, false)) {
        in.reportCutHeader();
        return refuse();
    }
    session->addLogFile(log.data());

    RefusedRecords refused(inputName, sessionEndInUs());
    qint32 count = 0;
    while (running.load(std::memory_order_relaxed) && in.get(count, false)) {
        if (quint32(count) > 32) {
            logMessage(QStringLiteral("ERROR: invalid number of satellites %1").arg(count));
            refused.report(project);
            return false;
        }
        KyGPSData::SateliteData satellites[32];
        for (int i = 0; i < count; ++i) {
            uchar b[17];
            if (!in.read(b, int(sizeof b))) {
                if (!in.reportFault())
                    logMessage(QStringLiteral("ERROR: reached to end-of-file parsing satellite data"));
                refused.report(project);
                return false;
            }
            // Degrees and dB as the GPS record keeps them.
            satellites[i].azimuth = satelliteValue(PhoneLogReader::take<float>(b, true), 0, 360);
            satellites[i].elevation = satelliteValue(PhoneLogReader::take<float>(b + 4, true), -90, 90);
            satellites[i].signal = satelliteValue(PhoneLogReader::take<float>(b + 8, true), 0, 99);
            satellites[i].pnr_id = PhoneLogReader::take<qint32>(b + 12, true);
        }
        uchar r[1 + 3 * 4 + 3 * 8 + 3 * 8];
        if (!in.read(r, int(sizeof r)))
            break;
        in.countRecord();
        const quint8 fixFlags = r[0];
        const float bearing = PhoneLogReader::take<float>(r + 5, true);
        const float speed = PhoneLogReader::take<float>(r + 9, true);
        const double altitude = PhoneLogReader::take<double>(r + 13, true);
        const double latitude = PhoneLogReader::take<double>(r + 21, true);
        const double longitude = PhoneLogReader::take<double>(r + 29, true);
        const qint64 utcMs = PhoneLogReader::take<qint64>(r + 37, true);
        const qint64 wall = PhoneLogReader::take<qint64>(r + 45, true);
        qint64 time = 0;
        const bool valid = scaledDifference(wall, start, 1000, 1, &time);
        // A fix before the session start is refused and counted, as any
        // time outside the session.
        if (valid && time < 0)
            qCDebug(lcSessionImport) << " Android-import: GPS import, bogus timestamp " << time;
        else if (valid && pastVideo(time))
            break;
        if (!refused.admitTime(valid, time, in.records()))
            continue;
        // A position off the globe (NaN included) is no fix of this earth.
        if (!(std::fabs(latitude) <= 90.0) || !(std::fabs(longitude) <= 180.0)) {
            refused.refuse(in.records(), QStringLiteral("has the position %1, %2").arg(latitude).arg(longitude));
            continue;
        }
        keepRecord(time);
        KyReference<KyGPSData> fix(new KyGPSData(latitude, longitude, altitude, altitude, bearing, speed * 3.6,
                                                 (fixFlags & 0x3) ? 1 : 0, count,
                                                 QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC), 0.0, QByteArray(),
                                                 time));
        for (int i = 0; i < count; ++i)
            fix->setSateliteData(i, satellites[i]);
        fix->save(out, sideOut, 0);
    }
    refused.report(project);
    return !in.reportFault();
}

// --- Sensors ----------------------------------------------------------------

namespace {

// One sensor description of a sensor log's header.
struct SensorDescription
{
    qint32 type = 0;
    QByteArray name;
};

constexpr quint32 MaxSensorTextBytes = 4096;

// Reads the header of a sensor log up to its first reading: version, start
// and the descriptions, one entry per sensor type (a type described again
// keeps its first place and takes the later name). Stops early, with false
// and nothing in *error, once stop() says so (a cancel, or more types than
// the caller takes). False with *error set (the message, the file named)
// when the header is damaged, cut short or holds a text longer than
// MaxSensorTextBytes.
bool readSensorHeader(PhoneLogReader& in, const QString& fileName, qint32* version, qint64* start,
                      QVector<SensorDescription>* types, const std::function<bool()>& stop, QString* error)
{
    const auto cut = [&]() {
        *error = QStringLiteral("ERROR: %1 ends inside its header, nothing imported").arg(fileName);
        return false;
    };
    qint32 count = 0;
    if (!in.get(*version, false) || (*version >= 1 && !in.get(*start, false)) || !in.get(count, false))
        return cut();
    qCDebug(lcSessionImport) << " hv:" << *version << " ns:" << count;
    for (qint32 n = 0; n < count; ++n) {
        if (stop())
            return false;
        qint32 type = 0;
        QByteArray texts[2];
        if (!in.get(type, false))
            return cut();
        for (int t = 0; t < 2; ++t) {
            quint32 length = 0;
            if (!in.get(length, false))
                return cut();
            if (length > MaxSensorTextBytes) {
                *error = QStringLiteral("ERROR: %1: sensor description %2 has a %3 of %4 bytes (at most %5), "
                                        "sensor data not imported")
                             .arg(fileName)
                             .arg(n + 1)
                             .arg(t == 0 ? QStringLiteral("name") : QStringLiteral("vendor"))
                             .arg(length)
                             .arg(MaxSensorTextBytes);
                return false;
            }
            texts[t] = QByteArray(int(length), '\0');
            if (!in.read(texts[t].data(), int(length)))
                return cut();
        }
        uchar ignored[20];
        if (!in.read(ignored, int(sizeof ignored)))
            return cut();
        qCDebug(lcSessionImport) << "st:" << type << "name" << texts[0] << "vendor" << texts[1];
        auto known = std::find_if(types->begin(), types->end(),
                                  [type](const SensorDescription& d) { return d.type == type; });
        if (known != types->end())
            known->name = texts[0];
        else
            types->append({type, texts[0]});
    }
    return true;
}

} // namespace

bool KySessionImportConverterThread::importSensorData(QFile& input)
{
    for (const KyReference<KyDataSource>& s : qAsConst(existingSources))
        if (auto* sensor = qobject_cast<KyAndroidSensorSource*>(s.data()))
            sensorSourcesByType.insert(sensor->getSensorType(), KyReference<KyAndroidSensorSource>(sensor));
    if (!openPhoneLog(input))
        return false;
    KyGZIODevice gz(&input);
    const QString inputName = QFileInfo(input.fileName()).fileName();
    PhoneLogReader in(&gz, inputName, project);
    qint32 version = 0;
    qint64 start = 0;
    QVector<SensorDescription> types;
    QString error;
    const auto newTypes = [&]() {
        return int(std::count_if(types.cbegin(), types.cend(), [this](const SensorDescription& d) {
            return !sensorSourcesByType.contains(d.type);
        }));
    };
    // Nothing is made before the whole header has been read: a refused log
    // leaves no source and no file behind.
    const bool whole = readSensorHeader(in, inputName, &version, &start, &types, [&]() {
        return !running.load(std::memory_order_relaxed) || newTypes() > MaxNewSources;
    }, &error);
    if (!whole || newTypes() > MaxNewSources) {
        if (in.reportFault())
            return false;
        if (!error.isEmpty())
            logMessage(error);
        else if (newTypes() > MaxNewSources)
            logMessage(QStringLiteral("ERROR: %1 describes more than %2 sensor types without a source, an import "
                                      "makes at most %2 sources; sensor data not imported")
                           .arg(inputName)
                           .arg(MaxNewSources));
        return false;
    }
    const bool haveStart = version >= 1;
    if (version < 2)
        logMessage(QStringLiteral(
            "WARNING: obsolete sensor log format. If this is not an old log consider upgrading Sarvik"));
    if (types.isEmpty()) {
        logMessage(QStringLiteral("ERROR: Android sensor log file has 0 sources"));
        return false;
    }

    // One source and one log per sensor type.
    QHash<int, KyReference<LogFileData>> outputs;
    for (const SensorDescription& description : qAsConst(types)) {
        KyReference<KyAndroidSensorSource> source = sensorSourcesByType.value(description.type);
        if (!source) {
            source = KyReference<KyAndroidSensorSource>(new KyAndroidSensorSource(project, description.type));
            adoptNewSource(source.data());
            sensorSourcesByType.insert(description.type, source);
        }
        const KyReference<KyLogDataFile> log = newLogFile(source.data(), QStringLiteral("slg"));
        KyReference<LogFileData> output(new LogFileData(log.data(), source.data()));
        output->file.setFileName(log->getPathAndFileName());
        if (!openLogOutput(output->file, output->stream))
            return false;
        session->addLogFile(log.data());
        output->stream << KyAndroidSensorSource::LogMagic << QString::fromUtf8(description.name);
        outputs.insert(description.type, output);
    }

    RefusedRecords refused(inputName, sessionEndInUs());
    bool driftSaid = false;
    qint64 startTime = start;
    bool started = haveStart;
    while (running.load(std::memory_order_relaxed)) {
        qint32 type = 0, accuracy = 0, valueCount = 0;
        qint64 phoneTime = 0, reserved = 0;
        if (!in.get(type, false) || !in.get(phoneTime, false) || (version >= 2 && !in.get(reserved, false))
            || !in.get(accuracy, false) || !in.get(valueCount, false)) {
            qWarning() << "KySessionImportConverterThread::importSensorData" << " premature end of file";
            break;
        }
        if (!started) {
            startTime = phoneTime;
            started = true;
        }
        qint64 time = 0;
        const bool valid = scaledDifference(phoneTime, startTime, 1000, 1, &time);
        const LogFileData* output = outputs.value(type).data();
        if ((!valid || time > 0) && !output) {
            logMessage(QStringLiteral("ERROR: invalid sensor type %1 in sensor data").arg(type));
            refused.report(project);
            return false;
        }
        if (quint32(valueCount) > 10) {
            logMessage(QStringLiteral("ERROR: invalid value length in sensor data %1").arg(valueCount));
            refused.report(project);
            return false;
        }
        float values[10] = {};
        bool complete = true;
        for (int i = 0; i < valueCount && complete; ++i) {
            uchar b[4];
            complete = in.read(b, 4);
            values[i] = PhoneLogReader::take<float>(b, false);
        }
        if (!complete) {
            qWarning() << "KySessionImportConverterThread::importSensorData"
                       << "premature end of file parsing sensor values";
            break;
        }
        in.countRecord();
        if (valid && time <= 0)
            continue;
        if (valid && pastVideo(time))
            break;
        if (valid && version < 2 && time > 86400000000LL) {
            if (!driftSaid)
                logMessage(QStringLiteral("WARNING: discarding sensor data drifting more then 24h"));
            driftSaid = true;
            continue;
        }
        if (!refused.admitTime(valid, time, in.records()))
            continue;
        keepRecord(time);
        KyAndroidSensorSource* source = output->source.data();
        KyReference<KyAndroidSensorData> record(new KyAndroidSensorData(
            time, qint16(accuracy), source->getValueUnitClass(), source->getValueNames(), values, valueCount));
        record->save(const_cast<LogFileData*>(output)->stream, 0);
    }
    refused.report(project);
    return !in.reportFault();
}

QSet<int> KySessionImportConverterThread::describedSensorTypes(const QString& path, int limit, bool* readable)
{
    QSet<int> result;
    *readable = false;
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly))
        return result;
    KyGZIODevice gz(&input);
    PhoneLogReader in(&gz, QString(), nullptr);
    qint32 version = 0;
    qint64 start = 0;
    QVector<SensorDescription> types;
    QString error;
    // More than limit types end the reading: the caller refuses then.
    readSensorHeader(in, QString(), &version, &start, &types, [&]() { return types.size() > limit; }, &error);
    for (const SensorDescription& d : qAsConst(types))
        result.insert(d.type);
    *readable = !types.isEmpty();
    return result;
}
