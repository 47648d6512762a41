// The slave sources of an XCP source: the signal source of a selected
// measurement element (live records, replay, seek and iteration of its rows
// in the XCP source's log, DAQ event, graph actions) and the characteristic
// source (calibration through the XCP source's worker), run against the test
// slave over a UDP socket source on 127.0.0.1. Test thread; the worker, the
// sources and the slave server run on their own threads.
#include <QtTest/QtTest>

#include "a2ltestreader.h"
#include "kycantestsqlitelog.h"
#include "kydataiterator.h"
#include "kygraphpresenterdescriptor.h"
#include "kymultisourcepresenter.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytestxcpslave.h"
#include "kytestxcpslaveserver.h"
#include "kyudpsocketsource.h"
#include "kyxcpcharacteristicsource.h"
#include "kyxcpdata.h"
#include "kyxcpsignalsource.h"
#include "kyxcpsource.h"
#include "kyxcpsourceprivate.h"

#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

constexpr quint32 Base = 0x1000;

// Two DAQ events ("fast" e0 on channel 0, "slow" e1 on channel 1), a scalar
// w at Base + 2 with unit "rpm", an array v of two words at Base + 4 and the
// characteristic WSet over w's bytes (calibrating it changes w).
QByteArray a2lText()
{
    return A2lTestReader::inModule(
        "/begin IF_DATA XCP\n/begin PROTOCOL_LAYER 0x0104 1000 0 0 0 0 0 0 8 8 "
        "BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE\n/end PROTOCOL_LAYER\n"
        "/begin DAQ DYNAMIC 0x10 2 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE"
        " IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 0x07 NO_OVERLOAD_INDICATION\n"
        "/begin EVENT \"fast\" \"e0\" 0 DAQ 255 1 6 0 /end EVENT\n"
        "/begin EVENT \"slow\" \"e1\" 1 DAQ 255 10 6 0 /end EVENT\n"
        "/end DAQ\n/end IF_DATA\n"
        "/begin COMPU_METHOD CM_RPM \"\" IDENTICAL \"%6.0\" \"rpm\" /end COMPU_METHOD\n"
        "/begin MEASUREMENT w \"\" UWORD CM_RPM 1 0 0 8000 ECU_ADDRESS 0x1002 /end MEASUREMENT\n"
        "/begin MEASUREMENT v \"\" UWORD NO_COMPU_METHOD 1 0 -5 300 ECU_ADDRESS 0x1004 ARRAY_SIZE 2"
        " /end MEASUREMENT\n"
        "/begin CHARACTERISTIC WSet \"\" VALUE 0x1002 RL 0 NO_COMPU_METHOD 0 9000 /end CHARACTERISTIC\n"
        "/begin RECORD_LAYOUT RL FNC_VALUES 1 UWORD COLUMN_DIR DIRECT /end RECORD_LAYOUT\n");
}

// Names of records the XCP source logs beside its elements' values: a
// filter pasted into SQL would let them through.
const QStringList HostileNames{QStringLiteral("' OR 1=1 --"), QStringLiteral("w' OR '1'='1"),
                               QStringLiteral("w'--")};

// Every record now in queue, taken.
QList<KyReference<KyXCPData>> takeAll(KyQueue* queue)
{
    QList<KyReference<KyXCPData>> records;
    while (KyRefCountingObjBase* object = queue->get(0))
        records << KyReference<KyXCPData>::adopt(static_cast<KyXCPData*>(object));
    return records;
}

} // namespace

