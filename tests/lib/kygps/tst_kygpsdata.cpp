// The GPS fix record: its two log records (round trip, layout, damaged data
// records), equality, trace texts and row, and its script and QML views.
#include <QtTest/QtTest>

#include "kydatarowrenderer.h"
#include "kydatarowwidget.h"
#include "kygpsdata.h"
#include "kygpsgdata.h"
#include "kypresenter.h"
#include "kyreference.h"
#include "kytestrowwidget.h"
#include "kytestfont.h"
#include "kytestlogstreams.h"
#include "kytestslavesource.h"
#include "kytimerbase.h"

#include <QtCore/QBuffer>
#include <QtCore/QtEndian>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtScript/QScriptEngine>

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>

namespace {

// A source whose presentation time starts where the test says.
class OffsetSource : public KyTestSlaveSource
{
public:
    OffsetSource() : KyTestSlaveSource(nullptr, QStringLiteral("gps")) {}
    qint64 getPresentationTimeOffsetInUs() const override { return offset; }
    qint64 offset = 0;
};

using RowWidget = KyTestRowWidget;

const QDateTime kFixTime(QDate(2026, 3, 14), QTime(12, 35, 19, 500));

KyReference<KyGPSData> fix(qint64 time = 5000000, const QByteArray& text = "$GPGGA,1*00")
{
    KyReference<KyGPSData> f(new KyGPSData(48.1173, -11.5166, 545.4, 46.9, 84.4, 41.4848, 2, 8, kFixTime, -3.1,
                                           text, time));
    for (int i = 0; i < KyGPSData::SatelliteCount; ++i)
        f->setSateliteData(i, {i + 1, 10 + i, 100 + i, i == 5 ? 0 : 20 + i});
    return f;
}

void setV3(KyGPSData* f, int usedCount)
{
    signed char prns[32];
    for (int i = 0; i < 32; ++i)
        prns[i] = static_cast<signed char>(i + 1);
    f->setV3FieldValues(3, 1.5, 2.5, 0.9, 4.25, 3.75, 6.5, 47.0, 1, 2, 4, usedCount, prns);
}

KyReference<KyGPSData> readOne(KyTestLogStreams& s)
{
    return KyReference<KyGPSData>(KyGPSData::read(s.index, s.data));
}

void compareV3(const KyGPSData::V3Values& a, const KyGPSData::V3Values& b)
{
    QCOMPARE(a.fixType, b.fixType);
    QCOMPARE(a.positionDilution, b.positionDilution);
    QCOMPARE(a.verticalDilution, b.verticalDilution);
    QCOMPARE(a.horizontalDilution, b.horizontalDilution);
    QCOMPARE(a.altitudeEllipsoidError, b.altitudeEllipsoidError);
    QCOMPARE(a.altitudeSeaLevelError, b.altitudeSeaLevelError);
    QCOMPARE(a.errorRadius, b.errorRadius);
    QCOMPARE(a.geoidalSeparation, b.geoidalSeparation);
    QCOMPARE(a.operationMode, b.operationMode);
    QCOMPARE(a.selectionMode, b.selectionMode);
    QCOMPARE(a.gpsStatus, b.gpsStatus);
    QCOMPARE(a.usedSatelliteCount, b.usedSatelliteCount);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(a.usedSatellitePRNs), a.usedSatelliteCount),
             QByteArray(reinterpret_cast<const char*>(b.usedSatellitePRNs), b.usedSatelliteCount));
}

} // namespace

class TestKyGPSData : public QObject
{
    Q_OBJECT

private slots:
    // A zone away from UTC: the log keeps the wall clock values the fix
    // holds (the receiver's UTC values), not a conversion of them.
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    void cleanup() { KyTimerBase::setDefaultTimeFormatToMicroSeconds(false); }

