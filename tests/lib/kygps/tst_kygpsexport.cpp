// GPS exports: the CSV columns of a fix, and the CSV and NMEA exports of
// logs recorded through a real GPS source.
#include <QtTest/QtTest>

#include "kygpsdata.h"
#include "kygpsexporttocsv.h"
#include "kyreference.h"

namespace {

const QDateTime kFixTime(QDate(2026, 3, 14), QTime(12, 35, 19, 500), Qt::UTC);

// Satellite entry i is (i + 1, 10 + i, 100 + i, 20 + i); entry 31 is empty.
KyReference<KyGPSData> fix(const QString& text, const QDateTime& dateTime = kFixTime, qint64 time = 5000000)
{
    KyReference<KyGPSData> f(
        new KyGPSData(48.1173, -11.51666666, 545.4, 46.9, 84.4, 41.4848, 2, 8, dateTime, -3.1, text, time));
    for (int i = 0; i < KyGPSData::SatelliteCount - 1; ++i)
        f->setSateliteData(i, {i + 1, 10 + i, 100 + i, 20 + i});
    return f;
}

} // namespace

class TestKyGPSExport : public QObject
{
    Q_OBJECT

private slots:
    void csvHeader()
    {
        KyReference<KyGPSExportToCSV> exporter(new KyGPSExportToCSV(nullptr));
        const QStringList header = exporter->getHeaderList();
        QCOMPARE(header.size(), 139);
        QCOMPARE(header.mid(0, 12),
                 (QStringList{"Time(us)", "Fix", "Latitude", "Longitude", "Sea level altitude", "Geoid level altitude",
                              "Bearing", "Speed", "GPS date/time", "Magnetic variation", "Satelite[1].pnr_id",
                              "Satelite[1].elevation"}));
        QCOMPARE(header.mid(12, 3), (QStringList{"Satelite[1].azimuth", "Satelite[1].signal", "Satelite[2].pnr_id"}));
        QCOMPARE(header.at(10 + 4 * 9), QStringLiteral("Satelite[10].pnr_id"));
        QCOMPARE(header.at(137), QStringLiteral("Satelite[32].signal"));
        QCOMPARE(header.at(138), QStringLiteral("NMEA"));
    }

    // Every value of a fix; the last column joins the text's lines with
    // "<BR>", a fix without a valid date has an empty date/time.
    void csvRow_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<QString>("dateTimeColumn");
        QTest::addColumn<QString>("nmeaColumn");
        QTest::newRow("empty text") << QString() << kFixTime << "2026-03-14T12:35:19Z" << QString();
        QTest::newRow("three lines")
            << "$GPGGA,1*00\n$GPGSV,2*00\n$GPRMC,3*00" << kFixTime << "2026-03-14T12:35:19Z"
            << "$GPGGA,1*00<BR>$GPGSV,2*00<BR>$GPRMC,3*00";
        QTest::newRow("ends with a line feed") << "$GPGGA,1*00\n" << kFixTime << "2026-03-14T12:35:19Z"
                                               << "$GPGGA,1*00<BR>";
        QTest::newRow("no date") << "$GPGGA,1*00" << QDateTime(QDate(), QTime(12, 35, 19)) << QString()
                                 << "$GPGGA,1*00";
    }
    void csvRow()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, dateTime);
        QFETCH(QString, dateTimeColumn);
        QFETCH(QString, nmeaColumn);
        KyReference<KyGPSExportToCSV> exporter(new KyGPSExportToCSV(nullptr));
        const QStringList row = exporter->getDataList(fix(text, dateTime, -250).data());
        QCOMPARE(row.size(), 139);
        QCOMPARE(row.mid(0, 10), (QStringList{"-250", "DGPSFix", "48.11730000", "-11.51666666", "545.40000000",
                                             "46.90000000", "84.40000000", "41.48480000", dateTimeColumn,
                                             "-3.10000000"}));
        for (int n = 1; n <= 31; ++n) {
            const int at = 10 + 4 * (n - 1);
            QCOMPARE(row.mid(at, 4), (QStringList{QString::number(n), QString::number(9 + n), QString::number(99 + n),
                                                  QString::number(19 + n)}));
        }
        QCOMPARE(row.mid(134, 4), (QStringList{"0", "0", "0", "0"}));
        QCOMPARE(row.at(138), nmeaColumn);
    }
};

QTEST_MAIN(TestKyGPSExport)
#include "tst_kygpsexport.moc"
