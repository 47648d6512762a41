// WGS-84 to GCJ-02 to BD-09: known positions in China and outside it (as
// the call text carries them, 8 decimals), and 1,000 random positions
// against a Python version of the same formulas within 1e-9 degrees.
#include <QtTest/QtTest>

#include "kywgs84tobd09.h"

#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>

namespace {

QString pair(double latitude, double longitude)
{
    return QString::asprintf("%.8lf,%.8lf", latitude, longitude);
}

// The formulas in Python, written from their definition: one
// "lat lon" line in, "gcjLat gcjLon bdLat bdLon" out.
const char PythonConversion[] = R"(
import sys, math
PI = 3.141592653589793
A = 6378245.0
EE = 0.006693421622965943
def tlat(x, y):
    r = -100.0 + 2.0*x + 3.0*y + 0.2*y*y + 0.1*x*y + 0.2*math.sqrt(abs(x))
    r += (20.0*math.sin(6.0*x*PI) + 20.0*math.sin(2.0*x*PI)) * 2.0/3.0
    r += (20.0*math.sin(y*PI) + 40.0*math.sin(y/3.0*PI)) * 2.0/3.0
    r += (160.0*math.sin(y/12.0*PI) + 320.0*math.sin(y*PI/30.0)) * 2.0/3.0
    return r
def tlon(x, y):
    r = 300.0 + x + 2.0*y + 0.1*x*x + 0.1*x*y + 0.1*math.sqrt(abs(x))
    r += (20.0*math.sin(6.0*x*PI) + 20.0*math.sin(2.0*x*PI)) * 2.0/3.0
    r += (20.0*math.sin(x*PI) + 40.0*math.sin(x/3.0*PI)) * 2.0/3.0
    r += (150.0*math.sin(x/12.0*PI) + 300.0*math.sin(x/30.0*PI)) * 2.0/3.0
    return r
for line in sys.stdin:
    lat, lon = map(float, line.split())
    dlat, dlon = tlat(lon - 105.0, lat - 35.0), tlon(lon - 105.0, lat - 35.0)
    rad = lat / 180.0 * PI
    m = 1 - EE * math.sin(rad)**2
    glat = lat + dlat * 180.0 / ((A * (1 - EE)) / (m * math.sqrt(m)) * PI)
    glon = lon + dlon * 180.0 / (A / math.sqrt(m) * math.cos(rad) * PI)
    k = PI * 3000.0 / 180.0
    z = math.sqrt(glon*glon + glat*glat) + 0.00002 * math.sin(glat * k)
    t = math.atan2(glat, glon) + 0.000003 * math.cos(glon * k)
    print(repr(glat), repr(glon), repr(z * math.sin(t) + 0.006), repr(z * math.cos(t) + 0.0065))
)";

} // namespace

class TestKyWgs84ToBd09 : public QObject
{
    Q_OBJECT

private slots:
    void knownPositions_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("gcj02"); // empty: not checked
        QTest::addColumn<QString>("bd09");
        QTest::newRow("Beijing") << 39.915 << 116.404 << "39.91640428,116.41024450" << "39.92269955,116.41662724";
        QTest::newRow("outside China: converted all the same") << 48.5 << 9.25 << QString() << "48.50459597,9.27211135";
    }
    void knownPositions()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QString, gcj02);
        QFETCH(QString, bd09);
        double lat = latitude;
        double lon = longitude;
        wgs84_to_GCJ02_convertion(lat, lon);
        if (!gcj02.isEmpty())
            QCOMPARE(pair(lat, lon), gcj02);
        lat = latitude;
        lon = longitude;
        wgs84_to_BD09_convertion(lat, lon);
        QCOMPARE(pair(lat, lon), bd09);
    }

    void randomPositionsMatchPython()
    {
        QRandomGenerator random(81);
        QVector<QPair<double, double>> positions;
        QByteArray input;
        for (int i = 0; i < 1000; ++i) {
            // Half over China, half anywhere short of the poles (the GCJ-02
            // step divides by cos(latitude)).
            const bool china = i % 2 == 0;
            const double lat = china ? 18.0 + random.generateDouble() * 36.0 : -85.0 + random.generateDouble() * 170.0;
            const double lon = china ? 73.0 + random.generateDouble() * 62.0 : -180.0 + random.generateDouble() * 360.0;
            positions << qMakePair(lat, lon);
            input += QByteArray::number(lat, 'g', 17) + ' ' + QByteArray::number(lon, 'g', 17) + '\n';
        }
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(PythonConversion)});
        QVERIFY(python.waitForStarted());
        python.write(input);
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        const QList<QByteArray> lines = python.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), positions.size());
        for (int i = 0; i < positions.size(); ++i) {
            const QList<QByteArray> v = lines[i].split(' ');
            QCOMPARE(v.size(), 4);
            double lat = positions[i].first;
            double lon = positions[i].second;
            wgs84_to_GCJ02_convertion(lat, lon);
            QVERIFY2(qAbs(lat - v[0].toDouble()) <= 1e-9 && qAbs(lon - v[1].toDouble()) <= 1e-9,
                     qPrintable(QStringLiteral("GCJ-02 of %1: %2").arg(i).arg(QString::fromLatin1(lines[i]))));
            GCJ02_to_BD09_convertion(lat, lon);
            QVERIFY2(qAbs(lat - v[2].toDouble()) <= 1e-9 && qAbs(lon - v[3].toDouble()) <= 1e-9,
                     qPrintable(QStringLiteral("BD-09 of %1: %2").arg(i).arg(QString::fromLatin1(lines[i]))));
        }
    }
};

QTEST_MAIN(TestKyWgs84ToBd09)
#include "tst_kywgs84tobd09.moc"
