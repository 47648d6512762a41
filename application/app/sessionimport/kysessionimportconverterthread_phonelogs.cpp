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
#include <QtCore/QtEndian>

#include <algorithm>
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

bool KySessionImportConverterThread::keepRecord(qint64 time)
{
    if (videoLengthInUs != -1 && time > videoLengthInUs)
        return false;
    if (time > lastDataTimeInUs)
        lastDataTimeInUs = time;
    return true;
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
    KyDataSource* source = canSourceFor(channel);
    if (!openPhoneLog(input))
        return false;
    KyGZIODevice gz(&input);
    PhoneLogReader in(&gz, QFileInfo(input.fileName()).fileName(), project);

    QFile output;
    QDataStream out;
    const KyReference<KyLogDataFile> log = openCANLog(source, output, out);
    if (!log)
        return false;

    qint32 version = -1;
    in.get(version, false);
    if (in.reportFault())
        return false;
    if (version < 0 || version > 2) {
        logMessage(QStringLiteral("ERROR: unsupported version %1 on can%2.log.gz").arg(version).arg(channel));
        return false;
    }
    const bool big = version == 0;
    qint64 start = 0;
    bool haveStart = false;
    if (version >= 1) {
        in.get(start, false);
        haveStart = true;
    }
    session->addLogFile(log.data());

    const QString inputName = QFileInfo(input.fileName()).fileName();
    KyReference<KyFixedTimer> clock(new KyFixedTimer);
    qint64 nextBoundary = 1000000;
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
            return true;
        }
        in.countRecord();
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

        if (first) {
            if (!haveStart)
                start = wall;
            firstOffset = (wall - start) / 1000;
            deviceBase = device;
            first = false;
        }
        const qint64 time = firstOffset + (device - deviceBase);
        if (!keepRecord(time))
            break;

        clock->setCurrentTimeInUs(time);
        while (clock->elapsedInUs() >= nextBoundary) {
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
        }
        KyReference<KyCANFrameData> frame(new KyCANFrameData(id, r + 23, length, flags, device, time));
        frame->save(out, 0);
    }
    return !in.reportFault();
}

// --- Camera -----------------------------------------------------------------

bool KySessionImportConverterThread::importCameraData(QFile& input)
{
    KyDataSource* source = canSourceFor(-1);
    if (!openPhoneLog(input))
        return false;
    KyGZIODevice gz(&input);
    PhoneLogReader in(&gz, QFileInfo(input.fileName()).fileName(), project);
    QFile output;
    QDataStream out;
    const KyReference<KyLogDataFile> log = openCANLog(source, output, out);
    if (!log)
        return false;

    qint32 version = -1;
    in.get(version, false);
    if (in.reportFault())
        return false;
    if (version != 0 && version != 1) {
        logMessage(QStringLiteral("ERROR: unsupported version %1 on cam.log.gz").arg(version));
        return false;
    }
    qint64 start = 0;
    bool haveStart = version == 1;
    if (haveStart)
        in.get(start, false);
    session->addLogFile(log.data());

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
        const qint64 time = (ms - start) * 1000;
        if (!keepRecord(time))
            break;
        uchar data[8];
        qToLittleEndian<quint16>(value, data);
        qToLittleEndian<quint32>(quint32(time), data + 2);
        data[6] = 0x00;
        data[7] = 0x55;
        KyReference<KyCANFrameData> frame(
            new KyCANFrameData(uint(qint32(camera) * 100), data, 8, 0x2, time, time));
        frame->save(out, 0);
    }
    return !in.reportFault();
}

// --- Locations --------------------------------------------------------------

bool KySessionImportConverterThread::importLocationData(QFile& input)
{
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
    if (!openPhoneLog(input))
        return false;
    KyGZIODevice gz(&input);
    PhoneLogReader in(&gz, QFileInfo(input.fileName()).fileName(), project);
    const KyReference<KyLogDataFile> log = newLogFile(source, QStringLiteral("gps"));
    QFile output(log->getPathAndFileName());
    QDataStream out;
    if (!openLogOutput(output, out))
        return false;
    out << KyGPSSource::LogMagic << QStringLiteral("Pelkora GPS log, imported from Android device");
    QFile side(log->getPathAndFileName() + QStringLiteral(".data"));
    QDataStream sideOut;
    if (!openLogOutput(side, sideOut))
        return false;
    sideOut << KyGPSSource::DataMagic << QStringLiteral("Pelkora GPS packet data log file, imported from Android device");

    qint32 version = -1;
    in.get(version, false);
    if (in.reportFault())
        return false;
    if (version != 2) {
        logMessage(QStringLiteral("ERROR: unsupported version %1 on locations.log.gz").arg(version));
        return false;
    }
    qint64 start = 0, reserved = 0;
    in.get(start, false);
    in.get(reserved, false);
    session->addLogFile(log.data());

    qint32 count = 0;
    while (running.load(std::memory_order_relaxed) && in.get(count, false)) {
        if (quint32(count) > 32) {
            logMessage(QStringLiteral("ERROR: invalid number of satellites %1").arg(count));
            return false;
        }
        KyGPSData::SateliteData satellites[32];
        for (int i = 0; i < count; ++i) {
            uchar b[17];
            if (!in.read(b, int(sizeof b))) {
                if (!in.reportFault())
                    logMessage(QStringLiteral("ERROR: reached to end-of-file parsing satellite data"));
                return false;
            }
            satellites[i].azimuth = int(PhoneLogReader::take<float>(b, true));
            satellites[i].elevation = int(PhoneLogReader::take<float>(b + 4, true));
            satellites[i].signal = int(PhoneLogReader::take<float>(b + 8, true));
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
        const qint64 time = (wall - start) / 1000;
        if (time < 0) {
            qWarning() << " Android-import: GPS import, bogus timestamp " << time;
            continue;
        }
        if (!keepRecord(time))
            break;
        KyReference<KyGPSData> fix(new KyGPSData(latitude, longitude, altitude, altitude, bearing, speed * 3.6,
                                                 (fixFlags & 0x3) ? 1 : 0, count,
                                                 QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC), 0.0, QString(),
                                                 time));
        for (int i = 0; i < count; ++i)
            fix->setSateliteData(i, satellites[i]);
        fix->save(out, sideOut, 0);
    }
    return !in.reportFault();
}

