// The phone log conversions (CAN, camera, locations, sensors) of the
// session import's worker, called directly on logs that Python's gzip and
// struct write. CAN frames come back through the ASC export and
// python-can's ASCReader, statistics, camera, GPS and sensor records
// through the sources' own record readers.
#include <QtTest/QtTest>

#include "kyandroidsensordata.h"
#include "kyandroidsessiondata.h"
#include "kyandroidsensorsource.h"
#include "kycansource.h"
#include "kygpsdata.h"
#include "kygpssource.h"
#include "kyglobalsettings.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kysessionexporttoasc.h"
#include "kysessionimportconverterthread.h"
#include "kytestproject.h"
#include "phonefixture.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <algorithm>
#include <atomic>
#include <memory>

class TestPhoneLogs : public QObject
{
    Q_OBJECT

    // A converter thread for a new session of the project with its
    // directory; the project's sources as its existing sources.
    std::unique_ptr<KySessionImportConverterThread> makeThread()
    {
        std::unique_ptr<KySessionImportConverterThread> t(
            new KySessionImportConverterThread(m_project.data(), m_dir->filePath("phone"), nullptr, false));
        t->session = KyReference<KySession>(new KySession(m_project->getRecordTimer()));
        t->session->setObjectID(m_project->nextObjectID());
        t->session->setStartDateTime(QDateTime(QDate(2020, 1, 31), QTime(12, 0, 5)));
        if (!t->session->createSessionSubDirectory(m_project.data()))
            return {};
        for (const KyReference<KySource>& s : m_project->getDataSourceList())
            t->existingSources << KyReference<KyDataSource>(qobject_cast<KyDataSource*>(s.data()));
        return t;
    }

    // Writes the phone files of EXPR; the expected CAN frames (JSON) to
    // expected.json.
    bool write(const QString& expr)
    {
        const QString frames = phoneFixture({"write", m_dir->filePath("phone"), expr});
        if (frames == QLatin1String("failed"))
            return false;
        QFile f(m_dir->filePath("expected.json"));
        return f.open(QIODevice::WriteOnly) && f.write(frames.toUtf8()) > 0;
    }

    QFile* phoneFile(const QString& name)
    {
        m_file.reset(new QFile(m_dir->filePath("phone/" + name)));
        return m_file.get();
    }

    QStringList logOf(KySession* session, int index, bool statistics)
    {
        const auto files = session->getLogDataFileList();
        if (index >= files.size())
            return {QStringLiteral("no log %1").arg(index)};
        return phoneCanRecords(files.at(index)->getPathAndFileName(), statistics);
    }

    static int satellites(const KyGPSData* fix)
    {
        int n = 0;
        while (n < KyGPSData::SatelliteCount && fix->getSateliteData(n) != KyGPSData::SateliteData())
            ++n;
        return n;
    }

    // The fixes of the session's first log (a GPS log) as "t<time> <lat>
    // <lon> a<alt> b<bearing> s<speed> q<quality> n<satellites> <UTC>
    // [<prn> <elevation> <azimuth> <signal>]...".
    static QStringList locationRecords(KySession* session)
    {
        QStringList seen;
        const auto files = session->getLogDataFileList();
        if (files.isEmpty())
            return seen;
        QFile index(files.at(0)->getPathAndFileName());
        QFile data(files.at(0)->getPathAndFileName() + ".data");
        if (!index.open(QIODevice::ReadOnly) || !data.open(QIODevice::ReadOnly))
            return {QStringLiteral("no file")};
        QDataStream is(&index), ds(&data);
        quint64 magic, dataMagic;
        QString text, dataText;
        is >> magic >> text;
        ds >> dataMagic >> dataText;
        if (magic != KyGPSSource::LogMagic || dataMagic != KyGPSSource::DataMagic
            || text != QStringLiteral("Pelkora GPS log, imported from Android device"))
            return {QStringLiteral("bad header")};
        while (!is.atEnd()) {
            KyReference<KyGPSData> fix(KyGPSData::read(is, ds));
            if (!fix)
                break;
            QString line = QStringLiteral("t%1 %2 %3 a%4 b%5 s%6 q%7 n%8 %9")
                               .arg(fix->getTimeStampInUs())
                               .arg(fix->getLatitude())
                               .arg(fix->getLongitude())
                               .arg(fix->getSeaLevelAltitude())
                               .arg(fix->getBearing())
                               .arg(fix->getSpeed())
                               .arg(fix->getFixQualityFormat().trimmed())
                               .arg(satellites(fix.data()))
                               .arg(fix->getDateTime().toUTC().toString(Qt::ISODate));
            for (int i = 0; i < satellites(fix.data()); ++i) {
                const auto& s = fix->getSateliteData(i);
                line += QStringLiteral(" [%1 %2 %3 %4]").arg(s.pnr_id).arg(s.elevation).arg(s.azimuth).arg(s.signal);
            }
            seen << line;
        }
        return seen;
    }