    // Fixes of different text lengths, with and without version-3 values,
    // read back equal and with their data records; the data stream is
    // moved away before each read, so read has to find the record itself.
    void saveAndReadBack_data()
    {
        QTest::addColumn<qint64>("baseTime");
        QTest::newRow("base 0") << qint64(0);
        QTest::newRow("base 1.5 s") << qint64(1500000);
    }
    void saveAndReadBack()
    {
        QFETCH(qint64, baseTime);
        QList<KyReference<KyGPSData>> fixes = {
            fix(2000000, "$GPGGA,a*00\n$GPRMC,b*00"),
            fix(3000000, QByteArray()),
            // A noise line's NUL: the text goes on behind it.
            fix(3500000, QByteArray("$GPGGA,a*00\n\0noise\n$GPRMC,b*00", 30)),
            fix(4000000, QByteArray(3000, 'x') + "\xc2\xb0"),
            KyReference<KyGPSData>(
                new KyGPSData(0, 0, 0, 0, 0, 0, 0, 0, QDateTime(), 0, "no fix", 5000000)),
            // A receiver's binary frame between its sentences: bytes that
            // are not UTF-8.
            fix(6000000, QByteArray("$GPGGA,a*00\n\xb5\x62\x01\x07\x00\xff\n$GPRMC,b*00", 30)),
        };
        setV3(fixes[0].data(), 7);
        setV3(fixes[2].data(), 32);
        KyTestLogStreams s;
        for (const KyReference<KyGPSData>& f : fixes) {
            const qint64 before = s.indexBuffer.size();
            f->save(s.index, s.data, baseTime);
            QCOMPARE(s.indexBuffer.size() - before, qint64(KyGPSData::getEntitySizeInBytes()));
        }
        s.rewind();
        for (const KyReference<KyGPSData>& f : fixes) {
            s.dataBuffer.seek(s.dataBuffer.size());
            const KyReference<KyGPSData> back = readOne(s);
            QVERIFY(back);
            QCOMPARE(back->getTimeStampInUs(), f->getTimeStampInUs() - baseTime);
            QCOMPARE(back->equals(f.data()), baseTime == 0);
            back->setTimeStampInUs(f->getTimeStampInUs());
            QVERIFY(back->equals(f.data()));
            QCOMPARE(back->getDateTime(), f->getDateTime());
            QCOMPARE(back->getDateTime().toString(Qt::ISODateWithMs), f->getDateTime().toString(Qt::ISODateWithMs));
            for (int i = KyGPSData::IndexSatelliteCount; i < KyGPSData::SatelliteCount; ++i)
                QCOMPARE(back->getSateliteData(i).azimuth, f->getSateliteData(i).azimuth);
            QCOMPARE(back->getNMEABytes(), f->getNMEABytes());
            QCOMPARE(back->hasV3Values(), f->hasV3Values());
            compareV3(back->getV3Values(), f->getV3Values());
        }
        QVERIFY(!readOne(s)); // end of the index stream
    }

    // The layout other readers of the log see (big-endian, version 12).
    void recordLayout()
    {
        KyTestLogStreams s;
        s.data << qint64(0x1122334455667788LL); // the data record starts behind this
        // Bytes that are not UTF-8 are stored as they came.
        KyReference<KyGPSData> f = fix(5000000, "A\xb5" "B");
        f->save(s.index, s.data, 1000000);
        const QByteArray r = s.indexBuffer.data();
        const char* p = r.constData();
        QCOMPARE(r.size(), 305);
        QCOMPARE(qFromBigEndian<qint64>(p), qint64(4000000));
        auto dbl = [p](int at) {
            const quint64 bits = qFromBigEndian<quint64>(p + at);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        };
        QCOMPARE(dbl(8), 48.1173);
        QCOMPARE(dbl(16), -11.5166);
        QCOMPARE(dbl(24), 545.4);
        QCOMPARE(dbl(32), 46.9);
        QCOMPARE(dbl(40), 84.4);
        QCOMPARE(dbl(48), 41.4848);
        QCOMPARE(qFromBigEndian<qint32>(p + 56), 2);
        QCOMPARE(qFromBigEndian<qint32>(p + 60), 8);
        QCOMPARE(qFromBigEndian<quint32>(p + 64), quint32(kFixTime.date().toJulianDay()));
        QCOMPARE(qFromBigEndian<quint32>(p + 68), quint32((12 * 3600 + 35 * 60 + 19) * 1000 + 500));
        QCOMPARE(int(qint8(p[72])), -1); // local time
        QCOMPARE(dbl(73), -3.1);
        QCOMPARE(qFromBigEndian<qint64>(p + 81), qint64(8));
        QCOMPARE(qFromBigEndian<qint32>(p + 89), 3);
        QCOMPARE(r.mid(93, 20), QByteArray(20, '\0'));
        QCOMPARE(qFromBigEndian<qint32>(p + 113), 1);               // entry 0, PRN
        QCOMPARE(qFromBigEndian<qint32>(p + 113 + 11 * 16 + 12), 31); // entry 11, signal

        const QByteArray d = s.dataBuffer.data().mid(8);
        QCOMPARE(qFromBigEndian<qint32>(d.constData()), 13); // entry 12, PRN
        QCOMPARE(d.size(), 320 + 4 + 3 + 1);
        QCOMPARE(d.mid(320), QByteArray::fromHex("0000000341b54200")); // the bytes, no version-3 block
    }

