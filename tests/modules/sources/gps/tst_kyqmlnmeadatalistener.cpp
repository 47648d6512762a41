// The QML type NMEADataListener as the GPS source plug-in registers it: a
// QML view with the project as its context property "project" gets the NMEA
// lines of a GPS source that captures from a TCP peer on 127.0.0.1, live
// while the project captures and from the recorded fixes while the session
// plays. Main thread.
#include "kydatasourceiterator.h"
#include "kygpsdata.h"
#include "kygpssource.h"
#include "kygpssourceqmlproxy.h"
#include "kyprojectqmlproxy.h"
#include "kyqmlnmeadatalistener.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"
#include "kytestrecording.h"

#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtTest/QtTest>

#include <memory>

namespace {

QByteArray sentence(const QByteArray& body)
{
    quint8 sum = 0;
    for (char c : body)
        sum ^= quint8(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

// One second of receiver output: position, recommended minimum and a
// satellite sentence, at 12:35:<second>.
QList<QByteArray> epoch(int second)
{
    const QByteArray time = "1235" + QByteArray::number(second).rightJustified(2, '0');
    return {sentence("GPGGA," + time + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
            sentence("GPRMC," + time + ",A,4807.038,N,01131.000,E,022.4,084.4,181226,003.1,W"),
            sentence("GPGSV,1,1,02,01,40,083,46,02,17,308,41")};
}

QStringList trimmed(const QList<QByteArray>& lines)
{
    QStringList out;
    for (const QByteArray& line : lines)
        out << QString::fromLatin1(line).trimmed();
    return out;
}

// The listener of the view: every line it hands to QML is appended to its
// property "received", one line per entry.
const QByteArray ListenerQml = "import QtQml 2.15\n"
                               "import com.drevant.Pelkora 1.0\n"
                               "NMEADataListener {\n"
                               "    property var received: []\n"
                               "    onNmeaData: received.push(nmea_line)\n"
                               "}\n";

} // namespace

class TestKyQMLNMEADataListener : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    KyReference<KyGPSSource> m_source;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QTcpSocket> m_peer;
    std::unique_ptr<QQmlEngine> m_engine;

    // A listener made by the view, on the source's proxy (as QML code hands
    // it) or on another object, with the filter.
    QObject* createListener(QObject* source, const QString& filter = QString())
    {
        QQmlComponent component(m_engine.get());
        component.setData(ListenerQml, QUrl());
        QObject* listener = component.create();
        if (!listener) {
            qWarning() << component.errors();
            return nullptr;
        }
        listener->setParent(m_engine.get());
        listener->setProperty("source", QVariant::fromValue(source));
        listener->setProperty("filter", filter);
        return listener;
    }
    static QStringList received(QObject* listener) { return listener->property("received").toStringList(); }

    // The peer end of the source's connection, once the source connected.
    bool acceptPeer()
    {
        if (!m_server->hasPendingConnections() && !m_server->waitForNewConnection(5000))
            return false;
        m_peer.reset(m_server->nextPendingConnection());
        return bool(m_peer);
    }
    bool send(const QList<QByteArray>& lines)
    {
        for (const QByteArray& line : lines) {
            if (m_peer->write(line) != line.size())
                return false;
        }
        return m_peer->waitForBytesWritten(1000);
    }

private slots:
    void initTestCase()
    {
        KySourceFactory::instance()->loadPlugins();
        KySourceDescriptor* descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("gps-device"));
        QVERIFY2(descriptor, "gps_source not in plugins/source");
        descriptor->registerGlobalResources();
    }
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_server.reset(new QTcpServer);
        QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
        m_source = new KyGPSSource(m_project.data(), QStringLiteral("TCP://127.0.0.1:%1").arg(m_server->serverPort()),
                                   QString());
        m_source->setUpdateRateInMs(50);
        m_project->addDataSource(m_source.data());
        m_engine.reset(new QQmlEngine);
        m_engine->rootContext()->setContextProperty(QStringLiteral("project"), m_project->getQMLProxy());
    }
    void cleanup()
    {
        if (m_project->getCurrentState() != KyProject::Idle)
            m_project->stop();
        m_engine.reset();
        m_peer.reset();
        m_server.reset();
        m_source.reset();
        m_project.reset();
        m_dir.reset();
    }

    void onlyGPSSources()
    {
        KyReference<KyTestPacketSource> other(new KyTestPacketSource(m_project.data()));
        QObject* listener = createListener(other.data());
        QVERIFY(listener);
        QCOMPARE(listener->property("source").value<QObject*>(), nullptr);
        listener->setProperty("source", QVariant::fromValue<QObject*>(m_source->getQMLProxy()));
        QCOMPARE(listener->property("source").value<QObject*>(), static_cast<QObject*>(m_source.data()));
        listener->setProperty("source", QVariant::fromValue<QObject*>(other.data()));
        QCOMPARE(listener->property("source").value<QObject*>(), static_cast<QObject*>(m_source.data()));
    }

