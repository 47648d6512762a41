// System location sensor: fixes from Qt's "serialnmea" position source
// reading NMEA that the test writes into a pseudo terminal, the conversion
// of a position report, the full fix queue and releasing at any moment.
#include "kygpslocationsensor.h"
#include "kytestclock.h"
#include "kytestpty.h"

#include <QtCore/QThread>
#include <QtPositioning/QGeoPositionInfo>
#include <QtTest/QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Frames an NMEA body: the checksum is the XOR of the characters between "$" and "*", neither of
// them included. Body "AB" gives 0x41 ^ 0x42 = 0x03, so the result is "$AB*03" with CR LF.
QByteArray sentence(const QByteArray& body)
{
    quint8 sum = 0;
    for (char c : body)
        sum ^= quint8(c);
    // number() drops a leading zero, so the sum is padded to the two hex digits NMEA asks for.
    return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

// An RMC sentence at 10:00:00 + second on 18.12.2026.
QByteArray rmcAt(int second)
{
    // QTime wraps at midnight while the date in the sentence stays fixed, so times repeat after
    // 86400 seconds. Second 1029 gives 101709.
    const QByteArray time = QTime(10, 0).addSecs(second).toString(QStringLiteral("hhmmss")).toLatin1();
    return sentence("GPRMC," + time + ".00,A,4807.038,N,01131.000,E,010.0,084.4,181226,003.1,W");
}

// Aborts the test program when the guarded scope takes longer than the
// limit: a hang shows as a failure instead of a stalled run.
class HangGuard
{
public:
    // Keeps the pointer and not a copy of the text, so what has to outlive the guard; a string
    // literal does.
    HangGuard(const char* what, int seconds) : m_what(what)
    {
        // Started in the constructor body, when the mutex, the condition variable and the flag
        // that the thread uses already exist.
        m_thread = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The predicate covers a scope that ends before the wait begins and also spurious
            // wake-ups. The result is false only when the time is up and m_finished is still
            // unset.
            if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; }))
                qFatal("%s hung", m_what);
        });
    }
    ~HangGuard()
    {
        {
            // The flag changes under the mutex, so the watcher cannot test it, miss the
            // notification and then sleep on. The block ends before notify_one(), which lets the
            // woken thread take the mutex at once.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        // The thread uses the members of this object, and destroying a joinable std::thread would
        // terminate the program.
        m_thread.join();
    }

private:
    const char* m_what;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// The position depends on the plug-ins installed, so it is looked up on each call; -1 when
// serialnmea is not listed.
int serialNmeaIndex()
{
    return KyGPSLocationSensor::getSensorList().indexOf(QStringLiteral("serialnmea"));
}

} // namespace

class TestKyGPSLocationSensor : public QObject
{
    Q_OBJECT
private:
    KyReference<KyTestClock> m_clock;
    // Owned by the fixture: made in init(), deleted in cleanup(). Sensors are locals of the test
    // functions, so they are gone before the terminal they read is closed.
    KyTestPty* m_pty = nullptr;

    // A sensor reading port; released under a HangGuard however the test
    // function ends.
    class Sensor
    {
    public:
        Sensor(KyTimerBase* clock, const QString& port)
        {
            QVariantMap parameters;
            // Parameter of the serialnmea source; it makes Qt read the pseudo terminal instead of
            // looking for a receiver on the machine.
            parameters.insert(QStringLiteral("serialnmea.serial_port"), port);
            m_sensor = new KyGPSLocationSensor(clock, parameters);
        }
        ~Sensor() { release(); }
        KyGPSLocationSensor* operator->() const { return m_sensor.data(); }
        void release()
        {
            // Declared before the reset so that its scope spans the whole release. A second call,
            // from the destructor after an explicit release(), finds an empty reference.
            HangGuard guard("releasing the location sensor", 10);
            m_sensor.reset();
        }

