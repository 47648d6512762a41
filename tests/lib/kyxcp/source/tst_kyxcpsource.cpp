// The XCP source in a project: texts and L1 source choice, preparation, a
// measuring and calibrating run against the test slave over a UDP socket
// source on 127.0.0.1, the A2L communication parameters given to a TCP L1
// source, the calibration and regeneration paths without a worker, and the
// rows of its SQLite log. Test thread; the worker, the sources and the slave
// server run on their own threads.
#include <QtTest/QtTest>

#include "a2ltestreader.h"
#include "kycansource.h"
#include "kycantestbus.h"
#include "kycantestsqlitelog.h"
#include "kytcpsocketsource.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytestxcpslave.h"
#include "kytestxcpslaveserver.h"
#include "kytimer.h"
#include "kyscriptengine.h"
#include "kysqliteinsert.h"
#include "kyudpsocketsource.h"
#include "kyxcpa2lexplorer.h"
#include "kyxcpa2ltreefixture.h"
#include "kyxcpa2ltreewidget.h"
#include "kyxcpdata.h"
#include "kyxcpitemspec.h"
#include "kyxcpsource.h"
#include "kyxcpsourceprivate.h"
#include "kyxcpworkerthread.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtWidgets/QAction>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>

#include <memory>

namespace {

constexpr quint32 Base = 0x1000;

// A description with IF_DATA XCP (little-endian slave, byte granularity,
// T1 1 s), transportBlocks inside it and body in the module.
QByteArray a2lText(const QByteArray& body, const QByteArray& transportBlocks = QByteArray())
{
    return A2lTestReader::inModule("/begin IF_DATA XCP\n/begin PROTOCOL_LAYER 0x0104 1000 0 0 0 0 0 0 8 8 "
                                   "BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE\n/end PROTOCOL_LAYER\n"
                                   + transportBlocks + "/end IF_DATA\n" + body);
}

} // namespace

