// The NMEA parser: GGA, RMC and GSV sentences to fix values, checksums,
// bad fields, the update interval and its clamp, reset, the last GSV
// sentence of a cycle, and a cross-check of a small log against gpsd's
// own decoder (gpsdecode).
#include <QtTest/QtTest>

#include "kygpstestlogs.h"
#include "kygps_global.h"
#include "kygpsdata.h"
#include "kynmeaparser.h"
#include "kyreference.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtScript/QScriptEngine>

namespace {

// "$<body>*<checksum>" with the checksum in upper-case hex.
QString nmea(const QString& body)
{
    uchar sum = 0;
    for (QChar c : body)
        sum ^= uchar(c.toLatin1());
    return QLatin1Char('$') + body + QLatin1Char('*') + QString::asprintf("%02X", sum);
}

// A parser past its first interval: the next fix sentence dispatches.
struct Parser
{
    KyReference<KyNMEAParser> p{new KyNMEAParser};
    qint64 clock = 2000000;

    // Feeds line one interval after the previous one.
    KyReference<KyGPSData> feed(const QString& line)
    {
        clock += qint64(p->getUpdateRateInMs()) * 1000 + 1;
        return p->parse(clock, line.toUtf8());
    }
};

// fixQuality and numberOfSats are read through the script array.
int scriptInt(KyGPSData* fix, int index)
{
    QScriptEngine engine;
    return fix->toScriptValue(&engine).property(quint32(index)).toInt32();
}

// The parser's diagnostics are debug lines of the library's category, off
// by default: this filter switches them on for the test.
QLoggingCategory::CategoryFilter g_defaultFilter = nullptr;
void gpsDebugOn(QLoggingCategory* category)
{
    if (g_defaultFilter)
        g_defaultFilter(category);
    // By name: asking for kyGps() here could register it inside the
    // registry's lock.
    if (qstrcmp(category->categoryName(), "pelkora.gps") == 0)
        category->setEnabled(QtDebugMsg, true);
}

// A complete GSV sentence of four satellites: it dispatches and carries no
// position.
const QString kGsv = nmea(QStringLiteral("GPGSV,1,1,04,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45"));

const QString kGga = QStringLiteral("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47");
const QString kRmc = QStringLiteral("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A");

} // namespace