    private:
        KyReference<KyGPSLocationSensor> m_sensor;
    };

private slots:
    void initTestCase()
    {
        // Qt Positioning hides the plug-ins not marked "Testable" (serialnmea
        // among them) when it first lists them inside a QtTest program.
        qunsetenv("QT_QTESTLIB_RUNNING");
        // A failure in initTestCase() keeps QtTest from running the test functions, so they can
        // use the index without testing it for -1.
        QVERIFY2(serialNmeaIndex() >= 0, "Qt's serialnmea position plug-in is missing");
    }

    void init()
    {
        m_clock = new KyTestClock;
        m_pty = new KyTestPty;
        QVERIFY(!m_pty->slaveName().isEmpty());
    }

    void cleanup()
    {
        delete m_pty;
        m_pty = nullptr;
        m_clock.reset();
    }

    void createFix_data()
    {
        QTest::addColumn<QGeoPositionInfo>("info");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("altitude");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("bearing");
        QTest::addColumn<double>("variation");
        QTest::addColumn<int>("fixQuality");
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<double>("errorRadius");
        QTest::addColumn<double>("altitudeError");

        QGeoPositionInfo full(QGeoCoordinate(48.5, 11.25, 545.4),
                              QDateTime(QDate(2026, 12, 18), QTime(12, 34, 56, 789), Qt::UTC));
        // 10 * 1852 / 3600 is about 5.144 m/s. The row expects 18.52, so createFix() has to
        // convert to km/h: 5.144 * 3.6.
        full.setAttribute(QGeoPositionInfo::GroundSpeed, 10 * 1852.0 / 3600.0); // 10 knots in m/s
        full.setAttribute(QGeoPositionInfo::Direction, 84.4);
        full.setAttribute(QGeoPositionInfo::MagneticVariation, -3.1);
        full.setAttribute(QGeoPositionInfo::HorizontalAccuracy, 3.5);
        full.setAttribute(QGeoPositionInfo::VerticalAccuracy, 6.0);
        // The report is in UTC, the expected time is local with the same digits. The clock reading
        // 12:34:56.789 is carried over unshifted, whatever the time zone of the machine.
        QTest::newRow("full report") << full << 48.5 << 545.4 << 18.52 << 84.4 << -3.1 << 1
                                     << QDateTime(QDate(2026, 12, 18), QTime(12, 34, 56, 789)) << 3.5 << 6.0;
        // Qt gives NaN for the altitude of a 2D coordinate and for attributes that were not set;
        // the fix must hold 0 instead. A valid coordinate is enough for quality 1, even without a
        // time.
        QTest::newRow("2D position without time stamp")
            << QGeoPositionInfo(QGeoCoordinate(-33.0, 151.0), QDateTime()) << -33.0 << 0.0 << 0.0 << 0.0 << 0.0 << 1
            << QDateTime() << 0.0 << 0.0;
        QTest::newRow("no position") << QGeoPositionInfo() << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0 << QDateTime()
                                     << 0.0 << 0.0;
    }

    void createFix()
    {
        QFETCH(QGeoPositionInfo, info);
        QFETCH(QDateTime, dateTime);
        // createFix() is static, so the conversion is tested without a sensor, a port or a thread.
        // 4711 is an arbitrary capture time that must come through unchanged.
        const KyReference<KyGPSData> fix(KyGPSLocationSensor::createFix(info, 4711));
        QCOMPARE(fix->getTimeStampInUs(), qint64(4711));
        // QTEST fetches the expected value from the named column itself, so the type of the getter
        // must be exactly the type of that column.
        QTEST(fix->getLatitude(), "latitude");
        QTEST(fix->getSeaLevelAltitude(), "altitude");
        QTEST(fix->getSpeed(), "speed");
        QTEST(fix->getBearing(), "bearing");
        QTEST(fix->getMagneticVariation(), "variation");
        QFETCH(int, fixQuality);
        QCOMPARE(fix->getFixQualityFormat(), fixQuality == 1 ? QStringLiteral("Fix") : QStringLiteral("Invalid"));
        QCOMPARE(fix->getDateTime(), dateTime);
        // Holds for the rows without a time too, since a default QDateTime has the local time
        // spec.
        QCOMPARE(fix->getDateTime().timeSpec(), Qt::LocalTime);
        QVERIFY(fix->hasV3Values());
        QTEST(fix->getV3Values().errorRadius, "errorRadius");
        QTEST(fix->getV3Values().altitudeSeaLevelError, "altitudeError");
        QCOMPARE(fix->getGeoidLevelAltitude(), 0.0);
        QCOMPARE(fix->getNMEAData(), QString());
    }

