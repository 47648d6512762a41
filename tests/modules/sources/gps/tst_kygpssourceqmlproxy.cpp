// The GPS source's script and QML proxy: the update intervals with their
// signals, the serial device choice, a capture started and stopped outside
// a project record, and NMEA sentences sent to a receiver (a pseudo
// terminal, a TCP peer) while the capture reads from it. Main thread.
#include "kygpsdeviceenumerator.h"
#include "kygpssource.h"
#include "kygpssourceqmlproxy.h"
#include "kytestproject.h"
#include "kytestpty.h"

#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <memory>

namespace {

const QByteArray Gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";

KyGPSDeviceEnumerator::TtyDevice port(const QString& name)
{
    KyGPSDeviceEnumerator::TtyDevice tty;
    tty.subsystem = QStringLiteral("tty");
    tty.sysName = name;
    tty.devNode = QStringLiteral("/dev/") + name;
    tty.hasHardwareParent = true;
    tty.properties.insert(QStringLiteral("ID_BUS"), QStringLiteral("usb"));
    tty.properties.insert(QStringLiteral("ID_MODEL"), QStringLiteral("Receiver ") + name);
    return tty;
}

// The receiver end of a capture: a pseudo terminal the source opens as its
// serial port, or a TCP peer the source connects to.
class Receiver
{
public:
    explicit Receiver(bool serial)
    {
        if (serial) {
            m_pty.reset(new KyTestPty);
            m_address = QStringLiteral("RS232://") + m_pty->slaveName();
        } else {
            m_server.reset(new QTcpServer);
            m_server->listen(QHostAddress::LocalHost, 0);
            m_address = QStringLiteral("TCP://127.0.0.1:%1").arg(m_server->serverPort());
        }
    }
    QString address() const { return m_address; }

    // True once the source holds the connection (a pseudo terminal always does).
    bool connected(int timeoutMs)
    {
        if (m_pty)
            return true;
        if (!m_peer && (m_server->hasPendingConnections() || m_server->waitForNewConnection(timeoutMs)))
            m_peer.reset(m_server->nextPendingConnection());
        return bool(m_peer);
    }
    bool write(const QByteArray& bytes)
    {
        if (m_pty)
            return m_pty->write(bytes);
        return m_peer && m_peer->write(bytes) == bytes.size() && m_peer->waitForBytesWritten(1000);
    }
    // All the source sent so far, read until it holds `lines` line ends or
    // timeoutMs passed.
    QByteArray read(int lines, int timeoutMs)
    {
        if (m_pty)
            return m_pty->read(lines, timeoutMs);
        QDeadlineTimer deadline(timeoutMs);
        while (m_peer && m_received.count('\n') < lines && !deadline.hasExpired()) {
            m_peer->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            m_received += m_peer->readAll();
        }
        return m_received;
    }

private:
    std::unique_ptr<KyTestPty> m_pty;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QTcpSocket> m_peer;
    QByteArray m_received;
    QString m_address;
};

// Collects the Qt warnings of its lifetime (still passing them on). Qt warns
// when a socket is used from a thread other than its own.
class WarningCatcher
{
public:
    WarningCatcher() { s_previous = qInstallMessageHandler(&WarningCatcher::handle); }
    ~WarningCatcher() { qInstallMessageHandler(s_previous); }
    static QStringList warnings() { return s_warnings; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg)
            s_warnings << message;
        s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_warnings;
};

} // namespace

