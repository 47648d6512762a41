// The gpsd client parser: DEVICES, TPV and SKY reports to fix values, the
// device condition, the one-second fix interval with the fix text, lines
// that are not JSON, and a cross-check against a real gpsd (gpsfake) fed
// an NMEA log that our NMEA parser reads too.
#include <QtTest/QtTest>

#include "kygpstestlogs.h"
#include "kygps_global.h"
#include "kygpsdata.h"
#include "kygpsdparser.h"
#include "kynmeaparser.h"
#include "kyreference.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtScript/QScriptEngine>

namespace {

const QString kDevices = QStringLiteral(
    "{\"class\":\"DEVICES\",\"devices\":[{\"class\":\"DEVICE\",\"path\":\"/dev/ttyACM0\",\"bps\":9600}]}\r\n");

QString tpv(const QString& fields, const QString& device = QStringLiteral("/dev/ttyACM0"))
{
    return QStringLiteral("{\"class\":\"TPV\",\"device\":\"%1\"%2}\r\n").arg(device, fields);
}

// A SKY report of count satellites: PRN 1 + i, elevation 10 + i, azimuth
// 100 + i, signal 30 + i.
QString sky(int count, const QString& device = QStringLiteral("/dev/ttyACM0"))
{
    QJsonArray sats;
    for (int i = 0; i < count; ++i)
        sats.append(QJsonObject{{"PRN", 1 + i}, {"el", 10.0 + i}, {"az", 100.0 + i}, {"ss", 30.0 + i},
                                {"used", true}});
    const QJsonObject o{{"class", "SKY"}, {"device", device}, {"satellites", sats}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QStringLiteral("\r\n");
}

// fixQuality and numberOfSats are read through the script array.
int scriptInt(KyGPSData* fix, int index)
{
    QScriptEngine engine;
    return fix->toScriptValue(&engine).property(quint32(index)).toInt32();
}

// A parser that has seen the DEVICES report; feed() stamps each line one
// interval and a microsecond after the previous one, so every TPV or SKY
// line gives a fix.
struct Parser
{
    KyReference<KyGPSdParser> p{new KyGPSdParser};
    qint64 clock = 0;

    Parser() { p->parse(0, kDevices); }
    KyReference<KyGPSData> feed(const QString& line)
    {
        clock += 1000001;
        return p->parse(clock, line);
    }
};

// The parser's diagnostics are debug lines of the library's category, off
// by default: this filter switches them on for the test.
QLoggingCategory::CategoryFilter g_defaultFilter = nullptr;
void gpsDebugOn(QLoggingCategory* category)
{
    if (g_defaultFilter)
        g_defaultFilter(category);
    if (qstrcmp(category->categoryName(), "pelkora.gps") == 0)
        category->setEnabled(QtDebugMsg, true);
}

QString nmea(const QString& body)
{
    uchar sum = 0;
    for (QChar c : body)
        sum ^= uchar(c.toLatin1());
    return QLatin1Char('$') + body + QLatin1Char('*') + QString::asprintf("%02X", sum) + QStringLiteral("\r\n");
}

} // namespace

class TestKyGPSdParser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kyGps();
        g_defaultFilter = QLoggingCategory::installFilter(gpsDebugOn);
    }

    void objectText()
    {
        KyReference<KyGPSdParser> p(new KyGPSdParser);
        QCOMPARE(p->getObjectText(), QStringLiteral("GPSd Parser"));
    }

    // One TPV report after the DEVICES report; a report of another device,
    // or a field of the wrong type, changes nothing or reads 0.
    void tpvValues_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("device");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("altitude");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("bearing");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QDateTime>("dateTime");
        const QString dev = QStringLiteral("/dev/ttyACM0");
        const QDateTime t(QDate(2026, 12, 18), QTime(8, 15, 27, 250), Qt::UTC);
        QTest::newRow("mode 3, speed 10 m/s")
            << ",\"mode\":3,\"time\":\"2026-12-18T08:15:27.250Z\",\"lat\":48.1173,\"lon\":-11.5,"
               "\"alt\":545.4,\"speed\":10,\"track\":84.4"
            << dev << 48.1173 << -11.5 << 545.4 << 36.0 << 84.4 << 1 << t;
        QTest::newRow("mode 2") << ",\"mode\":2,\"lat\":1.5" << dev << 1.5 << 0.0 << 0.0 << 0.0 << 0.0 << 1
                                << QDateTime();
        QTest::newRow("mode 1, no time") << ",\"mode\":1,\"lat\":-33.85,\"speed\":0.5" << dev << -33.85 << 0.0 << 0.0
                                         << 1.8 << 0.0 << 0 << QDateTime();
        QTest::newRow("numbers as text")
            << ",\"mode\":\"3\",\"lat\":\"48.1\",\"alt\":null,\"speed\":\"1\",\"time\":\"2026-12-18T08:15:27.250Z\""
            << dev << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0 << t;
        // The earlier report's values stay.
        const QDateTime before(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        QTest::newRow("another device") << ",\"mode\":1,\"lat\":12.0" << QStringLiteral("/dev/ttyUSB1") << 10.0
                                        << 20.0 << 30.0 << 7.2 << 40.0 << 1 << before;
        QTest::newRow("device path differs in case") << ",\"mode\":1,\"lat\":12.0" << QStringLiteral("/dev/TTYACM0")
                                                     << 10.0 << 20.0 << 30.0 << 7.2 << 40.0 << 1 << before;
    }
    void tpvValues()
    {
        QFETCH(QString, fields);
        QFETCH(QString, device);
        Parser p;
        QVERIFY(p.feed(tpv(QStringLiteral(",\"mode\":3,\"time\":\"2026-01-01T00:00:00.000Z\",\"lat\":10,\"lon\":20,"
                                          "\"alt\":30,\"speed\":2,\"track\":40"))));
        const KyReference<KyGPSData> fix = p.feed(tpv(fields, device));
        QVERIFY(fix);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, altitude);
        QFETCH(double, speed);
        QFETCH(double, bearing);
        QFETCH(int, quality);
        QFETCH(QDateTime, dateTime);
        QCOMPARE(fix->getLatitude(), latitude);
        QCOMPARE(fix->getLongitude(), longitude);
        QCOMPARE(fix->getSeaLevelAltitude(), altitude);
        QCOMPARE(fix->getGeoidLevelAltitude(), altitude);
        QVERIFY2(qAbs(fix->getSpeed() - speed) < 1e-12, qPrintable(QString::number(fix->getSpeed())));
        QCOMPARE(fix->getBearing(), bearing);
        QCOMPARE(scriptInt(fix.data(), 7), quality);
        QCOMPARE(fix->getDateTime(), dateTime);
        QCOMPARE(fix->getDateTime().isValid(), dateTime.isValid());
        QCOMPARE(fix->getMagneticVariation(), 0.0);
        QCOMPARE(fix->getTimeStampInUs(), p.clock);
    }

    // Reports before a DEVICES report change no value but advance the
    // clock: the first fix, with the values of a new parser, goes out once
    // the clock passed one second.
    void reportsBeforeDevices()
    {
        KyReference<KyGPSdParser> p(new KyGPSdParser);
        const QString report = tpv(QStringLiteral(",\"mode\":3,\"lat\":48.0,\"lon\":11.0,\"speed\":3"));
        QVERIFY(!p->parse(500000, report));
        QVERIFY(!p->parse(1000000, sky(4)));
        const KyReference<KyGPSData> fix = p->parse(1000001, report);
        QVERIFY(fix);
        QCOMPARE(fix->getLatitude(), 0.0);
        QCOMPARE(fix->getSpeed(), 0.0);
        QCOMPARE(scriptInt(fix.data(), 7), 0);
        QCOMPARE(scriptInt(fix.data(), 8), 0);
        QVERIFY(fix->getDateTime().isNull());
        QCOMPARE(fix->getSateliteData(0), KyGPSData::SateliteData());
        QCOMPARE(fix->getNMEAData(), report + QLatin1Char('\n') + sky(4) + QLatin1Char('\n') + report);
        QVERIFY(p->getDevicePath().isEmpty());
    }

    // Only the first device of a DEVICES report counts, and only when its
    // class is "DEVICE"; otherwise the path stays.
    void devicesReport_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("path");
        QTest::newRow("first device") << "{\"class\":\"DEVICES\",\"devices\":[{\"class\":\"DEVICE\",\"path\":\"/dev/"
                                         "ttyUSB3\"},{\"class\":\"DEVICE\",\"path\":\"/dev/ttyUSB4\"}]}\n"
                                      << "/dev/ttyUSB3";
        QTest::newRow("first is not a DEVICE") << "{\"class\":\"DEVICES\",\"devices\":[{\"class\":\"PPS\",\"path\":"
                                                  "\"/dev/pps0\"},{\"class\":\"DEVICE\",\"path\":\"/dev/ttyUSB4\"}]}\n"
                                               << "/dev/ttyACM0";
        QTest::newRow("no devices") << "{\"class\":\"DEVICES\",\"devices\":[]}\n"
                                    << "/dev/ttyACM0";
        QTest::newRow("a single DEVICE report") << "{\"class\":\"DEVICE\",\"path\":\"/dev/ttyUSB3\"}\n"
                                                << "/dev/ttyACM0";
    }
    void devicesReport()
    {
        QFETCH(QString, report);
        QFETCH(QString, path);
        Parser p;
        if (path != QLatin1String("/dev/ttyACM0"))
            QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("GPSd device: ") + path));
        QVERIFY(!p.feed(report)); // the clock moves only at TPV and SKY lines
        QCOMPARE(p.p->getDevicePath(), path);
        const KyReference<KyGPSData> fix = p.feed(tpv(QStringLiteral(",\"lat\":5.0"), path));
        QVERIFY(fix);
        QCOMPARE(fix->getLatitude(), 5.0);
    }

    // A receiver that gpsd activates only for the watch is missing from the
    // DEVICES answer and announced by a DEVICE report: while no device is
    // known, that report names it (not when it tells of a removal).
    void deviceAnnouncedAfterWatch_data()
    {
        QTest::addColumn<QString>("announcement");
        QTest::addColumn<QString>("path");
        QTest::newRow("activated") << "{\"class\":\"DEVICE\",\"path\":\"/dev/pts/3\",\"activated\":"
                                      "\"2026-12-18T02:07:32.674Z\"}\r\n"
                                   << "/dev/pts/3";
        QTest::newRow("deactivated") << "{\"class\":\"DEVICE\",\"path\":\"/dev/pts/3\",\"deactivated\":"
                                        "\"2026-12-18T02:07:32.674Z\"}\r\n"
                                     << "";
    }
    void deviceAnnouncedAfterWatch()
    {
        QFETCH(QString, announcement);
        QFETCH(QString, path);
        KyReference<KyGPSdParser> p(new KyGPSdParser);
        p->parse(1, QStringLiteral("{\"class\":\"VERSION\",\"release\":\"3.22\"}\r\n"));
        p->parse(2, QStringLiteral("{\"class\":\"DEVICES\",\"devices\":[]}\r\n"));
        p->parse(3, QStringLiteral("{\"class\":\"WATCH\",\"enable\":true,\"json\":true}\r\n"));
        p->parse(4, announcement);
        QCOMPARE(p->getDevicePath(), path);
        const KyReference<KyGPSData> fix =
            p->parse(2000000, tpv(QStringLiteral(",\"mode\":3,\"lat\":48.5"), QStringLiteral("/dev/pts/3")));
        QVERIFY(fix);
        QCOMPARE(fix->getLatitude(), path.isEmpty() ? 0.0 : 48.5);
        // A later DEVICES report still decides.
        p->parse(2000001, kDevices);
        QCOMPARE(p->getDevicePath(), QStringLiteral("/dev/ttyACM0"));
    }

    // A SKY report fills entries from its first 12 satellites; later
    // entries keep their values when a shorter report follows.
    void skyReports()
    {
        Parser p;
        KyReference<KyGPSData> fix = p.feed(sky(15));
        QVERIFY(fix);
        QCOMPARE(scriptInt(fix.data(), 8), 12);
        for (int i = 0; i < KyGPSData::IndexSatelliteCount; ++i) {
            const KyGPSData::SateliteData s = fix->getSateliteData(i);
            QCOMPARE(s.pnr_id, 1 + i);
            QCOMPARE(s.elevation, 10 + i);
            QCOMPARE(s.azimuth, 100 + i);
            QCOMPARE(s.signal, 30 + i);
        }
        QCOMPARE(fix->getSateliteData(12), KyGPSData::SateliteData());

        // A fraction, a missing value or text reads 0.
        fix = p.feed(QStringLiteral("{\"class\":\"SKY\",\"device\":\"/dev/ttyACM0\",\"satellites\":["
                                    "{\"PRN\":7,\"el\":45.5,\"az\":\"76\"},"
                                    "{\"PRN\":8.0,\"el\":-3,\"az\":359,\"ss\":0}]}\n"));
        QVERIFY(fix);
        QCOMPARE(scriptInt(fix.data(), 8), 2);
        QCOMPARE(fix->getSateliteData(0).pnr_id, 7);
        QCOMPARE(fix->getSateliteData(0).elevation, 0);
        QCOMPARE(fix->getSateliteData(0).azimuth, 0);
        QCOMPARE(fix->getSateliteData(0).signal, 0);
        QCOMPARE(fix->getSateliteData(1).pnr_id, 8);
        QCOMPARE(fix->getSateliteData(1).elevation, -3);
        QCOMPARE(fix->getSateliteData(1).azimuth, 359);
        QCOMPARE(fix->getSateliteData(2).pnr_id, 3);
        QCOMPARE(fix->getSateliteData(11).signal, 41);

        // Another device's sky changes nothing.
        fix = p.feed(sky(1, QStringLiteral("/dev/ttyUSB9")));
        QVERIFY(fix);
        QCOMPARE(scriptInt(fix.data(), 8), 2);
        QCOMPARE(fix->getSateliteData(0).pnr_id, 7);
    }

    // Two TPV reports 0.9 s apart give one fix; the second report's values
    // and both lines go into the next one. Lines keep their line ends.
    void oneFixPerSecond()
    {
        KyReference<KyGPSdParser> p(new KyGPSdParser);
        const QString version = QStringLiteral("{\"class\":\"VERSION\",\"release\":\"3.22\"}\r\n");
        QVERIFY(!p->parse(100, version));
        QVERIFY(!p->parse(200, kDevices));
        const QString first = tpv(QStringLiteral(",\"mode\":3,\"lat\":1.0"));
        const QString second = tpv(QStringLiteral(",\"mode\":3,\"lat\":2.0"));
        const KyReference<KyGPSData> a = p->parse(1500000, first);
        QVERIFY(a);
        QCOMPARE(a->getLatitude(), 1.0);
        QCOMPARE(a->getNMEAData(), version + QLatin1Char('\n') + kDevices + QLatin1Char('\n') + first);
        QVERIFY(!p->parse(2400000, second));
        // Exactly one second after the last fix is still too soon.
        QVERIFY(!p->parse(2500000, second));
        // Other classes do not move the clock, so they cannot give the fix.
        QVERIFY(!p->parse(9000000, version));
        const KyReference<KyGPSData> b = p->parse(2500001, sky(1));
        QVERIFY(b);
        QCOMPARE(b->getLatitude(), 2.0);
        QCOMPARE(b->getTimeStampInUs(), qint64(2500001));
        QCOMPARE(b->getNMEAData(), second + QLatin1Char('\n') + second + QLatin1Char('\n') + version
                     + QLatin1Char('\n') + sky(1));
    }

    // A service that streams reports but no fix within the second (a
    // flood of VERSION or status lines) does not grow the next fix's text
    // without bound: the text keeps the newest lines, at most
    // KyGPSFixText::MaxBytes.
    void fixTextIsBounded()
    {
        KyReference<KyGPSdParser> p(new KyGPSdParser);
        const QString version = QStringLiteral("{\"class\":\"VERSION\",\"release\":\"3.22\"}\r\n");
        QVERIFY(!p->parse(100, kDevices));
        for (int i = 0; i < 100000; ++i)
            QVERIFY(!p->parse(100, version));
        const QString report = tpv(QStringLiteral(",\"mode\":3,\"lat\":1.0"));
        const KyReference<KyGPSData> fix = p->parse(2000000, report);
        QVERIFY(fix);
        const QString text = fix->getNMEAData();
        QVERIFY2(text.size() <= 8192, qPrintable(QString::number(text.size())));
        QVERIFY(text.size() >= 4096);
        QVERIFY(text.endsWith(version + QLatin1Char('\n') + report));
        QCOMPARE(fix->getLatitude(), 1.0);
    }

    // A line that is not JSON is dropped with a debug line and joins no
    // fix's text.
    void notJson()
    {
        Parser p;
        QTest::ignoreMessage(QtDebugMsg, "JSON parser error: illegal value");
        QVERIFY(!p.feed(QStringLiteral("$GPGGA,123519,4807.038,N*47\r\n")));
        QTest::ignoreMessage(QtDebugMsg, "JSON parser error: unterminated object");
        QVERIFY(!p.feed(QStringLiteral("{\"class\":\"TPV\",\"device\":\"/dev/ttyACM0\",\"lat\":3\n")));
        const QString report = tpv(QStringLiteral(",\"lat\":4.0"));
        const KyReference<KyGPSData> fix = p.feed(report);
        QVERIFY(fix);
        QCOMPARE(fix->getLatitude(), 4.0);
        QCOMPARE(fix->getNMEAData(), kDevices + QLatin1Char('\n') + report);
    }

    // One NMEA log through gpsd (gpsfake, the JSON reports read over TCP as
    // the capture reads them) and through our NMEA parser: the same
    // position, sea level altitude, speed, course, time, fix and satellites.
    void sameAsNmeaParser_data()
    {
        QTest::addColumn<QStringList>("bodies");
        QTest::addColumn<QString>("lastTime");
        const QStringList north = kyGPSTestLogNorthEast();
        const QStringList south = kyGPSTestLogSouthWest(1);
        QTest::newRow("north east, nine satellites") << north << "08:15:27";
        QTest::newRow("south west, six satellites, one without signal") << south << "08:15:27";
    }
    void sameAsNmeaParser()
    {
        QFETCH(QStringList, bodies);
        QFETCH(QString, lastTime);
        const QString gpsfake = QStandardPaths::findExecutable(QStringLiteral("gpsfake"));
        if (gpsfake.isEmpty())
            QSKIP("gpsfake (gpsd-clients) is not installed");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QByteArray log;
        for (const QString& b : bodies)
            log += nmea(b).toLatin1();
        QFile file(dir.filePath(QStringLiteral("drive.nmea")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(log);
        file.close();

        // gpsd's port: a free one, found by binding port 0 for a moment.
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        // gpsfake replays the log in a loop (its first cycles go to gpsd's
        // detection of the receiver) until it is stopped.
        QProcess fake;
        fake.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fake.start(gpsfake, {QStringLiteral("-q"), QStringLiteral("-P"), QString::number(port), file.fileName()});
        QVERIFY(fake.waitForStarted(10000));
        auto stop = qScopeGuard([&fake] {
            fake.terminate(); // gpsfake stops its gpsd on SIGTERM
            if (!fake.waitForFinished(5000)) {
                fake.kill();
                fake.waitForFinished(5000);
            }
        });

        QTcpSocket socket;
        QElapsedTimer waited;
        waited.start();
        while (true) {
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(1000))
                break;
            socket.abort();
            if (fake.state() != QProcess::Running)
                QSKIP("gpsfake cannot run here");
            QVERIFY2(waited.elapsed() < 15000, "gpsd did not take a connection");
            QTest::qWait(100);
        }
        socket.write("?WATCH={\"enable\":true,\"json\":true}\n");

        // Every line one second apart on the capture clock: each TPV or SKY
        // line gives a fix. Wanted: the fix at the SKY report that follows
        // the TPV report of the log's last cycle.
        KyReference<KyGPSdParser> parser(new KyGPSdParser);
        qint64 clock = 0;
        KyReference<KyGPSData> fromGpsd;
        bool lastCycleSeen = false;
        waited.restart();
        // An upper bound only (the loop ends at that report): gpsd's
        // detection and gpsfake's loop take their time on a loaded machine.
        while (!fromGpsd && waited.elapsed() < 60000) {
            if (!socket.canReadLine() && !socket.waitForReadyRead(500))
                continue;
            while (socket.canReadLine() && !fromGpsd) {
                const QString line = QString::fromUtf8(socket.readLine());
                clock += 1000001;
                const KyReference<KyGPSData> fix = parser->parse(clock, line);
                QVERIFY(fix || !(line.contains(QLatin1String("\"TPV\"")) || line.contains(QLatin1String("\"SKY\""))));
                const QJsonObject report = QJsonDocument::fromJson(line.toUtf8()).object();
                const QString kind = report.value(QStringLiteral("class")).toString();
                if (kind == QLatin1String("TPV")) {
                    // gpsd may report a cycle twice, first without the
                    // GGA's values: wait for the one with the altitude.
                    lastCycleSeen = report.contains(QStringLiteral("alt"))
                        && fix->getDateTime().time().toString(QStringLiteral("hh:mm:ss")) == lastTime;
                } else if (lastCycleSeen && kind == QLatin1String("SKY")) {
                    fromGpsd = fix;
                }
            }
        }
        QVERIFY2(fromGpsd, "gpsd sent no reports of the log's last cycle");
        QVERIFY(parser->getDevicePath().startsWith(QLatin1String("/dev/")));

        KyReference<KyNMEAParser> nmeaParser(new KyNMEAParser);
        nmeaParser->setUpdateRateInMs(50);
        KyReference<KyGPSData> ours;
        clock = 0;
        for (const QByteArray& line : log.split('\n')) {
            clock += 100000;
            if (KyReference<KyGPSData> fix = nmeaParser->parse(clock, line))
                ours = fix;
        }
        QVERIFY(ours);

        QVERIFY(qAbs(fromGpsd->getLatitude() - ours->getLatitude()) < 1e-8);
        QVERIFY(qAbs(fromGpsd->getLongitude() - ours->getLongitude()) < 1e-8);
        QCOMPARE(fromGpsd->getSeaLevelAltitude(), ours->getSeaLevelAltitude());
        // gpsd gives the speed in m/s with three decimals.
        QVERIFY2(qAbs(fromGpsd->getSpeed() - ours->getSpeed()) < 0.005,
                 qPrintable(QStringLiteral("%1 %2").arg(fromGpsd->getSpeed()).arg(ours->getSpeed())));
        QCOMPARE(fromGpsd->getBearing(), ours->getBearing());
        QCOMPARE(fromGpsd->getDateTime().toUTC().date(), ours->getDateTime().date());
        QCOMPARE(fromGpsd->getDateTime().toUTC().time(), ours->getDateTime().time());
        QCOMPARE(scriptInt(fromGpsd.data(), 7), scriptInt(ours.data(), 7));
        QCOMPARE(scriptInt(fromGpsd.data(), 8), scriptInt(ours.data(), 8));
        for (int k = 0; k < KyGPSData::IndexSatelliteCount; ++k)
            QCOMPARE(fromGpsd->getSateliteData(k), ours->getSateliteData(k));
    }
};

QTEST_MAIN(TestKyGPSdParser)
#include "tst_kygpsdparser.moc"