class TestKyXCPSignalSource : public QObject
{
    Q_OBJECT
private slots:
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
        m_w.reset();
        m_v.reset();
        m_xcp.reset();
        m_project.reset();
        m_dir.reset();
    }

    // Selecting an element or a characteristic puts its slave source into
    // the project under the id asked for; selecting it again reuses it;
    // deselecting deletes it; deleting it in the project deselects.
    void slaveSourcesFollowSelection()
    {
        QVERIFY(makeXcpSource(1));
        const A2lMeasurement v = m_xcp->getA2lParser()->findMeasurement(QStringLiteral("v"));
        const QString key = QStringLiteral("v[1]#%1").arg(m_xcp->getObjectID());
        m_xcp->addMeasurment(v, 1, 0, 77);
        const KyReference<KySlaveSource> slave = m_project->getSlaveSourceFor(nullptr, m_xcp.data(), key, -1);
        QVERIFY(qobject_cast<KyXCPSignalSource*>(slave.data()));
        QCOMPARE(slave->getObjectID(), quint64(77));
        QCOMPARE(m_xcp->getDaqItem(QStringLiteral("v_1"))->getSignalSource(), slave.data());
        QCOMPARE(slave->getParentSource().data(), static_cast<KySource*>(m_xcp.data()));

        m_xcp->addMeasurment(v, 1, 1, quint64(-1));
        QCOMPARE(m_project->getSlaveSourceList().size(), 1);
        QCOMPARE(slave->getObjectText(), m_xcp->getDisplayText() + QStringLiteral(" -> v[1]@e1"));

        m_xcp->removeMeasurment(v, 1);
        QVERIFY(m_project->getSlaveSourceList().isEmpty());
        QVERIFY(!m_xcp->isMeasurmentSelected(v));

        m_xcp->addMeasurment(v, 1, 0, quint64(-1));
        m_project->getSlaveSourceList().first()->dispatchDeleteSource();
        QVERIFY(m_project->getSlaveSourceList().isEmpty());
        QVERIFY(!m_xcp->isMeasurmentSelected(v));

        const A2lCharacteristic c = m_xcp->getA2lParser()->findCharacteristic(QStringLiteral("WSet"));
        m_xcp->addCharacteristic(c, 78);
        m_xcp->addCharacteristic(c, quint64(-1));
        QCOMPARE(m_project->getSlaveSourceList().size(), 1);
        const KyReference<KySlaveSource> cs = m_project->getSlaveSourceList().first();
        QVERIFY(qobject_cast<KyXCPCharacteristicSource*>(cs.data()));
        QCOMPARE(cs->getObjectID(), quint64(78));
        QCOMPARE(cs->getSignalKey(), QStringLiteral("WSet#%1").arg(m_xcp->getObjectID()));
        m_xcp->removeCharacteristic(c);
        QVERIFY(m_project->getSlaveSourceList().isEmpty());
        QVERIFY(!m_xcp->isCharacteristicSelected(c));
        m_xcp->addCharacteristic(c, quint64(-1));
        m_project->getSlaveSourceList().first()->dispatchDeleteSource();
        QVERIFY(!m_xcp->isCharacteristicSelected(c));
    }

    // The worker's records reach the listeners of their element's signal
    // source on the worker's own call, in order, with no event of the GUI
    // thread in between; other names reach none. Once a signal source is
    // deselected and gone, its element's records reach nothing and the
    // others still flow.
    void routedOnCallingThread()
    {
        QVERIFY(makeXcpSource(1));
        m_w = select(QStringLiteral("w"), 0, 0);
        m_v = select(QStringLiteral("v"), 1, 1);
        QVERIFY(m_w && m_v);
        const KyReference<KyQueue> wQueue(m_w->acquireDataQeue());
        const KyReference<KyQueue> vQueue(m_v->acquireDataQeue());
        KyXCPSourcePrivate* d = m_xcp->getPrivate();
        const auto put = [d](const QString& name, double value) {
            d->handleWorkerData(new KyXCPData(KyXCPData::MeasurementBase, name, value, 0, 0, 0, QByteArray()));
        };
        const auto values = [](KyQueue* queue) {
            QList<double> taken;
            for (const KyReference<KyXCPData>& r : takeAll(queue))
                taken << r->getValue();
            return taken;
        };
        put(QStringLiteral("w"), 1);
        put(QStringLiteral("v[1]"), 2);
        put(QStringLiteral("w"), 3);
        put(QStringLiteral("v"), 4);
        put(QStringLiteral("w[0]"), 5);
        QCOMPARE(values(wQueue.data()), (QList<double>{1, 3}));
        QCOMPARE(values(vQueue.data()), (QList<double>{2}));

        const QPointer<KyXCPSignalSource> gone(m_v.data());
        m_v->releaseDataQueue(vQueue);
        m_xcp->removeMeasurment(m_xcp->getA2lParser()->findMeasurement(QStringLiteral("v")), 1);
        m_v.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(gone.isNull());
        put(QStringLiteral("v[1]"), 6);
        put(QStringLiteral("w"), 7);
        QCOMPARE(values(wQueue.data()), (QList<double>{7}));
        QVERIFY(values(vQueue.data()).isEmpty());
        m_w->releaseDataQueue(wQueue);
    }

    // The project file keeps each slave source's object id: loading the
    // source again gives its element and characteristic the same ids, so
    // the graphs and triggers that name them find them.
    void idsSurviveProjectFile()
    {
        QVERIFY(makeXcpSource(1));
        m_xcp->addMeasurment(m_xcp->getA2lParser()->findMeasurement(QStringLiteral("v")), 1, 1, 77);
        m_xcp->addCharacteristic(m_xcp->getA2lParser()->findCharacteristic(QStringLiteral("WSet")), 78);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Source"));
        m_xcp->save(document, element);

        KyReference<KyTestProject> other(new KyTestProject(QStringLiteral("Q"), m_dir->path()));
        KyReference<KyXCPSource> loaded(new KyXCPSource(other.data(), nullptr));
        loaded->load(other.data(), element);
        QMap<quint64, QString> slaves;
        for (const KyReference<KySlaveSource>& s : other->getSlaveSourceList())
            slaves.insert(s->getObjectID(), s->getDisplayText());
        QCOMPARE(slaves, (QMap<quint64, QString>{{77, QStringLiteral("v[1]")}, {78, QStringLiteral("WSet")}}));
        QCOMPARE(loaded->getDaqItem(QStringLiteral("v_1"))->getEventName(), QStringLiteral("e1"));
        for (const KyReference<KySlaveSource>& s : other->getSlaveSourceList())
            s->dispatchDeleteSource();
    }

    // What views, property pages and script triggers read of the sources.
    void texts()
    {
        QVERIFY(makeXcpSource(1));
        KyXCPSignalSource* w = select(QStringLiteral("w"), 0, 1);
        KyXCPSignalSource* v = select(QStringLiteral("v"), 1, 0);
        QCOMPARE(v->getDisplayText(), QStringLiteral("v[1]"));
        QCOMPARE(v->getSignalKey(), QStringLiteral("v[1]#%1").arg(m_xcp->getObjectID()));
        QVERIFY(v->getObjectText().endsWith(QStringLiteral(" -> v[1]@e0")));
        QVERIFY(v->match(nullptr, v->getSignalKey()));
        QVERIFY(!v->match(m_xcp.data(), v->getSignalKey()));
        QVERIFY(!v->match(nullptr, w->getSignalKey()));
        QCOMPARE(w->property("unit").toString(), QStringLiteral("rpm"));
        QCOMPARE(w->property("maximum").toDouble(), 8000.0);
        QCOMPARE(v->property("minimum").toDouble(), -5.0);
        QCOMPARE(w->property("daqEventList").toStringList(), QStringList({"fast", "slow"}));
        QVERIFY(!w->getIcon().isNull());
        QCOMPARE(w->getScriptParameters(), QStringLiteral("(time,value)"));

        const A2lCharacteristic c = m_xcp->getA2lParser()->findCharacteristic(QStringLiteral("WSet"));
        m_xcp->addCharacteristic(c, quint64(-1));
        KyReference<KySlaveSource> cs = m_project->getSlaveSourceFor(
            nullptr, m_xcp.data(), QStringLiteral("WSet#%1").arg(m_xcp->getObjectID()), -1);
        QVERIFY(cs);
        QCOMPARE(cs->getDisplayText(), QStringLiteral("WSet"));
        QCOMPARE(cs->getObjectText(), m_xcp->getDisplayText() + QStringLiteral(" -> WSet"));
        // A script trigger's function takes these as its parameter names.
        QCOMPARE(cs->getScriptParameters(), QStringLiteral("(time,value)"));
        QVERIFY(!cs->getIcon().isNull());
    }

    // daqEvent is written by position in daqEventList; the element then
    // samples on that event's channel. Other positions change nothing.
    void daqEvent_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("eventName");
        QTest::newRow("slow") << 1 << 1 << "e1";
        QTest::newRow("fast") << 0 << 0 << "e0";
        QTest::newRow("number of events") << 2 << 1 << "e1";
        QTest::newRow("negative") << -1 << 1 << "e1";
    }
    void daqEvent()
    {
        QFETCH(int, position);
        QFETCH(int, channel);
        QFETCH(QString, eventName);
        QVERIFY(makeXcpSource(1));
        KyXCPSignalSource* w = select(QStringLiteral("w"), 0, 1);
        QSignalSpy update(w, &KyComponent::update);
        QVERIFY(w->setProperty("daqEvent", position));
        QCOMPARE(w->property("daqEvent").toInt(), channel);
        QCOMPARE(w->getDaqItem()->getEventName(), eventName);
        QVERIFY(w->getObjectText().endsWith(QLatin1Char('@') + eventName));
        QCOMPARE(update.isEmpty(), position < 0 || position > 1);
    }

    // "Create new graph" makes a graph of the signal; "Add to graph" lists
    // the project's graphs (disabled while there is none) and adds to one.
    void graphActions()
    {
        KyGraphPresenterDescriptor::instance(); // registers the graph kind
        QVERIFY(makeXcpSource(1));
        KyXCPSignalSource* w = select(QStringLiteral("w"), 0, 0);
        KyXCPSignalSource* v = select(QStringLiteral("v"), 0, 0);
        QList<QAction*> actions = w->actions(nullptr);
        QCOMPARE(actions.at(0)->text(), QStringLiteral("Create new graph"));
        QCOMPARE(actions.at(1)->text(), QStringLiteral("Add to graph"));
        QVERIFY(!actions.at(1)->isEnabled());

        actions.at(0)->trigger();
        QCOMPARE(m_project->getPresenterList().size(), 1);
        auto* graph = qobject_cast<KyMultiSourcePresenter*>(m_project->getPresenterList().first().data());
        QVERIFY(graph);
        QCOMPARE(graph->getDescriptor()->getName(), QStringLiteral("graph-presenter"));
        QCOMPARE(graph->getSourceReferenceList().size(), 1);
        QCOMPARE(graph->getSourceReferenceList().first().data(), static_cast<KySource*>(w));

        actions = v->actions(nullptr);
        QVERIFY(actions.at(1)->isEnabled());
        const QList<QAction*> entries = actions.at(1)->menu()->actions();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first()->text(), graph->getObjectText());
        entries.first()->trigger();
        QCOMPARE(graph->getSourceReferenceList().size(), 2);
        QCOMPARE(graph->getSourceReferenceList().last().data(), static_cast<KySource*>(v));
    }

    // Calibration through a characteristic source: without a worker the XCP
    // source logs the error; a parent that is no XCP source takes nothing.
    void calibrationWithoutWorker()
    {
        QVERIFY(makeXcpSource(1));
        const A2lCharacteristic c = m_xcp->getA2lParser()->findCharacteristic(QStringLiteral("WSet"));
        m_xcp->addCharacteristic(c, quint64(-1));
        auto* cs = qobject_cast<KyXCPCharacteristicSource*>(m_project->getSlaveSourceList().first().data());
        QVERIFY(cs);
        QCOMPARE(cs->getCharacteristic().name(), QStringLiteral("WSet"));
        QSignalSpy log(m_xcp.data(), &KyComponent::newLogMessage);
        cs->calDownload(0, Base + 2, 2, QByteArray("\x01\x02", 2));
        QCOMPARE(log.size(), 1);
        QVERIFY(log.first().first().toString().contains(QStringLiteral("ERROR")));

        KyUDPSocketSource* other = addUdpSource(QStringLiteral("O"), 1);
        cs->setParentSource(KyReference<KySource>(other));
        QSignalSpy otherLog(other, &KyComponent::newLogMessage);
        cs->calDownload(0, Base + 2, 2, QByteArray("\x01\x02", 2));
        QCOMPARE(log.size(), 1);
        QCOMPARE(otherLog.size(), 0);
    }

    // Live: each signal source's listener gets its element's values only,
    // and a download through the characteristic source changes the slave's
    // memory and so the measured value. Recorded: replay, a seek and an
    // iteration through the signal source give the element's logged rows
    // only, also beside rows whose names are SQL.
    void liveAndRecorded()
    {
        QVERIFY(startSlave());
        QVERIFY(makeXcpSource(m_port));
        m_w = select(QStringLiteral("w"), 0, 0);
        m_v = select(QStringLiteral("v"), 1, 1);
        const A2lCharacteristic c = m_xcp->getA2lParser()->findCharacteristic(QStringLiteral("WSet"));
        m_xcp->addCharacteristic(c, quint64(-1));
        auto* cs = qobject_cast<KyXCPCharacteristicSource*>(
            m_project->getSlaveSourceFor(nullptr, m_xcp.data(), QStringLiteral("WSet#%1").arg(m_xcp->getObjectID()), -1)
                .data());
        QVERIFY(cs);
        const KyReference<KyQueue> wQueue(m_w->acquireDataQeue());
        const KyReference<KyQueue> vQueue(m_v->acquireDataQeue());

        QVERIFY(kyTestArmAndRecord(m_project.data()));
        QVERIFY(QTest::qWaitFor([this] { return m_slave->isDaqRunning(); }, 5000));
        m_server->setEventCycle(0, 2);
        m_server->setEventCycle(1, 5);

        QList<KyReference<KyXCPData>> wLive, vLive;
        const auto collect = [&] {
            wLive << takeAll(wQueue.data());
            vLive << takeAll(vQueue.data());
        };
        const auto lastW = [&] { return wLive.isEmpty() ? -1.0 : wLive.last()->getValue(); };
        QVERIFY(QTest::qWaitFor([&] { collect(); return lastW() == 5 && !vLive.isEmpty(); }, 5000));
        // Records of other names pass the XCP source but not the signal source.
        for (const QString& name : HostileNames)
            m_xcp->getPrivate()->handleWorkerData(new KyXCPData(KyXCPData::MeasurementBase, name, 666,
                m_xcp->getPrivate()->getCurrentTimeStampInUs(), 0, 0, QByteArray()));
        cs->calDownload(0, Base + 2, 2, QByteArray("\x34\x12", 2));
        QVERIFY(QTest::qWaitFor([this] { return m_slave->memory().mid(2, 2) == QByteArray("\x34\x12", 2); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { collect(); return lastW() == 0x1234; }, 5000));
        QTest::qWait(50);
        collect();
        for (const KyReference<KyXCPData>& r : qAsConst(wLive)) {
            QCOMPARE(r->getSignalName(), QStringLiteral("w"));
            QVERIFY(r->getValue() == 5 || r->getValue() == 0x1234);
        }
        for (const KyReference<KyXCPData>& r : qAsConst(vLive)) {
            QCOMPARE(r->getSignalName(), QStringLiteral("v[1]"));
            QCOMPARE(r->getValue(), 9.0);
        }

        const QString logPath = kyTestStopAndGetLogPath(m_project.data(), m_xcp.data());
        bool opened = false;
        const QStringList rows = kyTestLogRows(logPath, "xcp_signal_name, value", &opened);
        QVERIFY2(opened, qPrintable(logPath));
        QStringList wRows;
        for (const QString& row : rows) {
            if (row.startsWith(QLatin1String("w|")))
                wRows << row;
        }
        QVERIFY(wRows.contains(QStringLiteral("w|5")) && wRows.contains(QStringLiteral("w|4660")));
        for (const QString& name : HostileNames)
            QVERIFY2(rows.contains(name.toLower() + QStringLiteral("|666")), qPrintable(name)); // rows read lower case
        takeAll(wQueue.data());
        takeAll(vQueue.data());

        // Iteration over the session: the element's rows, in time order.
        KySession* session = m_project->getCurrentSession();
        QVERIFY(session);
        const KyReference<KyDataIterator> iterator = m_w->startIterate(session);
        QVERIFY(iterator);
        QStringList iterated;
        qint64 previous = -1;
        while (const KyReference<KyData> d = iterator->stepToNextEvent()) {
            auto* r = static_cast<KyXCPData*>(d.data());
            iterated << r->getSignalName() + QLatin1Char('|') + QString::number(r->getValue());
            QVERIFY(r->getTimeStampInUs() >= previous);
            previous = r->getTimeStampInUs();
        }
        QCOMPARE(iterated, wRows);

        // Replay of the session (from its start) through the signal source.
        QVERIFY(m_project->playSession(session));
        QList<KyReference<KyXCPData>> replayed;
        QVERIFY(QTest::qWaitFor([&] { replayed << takeAll(wQueue.data()); return replayed.size() >= wRows.size(); },
                                10000));
        QTest::qWait(100);
        replayed << takeAll(wQueue.data());
        QStringList replayedRows;
        for (const KyReference<KyXCPData>& r : qAsConst(replayed))
            replayedRows << r->getSignalName() + QLatin1Char('|') + QString::number(r->getValue());
        QCOMPARE(replayedRows, wRows);
        QSignalSpy stopped(m_project.data(), &KyProject::seekDone);
        m_project->stop();
        if (stopped.isEmpty())
            stopped.wait(3000);

        // A seek to the end: the last rows of each element.
        QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
        QVERIFY(m_project->seekToPositionForSession(session, session->getEndTimeInUs()));
        if (seekDone.isEmpty())
            QVERIFY(seekDone.wait(5000));
        const auto named = [](const KyReference<KyData>& d) {
            auto* r = static_cast<KyXCPData*>(d.data());
            return r ? r->getSignalName() + QLatin1Char('|') + QString::number(r->getValue()) : QString();
        };
        QCOMPARE(named(m_w->getData(0)), QStringLiteral("w|4660"));
        QCOMPARE(named(m_w->getData(-1)), wRows.at(wRows.size() - 2));
        QCOMPARE(named(m_v->getData(0)), QStringLiteral("v[1]|9"));

        m_w->releaseDataQueue(wQueue);
        m_v->releaseDataQueue(vQueue);
    }

private:
    bool startSlave()
    {
        QByteArray memory(16, '\0');
        memory[2] = 5;  // w
        memory[6] = 9;  // v[1]
        m_slave.reset(new KyTestXcpSlave(KyTestXcpSlave::Config(), Base, memory));
        m_server.reset(new KyTestXcpSlaveServer(m_slave.get()));
        m_port = m_server->startUdp();
        return m_port != 0;
    }
    KyUDPSocketSource* addUdpSource(const QString& name, quint16 port)
    {
        KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(m_project.data()));
        source->setSocketMode(0);
        source->setSocketPort(port);
        source->setClientAddress(QStringLiteral("127.0.0.1"));
        source->setUserShortDisplayText(name);
        m_project->addDataSource(source.data());
        return source.data();
    }
    // An XCP source on a UDP source to port with the description above, in
    // the project.
    bool makeXcpSource(quint16 port)
    {
        const QString path = m_dir->filePath(QStringLiteral("test.a2l"));
        QFile file(path);
        const QByteArray text = a2lText();
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return false;
        file.close();
        m_xcp = new KyXCPSource(m_project.data(), addUdpSource(QStringLiteral("U"), port));
        m_project->addDataSource(m_xcp.data());
        m_xcp->setA2LFile(path);
        return m_xcp->getA2lParser()->isValid();
    }
    // Selects the element on the event at eventPosition; its signal source.
    KyXCPSignalSource* select(const QString& measurement, int element, int eventPosition)
    {
        const A2lMeasurement m = m_xcp->getA2lParser()->findMeasurement(measurement);
        m_xcp->addMeasurment(m, element, eventPosition, quint64(-1));
        KyXCPDaqItem* item = m_xcp->getDaqItem(KyXCPSelection::daqItemKey(measurement, element));
        return item ? qobject_cast<KyXCPSignalSource*>(item->getSignalSource()) : nullptr;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    KyReference<KyXCPSource> m_xcp;
    KyReference<KyXCPSignalSource> m_w;
    KyReference<KyXCPSignalSource> m_v;
    std::unique_ptr<KyTestXcpSlave> m_slave;
    std::unique_ptr<KyTestXcpSlaveServer> m_server;
    quint16 m_port = 0;
};

QTEST_MAIN(TestKyXCPSignalSource)
#include "tst_kyxcpsignalsource.moc"