    // NMEA into the pty comes out of the queue as fixes stamped with the
    // capture clock at the moment of the report.
    void fixesFromSerialNmea()
    {
        Sensor sensor(m_clock.data(), m_pty->slaveName());
        QVERIFY(sensor->activate(serialNmeaIndex()));
        QVERIFY(sensor->setReportInterval(0));
        QVERIFY(sensor->getNextData(50).isNull());

        // Set before the write: the stamp is taken on arrival of the report, so a later call could
        // come after it.
        m_clock->setNow(1000000);
        // Both sentences carry 12:34:56.789 and end up in one fix: altitude from GGA; speed,
        // course, variation and date from RMC. Latitude 4807.038 is 48 + 7.038 / 60 = 48.1173, and
        // 3.1,W becomes -3.1.
        QVERIFY(m_pty->write(
            sentence("GPGGA,123456.789,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")
            + sentence("GPRMC,123456.789,A,4807.038,N,01131.000,E,010.0,084.4,181226,003.1,W")));
        KyReference<KyGPSData> fix = sensor->getNextData(5000);
        QVERIFY(fix);
        QCOMPARE(fix->getTimeStampInUs(), qint64(1000000));
        QVERIFY(qAbs(fix->getLatitude() - 48.1173) < 1e-9);
        QVERIFY(qAbs(fix->getLongitude() - (11 + 31.0 / 60)) < 1e-9);
        QCOMPARE(fix->getSeaLevelAltitude(), 545.4);
        QVERIFY(qAbs(fix->getSpeed() - 18.52) < 1e-9);
        QCOMPARE(fix->getBearing(), 84.4);
        QCOMPARE(fix->getMagneticVariation(), -3.1);
        QCOMPARE(fix->getDateTime(), QDateTime(QDate(2026, 12, 18), QTime(12, 34, 56, 789)));

        m_clock->setNow(2000000);
        QVERIFY(m_pty->write(sentence("GPRMC,123457.789,A,4807.038,N,01131.000,E,010.0,084.4,181226,003.1,W")));
        fix = sensor->getNextData(5000);
        QVERIFY(fix);
        QCOMPARE(fix->getTimeStampInUs(), qint64(2000000));
        QCOMPARE(fix->getDateTime(), QDateTime(QDate(2026, 12, 18), QTime(12, 34, 57, 789)));
        // No third fix follows: two report times gave exactly two fixes.
        QVERIFY(sensor->getNextData(50).isNull());
        QCOMPARE(sensor->getDroppedCount(), quint64(0));
    }

    // A capture that stops reading: the oldest 1023 fixes stay, the newer
    // ones are dropped and counted, and the sensor can still be released.
    void fullQueueDropsAndCounts()
    {
        const int written = int(KyGPSLocationSensor::QueueCapacity) + 7;
        Sensor sensor(m_clock.data(), m_pty->slaveName());
        QVERIFY(sensor->activate(serialNmeaIndex()));
        QByteArray burst;
        // One second apart, so that each sentence becomes a fix of its own and can be recognised
        // by its time later.
        for (int i = 0; i < written; ++i)
            burst += rmcAt(i);
        QVERIFY(m_pty->write(burst));
        // The count reaches 7 only after the last sentence has been handled. From then on the
        // queue no longer changes and can be read without waiting.
        QTRY_COMPARE_WITH_TIMEOUT(sensor->getDroppedCount(), quint64(7), 10000);

        for (int i = 0; i < int(KyGPSLocationSensor::QueueCapacity); ++i) {
            const KyReference<KyGPSData> fix = sensor->getNextData(0);
            QVERIFY(fix);
            // Fix i must carry second i, which proves that the first ones stayed. With 1023 places
            // the last one kept is 10:17:02, and 10:17:03 to 10:17:09 were dropped.
            QCOMPARE(fix->getDateTime().time(), QTime(10, 0).addSecs(i));
        }
        QVERIFY(sensor->getNextData(0).isNull());
        sensor.release();
    }