class TestKyXCPSource : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    }
    void cleanup()
    {
        m_project->stop();
        if (m_server)
            m_server->stopServing();
        m_server.reset();
        m_slave.reset();
        m_project.reset();
        m_dir.reset();
    }

    void texts_data()
    {
        QTest::addColumn<QString>("l1Kind");
        QTest::addColumn<QString>("displayText");
        QTest::addColumn<QString>("objectText");
        QTest::newRow("no L1 source") << QString() << "----" << "XCP->Unknown";
        QTest::newRow("UDP socket source") << "udp" << "L1" << "XCP->L1";
        QTest::newRow("TCP socket source") << "tcp" << "L1" << "XCP->L1";
        // "XCP " and the channel number; the object text names the CAN source.
        QTest::newRow("CAN source") << "can" << "XCP %1" << "XCP->%2";
    }
    void texts()
    {
        QFETCH(QString, l1Kind);
        QFETCH(QString, displayText);
        QFETCH(QString, objectText);
        KySource* l1 = nullptr;
        if (l1Kind == QLatin1String("udp"))
            l1 = addUdpSource(QStringLiteral("L1"));
        else if (l1Kind == QLatin1String("tcp"))
            l1 = addTcpSource(QStringLiteral("L1"));
        if (l1Kind == QLatin1String("can")) {
            l1 = addCanSource(2);
            displayText = displayText.arg(m_bus.deviceIndex(2));
            objectText = objectText.arg(l1->getDisplayText());
        }
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), l1));
        QCOMPARE(xcp->getDisplayText(), displayText);
        QCOMPARE(xcp->getObjectText(), objectText);
        QCOMPARE(xcp->getParentSource().data(), l1);
        QCOMPARE(xcp->getType(), QStringLiteral("xcp-tp"));
        QCOMPARE(xcp->actions(nullptr).mid(0, 2).size(), 2);
        QCOMPARE(xcp->actions(nullptr).at(0)->text(), QStringLiteral("Show A2L error/warnings"));
        QCOMPARE(xcp->actions(nullptr).at(1)->text(), QStringLiteral("Explore A2L"));
        if (!l1 || l1Kind == QLatin1String("can"))
            return;
        // Renaming the L1 source renames the XCP source.
        QSignalSpy changed(xcp.data(), &KySource::displayTextChanged);
        l1->setProperty("shortDisplayText", QStringLiteral("Renamed"));
        QVERIFY(l1->property("shortDisplayText").isValid());
        QVERIFY(!changed.isEmpty());
        QCOMPARE(xcp->getObjectText(), QStringLiteral("XCP->Renamed"));
    }

    // Only CAN, CAN FD, TCP and UDP socket sources carry XCP; a choice out
    // of range keeps the binding; removing the L1 source unbinds it.
    void l1SourceChoice()
    {
        KySource* udp = addUdpSource(QStringLiteral("U"));
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), nullptr));
        m_project->addDataSource(xcp.data());
        KySource* can = addCanSource(2);
        QSignalSpy listChanged(xcp.data(), &KyComponent::propertyChanged);
        KyTCPSocketSource* tcp = addTcpSource(QStringLiteral("T"));
        QVERIFY(listChanged.contains(QVariantList{QStringLiteral("l1Source")}));
        QCOMPARE(xcp->getL1SourceList(),
                 QStringList({udp->getObjectText(), can->getObjectText(), tcp->getObjectText()}));
        QCOMPARE(xcp->getL1SourceIndex(), 0);
        QVERIFY(!xcp->getParentSource());

        QSignalSpy parentChanged(xcp.data(), &KySource::parentSourceChanged);
        xcp->setProperty("l1Source", 2);
        QCOMPARE(xcp->getParentSource().data(), tcp);
        QCOMPARE(xcp->getL1SourceIndex(), 2);
        QCOMPARE(parentChanged.size(), 1);
        for (int outOfRange : {-1, 3}) {
            xcp->setL1SourceIndex(outOfRange);
            QCOMPARE(xcp->getParentSource().data(), tcp);
        }
        QCOMPARE(parentChanged.size(), 1);

        m_project->removeDataSource(tcp);
        QVERIFY(!xcp->getParentSource());
        QCOMPARE(xcp->getDisplayText(), QStringLiteral("----"));
        QCOMPARE(xcp->getL1SourceList(), QStringList({udp->getObjectText(), can->getObjectText()}));
    }

    // Without an L1 source prepare fails; with an invalid A2L description it
    // succeeds but builds no worker.
    void prepareConditions_data()
    {
        QTest::addColumn<bool>("withL1");
        QTest::addColumn<QByteArray>("a2l");
        QTest::addColumn<bool>("prepared");
        QTest::addColumn<bool>("worker");
        QTest::newRow("no L1 source") << false << a2lText(QByteArray()) << false << false;
        QTest::newRow("A2L not valid") << true << QByteArray("not an A2L file") << true << false;
        QTest::newRow("L1 source and A2L") << true << a2lText(QByteArray()) << true << true;
    }
    void prepareConditions()
    {
        QFETCH(bool, withL1);
        QFETCH(QByteArray, a2l);
        QFETCH(bool, prepared);
        QFETCH(bool, worker);
        KyReference<KyXCPSource> xcp(
            new KyXCPSource(m_project.data(), withL1 ? addUdpSource(QStringLiteral("U")) : nullptr));
        xcp->setA2LFile(writeFile(a2l));
        KyReference<KyTimer> clock(new KyTimer);
        QCOMPARE(xcp->prepare(clock.data()), prepared);
        QCOMPARE(xcp->getPrivate()->hasWorkerThread(), worker);
        xcp->stop();
        QVERIFY(!xcp->getPrivate()->hasWorkerThread());
    }

    // Selecting measurement elements: the key and event an element is kept
    // under; an element index outside the array (or past the one element of
    // a scalar) and an event position outside the event list select nothing
    // and are logged; removing deselects; selecting again keeps one item and
    // moves it to the new event.
    void measurementSelection_data()
    {
        QTest::addColumn<QString>("measurement");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("event");
        QTest::addColumn<QString>("then"); // "", "remove" or "again" (on event 2)
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("name"); // display name of the selected item, empty for none
        QTest::addColumn<QString>("eventName");
        QTest::newRow("scalar") << "EngineRpm" << 0 << 1 << "" << "" << "EngineRpm" << "e1";
        QTest::newRow("array element") << "VehicleSpeed" << 2 << 0 << "" << "" << "VehicleSpeed[2]" << "e0";
        QTest::newRow("last element") << "VehicleSpeed" << 3 << 0 << "" << "" << "VehicleSpeed[3]" << "e0";
        QTest::newRow("index past the array") << "VehicleSpeed" << 4 << 0 << "" << "array index 4 of VehicleSpeed"
                                              << "" << "";
        QTest::newRow("negative index") << "VehicleSpeed" << -1 << 0 << "" << "array index -1 of VehicleSpeed"
                                        << "" << "";
        QTest::newRow("scalar element 1") << "EngineRpm" << 1 << 0 << "" << "array index 1 of EngineRpm" << ""
                                          << "";
        QTest::newRow("event out of range") << "EngineRpm" << 0 << 3 << "" << "event channel is out of range"
                                            << "" << "";
        QTest::newRow("remove") << "VehicleSpeed" << 1 << 0 << "remove" << "" << "" << "";
        QTest::newRow("twice") << "VehicleSpeed" << 1 << 0 << "again" << "" << "VehicleSpeed[1]" << "e2";
    }
    void measurementSelection()
    {
        QFETCH(QString, measurement);
        QFETCH(int, index);
        QFETCH(int, event);
        QFETCH(QString, then);
        QFETCH(QString, warning);
        QFETCH(QString, name);
        QFETCH(QString, eventName);
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), nullptr));
        xcp->setA2LFile(writeFile(KyXCPA2lTreeFixture::a2lText()));
        KyXCPSelection* selection = xcp.data();
        QVERIFY(selection->getA2lParser()->isValid());
        const A2lMeasurement m = selection->getA2lParser()->findMeasurement(measurement);
        QCOMPARE(m.name(), measurement);

        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        selection->addMeasurment(m, index, event, quint64(-1));
        KyXCPDaqItem* first = selection->getDaqItem(KyXCPSelection::daqItemKey(measurement, index));
        if (then == QLatin1String("remove"))
            selection->removeMeasurment(m, index);
        else if (then == QLatin1String("again"))
            selection->addMeasurment(m, index, 2, quint64(-1));

        // Nothing else is stored, under any key.
        const QStringList keys = xcp->getPrivate()->daqItems.keys();
        QCOMPARE(keys.size(), name.isEmpty() ? 0 : 1);
        QCOMPARE(selection->isMeasurmentSelected(m), !name.isEmpty());
        if (name.isEmpty())
            return;
        QCOMPARE(keys.first(), KyXCPSelection::daqItemKey(measurement, index));
        KyXCPDaqItem* item = selection->getDaqItem(keys.first());
        QCOMPARE(item, first);
        QCOMPARE(item->getName(), name);
        QCOMPARE(item->getArrayIndex(), index);
        QCOMPARE(item->getEventName(), eventName);
    }

    void characteristicSelection()
    {
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), nullptr));
        xcp->setA2LFile(writeFile(KyXCPA2lTreeFixture::a2lText()));
        const A2lCharacteristic c = xcp->getA2lParser()->findCharacteristic(QStringLiteral("RevLimit"));
        QCOMPARE(c.name(), QStringLiteral("RevLimit"));
        QVERIFY(!xcp->isCharacteristicSelected(c));
        xcp->addCharacteristic(c, quint64(-1));
        xcp->addCharacteristic(c, quint64(-1));
        QVERIFY(xcp->isCharacteristicSelected(c));
        QCOMPARE(xcp->getPrivate()->characteristics.size(), 1);
        xcp->removeCharacteristic(c);
        QVERIFY(!xcp->isCharacteristicSelected(c));
    }

    // "Explore A2L" opens one modeless explorer on the source, in the window
    // of the widget that asked for the actions; Close deletes it, so does
    // the end of the source.
    void exploreA2l()
    {
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), nullptr));
        xcp->setA2LFile(writeFile(KyXCPA2lTreeFixture::a2lText()));
        xcp->addMeasurment(xcp->getA2lParser()->findMeasurement(QStringLiteral("EngineRpm")), 0, 0, quint64(-1));
        QWidget window;
        QWidget* view = new QWidget(&window);
        QAction* explore = xcp->actions(view).at(1);
        explore->trigger();
        QPointer<KyXCPA2LExplorer> dialog = window.findChild<KyXCPA2LExplorer*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->parentWidget(), &window);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        KyXCPA2lTreeModel* model = dialog->findChild<KyXCPA2LTreeWidget*>()->treeModel();
        QCOMPARE(model->source(), static_cast<KyXCPSelection*>(xcp.data()));
        const QModelIndex measurements = model->measurementsIndex();
        QCOMPARE(model->rowCount(measurements), 2);
        QCOMPARE(model->index(0, 0, measurements).data().toString(), QStringLiteral("EngineRpm"));

        explore->trigger();
        QCOMPARE(window.findChildren<KyXCPA2LExplorer*>().size(), 1);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
        QTRY_VERIFY(!dialog);
        explore->trigger();
        dialog = window.findChild<KyXCPA2LExplorer*>();
        QVERIFY(dialog);
        // The element's signal source in the project holds the source.
        xcp->removeMeasurment(xcp->getA2lParser()->findMeasurement(QStringLiteral("EngineRpm")), 0);
        xcp.reset();
        QVERIFY(!dialog);
    }

    // Recording over UDP: the worker connects when the socket does, records
    // reach a listener, script receive and the SQLite log, a download changes
    // the slave's memory and the measured value, stop ends the session.
    void measureCalibrateAndStop()
    {
        m_slave.reset(new KyTestXcpSlave(KyTestXcpSlave::Config(), Base, QByteArray(16, '\0')));
        m_server.reset(new KyTestXcpSlaveServer(m_slave.get()));
        const quint16 port = m_server->startUdp();
        QVERIFY(port != 0);
        KyUDPSocketSource* udp = addUdpSource(QStringLiteral("U"), port);
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), udp));
        const QStringList items{QStringLiteral("w UWORD 0x1002 1")};
        xcp->setA2LFile(writeFile(a2lText(kyXcpItemsA2l(items))));
        KyXCPSourcePrivate* d = xcp->getPrivate();
        KyReference<KyXCPDaqItem> item(new KyXCPDaqItem(d->parser.findMeasurement(QStringLiteral("w")), 0));
        item->setEvent(1, QString());
        d->daqItems.insert(QStringLiteral("w_0"), item);
        m_project->addDataSource(xcp.data());
        const KyReference<KyQueue> listener(xcp->acquireDataQeue());

        QVERIFY(kyTestArmAndRecord(m_project.data()));
        QVERIFY(QTest::qWaitFor([this] { return m_slave->isDaqRunning(); }, 5000));
        m_server->setEventCycle(1, 2);
        const QVariantList first = xcp->receive(2000);
        QVERIFY(!first.isEmpty());
        QCOMPARE(first.at(0).toUInt(), uint(KyXCPData::Command));

        // Measured values of w reach the listener; then calibrate w to 0x1234.
        const auto lastValueOfW = [&listener](double& value) {
            bool seen = false;
            while (KyReference<KyData> r = KyReference<KyData>::adopt(static_cast<KyData*>(listener->get(0)))) {
                auto* x = static_cast<KyXCPData*>(r.data());
                if (x->getSignalName() == QLatin1String("w")) {
                    value = x->getValue();
                    seen = true;
                }
            }
            return seen;
        };
        double value = -1;
        QVERIFY(QTest::qWaitFor([&] { return lastValueOfW(value) && value == 0.0; }, 5000));
        xcp->calDownload(0, Base + 2, 2, QByteArray("\x34\x12", 2));
        QVERIFY(QTest::qWaitFor([this] { return m_slave->memory().mid(2, 2) == QByteArray("\x34\x12", 2); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return lastValueOfW(value) && value == 0x1234; }, 5000));

        const QString logPath = kyTestStopAndGetLogPath(m_project.data(), xcp.data());
        QVERIFY(!d->hasWorkerThread());
        // No more commands once stopped.
        const int sent = m_slave->receivedCommands().size();
        QTest::qWait(100);
        QCOMPARE(m_slave->receivedCommands().size(), sent);
        xcp->releaseDataQueue(listener);

        bool opened = false;
        const QStringList rows = kyTestLogRows(logPath, "xcp_signal_name, value", &opened);
        QVERIFY2(opened, qPrintable(logPath));
        QVERIFY(rows.contains(QStringLiteral("w|0")));
        QVERIFY(rows.contains(QStringLiteral("w|4660")));
        const QStringList indexes = kyTestLogIndexes(logPath);
        QVERIFY(indexes.contains(QStringLiteral("xcp_id_i")));
        QVERIFY(indexes.contains(QStringLiteral("xcp_signal_name_i")));
    }

    // When the TCP connection drops the worker ends; when it comes back a
    // new worker connects to the slave again. The slave server cannot drop
    // its client, so the test emits the TCP source's two signals itself.
    void tcpReconnectRestartsWorker()
    {
        m_slave.reset(new KyTestXcpSlave(KyTestXcpSlave::Config(), Base, QByteArray(16, '\0')));
        m_server.reset(new KyTestXcpSlaveServer(m_slave.get()));
        const quint16 port = m_server->startTcp();
        QVERIFY(port != 0);
        KyTCPSocketSource* tcp = addTcpSource(QStringLiteral("T"), port);
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), tcp));
        xcp->setA2LFile(writeFile(a2lText(QByteArray())));
        m_project->addDataSource(xcp.data());
        const auto connects = [this] {
            int n = 0;
            for (const QByteArray& c : m_slave->receivedCommands())
                n += c.startsWith('\xFF') ? 1 : 0;
            return n;
        };
        QVERIFY(kyTestArm(m_project.data()));
        QVERIFY(QTest::qWaitFor([&] { return connects() == 1; }, 5000));

        emit tcp->socketDisconnected();
        QVERIFY(!xcp->getPrivate()->hasWorkerThread());
        QLoggingCategory::setFilterRules(QStringLiteral("pelkora.xcp.info=true"));
        QTest::ignoreMessage(QtInfoMsg, "Restarting XCP worker thread");
        emit tcp->socketConnected();
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(xcp->getPrivate()->hasWorkerThread());
        QVERIFY(QTest::qWaitFor([&] { return connects() == 2; }, 5000));
    }

    // A TCP L1 source gets the A2L's peer (when it names one) and the
    // asynchronous framing as the project prepares, unless switched off.
    void commParamsFromA2l_data()
    {
        QTest::addColumn<QByteArray>("tcpBlock");
        QTest::addColumn<bool>("fromA2l");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("logged");
        const QByteArray named = "/begin XCP_ON_TCP_IP 0x0104 5556\nADDRESS \"127.0.0.2\"\n/end XCP_ON_TCP_IP\n";
        const QByteArray unnamed = "/begin XCP_ON_TCP_IP 0x0104 5556\n/end XCP_ON_TCP_IP\n";
        QTest::newRow("peer from A2L") << named << true << "127.0.0.2" << 5556 << true;
        QTest::newRow("A2L without address") << unnamed << true << "127.0.0.1" << 1 << false;
        QTest::newRow("switched off") << named << false << "127.0.0.1" << 1 << false;
    }
    void commParamsFromA2l()
    {
        QFETCH(QByteArray, tcpBlock);
        QFETCH(bool, fromA2l);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(bool, logged);
        KyTCPSocketSource* tcp = addTcpSource(QStringLiteral("T"), 1);
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), tcp));
        xcp->setA2LFile(writeFile(a2lText(QByteArray(), tcpBlock)));
        xcp->setSetL1SourceCommParams(fromA2l);
        QSignalSpy log(xcp.data(), &KyComponent::newLogMessage);
        emit m_project->stateChanged(KyProject::Idle, KyProject::Preparing);
        QCOMPARE(tcp->getClientAddress(), address);
        QCOMPARE(tcp->getSocketPort(), port);
        QCOMPARE(!log.isEmpty()
                     && log.first().first().toString().endsWith(QStringLiteral("Configuring TCP socket from A2L to "
                                                                               "127.0.0.2:5556")),
                 logged);
    }

    // A CAN L1 source gets the A2L's bit timing as the project prepares.
    void canParamsFromA2l_data()
    {
        QTest::addColumn<bool>("fromA2l");
        QTest::newRow("from A2L") << true;
        QTest::newRow("switched off") << false;
    }
    void canParamsFromA2l()
    {
        QFETCH(bool, fromA2l);
        auto* can = static_cast<KyCANSource*>(addCanSource(2));
        const int bitRate = can->getBitRate(), samplePoint = can->getSamplePoint(), sjw = can->getSJW();
        QVERIFY(bitRate != 250000 && samplePoint != 75 && sjw != 3);
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), can));
        xcp->setA2LFile(writeFile(a2lText(QByteArray(), "/begin XCP_ON_CAN 0x0100\nCAN_ID_MASTER 0x7F0\n"
                                                        "CAN_ID_SLAVE 0x123\nBAUDRATE 250000\nSAMPLE_POINT 75\n"
                                                        "SJW 3\n/end XCP_ON_CAN\n")));
        xcp->setSetL1SourceCommParams(fromA2l);
        emit m_project->stateChanged(KyProject::Idle, KyProject::Preparing);
        QCOMPARE(can->getBitRate(), fromA2l ? 250000 : bitRate);
        QCOMPARE(can->getSamplePoint(), fromA2l ? 75 : samplePoint);
        QCOMPARE(can->getSJW(), fromA2l ? 3 : sjw);
    }

    // Calibration without a worker: a download is an error the user sees
    // (it would otherwise vanish), in the words of a download the session
    // ended before it ran; an upload transfers nothing anyway.
    void calibrationWithoutWorker()
    {
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), addUdpSource(QStringLiteral("U"))));
        QSignalSpy log(xcp.data(), &KyComponent::newLogMessage);
        xcp->calUploadData(0, 2, Base);
        QCOMPARE(log.size(), 0);
        xcp->calDownload(0, Base, 2, QByteArray("\x01\x02", 2));
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().first().toString().endsWith(
                     QLatin1String("ERROR: calibration download failed: address 0x1000, XCP master is not connected")),
                 qPrintable(log.first().first().toString()));
    }

    // While the log is regenerated a worker record is stored only; after it
    // listeners and the receive queue get records again.
    void regenerationHoldsBackRecords()
    {
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), nullptr));
        const KyReference<KyQueue> listener(xcp->acquireDataQeue());
        KyXCPSourcePrivate* d = xcp->getPrivate();
        xcp->startGenerateMetaData();
        d->handleWorkerData(new KyXCPData(KyXCPData::Command, QString(), 0, 1, 1, 0, QByteArray("\xFF", 1)));
        QVERIFY(listener->isEmpty());
        QVERIFY(d->receiveQueue->isEmpty());
        xcp->finishGenerateMetaData();
        d->handleWorkerData(new KyXCPData(KyXCPData::Command, QString(), 0, 2, 2, 0, QByteArray("\xFF", 1)));
        QCOMPARE(int(listener->elementCount()), 1);
        QCOMPARE(int(d->receiveQueue->elementCount()), 1);
        xcp->releaseDataQueue(listener);
    }

    // Script receive: [id, flags, bytes ...] of the oldest record; with none
    // in time the script gets the time-out error.
    void scriptReceive()
    {
        addUdpSource(QStringLiteral("U"));
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), nullptr));
        m_project->addDataSource(xcp.data());
        KyScriptEngine* engine = m_project->getScriptEngine();
        const QString call = QStringLiteral("try { String(source[1].receive(0)) } catch (e) { String(e) }");
        QCOMPARE(engine->evaluate(call).toString(), QStringLiteral("Error: Timed out waiting for ISO15765 frame"));
        xcp->getPrivate()->handleWorkerData(
            new KyXCPData(KyXCPData::Response, QString(), 0, 1, 1, 0x2, QByteArray("\xFF\x10", 2)));
        QCOMPARE(engine->evaluate(call).toString(), QStringLiteral("99,2,255,16"));
    }

    // The parser's problems are kept with their lines, summed up in the log
    // at loading and listed by "Show A2L error/warnings".
    void a2lProblems()
    {
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), nullptr));
        QSignalSpy log(xcp.data(), &KyComponent::newLogMessage);
        // An unknown data type gives errors; the parse goes on.
        xcp->setA2LFile(writeFile(a2lText("/begin MEASUREMENT m \"\" NOTATYPE NO_COMPU_METHOD 1 0 0 1 "
                                          "ECU_ADDRESS 0x10 /end MEASUREMENT\n")));
        QVERIFY(!xcp->getPrivate()->a2lErrors.isEmpty());
        QVERIFY(!log.isEmpty());
        const QString summary = QStringLiteral("test.a2l: %1 errors").arg(xcp->getPrivate()->a2lErrors.size());
        QVERIFY2(log.first().first().toString().endsWith(summary),
                 qPrintable(log.first().first().toString()));
        log.clear();
        xcp->actions(nullptr).at(0)->trigger();
        QCOMPARE(log.size(), xcp->getPrivate()->a2lErrors.size() + xcp->getPrivate()->a2lWarnings.size());
        const KyXCPSourcePrivate::A2lMessage first = xcp->getPrivate()->a2lErrors.first();
        QVERIFY(log.at(xcp->getPrivate()->a2lWarnings.size()).first().toString().endsWith(
            QStringLiteral("test.a2l:%1 ERROR - %2").arg(first.second).arg(first.first)));

        log.clear();
        xcp->setA2LFile(m_dir->filePath(QStringLiteral("missing.a2l")));
        QVERIFY(log.last().first().toString().contains(QStringLiteral("ERROR: failed to load A2L file: ")));
        QVERIFY(xcp->getPrivate()->a2lErrors.isEmpty());
    }

    // One record through the insert statement (bound through QSqlQuery, or
    // straight on SQLite as the store thread does) and the select of the
    // base class's column order comes back equal.
    void sqlRow_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("signalName");
        QTest::addColumn<bool>("direct");
        for (const bool direct : {false, true}) {
            const char* how = direct ? "direct" : "query";
            QTest::addRow("measured value, %s", how) << QByteArray() << "speed[2]" << direct;
            QTest::addRow("packet bytes, %s", how) << QByteArray("\xFF\x00\x10", 3) << QString() << direct;
            QTest::addRow("name with quotes, %s", how)
                << QByteArray("x", 1) << "a'b\"; DROP TABLE log_data; --" << direct;
        }
    }
    void sqlRow()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, signalName);
        QFETCH(bool, direct);
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), nullptr));
        QStringList columns;
        for (const KyGenericSQLSource::ColumnDescriptor& c : xcp->getColumnDescriptorList())
            columns << c.name + QLatin1Char(' ') + c.type;
        QCOMPARE(columns, QStringList({"xcp_id int", "flags int", "value real", "data binary",
                                       "xcp_signal_name text"}));
        QVERIFY(xcp->getFilterCondition().isEmpty());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("row"));
            db.setDatabaseName(QStringLiteral(":memory:"));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("CREATE TABLE log_data (time_stamp int, device_time_stamp int, "
                                              "xcp_id int, flags int, value real, data binary, "
                                              "xcp_signal_name text)")));
            const QString insert = QStringLiteral("INSERT INTO log_data VALUES (?, ?, ?, ?, ?, ?, ?)");
            KyReference<KyXCPData> record(new KyXCPData(105, signalName, -2.5, 7000, 6000, 0x21, data));
            if (direct) {
                QVERIFY(xcp->hasDirectStore());
                KySQLiteInsert statement;
                QVERIFY(statement.prepare(db, insert));
                QVERIFY(xcp->storeDataDirect(statement, record.data()));
                QVERIFY(statement.exec());
            } else {
                QVERIFY(query.prepare(insert));
                QVERIFY(xcp->storeDataToDB(query, record.data()));
                QVERIFY(query.exec());
            }
            // Empty bytes are a zero-length blob, not NULL.
            QVERIFY(query.exec(QStringLiteral("SELECT typeof(data) FROM log_data")) && query.next());
            QCOMPARE(query.value(0).toString(), QStringLiteral("blob"));
            QVERIFY(query.exec(QStringLiteral("SELECT * FROM log_data")) && query.next());
            const KyReference<KyData> loaded = xcp->loadDataFromDB(query);
            auto* back = static_cast<KyXCPData*>(loaded.data());
            QCOMPARE(back->getId(), qint64(105));
            QCOMPARE(back->getSignalName(), signalName);
            QCOMPARE(back->getValue(), -2.5);
            QCOMPARE(back->getTimeStampInUs(), qint64(7000));
            QCOMPARE(back->getL1TimeInUs(), qint64(6000));
            QCOMPARE(back->getFlags(), 0x21);
            QCOMPARE(back->getData(), data);
            xcp->setOverrunFlag(back);
            QCOMPARE(back->getFlags(), 0x421);
            QVERIFY(!xcp->matchSearchText(loaded, Qt::CaseInsensitive, QStringLiteral("1")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("row"));
    }

