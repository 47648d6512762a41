// libFuzzer entry of the phone log conversions of the session import (the
// CAN log of channel 0, the camera, location and sensor logs), fed as the
// import feeds them: a .gz file of the session directory read through the
// inflating device.
//
// Byte 0 of the input: bits 0-1 pick the log (CAN, camera, locations,
// sensors); bit 2 set: the rest is the .gz file as it stands (the inflating
// reader is fuzzed too), clear: the rest is the log's content, which the
// entry compresses as the phone does; bit 3 set: the session's metadata
// gives it a length of 10 s (else it has none, and the session may reach a
// week).
//
// Oracle (__builtin_trap): every record written, statistics frames
// included, lies within the session (0 to its end); the output is bounded
// by what was read (a CAN frame gives at most one frame and three sets of
// statistics, besides the silent seconds a log may fill one by one; each
// record of the other logs at most one record); satellite values and
// positions stay in their ranges.
//
// One QCoreApplication and one project with a CAN, a GPS and sensor sources
// of the common types, made once; every input gets a converter of its own
// on the same session, whose written logs are read back and removed.

#include "kyandroidsensordata.h"
#include "kyandroidsensorsource.h"
#include "kyandroidsessiondata.h"
#include "kycanframedata.h"
#include "kycansource.h"
#include "kyfuzzsupport.h"
#include "kygpsdata.h"
#include "kygpssource.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysession.h"
#include "kysessionimportconverterthread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cmath>
#include <zlib.h>