    // The readings of every sensor log of the session, one line each as
    // "S<type> <header name> t<time> a<accuracy> n<count> <values>", a log
    // without readings as "S<type> <header name>"; sorted.
    static QStringList sensorRecords(KySession* session)
    {
        QStringList seen;
        for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList()) {
            auto* source = qobject_cast<KyAndroidSensorSource*>(file->getSource().data());
            QFile f(file->getPathAndFileName());
            if (!source || !f.open(QIODevice::ReadOnly))
                return {QStringLiteral("no sensor log")};
            QDataStream s(&f);
            quint64 magic;
            QString name;
            s >> magic >> name;
            if (magic != KyAndroidSensorSource::LogMagic)
                return {QStringLiteral("bad magic")};
            const QString head = QStringLiteral("S%1 %2").arg(source->getSensorType()).arg(name);
            bool any = false;
            while (!s.atEnd()) {
                KyReference<KyAndroidSensorData> r(
                    KyAndroidSensorData::read(source->getValueUnitClass(), source->getValueNames(), s));
                if (!r)
                    return {QStringLiteral("unreadable record")};
                QString line = head + QStringLiteral(" t%1 a%2 n%3").arg(r->getTimeStampInUs()).arg(r->getAccuracy()).arg(r->getNumberOfValues());
                for (unsigned i = 0; i < r->getNumberOfValues(); ++i)
                    line += QLatin1Char(' ') + QString::number(double(r->getRawValue(int(i))));
                seen << line;
                any = true;
            }
            if (!any)
                seen << head;
        }
        seen.sort();
        return seen;
    }

    QStringList log() const
    {
        QStringList out;
        for (QString line : m_log)
            if (!line.contains(QLatin1String(" extension ...")))
                out << line.remove(QRegularExpression(QStringLiteral("^\\(P\\) ")));
        return out;
    }

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_settings = KyReference<KyGlobalSettings>(new KyGlobalSettings(m_dir->filePath(QStringLiteral("settings"))));
        m_project = KyReference<KyTestProject>(new KyTestProject(QStringLiteral("P"), m_dir->filePath("project")));
        connect(m_project.data(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
    }

    void cleanup()
    {
        m_file.reset();
        m_project.reset();
        m_settings.reset();
        m_dir.reset();
        m_log.clear();
    }

    // The frames of every version come back through the ASC export at the
    // times Python computed from the wall and device clocks.
    void canThroughAsc_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::newRow("version 0, big-endian, first wall time is the start")
            << "can(0, 0, [frame(5_000_000_000 + i * 777, 1000 + i * 1300, 0x100 + i, bytes(range(i % 9))) for i in range(200)])";
        QTest::newRow("version 1, start field")
            << "can(0, 1, [frame(2_500_000 + i, 70_000 + i * 2100, (0x1abcde0 + i) | 0x80000000, b'ext%d' % (i % 10)) for i in range(150)], start_ns=0)";
        QTest::newRow("version 2, transmitted frames")
            << "can(0, 2, [frame(10_000_000_000 + 3_000_000, 9_000 + i * 5000, 0x7ff - i, b'\\x01\\x02', flags=0x80 if i % 2 else 0) for i in range(100)], start_ns=10_000_000_000)";
    }
    void canThroughAsc()
    {
        QFETCH(QString, expr);
        QVERIFY(write(expr));
        auto t = makeThread();
        QVERIFY(t);
        QVERIFY(t->importCANData(*phoneFile("can0.log.gz"), 0));
        QCOMPARE(t->newSources.size(), 1);
        m_project->addDataSource(t->newSources.first().data());
        m_project->addNewSession(t->session);
        const QString asc = m_dir->filePath(QStringLiteral("x.asc"));
        KyReference<KySessionExport> exporter(new KySessionExportToASC);
        exporter->run(nullptr, m_project.data(), t->session.data(), asc);
        const QString result = phoneFixture({"asc", asc, m_dir->filePath("expected.json")});
        QVERIFY2(result.startsWith(QLatin1String("equal ")), qPrintable(result));
        QVERIFY2(log().isEmpty(), qPrintable(log().join(QLatin1Char('|'))));
    }

    // Field by field, and the cases that end a file.
    void canRecords_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<qint64>("videoLength");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("converted");
        QTest::newRow("version 0: device clock after the first frame")
            << "can(0, 0, [frame(777, 1000, 0x10), frame(999999, 4000, 0x11)])" << qint64(-1)
            << QStringList{"10 f2  t0 d1000", "11 f2  t3000 d4000"} << QStringList() << true;
        QTest::newRow("version 1: wall time places the first frame")
            << "can(0, 1, [frame(2_500_000, 50, 0x1, b'\\xaa')], start_ns=0)" << qint64(-1)
            << QStringList{"1 f2 aa t2500 d50"} << QStringList() << true;
        QTest::newRow("extended identifier loses bit 31")
            << "can(0, 2, [frame(0, 0, 0x80000123)])" << qint64(-1) << QStringList{"123 f4  t0 d0"} << QStringList()
            << true;
        QTest::newRow("phone flags")
            << "can(0, 2, [frame(0, 0, 1, flags=0x1), frame(0, 1, 2, flags=0x2), frame(0, 2, 3, flags=0x10),"
               " frame(0, 3, 4, flags=0x40), frame(0, 4, 5, flags=0x80), frame(0, 5, 6, flags=0x400),"
               " frame(0, 6, 7, flags=0x7b2c)])"
            << qint64(-1)
            << QStringList{"1 f22  t0 d0", "2 f202  t1 d1", "3 f3  t2 d2", "4 f42  t3 d3", "5 f82  t4 d4",
                           "6 f402  t5 d5", "7 f2  t6 d6"}
            << QStringList() << true;
        QTest::newRow("length 9 stops the file")
            << "can(0, 2, [frame(0, 0, 1, b'x'), frame(0, 5, 2, b'123456789', length=9), frame(0, 9, 3)])"
            << qint64(-1) << QStringList{"1 f2 78 t0 d0"} << QStringList{"ERROR: Invalid DLC 9, importing can0.log.gz"}
            << true;
        QTest::newRow("nothing after the video's end")
            << "can(0, 2, [frame(0, 0, 1), frame(0, 10_000_000, 2), frame(0, 10_000_001, 3)])" << qint64(10000000)
            << QStringList{"1 f2  t0 d0", "2 f2  t10000000 d10000000"} << QStringList() << true;
        QTest::newRow("unsupported version") << "can(0, 2, [frame(0, 0, 1)], raw_version=3)" << qint64(-1)
                                             << QStringList{"no log 0"}
                                             << QStringList{"ERROR: unsupported version 3 on can0.log.gz"} << false;
    }
    void canRecords()
    {
        QFETCH(QString, expr);
        QFETCH(qint64, videoLength);
        QFETCH(QStringList, records);
        QFETCH(QStringList, messages);
        QFETCH(bool, converted);
        QVERIFY(write(expr));
        auto t = makeThread();
        t->videoLengthInUs = videoLength;
        QCOMPARE(t->importCANData(*phoneFile("can0.log.gz"), 0), converted);
        QCOMPARE(logOf(t->session.data(), 0, false), records);
        QCOMPARE(log(), messages);
    }

    // Six statistics frames at each whole second the frames reach.
    void statistics_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QStringList>("expected");
        // Received 1, 2, 3, 4 at 0, 1.0, 2.0, 3.5 s; one transmitted error.
        QTest::newRow("3.5 s: boundaries at 1, 2 and 3 s")
            << "can(0, 2, [frame(0, 0, 1, b'12345678'), frame(0, 1_000_000, 2, flags=0x81),"
               " frame(0, 2_000_000, 3), frame(0, 3_500_000, 4, flags=0x402)])"
            << QStringList{"c0000001 t1000000 v0", "c0000003 t1000000 v1", "c0000002 t1000000 v1",
                           "c0000004 t1000000 v1", "c0000005 t1000000 v2", "c0000006 t1000000 v0",
                           "c0000001 t2000000 v0", "c0000003 t2000000 v2", "c0000002 t2000000 v1",
                           "c0000004 t2000000 v1", "c0000005 t2000000 v1", "c0000006 t2000000 v0",
                           "c0000001 t3000000 v0", "c0000003 t3000000 v3", "c0000002 t3000000 v1",
                           "c0000004 t3000000 v3", "c0000005 t3000000 v1", "c0000006 t3000000 v2"};
        // 250 standard 8-byte frames (108 bits each) in the first second,
        // the next at 3.2 s: its bits and message count go to the 1 s
        // boundary, 2 s and 3 s carry none.
        QTest::newRow("bus load 10, then a gap")
            << "can(0, 2, [frame(0, i * 2000, 0x100, bytes(8)) for i in range(250)] + [frame(0, 3_200_000, 0x101, bytes(8))])"
            << QStringList{"c0000001 t1000000 v10", "c0000003 t1000000 v251", "c0000002 t1000000 v0",
                           "c0000004 t1000000 v0", "c0000005 t1000000 v251", "c0000006 t1000000 v0",
                           "c0000001 t2000000 v0", "c0000003 t2000000 v251", "c0000002 t2000000 v0",
                           "c0000004 t2000000 v0", "c0000005 t2000000 v0", "c0000006 t2000000 v0",
                           "c0000001 t3000000 v0", "c0000003 t3000000 v251", "c0000002 t3000000 v0",
                           "c0000004 t3000000 v0", "c0000005 t3000000 v0", "c0000006 t3000000 v0"};
    }
    // A silence of more than a minute: the 1 s boundary carries the figures
    // up to the frame after it, the next boundary is that frame's second.
    void statisticsAfterALongSilence()
    {
        QVERIFY(write("can(0, 2, [frame(0, 0, 0x100, bytes(8)), frame(0, 125_500_000, 0x101, bytes(8))])"));
        auto t = makeThread();
        QVERIFY(t->importCANData(*phoneFile("can0.log.gz"), 0));
        QCOMPARE(logOf(t->session.data(), 0, true),
                 (QStringList{"c0000001 t1000000 v0", "c0000003 t1000000 v2", "c0000002 t1000000 v0",
                              "c0000004 t1000000 v0", "c0000005 t1000000 v2", "c0000006 t1000000 v0",
                              "c0000001 t125000000 v0", "c0000003 t125000000 v2", "c0000002 t125000000 v0",
                              "c0000004 t125000000 v0", "c0000005 t125000000 v0", "c0000006 t125000000 v0"}));
    }

    // Frames 59 s apart: every silence is short, but together they would
    // write 59 sets of statistics per frame (a crafted log under a length
    // of years: gigabytes). An hour of silent seconds, and one more per
    // frame, is written second by second; after that a silence keeps its
    // sets at its first and at its last second, and one line says how many
    // seconds were left out.
    void statisticsOfFarApartFrames_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("cut");
        QTest::newRow("20 frames: every second") << 20 << false;
        QTest::newRow("200 frames: beyond the allowance") << 200 << true;
    }
    void statisticsOfFarApartFrames()
    {
        QFETCH(int, frames);
        QFETCH(bool, cut);
        QVERIFY(write(QStringLiteral("can(0, 2, [frame(0, i * 59_000_000, 1) for i in range(%1)])").arg(frames)));
        auto t = makeThread();
        QVERIFY(t->importCANData(*phoneFile("can0.log.gz"), 0));
        QCOMPARE(logOf(t->session.data(), 0, false).size(), frames);
        QList<qint64> seconds; // of the sets, by their bus load frames
        for (const QString& r : logOf(t->session.data(), 0, true))
            if (r.startsWith(QLatin1String("c0000001 ")))
                seconds << r.section(' ', 1, 1).mid(1).toLongLong() / 1000000;
        QVERIFY(std::is_sorted(seconds.cbegin(), seconds.cend())
                && std::adjacent_find(seconds.cbegin(), seconds.cend()) == seconds.cend());
        // Each silence keeps its first and its last second.
        for (int i = 1; i < frames; ++i)
            QVERIFY2(seconds.contains(59 * (i - 1) + 1) && seconds.contains(59 * i), qPrintable(QString::number(i)));
        const int all = 59 * (frames - 1); // seconds 1 to the last frame's
        if (!cut) {
            QCOMPARE(seconds.size(), all);
            QCOMPARE(log(), QStringList());
            return;
        }
        QVERIFY2(seconds.size() <= 3 * frames + KySessionImportConverterThread::StatisticsSilentSeconds,
                 qPrintable(QString::number(seconds.size())));
        QCOMPARE(log(), QStringList{QStringLiteral("WARNING: can0.log.gz: its frames lie too far apart for statistics "
                                                   "every second: those of %1 seconds without frames were left out "
                                                   "(each silence keeps its first and last)")
                                        .arg(all - seconds.size())});
    }

    void statistics()
    {
        QFETCH(QString, expr);
        QFETCH(QStringList, expected);
        QVERIFY(write(expr));
        auto t = makeThread();
        QVERIFY(t->importCANData(*phoneFile("can0.log.gz"), 0));
        QCOMPARE(logOf(t->session.data(), 0, true), expected);
    }

    // The channel picks the project's CAN source of that device, else a
    // new source of that device.
    void canSourceByDevice()
    {
        KyReference<KyCANSource> can(new KyCANSource(nullptr, 2, m_project.data()));
        can->setObjectID(m_project->nextObjectID());
        m_project->addDataSource(can.data());
        QVERIFY(write("can(2, 2, [frame(0, 0, 1)]), can(3, 2, [frame(0, 0, 1)])"));
        auto t = makeThread();
        QVERIFY(t->importCANData(*phoneFile("can2.log.gz"), 2));
        QVERIFY(t->newSources.isEmpty());
        QCOMPARE(t->session->getLogDataFileList().at(0)->getSource().data(), static_cast<KyDataSource*>(can.data()));
        QVERIFY(t->importCANData(*phoneFile("can3.log.gz"), 3));
        QCOMPARE(t->newSources.size(), 1);
        QCOMPARE(t->newSources.at(0)->property("device").toInt(), 3);
        QCOMPARE(t->lastDataTimeInUs, qint64(0));
    }

    void camera_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("version 1") << "cam(1, [(3, 1002, 0x0102), (-1, 1500, 7)], start_ms=1000)"
                                   << QStringList{"12c f2 0201d00700000055 t2000 d2000",
                                                  "ffffff9c f2 070020a107000055 t500000 d500000"}
                                   << QStringList();
        QTest::newRow("version 0: first record is the start")
            << "cam(0, [(1, 50, 1), (1, 60, 2)])"
            << QStringList{"64 f2 0100000000000055 t0 d0", "64 f2 0200102700000055 t10000 d10000"} << QStringList();
        QTest::newRow("version 2") << "cam(2, [])" << QStringList{"no log 0"}
                                   << QStringList{"ERROR: unsupported version 2 on cam.log.gz"};
    }
    void camera()
    {
        QFETCH(QString, expr);
        QFETCH(QStringList, records);
        QFETCH(QStringList, messages);
        QVERIFY(write(expr));
        auto t = makeThread();
        QCOMPARE(t->importCameraData(*phoneFile("cam.log.gz")), messages.isEmpty());
        QCOMPARE(logOf(t->session.data(), 0, false), records);
        QCOMPARE(log(), messages);
    }

    void locations_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QStringList>("fixes");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("converted");
        QTest::newRow("two fixes, satellites")
            << "locations([loc(1_500_000_000, 60.25, 24.5, alt=12.5, bearing=45.0, speed=10.0, utc_ms=1580472006000,"
               " sats=[sat(120.9, 45.5, 33.7, 7), sat(10.0, 5.0, 20.0, 12)]),"
               " loc(2_000_000_000, 60.5, 24.75, fix=0)], start_ns=1_000_000_000)"
            << QStringList{"t500000 60.25 24.5 a12.5 b45 s36 qFix n2 2020-01-31T12:00:06Z [7 45 120 33] [12 5 10 20]",
                           "t1000000 60.5 24.75 a100 b90 s36 qInvalid n0 2020-01-31T12:00:05Z"}
            << QStringList() << true;
        QTest::newRow("wall time before the start is refused and counted")
            << "locations([loc(0, 1.0, 2.0), loc(999_999, 5.0, 6.0), loc(1_002_000, 3.0, 4.0)], start_ns=1_000_000)"
            << QStringList{"t0 5 6 a100 b90 s36 qFix n0 2020-01-31T12:00:05Z", "t2 3 4 a100 b90 s36 qFix n0 2020-01-31T12:00:05Z"}
            << QStringList{"ERROR: locations.log.gz: 1 record refused; the first, record 1, lies at -0.001000 s, "
                           "outside the session (0 to 604800.000000 s)"}
            << true;
        QTest::newRow("33 satellites")
            << "locations([loc(0, 1.0, 2.0, sats=[sat(1, 2, 3, i) for i in range(33)])])" << QStringList()
            << QStringList{"ERROR: invalid number of satellites 33"} << false;
        QTest::newRow("end inside the satellites")
            << "locations([], tail=struct.pack('<i', 2) + sat(1, 2, 3, 4))" << QStringList()
            << QStringList{"ERROR: reached to end-of-file parsing satellite data"} << false;
        QTest::newRow("version 1") << "locations([], version=1)" << QStringList()
                                   << QStringList{"ERROR: unsupported version 1 on locations.log.gz"} << false;
    }
    void locations()
    {
        QFETCH(QString, expr);
        QFETCH(QStringList, fixes);
        QFETCH(QStringList, messages);
        QFETCH(bool, converted);
        QVERIFY(write(expr));
        auto t = makeThread();
        QCOMPARE(t->importLocationData(*phoneFile("locations.log.gz")), converted);
        const QStringList seen = locationRecords(t->session.data());
        QVERIFY2(seen == fixes, qPrintable(seen.join(QLatin1Char('|'))));
        QCOMPARE(log(), messages);
    }

    void sensors_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("converted");
        QTest::newRow("version 2: two types")
            << "sensors(2, [(1, 'acc', 'v'), (5, 'light', 'v')], [(1, 1_000_000, 3, [0.5, -1.25, 9.81]),"
               " (5, 2_000_000, 2, [120.0]), (1, 3_000_000, 1, [1, 2, 3])], start_ns=0)"
            << QStringList{"S1 acc t1000 a3 n3 0.5 -1.25 9.81", "S1 acc t3000 a1 n3 1 2 3", "S5 light t2000 a2 n1 120"}
            << QStringList() << true;
        QTest::newRow("version 0: first reading is the start, and dropped")
            << "sensors(0, [(4, 'gyro', 'v')], [(4, 5_000, 0, [1]), (4, 8_000, 0, [2, 3, 4])])"
            << QStringList{"S4 gyro t3 a0 n3 2 3 4"}
            << QStringList{
                   "WARNING: obsolete sensor log format. If this is not an old log consider upgrading Sarvik"}
            << true;
        // One source and one log per type, named as the type's last
        // description.
        QTest::newRow("same type twice: one log takes the readings")
            << "sensors(2, [(1, 'first', 'v'), (1, 'second', 'v')], [(1, 1000, 3, [1, 2, 3])])"
            << QStringList{"S1 second t1 a3 n3 1 2 3"} << QStringList() << true;
        QStringList twentyTypes;
        for (int type = 0; type < 20; ++type)
            twentyTypes << QStringLiteral("S%1 s%2").arg(type).arg(type < 4 ? type + 60 : type + 40)
                               + (type == 3 ? QStringLiteral(" t1 a3 n1 7") : QString());
        twentyTypes.sort();
        QTest::newRow("64 descriptions of 20 types")
            << "sensors(2, [(i % 20, 's%d' % i, 'v') for i in range(64)], [(3, 1000, 3, [7])])" << twentyTypes
            << QStringList() << true;
        QTest::newRow("description beyond 4096 bytes")
            << "sensors(2, [(1, 'acc', 'v'), (2, 'x' * 4097, 'v')], [(1, 1000, 3, [1])])" << QStringList()
            << QStringList{"ERROR: sensors.log.gz: sensor description 2 has a name of 4097 bytes (at most 4096), "
                           "sensor data not imported"}
            << false;
        QTest::newRow("11 values")
            << "sensors(2, [(1, 'acc', 'v')], [(1, 1000, 3, [1]), (1, 2000, 3, list(range(11)))])"
            << QStringList{"S1 acc t1 a3 n1 1"} << QStringList{"ERROR: invalid value length in sensor data 11"}
            << false;
        QTest::newRow("undescribed type")
            << "sensors(2, [(1, 'acc', 'v')], [(9, 1000, 3, [1])])" << QStringList{"S1 acc"}
            << QStringList{"ERROR: invalid sensor type 9 in sensor data"} << false;
        QTest::newRow("no description") << "sensors(2, [], [])" << QStringList()
                                        << QStringList{"ERROR: Android sensor log file has 0 sources"} << false;
        QTest::newRow("more sensor types than an import makes")
            << "sensors(2, [(i, 's', 'v') for i in range(65)], [(1, 1000, 3, [1])])" << QStringList()
            << QStringList{"ERROR: sensors.log.gz describes more than 64 sensor types without a source, an import "
                           "makes at most 64 sources; sensor data not imported"}
            << false;
        QTest::newRow("old log drifting past 24 h")
            << "sensors(1, [(6, 'p', 'v')], [(6, 86_400_000_000_000, 3, [1]), (6, 86_400_000_001_000, 3, [2])])"
            << QStringList{"S6 p t86400000000 a3 n1 1"}
            << QStringList{"WARNING: obsolete sensor log format. If this is not an old log consider upgrading Sarvik",
                           "WARNING: discarding sensor data drifting more then 24h"}
            << true;
    }
    void sensors()
    {
        QFETCH(QString, expr);
        QFETCH(QStringList, records);
        QFETCH(QStringList, messages);
        QFETCH(bool, converted);
        QVERIFY(write(expr));
        auto t = makeThread();
        QCOMPARE(t->importSensorData(*phoneFile("sensors.log.gz")), converted);
        const QStringList seen = sensorRecords(t->session.data());
        QCOMPARE(seen, records);
        QCOMPARE(log(), messages);
    }

    // Every record is placed on the session's time line without overflow,
    // and one that does not come out within the session (0 to the length
    // its metadata gives, else a week) is refused; the file goes on, and
    // says once how many it refused, naming the first. Impossible floats
    // are clamped (satellites) or refused (a position off the globe).
    void timesOutsideTheSession_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expr");
        QTest::addColumn<qint64>("sessionLength"); // -1: no metadata
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("messages");
        const QString week = QStringLiteral("outside the session (0 to 604800.000000 s)");
        const QString beyond = QStringLiteral("has a time beyond the range of session times");
        QTest::newRow("CAN: device time jumps by 2^50 us")
            << "can0.log.gz" << "can(0, 0, [frame(0, 0, 0x10), frame(0, 2**50, 0x11)])" << qint64(-1)
            << QStringList{"10 f2  t0 d0"}
            << QStringList{"ERROR: can0.log.gz: 1 record refused; the first, record 2, lies at 1125899906.842624 s, "
                           + week};
        QTest::newRow("CAN: past the metadata's length, and back")
            << "can0.log.gz"
            << "can(0, 2, [frame(0, 0, 1), frame(0, 5_000_000, 2), frame(0, 11_000_000, 3), frame(0, 6_000_000, 4)])"
            << qint64(10000000) << QStringList{"1 f2  t0 d0", "2 f2  t5000000 d5000000", "4 f2  t6000000 d6000000"}
            << QStringList{"ERROR: can0.log.gz: 1 record refused; the first, record 3, lies at 11.000000 s, outside "
                           "the session (0 to 10.000000 s)"};
        QTest::newRow("CAN: device time difference overflows")
            << "can0.log.gz" << "can(0, 2, [frame(0, 2**62, 1), frame(0, -2**63, 2)])" << qint64(-1)
            << QStringList{"1 f2  t0 d4611686018427387904"}
            << QStringList{"ERROR: can0.log.gz: 1 record refused; the first, record 2, " + beyond};
        QTest::newRow("CAN: a refused first frame does not place the log")
            << "can0.log.gz" << "can(0, 1, [frame(2**62, 5, 1), frame(1_000_000, 9, 2)], start_ns=0)" << qint64(-1)
            << QStringList{"2 f2  t1000 d9"}
            << QStringList{"ERROR: can0.log.gz: 1 record refused; the first, record 1, lies at 4611686018.427387 s, "
                           + week};
        QTest::newRow("camera: time overflows")
            << "cam.log.gz" << "cam(1, [(1, 5, 7), (2, 2**62, 8), (3, 9_000_000, 9)], start_ms=0)" << qint64(-1)
            << QStringList{"64 f2 0700881300000055 t5000 d5000", "12c f2 0900001a71180055 t9000000000 d9000000000"}
            << QStringList{"ERROR: cam.log.gz: 1 record refused; the first, record 2, " + beyond};
        QTest::newRow("locations: satellite floats, time overflow, position off the globe")
            << "locations.log.gz"
            << "locations([loc(999_999, 60.0, 24.0, sats=[sat(float('nan'), float('inf'), 1e10, 7),"
               " sat(-1e12, -100.0, -5.0, 8), sat(3e9, 45.0, 40.0, 9)]), loc(2**63 - 1, 1.0, 2.0),"
               " loc(2_999_999, float('nan'), 2.0), loc(3_999_999, 1.0, 200.0), loc(4_999_999, 1.0, 2.0)],"
               " start_ns=-1)"
            << qint64(-1)
            << QStringList{"t1000 60 24 a100 b90 s36 qFix n3 2020-01-31T12:00:05Z [7 90 0 99] [8 -90 0 0] [9 45 360 40]",
                           "t5000 1 2 a100 b90 s36 qFix n0 2020-01-31T12:00:05Z"}
            << QStringList{"ERROR: locations.log.gz: 3 records refused; the first, record 2, " + beyond};
        QTest::newRow("sensors: time overflows, a reading after a week")
            << "sensors.log.gz"
            << "sensors(2, [(1, 'acc', 'v')], [(1, 1_000_000, 3, [1]), (1, 2**63 - 1, 3, [2]),"
               " (1, 8 * 86_400 * 10**9, 3, [3]), (1, 2_000_000, 3, [4])], start_ns=-1)"
            << qint64(-1) << QStringList{"S1 acc t1000 a3 n1 1", "S1 acc t2000 a3 n1 4"}
            << QStringList{"ERROR: sensors.log.gz: 2 records refused; the first, record 2, " + beyond};
    }
    void timesOutsideTheSession()
    {
        QFETCH(QString, file);
        QFETCH(QString, expr);
        QFETCH(qint64, sessionLength);
        QFETCH(QStringList, records);
        QFETCH(QStringList, messages);
        QVERIFY(write(expr));
        auto t = makeThread();
        if (sessionLength >= 0) {
            t->sessionData = KyReference<KyAndroidSessionData>(new KyAndroidSessionData(QString()));
            t->sessionData->timeLengthInUs = sessionLength;
        }
        QFile* input = phoneFile(file);
        QStringList seen;
        if (file.startsWith(QLatin1String("can"))) {
            QVERIFY(t->importCANData(*input, 0));
            seen = logOf(t->session.data(), 0, false);
        } else if (file.startsWith(QLatin1String("cam"))) {
            QVERIFY(t->importCameraData(*input));
            seen = logOf(t->session.data(), 0, false);
        } else if (file.startsWith(QLatin1String("locations"))) {
            QVERIFY(t->importLocationData(*input));
            seen = locationRecords(t->session.data());
        } else {
            QVERIFY(t->importSensorData(*input));
            seen = sensorRecords(t->session.data());
        }
        QVERIFY2(seen == records, qPrintable(seen.join(QLatin1Char('|'))));
        QCOMPARE(log(), messages);
    }

    // A conversion ends at once: the file whose clock jumps by 2^50 us is
    // refused within a second, without a cancel; a long one ends when the
    // import is cancelled. The conversion runs on a thread of its own, as
    // in the import.
    void endsAtOnce_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("two frames, the clock jumps by 2^50 us")
            << "can(0, 0, [frame(0, 0, 0x10), frame(0, 2**50, 0x11)])" << false;
        // A second apart: each frame writes a set of statistics too.
        QTest::newRow("long log, cancelled")
            << "gz('can0.log.gz', struct.pack('<iq', 2, 0) + b''.join(struct.pack('<qqhIb8s', 0, i * 1_000_000, 0, 1,"
               " 0, b'') for i in range(400_000)))"
            << true;
    }
    void endsAtOnce()
    {
        QFETCH(QString, expr);
        QFETCH(bool, cancel);
        QVERIFY(write(expr));
        auto t = makeThread();
        t->sessionData = KyReference<KyAndroidSessionData>(new KyAndroidSessionData(QString()));
        t->sessionData->timeLengthInUs = cancel ? qint64(1) << 50 : -1;
        QFile* input = phoneFile("can0.log.gz");
        std::atomic<bool> done{false};
        std::unique_ptr<QThread> worker(QThread::create([&]() {
            t->importCANData(*input, 0);
            done = true;
        }));
        QElapsedTimer elapsed;
        elapsed.start();
        worker->start();
        if (cancel) {
            QTest::qWait(200);
            QVERIFY2(!done, "the long log ended before the cancel");
            elapsed.restart();
            t->abort();
        }
        // A second: the bound for the refusal, and far more than a
        // cancel between two records takes on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(done, 1000);
        QVERIFY2(elapsed.elapsed() < 1000, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(worker->wait(1000));
        const QStringList records = logOf(t->session.data(), 0, false);
        if (cancel) {
            QVERIFY2(!records.isEmpty() && records.size() < 400000, qPrintable(QString::number(records.size())));
        } else {
            QCOMPARE(records, QStringList{"10 f2  t0 d0"});
            QCOMPARE(logOf(t->session.data(), 0, true), QStringList());
        }
    }

    // A log cut short, or one whose last record is cut, is reported with its
    // name and the records read; the records before the cut stay written.
    // Records are `step` µs apart from `first` on, so the last one written
    // tells how many were read.
    void faultyLogs_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<QString>("fault"); // %1: the records read
        const QString cut = QStringLiteral("ERROR: %1 is damaged or cut short, %2 records read: Compressed data ends "
                                           "before the end of the stream");
        QTest::newRow("camera cut in half") << "cam(1, [(1, i, 7) for i in range(1000)]), cut('cam.log.gz')"
                                            << "cam.log.gz" << qint64(0) << cut.arg("cam.log.gz", "%1");
        QTest::newRow("CAN cut in half") << "can(0, 2, [frame(0, i * 1000, 1) for i in range(1000)]), cut('can0.log.gz')"
                                         << "can0.log.gz" << qint64(0) << cut.arg("can0.log.gz", "%1");
        QTest::newRow("locations cut in half")
            << "locations([loc(i * 1_000_000, 1.0, 2.0) for i in range(1000)]), cut('locations.log.gz')"
            << "locations.log.gz" << qint64(0) << cut.arg("locations.log.gz", "%1");
        QTest::newRow("sensors cut in half")
            << "sensors(2, [(1, 'acc', 'v')], [(1, (i + 1) * 1_000_000, 3, [1, 2, 3]) for i in range(1000)]),"
               " cut('sensors.log.gz')"
            << "sensors.log.gz" << qint64(1000) << cut.arg("sensors.log.gz", "%1");
        QTest::newRow("camera ends inside a record")
            << "gz('cam.log.gz', struct.pack('<iq', 1, 0) + b''.join(struct.pack('<bqH', 1, i, 7) for i in range(3))"
               " + b'\\x01\\x02')"
            << "cam.log.gz" << qint64(0) << "ERROR: cam.log.gz ends inside a record, %1 records read";
    }
    void faultyLogs()
    {
        QFETCH(QString, expr);
        QFETCH(QString, file);
        QFETCH(qint64, first);
        QFETCH(QString, fault);
        QVERIFY(write(expr));
        auto t = makeThread();
        QFile* input = phoneFile(file);
        bool converted = true;
        if (file == QLatin1String("cam.log.gz"))
            converted = t->importCameraData(*input);
        else if (file == QLatin1String("can0.log.gz"))
            converted = t->importCANData(*input, 0);
        else if (file == QLatin1String("locations.log.gz"))
            converted = t->importLocationData(*input);
        else
            converted = t->importSensorData(*input);
        QVERIFY(!converted);
        QVERIFY(t->lastDataTimeInUs >= first);
        const qint64 records = (t->lastDataTimeInUs - first) / 1000 + 1;
        QVERIFY2(records < 1000, qPrintable(QString::number(records)));
        QCOMPARE(log(), QStringList{fault.arg(records)});
        QCOMPARE(t->session->count(), 1);
    }

    // An aborted import stops a conversion between records: the log keeps
    // its header and what was written.
    void cancelStopsConversion()
    {
        QVERIFY(write("can(0, 2, [frame(0, i, 1) for i in range(100)])"));
        auto t = makeThread();
        t->abort();
        QVERIFY(t->importCANData(*phoneFile("can0.log.gz"), 0));
        QCOMPARE(t->session->count(), 1);
        QCOMPARE(logOf(t->session.data(), 0, false), QStringList());
        QCOMPARE(t->lastDataTimeInUs, qint64(-1));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyGlobalSettings> m_settings;
    KyReference<KyTestProject> m_project;
    std::unique_ptr<QFile> m_file;
    QStringList m_log;
};

QTEST_MAIN(TestPhoneLogs)
#include "tst_phonelogs.moc"