    // A fix read without a data stream device, or whose data record cannot
    // be reached, keeps its index values.
    void dataRecordOutOfReach()
    {
        KyTestLogStreams s;
        s.data << qint64(0) << qint64(0);
        fix()->save(s.index, s.data, 0);
        s.rewind();

        QDataStream noDevice;
        KyReference<KyGPSData> a(KyGPSData::read(s.index, noDevice));
        QVERIFY(a);
        QCOMPARE(a->getLatitude(), 48.1173);
        QCOMPARE(a->getSateliteData(11).pnr_id, 12);
        QCOMPARE(a->getSateliteData(12).pnr_id, 0);
        QVERIFY(a->getNMEAData().isEmpty());

        QBuffer shortData;
        shortData.setData(QByteArray(4, '\0')); // ends before the data offset 16
        shortData.open(QIODevice::ReadOnly);
        QDataStream data(&shortData);
        s.rewind();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QBuffer::seek")));
        QTest::ignoreMessage(QtWarningMsg, "GPSDATA: Failed to seek in packet data file");
        KyReference<KyGPSData> b(KyGPSData::read(s.index, data));
        QVERIFY(b);
        QCOMPARE(b->getSeaLevelAltitude(), 545.4);
        QCOMPARE(b->getSateliteData(12).pnr_id, 0);
        QVERIFY(!b->hasV3Values());
    }

    // A PRN count beyond 32 loses the PRN list only; the next record reads
    // as written.
    void invalidPrnCount()
    {
        KyTestLogStreams s;
        KyReference<KyGPSData> first = fix(1000);
        setV3(first.data(), 5);
        first->save(s.index, s.data, 0);
        const qint64 countAt = s.dataBuffer.size() - 5 - 4;
        fix(2000, "second")->save(s.index, s.data, 0);
        qToBigEndian<qint32>(40, s.dataBuffer.buffer().data() + countAt);
        s.rewind();

        QTest::ignoreMessage(QtWarningMsg, "GPSDATA: Invalid PRNS used count 40");
        const KyReference<KyGPSData> a = readOne(s);
        QVERIFY(a);
        QVERIFY(a->equals(first.data()));
        QVERIFY(a->hasV3Values());
        QCOMPARE(a->getV3Values().usedSatelliteCount, 0);
        QCOMPARE(a->getV3Values().gpsStatus, 4);
        const KyReference<KyGPSData> b = readOne(s);
        QVERIFY(b);
        QCOMPARE(b->getNMEAData(), QStringLiteral("second"));
        QVERIFY(!b->hasV3Values());
    }