// --- Sensors ----------------------------------------------------------------

bool KySessionImportConverterThread::importSensorData(QFile& input)
{
    for (const KyReference<KyDataSource>& s : qAsConst(existingSources))
        if (auto* sensor = qobject_cast<KyAndroidSensorSource*>(s.data()))
            sensorSourcesByType.insert(sensor->getSensorType(), KyReference<KyAndroidSensorSource>(sensor));
    if (!openPhoneLog(input))
        return false;
    KyGZIODevice gz(&input);
    PhoneLogReader in(&gz, QFileInfo(input.fileName()).fileName(), project);
    qint32 version = 0;
    in.get(version, false);
    qint64 start = 0;
    bool haveStart = version >= 1;
    if (haveStart)
        in.get(start, false);
    if (version < 2)
        logMessage(QStringLiteral(
            "WARNING: obsolete sensor log format. If this is not an old log consider upgrading Sarvik"));
    qint32 count = 0;
    in.get(count, false);
    qCDebug(lcSessionImport) << " hv:" << version << " ns:" << count;
    if (in.reportFault())
        return false;
    if (count > MaxNewSources) {
        logMessage(QStringLiteral("ERROR: %1 announces %2 sensors, an import makes at most %3 sources; sensor data "
                                  "not imported")
                       .arg(QFileInfo(input.fileName()).fileName())
                       .arg(count)
                       .arg(MaxNewSources));
        return false;
    }

    QHash<int, KyReference<LogFileData>> outputs;
    for (int n = 0; n < count; ++n) {
        qint32 type = 0;
        quint32 length = 0;
        in.get(type, false);
        in.get(length, false);
        if (length > 4096)
            return false;
        QByteArray name(int(length), '\0');
        in.read(name.data(), int(length));
        in.get(length, false);
        if (length > 4096)
            return false;
        QByteArray vendor(int(length), '\0');
        in.read(vendor.data(), int(length));
        uchar ignored[20];
        in.read(ignored, int(sizeof ignored));
        qCDebug(lcSessionImport) << "st:" << type << "name" << name << "vendor" << vendor;

        KyReference<KyAndroidSensorSource> source = sensorSourcesByType.value(type);
        if (!source) {
            source = KyReference<KyAndroidSensorSource>(new KyAndroidSensorSource(project, type));
            adoptNewSource(source.data());
        }
        const KyReference<KyLogDataFile> log = newLogFile(source.data(), QStringLiteral("slg"));
        KyReference<LogFileData> output(new LogFileData(log.data(), source.data()));
        output->file.setFileName(log->getPathAndFileName());
        if (!openLogOutput(output->file, output->stream))
            return false;
        session->addLogFile(log.data());
        output->stream << KyAndroidSensorSource::LogMagic << QString::fromUtf8(name);
        outputs.insert(type, output);
    }
    if (in.reportFault())
        return false;
    if (count <= 0) {
        logMessage(QStringLiteral("ERROR: Android sensor log file has 0 sources"));
        return false;
    }

    while (running.load(std::memory_order_relaxed)) {
        qint32 type = 0, accuracy = 0, valueCount = 0;
        qint64 phoneTime = 0, reserved = 0;
        if (!in.get(type, false) || !in.get(phoneTime, false) || (version >= 2 && !in.get(reserved, false))
            || !in.get(accuracy, false) || !in.get(valueCount, false)) {
            qWarning() << "KySessionImportConverterThread::importSensorData" << " premature end of file";
            break;
        }
        if (!haveStart) {
            start = phoneTime;
            haveStart = true;
        }
        const qint64 time = (phoneTime - start) / 1000;
        const LogFileData* output = outputs.value(type).data();
        if (time > 0 && !output) {
            logMessage(QStringLiteral("ERROR: invalid sensor type %1 in sensor data").arg(type));
            return false;
        }
        if (quint32(valueCount) > 10) {
            logMessage(QStringLiteral("ERROR: invalid value length in sensor data %1").arg(valueCount));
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
        if (time <= 0)
            continue;
        if (videoLengthInUs != -1 && time > videoLengthInUs)
            break;
        if (version < 2 && time > 86400000000LL) {
            logMessage(QStringLiteral("WARNING: discarding sensor data drifting more then 24h"));
            continue;
        }
        keepRecord(time);
        KyAndroidSensorSource* source = output->source.data();
        KyReference<KyAndroidSensorData> record(new KyAndroidSensorData(
            time, qint16(accuracy), source->getValueUnitClass(), source->getValueNames(), values, valueCount));
        record->save(const_cast<LogFileData*>(output)->stream, 0);
    }
    return !in.reportFault();
}

qint64 KySessionImportConverterThread::announcedSensorCount(const QString& path)
{
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly))
        return -1;
    KyGZIODevice gz(&input);
    PhoneLogReader in(&gz, QString(), nullptr);
    qint32 version = 0, count = 0;
    qint64 start = 0;
    if (!in.get(version, false) || (version >= 1 && !in.get(start, false)) || !in.get(count, false))
        return -1;
    return count;
}