    // Live lines from Preparing until Idle, through the filter, without the
    // line ends; after the capture, nothing.
    void liveLines_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        const QStringList all = trimmed(epoch(1));
        QTest::newRow("no filter") << QString() << all;
        QTest::newRow("GGA") << "GGA" << QStringList{all.at(0)};
        QTest::newRow("case-sensitive") << "gga" << QStringList();
    }
    void liveLines()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QObject* listener = createListener(m_source->getQMLProxy(), filter);
        QVERIFY(listener);
        // Before Preparing, the listener does not follow the source.
        emit m_source->nmeaLineReceived(QString::fromLatin1(epoch(9).at(0)));
        QVERIFY(kyTestArm(m_project.data()));
        QVERIFY(acceptPeer());
        QSignalSpy lines(m_source.data(), &KyGPSSource::nmeaLineReceived);
        QVERIFY(send(epoch(1)));
        QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 3, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(received(listener), expected, 3000);

        m_project->stop();
        QTRY_COMPARE(m_project->getCurrentState(), KyProject::Idle);
        emit m_source->nmeaLineReceived(QString::fromLatin1(epoch(9).at(0)));
        QTest::qWait(20);
        QCOMPARE(received(listener), expected);
    }

    // A source set while the project captures gives no lines until the
    // project passes through Preparing again.
    void sourceSetWhileCapturing()
    {
        QVERIFY(kyTestArm(m_project.data()));
        QVERIFY(acceptPeer());
        QObject* listener = createListener(m_source.data());
        QVERIFY(listener);
        QSignalSpy lines(m_source.data(), &KyGPSSource::nmeaLineReceived);
        QVERIFY(send(epoch(1)));
        QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 3, 3000);
        QTest::qWait(50);
        QCOMPARE(received(listener), QStringList());

        m_project->stop();
        QTRY_COMPARE(m_project->getCurrentState(), KyProject::Idle);
        QVERIFY(kyTestArm(m_project.data()));
        QVERIFY(acceptPeer());
        QVERIFY(send(epoch(2)));
        QTRY_COMPARE_WITH_TIMEOUT(received(listener), trimmed(epoch(2)), 3000);
    }

    // Recorded fixes carry the lines read since the fix before; played
    // back, each of a fix's lines is one signal, in order, through the
    // filter. Pausing and playing on delivers nothing twice.
    void playback_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("pause");
        QTest::newRow("no filter") << QString() << false;
        QTest::newRow("GGA") << "GGA" << false;
        QTest::newRow("pause and play") << QString() << true;
    }
    void playback()
    {
        QFETCH(QString, filter);
        QFETCH(bool, pause);
        QVERIFY(kyTestArmAndRecord(m_project.data()));
        QVERIFY(acceptPeer());
        QSignalSpy fixes(m_source.data(), &KyGPSSource::nmeaLineReceived);
        QStringList sent;
        for (int second = 1; second <= 6; ++second) {
            QVERIFY(send(epoch(second)));
            sent << trimmed(epoch(second));
            QTest::qWait(120); // past the parser's 50 ms between fixes
        }
        QTRY_COMPARE_WITH_TIMEOUT(fixes.size(), sent.size(), 3000);
        QTest::qWait(200);
        QVERIFY(!kyTestStopAndGetLogPath(m_project.data(), m_source.data()).isEmpty());

        // What the recorded fixes hold, as the listener hands it out.
        QStringList recorded;
        KyReference<KyLogDataFile> file = kyTestLogFile(m_project->getCurrentSession(), m_source.data());
        KyReference<KyDataSourceIterator> it = m_source->startIterate(file.data());
        QVERIFY(it);
        int fixCount = 0;
        while (KyReference<KyData> data = it->nextData()) {
            ++fixCount;
            for (const QString& line : static_cast<KyGPSData*>(data.data())->getNMEAData().split('\n')) {
                if (filter.isEmpty() || line.contains(filter))
                    recorded << line.trimmed();
            }
        }
        it.reset();
        QVERIFY2(fixCount >= 3, qPrintable(QString::number(fixCount)));
        // Each fix holds the lines since the one before: several per fix.
        QCOMPARE(recorded, filter.isEmpty() ? sent.mid(0, recorded.size()) : recorded);
        QVERIFY(recorded.size() > fixCount || !filter.isEmpty());

        QObject* listener = createListener(m_source.data(), filter);
        QVERIFY(listener);
        QVERIFY(m_project->playSession(m_project->getCurrentSession()));
        if (pause) {
            QTRY_VERIFY_WITH_TIMEOUT(!received(listener).isEmpty(), 3000);
            QVERIFY(m_project->pause());
            QTest::qWait(100);
            QVERIFY(m_project->resume());
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_project->getCurrentState(), KyProject::Idle, 10000);
        QCOMPARE(received(listener), recorded);
    }
};

QTEST_MAIN(TestKyQMLNMEADataListener)
#include "tst_kyqmlnmeadatalistener.moc"