namespace {

struct Fixture
{
    QCoreApplication* app = nullptr;
    QTemporaryDir dir{QStringLiteral("/dev/shm/kyfuzz-phonelogs-XXXXXX")};
    KyReference<KyProject> project;
    KyReference<KySession> session;
    QList<KyReference<KyDataSource>> sources;
};

Fixture* fixture = nullptr;

constexpr qint64 MetadataLengthInUs = 10000000;

QByteArray gzip(const QByteArray& content)
{
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out(int(deflateBound(&z, uLong(content.size()))) + 32, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.constData()));
    z.avail_in = uInt(content.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Reads back every log the conversion wrote and checks it; removes it.
void checkOutputs(KySessionImportConverterThread& thread, qint64 end, qint64 bytesRead)
{
    for (const KyReference<KyLogDataFile>& log : thread.session->getLogDataFileList()) {
        const QString path = log->getPathAndFileName();
        QFile file(path);
        QFile side(path + QStringLiteral(".data"));
        if (file.open(QIODevice::ReadOnly)) {
            QDataStream in(&file);
            in.setVersion(QDataStream::Qt_4_8);
            quint64 magic = 0;
            QString text;
            in >> magic >> text;
            const QString suffix = log->getSuffix();
            qint64 records = 0, statistics = 0;
            if (suffix == QLatin1String("clg")) {
                while (!in.atEnd()) {
                    const KyReference<KyCANFrameData> frame(KyCANFrameData::read(in));
                    if (!frame)
                        break;
                    const qint64 t = frame->getTimeStampInUs();
                    check(t >= 0 && t <= end);
                    ++(frame->getFlags() & 0x10000 ? statistics : records);
                }
                // A CAN record is 31 bytes, a camera record 11.
                check(records <= bytesRead / 11 + 1);
                check(statistics
                      <= 6 * (3 * records + KySessionImportConverterThread::StatisticsSilentSeconds));
            } else if (suffix == QLatin1String("gps") && side.open(QIODevice::ReadOnly)) {
                QDataStream data(&side);
                data.setVersion(QDataStream::Qt_4_8);
                side.seek(0);
                quint64 sideMagic = 0;
                QString sideText;
                data >> sideMagic >> sideText;
                while (!in.atEnd()) {
                    const KyReference<KyGPSData> fix(KyGPSData::read(in, data));
                    if (!fix)
                        break;
                    const qint64 t = fix->getTimeStampInUs();
                    check(t >= 0 && t <= end);
                    check(std::fabs(fix->getLatitude()) <= 90.0 && std::fabs(fix->getLongitude()) <= 180.0);
                    for (int i = 0; i < KyGPSData::SatelliteCount; ++i) {
                        const KyGPSData::SateliteData& s = fix->getSateliteData(i);
                        check(s.azimuth >= 0 && s.azimuth <= 360 && s.elevation >= -90 && s.elevation <= 90
                              && s.signal >= 0 && s.signal <= 99);
                    }
                    ++records;
                }
                check(records <= bytesRead / 65 + 1); // a fix without satellites is 65 bytes
            } else if (suffix == QLatin1String("slg")) {
                auto* sensor = qobject_cast<KyAndroidSensorSource*>(log->getSource().data());
                check(sensor != nullptr);
                while (!in.atEnd()) {
                    const KyReference<KyAndroidSensorData> reading(
                        KyAndroidSensorData::read(sensor->getValueUnitClass(), sensor->getValueNames(), in));
                    if (!reading)
                        break;
                    const qint64 t = reading->getTimeStampInUs();
                    check(t > 0 && t <= end);
                    ++records;
                }
                check(records <= bytesRead / 20 + 1); // a reading is at least 20 bytes
            }
            file.close();
        }
        side.close();
        QFile::remove(path);
        QFile::remove(path + QStringLiteral(".data"));
        thread.session->forgetLogFile(log.data());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    KyFuzz::silenceOnce();
    fixture = new Fixture;
    fixture->app = new QCoreApplication(*argc, *argv);
    if (!fixture->dir.isValid())
        qFatal("no scratch folder");
    KyFuzz::removeAtExit(fixture->dir.path());
    fixture->project = new KyProject(QStringLiteral("P"), fixture->dir.path());
    fixture->session = new KySession(fixture->project->getRecordTimer());
    fixture->session->setObjectID(fixture->project->nextObjectID());
    fixture->session->setStartDateTime(QDateTime(QDate(2020, 1, 31), QTime(12, 0, 5)));
    if (!fixture->session->createSessionSubDirectory(fixture->project.data()))
        qFatal("no session folder");
    auto* can = new KyCANSource(nullptr, -1, fixture->project.data());
    can->setDevice(0);
    fixture->sources << KyReference<KyDataSource>(can);
    fixture->sources << KyReference<KyDataSource>(
        new KyGPSSource(fixture->project.data(), QStringLiteral("RS232-1"), QStringLiteral("Import device")));
    // The Android sensor types of today: no new source for them per input.
    for (int type = 1; type <= 40; ++type)
        fixture->sources << KyReference<KyDataSource>(new KyAndroidSensorSource(fixture->project.data(), type));
    for (const KyReference<KyDataSource>& s : qAsConst(fixture->sources))
        s->setObjectID(fixture->project->nextObjectID());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int kind = data[0] & 0x3;
    const bool raw = data[0] & 0x4;
    const bool metadata = data[0] & 0x8;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    const QByteArray file = raw ? rest : gzip(rest);
    static const char* const names[] = {"-can0.log.gz", "-cam.log.gz", "-locations.log.gz", "-sensors.log.gz"};
    const QString path =
        KyFuzz::scratchFile(names[kind], reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()));

    KyReference<KyAndroidSessionData> record;
    if (metadata) {
        record = new KyAndroidSessionData(QString());
        record->timeLengthInUs = MetadataLengthInUs;
    }
    KySessionImportConverterThread thread(fixture->project.data(), fixture->dir.path(), record.data(), false);
    thread.session = fixture->session;
    thread.existingSources = fixture->sources;
    QFile input(path);
    switch (kind) {
    case 0:
        thread.importCANData(input, 0);
        break;
    case 1:
        thread.importCameraData(input);
        break;
    case 2:
        thread.importLocationData(input);
        break;
    default:
        thread.importSensorData(input);
        break;
    }
    // What the inflating reader could have taken: the content, or (raw) the
    // most a deflate stream of that size inflates to.
    const qint64 bytesRead = raw ? qint64(file.size()) * 1032 + 64 : rest.size();
    checkOutputs(thread, metadata ? MetadataLengthInUs : KySessionImportConverterThread::MaxSessionLengthInUs,
                 bytesRead);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