private:
    KyUDPSocketSource* addUdpSource(const QString& name, quint16 port = 1)
    {
        KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(m_project.data()));
        source->setSocketMode(0);
        source->setSocketPort(port);
        source->setClientAddress(QStringLiteral("127.0.0.1"));
        source->setUserShortDisplayText(name);
        m_project->addDataSource(source.data());
        return source.data();
    }
    KyTCPSocketSource* addTcpSource(const QString& name, quint16 port = 1)
    {
        KyReference<KyTCPSocketSource> source(new KyTCPSocketSource(m_project.data()));
        source->setSocketMode(0);
        source->setSocketPort(port);
        source->setClientAddress(QStringLiteral("127.0.0.1"));
        source->setUserShortDisplayText(name);
        m_project->addDataSource(source.data());
        return source.data();
    }
    KySource* addCanSource(int busChannel)
    {
        KyReference<KyCANSource> source(
            new KyCANSource(m_bus.channel(busChannel), m_bus.deviceIndex(busChannel), m_project.data()));
        m_project->addDataSource(source.data());
        return source.data();
    }
    QString writeFile(const QByteArray& text)
    {
        const QString path = m_dir->filePath(QStringLiteral("test.a2l"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
            return QString();
        return path;
    }

    KyTestCANBus m_bus;
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    std::unique_ptr<KyTestXcpSlave> m_slave;
    std::unique_ptr<KyTestXcpSlaveServer> m_server;
};

QTEST_MAIN(TestKyXCPSource)
#include "tst_kyxcpsource.moc"