    void activationFails_data()
    {
        QTest::addColumn<bool>("validPort");
        QTest::addColumn<int>("indexOffset"); // added to the serialnmea index
        QTest::addColumn<QString>("warning");
        QTest::newRow("index below 0") << true << -1000 << "ERROR location sensor index out of range";
        // Any positive offset is only a marker: the test then uses the size of the list, the first
        // index past its end.
        QTest::newRow("index = count") << true << 1000 << "ERROR location sensor index out of range";
        QTest::newRow("port cannot be opened") << false << 0 << "ERROR failed to get sensor serialnmea";
    }

    void activationFails()
    {
        QFETCH(bool, validPort);
        QFETCH(int, indexOffset);
        QFETCH(QString, warning);
        int index = serialNmeaIndex() + indexOffset;
        if (indexOffset > 0)
            index = KyGPSLocationSensor::getSensorList().size();
        Sensor sensor(m_clock.data(), validPort ? m_pty->slaveName() : QStringLiteral("/dev/no-such-gps-port"));
        // Must come before activate(). The test also fails when the announced warning does not
        // appear.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QVERIFY(!sensor->activate(index));
        // A failed activation leaves the sensor inactive: no interval is accepted and the queue
        // stays empty.
        QVERIFY(!sensor->setReportInterval(1000));
        QVERIFY(sensor->getNextData(0).isNull());
    }

    void reportInterval()
    {
        Sensor sensor(m_clock.data(), m_pty->slaveName());
        QVERIFY(!sensor->setReportInterval(1000)); // not active yet
        QVERIFY(sensor->activate(serialNmeaIndex()));
        QVERIFY(sensor->setReportInterval(1000));
        // Below the source's minimum: Qt raises it, so it was not taken.
        QVERIFY(!sensor->setReportInterval(1));
    }

    // Releasing the sensor returns promptly whatever the positioning thread
    // is doing.
    void releaseAtAnyMoment_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::newRow("never activated") << "idle";
        QTest::newRow("right after activation") << "activated";
        QTest::newRow("while sentences stream in") << "streaming";
        QTest::newRow("with a full queue") << "full";
    }

    void releaseAtAnyMoment()
    {
        QFETCH(QString, moment);
        // Declared before writer, so on an early return the writer is stopped and joined first and
        // the sensor released after it.
        Sensor sensor(m_clock.data(), m_pty->slaveName());
        // Keeps writing sentences until destroyed.
        struct Writer
        {
            std::atomic<bool> stop{false};
            std::thread thread;
            ~Writer()
            {
                stop = true;
                // Only the "streaming" row starts the thread; joining one that never ran would
                // throw.
                if (thread.joinable())
                    thread.join();
            }
        } writer;
        if (moment != "idle")
            QVERIFY(sensor->activate(serialNmeaIndex()));
        if (moment == "streaming") {
            // Uses m_pty from a second thread. The Writer destructor joins it before cleanup()
            // deletes the terminal.
            writer.thread = std::thread([this, &writer] {
                for (int i = 0; !writer.stop; ++i)
                    m_pty->write(rmcAt(i % 86400), 0);
            });
            // Waits for a first fix, so that the release below meets a stream already running.
            QVERIFY(sensor->getNextData(5000));
        } else if (moment == "full") {
            QByteArray burst;
            for (int i = 0; i < int(KyGPSLocationSensor::QueueCapacity) + 50; ++i)
                burst += rmcAt(i);
            QVERIFY(m_pty->write(burst));
            // A dropped fix proves that the queue is full; nothing is read from it before the
            // release.
            QTRY_VERIFY_WITH_TIMEOUT(sensor->getDroppedCount() > 0, 10000);
        }
        // The writer is still running here in the "streaming" row, as it stops only at the end of
        // the function.
        sensor.release();
    }
};

// A QCoreApplication is enough, no display is needed. The moc include below is required because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestKyGPSLocationSensor)
#include "tst_kygpslocationsensor.moc"