class TestKyGPSSourceQMLProxy : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    QStringList m_log;

    KyReference<KyGPSSource> newSource(const QString& address)
    {
        KyReference<KyGPSSource> source(new KyGPSSource(m_project.data(), address, QStringLiteral("test")));
        connect(source.data(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        return source;
    }
    // Writes a sentence every 50 ms until the capture reports more lines
    // than `seen` (a line sent while the capture still sets up may be
    // flushed with the port's input); false after 3 s.
    static bool feedUntilRead(Receiver& receiver, QSignalSpy& lines)
    {
        const int seen = lines.size();
        QDeadlineTimer deadline(3000);
        while (lines.size() == seen && !deadline.hasExpired()) {
            if (!receiver.write(Gga))
                return false;
            lines.wait(50);
        }
        return lines.size() > seen;
    }
    static KyGPSSourceQMLProxy* proxyOf(KyGPSSource* source)
    {
        return qobject_cast<KyGPSSourceQMLProxy*>(source->getQMLProxy());
    }

private slots:
    void initTestCase()
    {
        // The GPS sources enumerate once per process.
        KyGPSDeviceEnumerator::setDeviceLister(
            [] { return QList<KyGPSDeviceEnumerator::TtyDevice>{port("ttyACM0"), port("ttyUSB1")}; });
    }
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_log.clear();
    }
    void cleanup()
    {
        m_project.reset();
        m_dir.reset();
    }
    void cleanupTestCase() { KyGPSDeviceEnumerator::setDeviceLister({}); }

    void proxyOfTheSource()
    {
        const KyReference<KyGPSSource> s = newSource(QStringLiteral("RS232:///dev/ttyACM0"));
        KyGPSSourceQMLProxy* proxy = proxyOf(s.data());
        QVERIFY(proxy);
        QCOMPARE(proxy->getSource(), static_cast<KySource*>(s.data()));
        QCOMPARE(proxy->getObjectText(), QStringLiteral("GPS Source QML Proxy - ") + s->getDisplayText());

        QCOMPARE(proxy->property("deviceList").toStringList(), s->getDeviceList());
        QCOMPARE(proxy->property("deviceIndex").toInt(), 0);
        QVERIFY(proxy->setProperty("deviceIndex", 1));
        QCOMPARE(s->getDeviceAddress(), QStringLiteral("RS232:///dev/ttyUSB1"));
        QCOMPARE(proxy->property("deviceIndex").toInt(), 1);
    }

    // One interval property set from QML on a source with the given GPS
    // and minimum intervals: the signals in order and the intervals after.
    void updateRates_data()
    {
        QTest::addColumn<int>("gps");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<QString>("property");
        QTest::addColumn<int>("value");
        QTest::addColumn<QStringList>("emitted");
        QTest::addColumn<int>("gpsAfter");
        QTest::addColumn<int>("minimumAfter");
        QTest::newRow("updateRate, only the GPS interval differs")
            << 1000 << 500 << "updateRate" << 500 << QStringList{"device", "update"} << 500 << 500;
        QTest::newRow("updateRate, both differ")
            << 1000 << 1000 << "updateRate" << 200 << QStringList{"minimum", "device", "update"} << 200 << 200;
        QTest::newRow("updateRate, only the minimum differs")
            << 500 << 1000 << "updateRate" << 500 << QStringList{"minimum", "update"} << 500 << 500;
        QTest::newRow("updateRate, equal to both") << 500 << 500 << "updateRate" << 500 << QStringList() << 500 << 500;
        QTest::newRow("deviceUpdateRate") << 1000 << 500 << "deviceUpdateRate" << 2000 << QStringList{"device"} << 2000
                                          << 500;
        QTest::newRow("deviceUpdateRate, unchanged")
            << 1000 << 500 << "deviceUpdateRate" << 1000 << QStringList() << 1000 << 500;
        QTest::newRow("minimumUpdateRate") << 1000 << 500 << "minimumUpdateRate" << 250 << QStringList{"minimum"}
                                           << 1000 << 250;
    }
    void updateRates()
    {
        QFETCH(int, gps);
        QFETCH(int, minimum);
        QFETCH(QString, property);
        QFETCH(int, value);
        QFETCH(QStringList, emitted);
        QFETCH(int, gpsAfter);
        QFETCH(int, minimumAfter);
        const KyReference<KyGPSSource> s = newSource(QStringLiteral("RS232:///dev/ttyACM0"));
        s->setGPSUpdateRateInMs(gps);
        s->setMinimumUpdateRateInMs(minimum);
        KyGPSSourceQMLProxy* proxy = proxyOf(s.data());
        QStringList seen;
        connect(proxy, &KyGPSSourceQMLProxy::minimumUpdateRateChanged, this, [&] { seen << "minimum"; });
        connect(proxy, &KyGPSSourceQMLProxy::deviceUpdateRateChanged, this, [&] { seen << "device"; });
        connect(proxy, &KyGPSSourceQMLProxy::updateRateChanged, this, [&] { seen << "update"; });
        QVERIFY(proxy->setProperty(qPrintable(property), value));
        QCOMPARE(seen, emitted);
        QCOMPARE(s->getGPSUpdateRateInMs(), gpsAfter);
        QCOMPARE(s->getMinimumUpdateRateInMs(), minimumAfter);
        QCOMPARE(proxy->property("updateRate").toInt(), gpsAfter);
        QCOMPARE(proxy->property("deviceUpdateRate").toInt(), gpsAfter);
        QCOMPARE(proxy->property("minimumUpdateRate").toInt(), minimumAfter);
    }

    // A capture outside a project record: a second start is refused with a
    // message and changes nothing; stop ends it.
    void startAndStopCapture()
    {
        Receiver receiver(false);
        const KyReference<KyGPSSource> s = newSource(receiver.address());
        KyGPSSourceQMLProxy* proxy = proxyOf(s.data());
        QVERIFY(QMetaObject::invokeMethod(proxy, "startCapture"));
        QVERIFY(receiver.connected(5000));
        QVERIFY(!s->isIdle());
        QSignalSpy lines(s.data(), &KyGPSSource::nmeaLineReceived);
        QVERIFY(feedUntilRead(receiver, lines));

        proxy->logMessage(QStringLiteral("from QML"));
        QVERIFY(QMetaObject::invokeMethod(proxy, "startCapture"));
        QCOMPARE(m_log.size(), 2);
        QVERIFY(m_log.at(0).endsWith(QStringLiteral(" from QML")));
        QVERIFY2(m_log.at(1).endsWith(QStringLiteral(" ERROR: GPS source is not idle")), qPrintable(m_log.at(1)));
        QVERIFY(!s->isIdle());
        QVERIFY(feedUntilRead(receiver, lines));

        QVERIFY(QMetaObject::invokeMethod(proxy, "stopCapture"));
        s->waitForIdle();
        QVERIFY(s->isIdle());
    }

    // Sentences sent while the capture reads reach the receiver whole and
    // in order, written by the capture thread (the connection is never used
    // from the GUI thread), and the reading goes on.
    void sendToTheReceiver_data()
    {
        QTest::addColumn<bool>("serial");
        QTest::newRow("serial port") << true;
        QTest::newRow("TCP peer") << false;
    }
    void sendToTheReceiver()
    {
        QFETCH(bool, serial);
        Receiver receiver(serial);
        const KyReference<KyGPSSource> s = newSource(receiver.address());
        KyGPSSourceQMLProxy* proxy = proxyOf(s.data());

        // Without a capture there is no receiver to write to.
        proxy->sendNMEA(QStringLiteral("PMTK000"));
        QCOMPARE(receiver.read(1, 100), QByteArray());

        proxy->startCapture();
        QVERIFY(receiver.connected(5000));
        QSignalSpy lines(s.data(), &KyGPSSource::nmeaLineReceived);
        QVERIFY(feedUntilRead(receiver, lines));

        const WarningCatcher catcher;
        QVERIFY(QMetaObject::invokeMethod(proxy, "sendNMEA", Q_ARG(QString, QStringLiteral("PMTK220,1000"))));
        QVERIFY(QMetaObject::invokeMethod(proxy, "sendRawNMEA",
                                          Q_ARG(QString, QStringLiteral("$PSRF103,00,00,01,01*25"))));
        QCOMPARE(receiver.read(2, 3000), QByteArray("$PMTK220,1000*1f\r\n$PSRF103,00,00,01,01*25\r\n"));
        QCOMPARE(catcher.warnings(), QStringList());

        QVERIFY(feedUntilRead(receiver, lines));
        proxy->stopCapture();
        s->waitForIdle();
        QVERIFY2(!m_log.join('\n').contains(QStringLiteral("ERROR")), qPrintable(m_log.join('\n')));
    }
};

QTEST_MAIN(TestKyGPSSourceQMLProxy)
#include "tst_kygpssourceqmlproxy.moc"