class TestKyNMEAParser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kyGps(); // registered before the filter, which then sees it
        g_defaultFilter = QLoggingCategory::installFilter(gpsDebugOn);
    }

    void objectText()
    {
        KyReference<KyNMEAParser> p(new KyNMEAParser);
        QCOMPARE(p->getObjectText(), QStringLiteral("NMEA parser"));
        QCOMPARE(p->getUpdateRateInMs(), 1000);
    }

    // One sentence after a reset with the clock past the interval.
    void sentences_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("seaLevel");
        QTest::addColumn<double>("geoid");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("bearing");
        QTest::addColumn<double>("variation");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("sats");
        QTest::addColumn<QDateTime>("dateTime");
        const QTime t(12, 35, 19);
        QTest::newRow("GGA") << kGga << 48.1173 << 11.516666666666667 << 545.4 << 46.9 << 0.0 << 0.0 << 0.0 << 1
                             << 8 << QDateTime(QDate(), t);
        QTest::newRow("GNGGA, south west, DGPS")
            << nmea(QStringLiteral("GNGGA,000001.123,3351.000,S,15112.600,W,2,12,0.5,-12.5,M,-3.0,M,,"))
            << -33.85 << -151.21 << -12.5 << -3.0 << 0.0 << 0.0 << 0.0 << 2 << 12
            << QDateTime(QDate(), QTime(0, 0, 1, 123));
        QTest::newRow("RMC") << kRmc << 48.1173 << 11.516666666666667 << 0.0 << 0.0 << 41.4848 << 84.4 << -3.1 << 1
                             << 0 << QDateTime(QDate(2094, 3, 23), t);
        QTest::newRow("RMC void, east variation")
            << nmea(QStringLiteral("GPRMC,235959.500,V,0000.000,N,00000.000,E,0.0,359.9,311224,1.5,E")) << 0.0
            << 0.0 << 0.0 << 0.0 << 0.0 << 359.9 << 1.5 << 0 << 0
            << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 500));
        QTest::newRow("RMC without variation, one fractional digit")
            << nmea(QStringLiteral("GPRMC,101010.5,A,5000.000,N,00800.000,E,1.0,10.0,010125,,")) << 50.0 << 8.0
            << 0.0 << 0.0 << 1.852 << 10.0 << 0.0 << 1 << 0 << QDateTime(QDate(2025, 1, 1), QTime(10, 10, 10));
    }
    void sentences()
    {
        QFETCH(QString, line);
        Parser p;
        const KyReference<KyGPSData> fix = p.feed(line + QStringLiteral("\r\n"));
        QVERIFY(fix);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, seaLevel);
        QFETCH(double, geoid);
        QFETCH(double, speed);
        QFETCH(double, bearing);
        QFETCH(double, variation);
        QFETCH(int, quality);
        QFETCH(int, sats);
        QFETCH(QDateTime, dateTime);
        QVERIFY(qAbs(fix->getLatitude() - latitude) < 1e-12);
        QVERIFY(qAbs(fix->getLongitude() - longitude) < 1e-12);
        QCOMPARE(fix->getSeaLevelAltitude(), seaLevel);
        QCOMPARE(fix->getGeoidLevelAltitude(), geoid);
        QVERIFY(qAbs(fix->getSpeed() - speed) < 1e-12);
        QCOMPARE(fix->getBearing(), bearing);
        QCOMPARE(fix->getMagneticVariation(), variation);
        QCOMPARE(scriptInt(fix.data(), 7), quality);
        QCOMPARE(scriptInt(fix.data(), 8), sats);
        QCOMPARE(fix->getDateTime().date(), dateTime.date());
        QCOMPARE(fix->getDateTime().time(), dateTime.time());
        QCOMPARE(fix->getDateTime().timeSpec(), Qt::LocalTime);
        QCOMPARE(fix->getNMEAData(), line);
        QCOMPARE(fix->getTimeStampInUs(), p.clock);
    }

    // GGA then RMC: each sentence overwrites only what it carries.
    void valuesAccumulate()
    {
        Parser p;
        QVERIFY(p.feed(kGga));
        const KyReference<KyGPSData> fix = p.feed(kRmc);
        QVERIFY(fix);
        QCOMPARE(fix->getSeaLevelAltitude(), 545.4);
        QCOMPARE(scriptInt(fix.data(), 8), 8);
        QCOMPARE(fix->getSpeed(), 22.4 * 1.852);
        QCOMPARE(fix->getDateTime(), QDateTime(QDate(2094, 3, 23), QTime(12, 35, 19)));
    }

    void checksum_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("correct") << kGga << true;
        QTest::newRow("lower-case digits") << QString(kRmc).replace(QStringLiteral("*6A"), QStringLiteral("*6a"))
                                           << true;
        QTest::newRow("digits changed") << QString(kGga).replace(QStringLiteral("*47"), QStringLiteral("*48")) << false;
        QTest::newRow("one digit") << QString(kGga).replace(QStringLiteral("*47"), QStringLiteral("*4")) << false;
        QTest::newRow("no checksum") << QString(kGga).left(kGga.indexOf(QLatin1Char('*'))) << false;
        QTest::newRow("payload changed") << QString(kGga).replace(QStringLiteral("545.4"), QStringLiteral("545.5"))
                                         << false;
    }
    // A line that fails the checksum gives no fix, but its text joins the
    // next fix's text.
    void checksum()
    {
        QFETCH(QString, line);
        QFETCH(bool, accepted);
        Parser p;
        QCOMPARE(bool(p.feed(line)), accepted);
        if (accepted)
            return;
        const KyReference<KyGPSData> next = p.feed(kGga);
        QVERIFY(next);
        QCOMPARE(next->getNMEAData(), line + QLatin1Char('\n') + kGga);
    }

    void checksumMessages()
    {
        Parser p;
        QTest::ignoreMessage(QtDebugMsg, "NMEA: line is too short");
        QVERIFY(!p.feed(QStringLiteral("$G")));
        QTest::ignoreMessage(QtDebugMsg, "NMEA: missing checksum");
        QVERIFY(!p.feed(QStringLiteral("$GPGGA,1,2")));
        QTest::ignoreMessage(QtDebugMsg, "NMEA: invalid checksum 10 9");
        QVERIFY(!p.feed(QStringLiteral("$GPGGA,*4")));
    }

    // A bad field abandons the sentence with its message; fields that fail
    // to convert are stored as 0, a bad position keeps the one before.
    void badFields_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("seaLevel");
        QTest::addColumn<double>("speed");
        QTest::newRow("latitude") << "GPGGA,123519,48x7.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"
                                  << "$GPGGA - Failed to parse latitude: 48x7.038" << 10.0 << 100.0 << 50.0;
        QTest::newRow("N/S") << "GPGGA,123519,4807.038,X,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"
                             << "$GPGGA - Failed to parse latitude (N/S): X" << 10.0 << 100.0 << 50.0;
        QTest::newRow("E/W of GNGGA") << "GNGGA,123519,4807.038,N,01131.000,Q,1,08,0.9,545.4,M,46.9,M,,"
                                      << "$GNGGA - Failed to parse longitude (N/S): Q" << 48.1173 << 100.0 << 50.0;
        QTest::newRow("altitude") << "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,high,M,46.9,M,,"
                                  << "$GPGGA - Failed to parse sea level altitude: high" << 48.1173 << 0.0 << 50.0;
        QTest::newRow("altitude unit") << "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,F,46.9,M,,"
                                       << "$GPGGA - Failed to parse sea level altitude (M): F" << 48.1173 << 545.4
                                       << 50.0;
        QTest::newRow("RMC status") << "GPRMC,123519,X,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"
                                    << "$GPRMC - Invalid status: X" << 10.0 << 100.0 << 50.0;
        QTest::newRow("RMC speed") << "GPRMC,123519,A,4807.038,N,01131.000,E,fast,084.4,230394,003.1,W"
                                   << "$GPRMC - Failed to parse speed: fast" << 48.1173 << 100.0 << 0.0;
        QTest::newRow("RMC variation letter") << "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,X"
                                              << "$GPRMC - Failed to parse magnetic variation (E/W): X" << 48.1173
                                              << 100.0 << 22.4 * 1.852;
        QTest::newRow("time") << "GPGGA,126019,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"
                              << "GPS time is not valid: 126019 H12 M 60 Sec 19" << 10.0 << 100.0 << 50.0;
        QTest::newRow("date") << "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,300294,003.1,W"
                              << "GPS date is not valid: 300294" << 48.1173 << 100.0 << 22.4 * 1.852;
    }
    void badFields()
    {
        QFETCH(QString, body);
        QFETCH(QString, message);
        QFETCH(double, latitude);
        QFETCH(double, seaLevel);
        QFETCH(double, speed);
        Parser p;
        // Known values first: 10 N, 100 m, 50 km/h.
        QVERIFY(p.feed(nmea(QStringLiteral("GPGGA,000000,1000.000,N,01000.000,E,1,05,1,100,M,0,M,,"))));
        QVERIFY(p.feed(nmea(QStringLiteral("GPRMC,000000,A,1000.000,N,01000.000,E,%1,0,010125,,")
                                .arg(50 / 1.852, 0, 'f', 12))));
        QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
        QVERIFY(!p.feed(nmea(body)));
        // A VTG sentence neither dispatches nor changes a value.
        QVERIFY(!p.feed(nmea(QStringLiteral("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"))));
        // A GSV sentence dispatches what the bad sentence left.
        const KyReference<KyGPSData> fix = p.feed(kGsv);
        QVERIFY(fix);
        QVERIFY(qAbs(fix->getLatitude() - latitude) < 1e-9);
        QCOMPARE(fix->getSeaLevelAltitude(), seaLevel);
        QVERIFY(qAbs(fix->getSpeed() - speed) < 1e-9);
    }

    void timeFractions_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<int>("ms");
        QTest::newRow("none") << "123519" << 0;
        QTest::newRow("one digit") << "123519.5" << 0;
        QTest::newRow("two digits") << "123519.50" << 0;
        QTest::newRow("three digits") << "123519.500" << 500;
        QTest::newRow("four digits") << "123519.0421" << 42;
    }
    void timeFractions()
    {
        QFETCH(QString, time);
        QFETCH(int, ms);
        Parser p;
        const KyReference<KyGPSData> fix =
            p.feed(nmea(QStringLiteral("GPGGA,%1,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,").arg(time)));
        QVERIFY(fix);
        QCOMPARE(fix->getDateTime().time(), QTime(12, 35, 19, ms));
    }

    // Sentences closer together than the interval give one fix; the later
    // sentence's values and text go into the next fix.
    void updateInterval()
    {
        KyReference<KyNMEAParser> p(new KyNMEAParser);
        p->setUpdateRateInMs(200);
        const QString other = nmea(QStringLiteral("GPGGA,123520,4807.038,N,01131.000,E,1,09,0.9,600.0,M,46.9,M,,"));
        // After a reset the first fix waits until the clock passes the interval.
        QVERIFY(!p->parse(200000, kGga.toUtf8()));
        const KyReference<KyGPSData> first = p->parse(200001, kGga.toUtf8());
        QVERIFY(first);
        QCOMPARE(first->getNMEAData(), kGga + QLatin1Char('\n') + kGga);
        QVERIFY(!p->parse(400001, other.toUtf8())); // exactly one interval later
        QVERIFY(!p->parse(400001, kRmc.toUtf8()));
        const KyReference<KyGPSData> second =
            p->parse(400002, nmea(QStringLiteral("GPZDA,123520,23,03,1994,00,00")).toUtf8());
        QVERIFY(!second); // ZDA only adds its text
        const KyReference<KyGPSData> third = p->parse(400003, kGsv.toUtf8());
        QVERIFY(third);
        QCOMPARE(third->getSeaLevelAltitude(), 600.0);
        QCOMPARE(third->getSpeed(), 22.4 * 1.852);
        QCOMPARE(third->getNMEAData().split(QLatin1Char('\n')).size(), 4);
        QVERIFY(third->getNMEAData().startsWith(other + QLatin1Char('\n') + kRmc));
        QCOMPARE(third->getTimeStampInUs(), qint64(400003));
    }

    // A receiver that streams lines but no fix (no position yet, or only
    // status sentences) does not grow the next fix's text without bound:
    // the text keeps the newest lines, at most KyGPSFixText::MaxBytes.
    void fixTextIsBounded()
    {
        KyReference<KyNMEAParser> p(new KyNMEAParser);
        const QString gsa = nmea(QStringLiteral("GPGSA,A,1,,,,,,,,,,,,,99.0,99.0,99.0"));
        for (int i = 0; i < 100000; ++i)
            QVERIFY(!p->parse(100, gsa.toUtf8()));
        const KyReference<KyGPSData> fix = p->parse(2000000, kGga.toUtf8());
        QVERIFY(fix);
        const QString text = fix->getNMEAData();
        QVERIFY2(text.size() <= 8192, qPrintable(QString::number(text.size())));
        QVERIFY(text.size() >= 4096);
        QVERIFY(text.endsWith(QLatin1Char('\n') + gsa + QLatin1Char('\n') + kGga));
        QVERIFY(text.startsWith(gsa));
        // The next fix's text starts afresh.
        QCOMPARE(p->parse(4000000, kGga.toUtf8())->getNMEAData(), kGga);
    }

    void updateRateClamp_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("stored");
        QTest::newRow("20") << 20 << 50;
        QTest::newRow("50") << 50 << 50;
        QTest::newRow("250") << 250 << 250;
        QTest::newRow("10000") << 10000 << 10000;
        QTest::newRow("60000") << 60000 << 10000;
        QTest::newRow("-1") << -1 << 50;
    }
    void updateRateClamp()
    {
        QFETCH(int, set);
        QFETCH(int, stored);
        KyReference<KyNMEAParser> p(new KyNMEAParser);
        p->setUpdateRateInMs(set);
        QCOMPARE(p->getUpdateRateInMs(), stored);
    }

    // Reset clears every value, the satellite table and the text, and makes
    // the next fix wait an interval; the update rate stays.
    void reset()
    {
        Parser p;
        p.p->setUpdateRateInMs(300);
        QVERIFY(p.feed(kRmc));
        QVERIFY(p.feed(kGsv));
        QVERIFY(!p.p->parse(p.clock + 1, QByteArray("$GPTXT,pending*00")));
        p.p->reset();
        QCOMPARE(p.p->getUpdateRateInMs(), 300);
        // Sentence 2 of satellites without values: entry 0 is not touched.
        const QString emptyGsv = nmea(QStringLiteral("GPGSV,2,2,08") + QString(16, QLatin1Char(',')));
        QVERIFY(!p.p->parse(300000, emptyGsv.toUtf8()));
        const KyReference<KyGPSData> fix = p.p->parse(300001, emptyGsv.toUtf8());
        QVERIFY(fix);
        QCOMPARE(fix->getLatitude(), 0.0);
        QCOMPARE(fix->getSpeed(), 0.0);
        QCOMPARE(fix->getMagneticVariation(), 0.0);
        QCOMPARE(scriptInt(fix.data(), 7), 0);
        QVERIFY(fix->getDateTime().isNull());
        QCOMPARE(fix->getSateliteData(0), KyGPSData::SateliteData());
        QCOMPARE(fix->getNMEAData().count(QLatin1Char('\n')), 1); // the two lines after the reset
    }

    // A cycle of GSV sentences fills the table by sentence number; a fix
    // carries entries 0 to 11.
    void satellites()
    {
        Parser p;
        p.feed(nmea(QStringLiteral("GPGSV,4,1,13,01,10,100,31,02,11,101,32,03,12,102,,04,13,103,34")));
        p.feed(nmea(QStringLiteral("GPGSV,4,2,13,05,14,104,35,06,15,105,36,07,16,106,37,08,17,107,38")));
        p.feed(nmea(QStringLiteral("GPGSV,4,4,13,13,22,112,43")));
        const KyReference<KyGPSData> fix =
            p.feed(nmea(QStringLiteral("GPGSV,4,3,13,09,18,108,39,10,19,109,40,11,20,110,41,12,21,111,42")));
        QVERIFY(fix);
        for (int k = 0; k < 12; ++k) {
            const KyGPSData::SateliteData s = fix->getSateliteData(k);
            QCOMPARE(s.pnr_id, k + 1);
            QCOMPARE(s.elevation, 10 + k);
            QCOMPARE(s.azimuth, 100 + k);
            QCOMPARE(s.signal, k == 2 ? 0 : 31 + k); // an empty signal field reads 0
        }
        QCOMPARE(fix->getSateliteData(12), KyGPSData::SateliteData());
    }

    // The last sentence of a cycle with fewer than four satellites fills
    // its entries, leaves the rest alone and dispatches; the checksum is
    // never taken for a satellite.
    void lastSatelliteSentence_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("count");
        QTest::newRow("one satellite") << "GPGSV,3,3,09,09,05,010,33" << 1;
        QTest::newRow("two satellites") << "GPGSV,3,3,10,09,05,010,33,10,06,011,34" << 2;
        QTest::newRow("three, last without signal") << "GPGSV,3,3,11,09,05,010,33,10,06,011,34,11,07,012," << 3;
    }
    void lastSatelliteSentence()
    {
        QFETCH(QString, body);
        QFETCH(int, count);
        Parser p;
        const KyReference<KyGPSData> fix = p.feed(nmea(body) + QStringLiteral("\r\n"));
        QVERIFY(fix);
        for (int i = 0; i < 4; ++i) {
            const KyGPSData::SateliteData s = fix->getSateliteData(8 + i);
            QCOMPARE(s.pnr_id, i < count ? 9 + i : 0);
            QCOMPARE(s.azimuth, i < count ? 10 + i : 0);
            QCOMPARE(s.signal, i < count && i < 2 ? 33 + i : 0);
        }
    }

    void sentenceNumberBeyondTheTable()
    {
        Parser p;
        for (int i = 0; i < 4; ++i) {
            QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral(
                "-- Invalid satellite index, sentence_nr: 9 i: %1 sat_index %2").arg(i).arg(32 + i)));
        }
        const KyReference<KyGPSData> fix = p.feed(nmea(QStringLiteral("GPGSV,9,9,33,33,05,010,33")));
        QVERIFY(fix);
        QCOMPARE(fix->getSateliteData(0), KyGPSData::SateliteData());
    }

    // A small log decoded by gpsd (gpsdecode) and by the parser ends in the
    // same position, altitudes, speed, course, time and satellites.
    void sameAsGpsd_data()
    {
        QTest::addColumn<QStringList>("bodies");
        const QStringList north = kyGPSTestLogNorthEast();
        const QStringList south = kyGPSTestLogSouthWest(2);
        QTest::newRow("north east, three GSV") << north;
        QTest::newRow("south west, two GSV") << south;
    }
    void sameAsGpsd()
    {
        QFETCH(QStringList, bodies);
        const QString gpsdecode = QStandardPaths::findExecutable(QStringLiteral("gpsdecode"));
        if (gpsdecode.isEmpty())
            QSKIP("gpsdecode (gpsd-clients) is not installed");
        QByteArray log;
        for (const QString& b : bodies)
            log += nmea(b).toLatin1() + "\r\n";

        QProcess decoder;
        decoder.start(gpsdecode, {QStringLiteral("-d"), QStringLiteral("-j")});
        QVERIFY(decoder.waitForStarted(10000));
        decoder.write(log);
        decoder.closeWriteChannel();
        QVERIFY(decoder.waitForFinished(30000));
        QJsonObject tpv, sky;
        for (const QByteArray& line : decoder.readAllStandardOutput().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QStringLiteral("class")) == QStringLiteral("TPV"))
                tpv = o;
            else if (o.value(QStringLiteral("class")) == QStringLiteral("SKY"))
                sky = o;
        }
        QVERIFY2(!tpv.isEmpty() && !sky.isEmpty(), "gpsdecode reported no TPV or SKY");

        // Every fix sentence dispatches, so the last fix holds the log's end.
        KyReference<KyNMEAParser> parser(new KyNMEAParser);
        parser->setUpdateRateInMs(50);
        KyReference<KyGPSData> last;
        qint64 clock = 0;
        for (const QByteArray& line : log.split('\n')) {
            clock += 100000;
            if (KyReference<KyGPSData> fix = parser->parse(clock, line))
                last = fix;
        }
        QVERIFY(last);
        QVERIFY(last->getNMEAData().endsWith(nmea(bodies.last())));
        auto num = [&tpv](const char* key) { return tpv.value(QLatin1String(key)).toDouble(); };
        QVERIFY2(qAbs(last->getLatitude() - num("lat")) < 1e-8, qPrintable(QString::number(num("lat"), 'f', 9)));
        QVERIFY2(qAbs(last->getLongitude() - num("lon")) < 1e-8, qPrintable(QString::number(num("lon"), 'f', 9)));
        QCOMPARE(last->getSeaLevelAltitude(), num("altMSL"));
        QCOMPARE(last->getGeoidLevelAltitude(), num("geoidSep"));
        QVERIFY(qAbs(last->getSpeed() / 3.6 - num("speed")) < 0.001); // gpsd: m/s
        QCOMPARE(last->getBearing(), num("track"));
        QCOMPARE(last->getMagneticVariation(), num("magvar"));
        QCOMPARE(last->getDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")) + QLatin1Char('Z'),
                 tpv.value(QStringLiteral("time")).toString());

        const QJsonArray sats = sky.value(QStringLiteral("satellites")).toArray();
        QVERIFY(!sats.isEmpty());
        for (int k = 0; k < KyGPSData::IndexSatelliteCount; ++k) {
            const KyGPSData::SateliteData s = last->getSateliteData(k);
            if (k >= sats.size()) {
                QCOMPARE(s, KyGPSData::SateliteData());
                continue;
            }
            const QJsonObject g = sats.at(k).toObject();
            QCOMPARE(s.pnr_id, g.value(QStringLiteral("PRN")).toInt());
            QCOMPARE(s.elevation, int(g.value(QStringLiteral("el")).toDouble()));
            QCOMPARE(s.azimuth, int(g.value(QStringLiteral("az")).toDouble()));
            QCOMPARE(s.signal, int(g.value(QStringLiteral("ss")).toDouble()));
        }
    }
};

QTEST_MAIN(TestKyNMEAParser)
#include "tst_kynmeaparser.moc"