    void equality_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("equal");
        QTest::newRow("text") << 0 << true;
        QTest::newRow("version-3 values") << 1 << true;
        QTest::newRow("cached texts") << 2 << true;
        QTest::newRow("time") << 3 << false;
        QTest::newRow("latitude") << 4 << false;
        QTest::newRow("geoid altitude") << 5 << false;
        QTest::newRow("fix quality") << 6 << false;
        QTest::newRow("satellites in use") << 7 << false;
        QTest::newRow("date-time") << 8 << false;
        QTest::newRow("magnetic variation") << 9 << false;
        QTest::newRow("satellite entry 31") << 10 << false;
        QTest::newRow("NaN speed in both") << 11 << false;
    }
    void equality()
    {
        QFETCH(int, change);
        QFETCH(bool, equal);
        const KyReference<KyGPSData> a = fix();
        double lat = 48.1173, geoid = 46.9, speed = 41.4848, variation = -3.1;
        int quality = 2, sats = 8;
        qint64 time = 5000000;
        QDateTime when = kFixTime;
        QByteArray text = "$GPGGA,1*00";
        switch (change) {
        case 0: text = "other"; break;
        case 3: time += 1; break;
        case 4: lat += 1e-9; break;
        case 5: geoid = 0; break;
        case 6: quality = 1; break;
        case 7: sats = 9; break;
        case 8: when = when.addMSecs(1); break;
        case 9: variation = 3.1; break;
        case 11: speed = std::numeric_limits<double>::quiet_NaN(); break;
        default: break;
        }
        KyReference<KyGPSData> b(new KyGPSData(lat, -11.5166, 545.4, geoid, 84.4, speed, quality, sats, when,
                                               variation, text, time));
        for (int i = 0; i < KyGPSData::SatelliteCount; ++i)
            b->setSateliteData(i, a->getSateliteData(i));
        if (change == 1)
            setV3(b.data(), 3);
        if (change == 2)
            b->getLatitudeFormat();
        if (change == 10)
            b->setSateliteData(31, {1, 2, 3, 4});
        if (change == 11) {
            KyReference<KyGPSData> c(new KyGPSData(*b));
            QVERIFY(!b->equals(c.data()));
            return;
        }
        QCOMPARE(a->equals(b.data()), equal);
        QCOMPARE(b->equals(a.data()), equal);
        QVERIFY(!a->equals(nullptr));
    }

    // A copy carries the satellite table, the version-3 block and the
    // cached texts.
    void copies()
    {
        KyReference<KyGPSData> a = fix();
        setV3(a.data(), 2);
        const QString latitude = a->getLatitudeFormat();
        KyReference<KyGPSData> b(new KyGPSData(*a));
        QVERIFY(b->equals(a.data()));
        QCOMPARE(b->getNMEAData(), a->getNMEAData());
        QVERIFY(b->hasV3Values());
        compareV3(b->getV3Values(), a->getV3Values());
        QCOMPARE(b->getLatitudeFormat(), latitude);
    }

    void texts_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("latitudeText");
        QTest::addColumn<QString>("longitudeText");
        QTest::addColumn<QString>("qualityText");
        QTest::newRow("north east") << 48.1173 << 11.516666 << 1 << "48.11730 N" << "11.51667 E" << "Fix";
        QTest::newRow("south west") << -33.9 << -151.25 << 0 << "33.90000 S" << "151.25000 W" << "Invalid";
        QTest::newRow("zero is south and west") << 0.0 << 0.0 << 2 << "0.00000 S" << "0.00000 W" << "DGPSFix";
        QTest::newRow("small") << 0.5 << -0.5 << 3 << "0.50000 N" << "0.50000 W" << "PPSFix";
        QTest::newRow("RTK") << 1.0 << 1.0 << 4 << "1.00000 N" << "1.00000 E" << "RTK";
        QTest::newRow("FRTK") << 1.0 << 1.0 << 5 << "1.00000 N" << "1.00000 E" << "FRTK";
        QTest::newRow("ESTIM") << 1.0 << 1.0 << 6 << "1.00000 N" << "1.00000 E" << "ESTIM";
        QTest::newRow("Manual") << 1.0 << 1.0 << 7 << "1.00000 N" << "1.00000 E" << "Manual";
        QTest::newRow("Simul") << 1.0 << 1.0 << 8 << "1.00000 N" << "1.00000 E" << "Simul";
        QTest::newRow("quality 9") << 1.0 << 1.0 << 9 << "1.00000 N" << "1.00000 E" << "Unknown";
        QTest::newRow("quality -1") << 1.0 << 1.0 << -1 << "1.00000 N" << "1.00000 E" << "Unknown";
    }
    void texts()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(int, quality);
        QFETCH(QString, latitudeText);
        QFETCH(QString, longitudeText);
        QFETCH(QString, qualityText);
        KyReference<KyGPSData> f(
            new KyGPSData(latitude, longitude, 0, 0, 7.5, 3.25, quality, 7, QDateTime(), 0, QByteArray(), 0));
        QCOMPARE(f->getLatitudeFormat(), latitudeText);
        QCOMPARE(f->getLongitudeFormat(), longitudeText);
        QCOMPARE(f->getFixQualityFormat(), qualityText);
        QCOMPARE(f->getNumberOfSatsFormat(), QStringLiteral("   7"));
        QCOMPARE(f->getSpeedFormat(), QStringLiteral("3.25 km/h"));
        QCOMPARE(f->getBearingFormat(), QStringLiteral("7.50"));
    }

    // The text shown of the bytes a fix keeps: UTF-8 decoded, each byte
    // that is not part of a UTF-8 character as \xHH.
    void shownText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("sentences and a NUL") << QByteArray("$GPGGA,1*00\n\0$GPRMC", 19)
                                             << QStringLiteral("$GPGGA,1*00\n") + QChar(0) + QStringLiteral("$GPRMC");
        QTest::newRow("two, three and four bytes, byte-order mark")
            << QByteArray("\xc2\xb0 \xe2\x82\xac \xf0\x9f\x9b\xb0 \xef\xbb\xbf")
            << QString::fromUtf8("\xc2\xb0 \xe2\x82\xac \xf0\x9f\x9b\xb0 ") + QChar(0xfeff);
        QTest::newRow("a binary frame") << QByteArray("\xb5\x62\x01\x07\xff\xfe$G")
                                        << QStringLiteral("\\xb5b\x01\x07\\xff\\xfe$G");
        QTest::newRow("a character cut short, at the end and inside")
            << QByteArray("\xe2\x82 \xe2\x82") << QStringLiteral("\\xe2\\x82 \\xe2\\x82");
        QTest::newRow("overlong, surrogate, beyond U+10FFFF")
            << QByteArray("\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80")
            << QStringLiteral("\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80");
        QTest::newRow("a lone continuation before a character") << QByteArray("\x80\xc3\xa9")
                                                                << QStringLiteral("\\x80") + QChar(0xe9);
    }
    void shownText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        KyReference<KyGPSData> f = fix(0, bytes);
        QCOMPARE(f->getNMEAData(), shown);
        QCOMPARE(f->getNMEABytes(), bytes);
    }

    // The application time is the fix's time less the source's offset at
    // the first request, and stays so.
    void applicationTimeIsKeptFromTheFirstRequest()
    {
        KyReference<OffsetSource> source(new OffsetSource);
        source->offset = 2000000;
        KyReference<KyGPSData> f = fix(5500000);
        QCOMPARE(f->getApplicationTimeFormat(source.data()), KyTimerBase::formatTime(3500000));
        source->offset = 0;
        QCOMPARE(f->getApplicationTimeFormat(source.data()), KyTimerBase::formatTime(3500000));
    }

    void scriptAndQmlViews()
    {
        KyReference<KyGPSData> f = fix(123456);
        QScriptEngine engine;
        const QScriptValue v = f->toScriptValue(&engine);
        QVERIFY(v.isArray());
        QCOMPARE(v.property(QStringLiteral("length")).toInt32(), 43);
        QCOMPARE(v.property(0).toNumber(), 123456.0);
        QCOMPARE(v.property(1).toNumber(), 48.1173);
        QCOMPARE(v.property(2).toNumber(), -11.5166);
        QCOMPARE(v.property(3).toNumber(), 545.4);
        QCOMPARE(v.property(4).toNumber(), 46.9);
        QCOMPARE(v.property(5).toNumber(), 84.4);
        QCOMPARE(v.property(6).toNumber(), 41.4848);
        QCOMPARE(v.property(7).toInt32(), 2);
        QCOMPARE(v.property(8).toInt32(), 8);
        QCOMPARE(v.property(9).toNumber(), double(kFixTime.toMSecsSinceEpoch()));
        QCOMPARE(v.property(10).toNumber(), -3.1);
        const QScriptValue first = v.property(11);
        QVERIFY(first.isArray());
        QCOMPARE(first.property(0).toInt32(), 1);
        QCOMPARE(first.property(1).toInt32(), 10);
        QCOMPARE(first.property(2).toInt32(), 100);
        QCOMPARE(first.property(3).toInt32(), 20);
        QCOMPARE(v.property(42).property(0).toInt32(), 32);

        std::unique_ptr<QObject> q(f->createQData());
        QVERIFY(qobject_cast<KyGPSGData*>(q.get()));
        QCOMPARE(q->property("time").toLongLong(), 123456LL);
        QCOMPARE(q->property("data").toList(), QVariantList());
        QCOMPARE(q->property("latitude").toDouble(), 48.1173);
        QCOMPARE(q->property("longitude").toDouble(), -11.5166);
        QCOMPARE(q->property("altitude").toDouble(), 545.4);
        QCOMPARE(q->property("seaLevelAltitude").toDouble(), 545.4);
        QCOMPARE(q->property("geoidLevelAltitude").toDouble(), 46.9);
        QCOMPARE(q->property("bearing").toDouble(), 84.4);
        QCOMPARE(q->property("speed").toDouble(), 41.4848);
        QCOMPARE(q->property("dateTime").toDateTime(), kFixTime);
        QCOMPARE(q->property("magneticVariation").toDouble(), -3.1);
        // The view keeps the fix alive on its own.
        KyGPSData* raw = f.data();
        f = KyReference<KyGPSData>();
        QCOMPARE(q->property("time").toLongLong(), raw->getTimeStampInUs());
    }

    void row_data()
    {
        QTest::addColumn<bool>("microseconds");
        QTest::addColumn<bool>("selected");
        QTest::newRow("ms") << false << false;
        QTest::newRow("us, selected") << true << true;
    }
    // The row's size, the signal bars of entries 0 to 11 and the course
    // arrow turned by the bearing.
    void row()
    {
        QFETCH(bool, microseconds);
        QFETCH(bool, selected);
        KyTimerBase::setDefaultTimeFormatToMicroSeconds(microseconds);
        RowWidget widget;
        KyReference<OffsetSource> source(new OffsetSource);
        // Heading east; entry 5 without signal, entry 0 at 99 dB.
        KyReference<KyGPSData> f(new KyGPSData(1, 1, 0, 0, 90, 0, 1, 3, kFixTime, 0, QByteArray(), 0));
        f->setSateliteData(0, {4, 10, 20, 99});
        f->setSateliteData(1, {5, 10, 20, 40});
        KyDataRowRenderer* renderer = f->getDataRowRenderer();
        QVERIFY(renderer);
        QCOMPARE(renderer, fix()->getDataRowRenderer()); // one for all fixes
        int width = 0, height = 0;
        QPixmap pixmap;
        renderer->renderRow(f.data(), source.data(), width, height, pixmap, selected, &widget);
        const QFontMetrics& m = *widget.getRowFontMetrics();
        const int cw = m.averageCharWidth();
        const int gap = cw + cw / 2;
        const int L = m.height() + 3;
        const int t = microseconds ? 16 : 12;
        QCOMPARE(width, (microseconds ? 108 : 104) * cw + 9 * gap);
        QCOMPARE(height, 2 * L + 6);
        QCOMPARE(pixmap.size(), QSize(width, height));

        const QImage image = pixmap.toImage();
        const QColor background = selected ? KyPresenter::VSelectedColor : QColor(Qt::transparent);
        auto isBackground = [&](int x, int y) {
            const QColor c = image.pixelColor(x, y);
            return selected ? c == background : c.alpha() == 0;
        };
        const int x3 = gap / 2 + 9 * cw + gap + 9 * cw + cw / 2 + t * cw + gap;
        const int x5 = x3 + 9 * cw + gap + cw / 2 + 5 * cw;
        // Bars stand on y = 2L + 4; entry 0 (99 dB) is L + 1 high.
        QCOMPARE(image.pixelColor(x5 + 5, 2 * L + 3), QColor(Qt::black));
        QCOMPARE(image.pixelColor(x5 + 5, L + 4), QColor(Qt::black));
        QVERIFY(isBackground(x5 + 5, L + 1));
        QCOMPARE(image.pixelColor(x5 + 12 + 5, 2 * L + 3), QColor(Qt::black)); // entry 1
        QVERIFY(isBackground(x5 + 12 * 5 + 5, 2 * L + 3));                  // entry 5: no signal
        // The arrow starts at (x3 + L/2, L + L/2) and points east at 90 degrees.
        const QPoint centre(x3 + L / 2, L + L / 2);
        const QColor east = image.pixelColor(centre + QPoint(L / 4, 0));
        QVERIFY2(east.red() > 150 && east.green() < 100, qPrintable(east.name()));
        QVERIFY(isBackground(centre.x(), centre.y() - L / 2 + 1)); // nothing to the north
    }
};

QTEST_MAIN(TestKyGPSData)
#include "tst_kygpsdata.moc"
