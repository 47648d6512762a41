// KyMQTTSource against a real mosquitto on 127.0.0.1: messages captured and
// recorded through a project (text, binary, QoS 0/1/2, retained), topic
// filters as the broker applies them, the recorded "mqt" log read back, a
// failed connection, a bad URI and a lost broker, WebSocket transport
// through a relay, the queue's overrun mark after a flood; settings, search
// and the project element on the GUI thread.
#include "kydatasourceiterator.h"
#include "kydbccomponent.h"
#include "kydbccomponentfactory.h"
#include "kyexporter.h"
#include "kylogdatafile.h"
#include "kymqttdata.h"
#include "kymqttsource.h"
#include "kymqtttestbroker.h"
#include "kyqueue.h"
#include "kysession.h"
#include "kytestclock.h"
#include "kytestproject.h"
#include "kytestrecording.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

// The worker's hooks called on the test thread.
class CaptureMQTTSource : public KyMQTTSource
{
public:
    using KyMQTTSource::KyMQTTSource;
    using KyMQTTSource::captureFrame;
    using KyMQTTSource::finishCapture;
    using KyMQTTSource::matchSearchText;
    using KyMQTTSource::setupSourceForCapture;

protected:
    ~CaptureMQTTSource() override = default;
};

KyReference<KyMQTTData> takeRecord(KyQueue* queue, int timeoutInMs)
{
    return KyReference<KyMQTTData>::adopt(static_cast<KyMQTTData*>(queue->get(timeoutInMs)));
}

// Records from the listener queue until one carries the payload "end"
// (included) or nothing comes for timeoutInMs.
QList<KyReference<KyMQTTData>> takeUntilEnd(KyQueue* queue, int timeoutInMs = 10000)
{
    QList<KyReference<KyMQTTData>> records;
    while (KyReference<KyMQTTData> r = takeRecord(queue, timeoutInMs)) {
        records << r;
        if (r->getPayload() == "end")
            break;
    }
    return records;
}

QStringList topicsOf(const QList<KyReference<KyMQTTData>>& records)
{
    QStringList topics;
    for (const auto& r : records)
        topics << r->getTopic();
    return topics;
}

QByteArray allBytes()
{
    QByteArray b(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        b[i] = char(i);
    return b;
}

KyReference<KyMQTTData> message(const QByteArray& topic, const QByteArray& payload)
{
    KyMQTTData::Message m;
    m.topic = topic;
    m.payload = payload;
    return KyReference<KyMQTTData>(new KyMQTTData(KyMQTTData::topicToId(topic), m, 0));
}

const QByteArray SmallDBC = "VERSION \"\"\n\nBU_: ECU\n\nBO_ 256 Position: 8 ECU\n"
                            " SG_ Latitude : 0|32@1- (1E-007,0) [-90|90] \"deg\" Vector__XXX\n";

} // namespace

class TestKyMQTTSource : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    // Made per test: it ends before the broker, so that a source still
    // running when a test ends counts nothing for the next one.
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<KyMQTTTestBroker> m_broker;
    QStringList m_log;
    int m_aborts = 0;

    KyMQTTTestBroker& broker()
    {
        if (!m_broker)
            m_broker.reset(new KyMQTTTestBroker);
        return *m_broker;
    }

    // A source of the project for url and topics; its log lines and aborts
    // are counted on the test thread.
    template <class Source = KyMQTTSource>
    KyReference<Source> addSource(const QString& url, const QString& topics)
    {
        KyReference<Source> source(new Source(m_project.data(), url));
        source->setTopics(topics);
        watch(source.data());
        m_project->addDataSource(source.data());
        return source;
    }
    void watch(KyMQTTSource* source)
    {
        connect(source, &KyComponent::newLogMessage, m_context.get(), [this](const QString& line) { m_log << line; });
        connect(source, &KyDataSource::abort, m_context.get(), [this] { ++m_aborts; });
    }
    bool logged(const QString& text) const
    {
        for (const QString& line : m_log) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

    KyReference<KyDBCComponent> addDBC(const QString& name)
    {
        const QString path = m_dir->filePath(name + QStringLiteral(".dbc"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(SmallDBC);
        file.close();
        KyReference<KyDBCComponent> dbc(KyDBCComponentFactory::instance()->createFromFile(m_project.data(), path, {}));
        if (dbc)
            m_project->addDBC(dbc.data());
        return dbc;
    }

private slots:
    void init()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_log.clear();
        m_aborts = 0;
        m_context.reset(new QObject);
    }
    void cleanup()
    {
        if (m_project)
            m_project->stop();
        m_project = nullptr;
        m_context.reset();
        m_broker.reset();
        m_dir.reset();
    }

    void identityAndSettings()
    {
        KyReference<KyMQTTSource> source(new KyMQTTSource(m_project.data(), QStringLiteral("tcp://h:1")));
        QCOMPARE(source->getObjectText(), QStringLiteral("MQTT -tcp://h:1"));
        QCOMPARE(source->getDisplayText(), QStringLiteral("MQTT"));
        QCOMPARE(source->getType(), QStringLiteral("mqtt-broker-source"));
        QVERIFY(qobject_cast<KySAESourceDBCInterface*>(source.data()));
        QVERIFY(qobject_cast<KyGenericPacketDataFileInterface*>(source.data()));
        QVERIFY(source->qt_metacast(KyGenericPacketDataFileInterface_iid));
        QSignalSpy updates(source.data(), &KyComponent::update);
        QVERIFY(source->setProperty("url", QString()));
        QVERIFY(source->setProperty("topics", QStringLiteral("a/#")));
        QCOMPARE(updates.size(), 2);
        QCOMPARE(source->getObjectText(), QStringLiteral("MQTT -<unknown>"));
        QCOMPARE(source->getTopics(), QStringLiteral("a/#"));
        QVERIFY(!source->sendSAEData(nullptr));
        QCOMPARE(source->exporters().size(), 1);
        QCOMPARE(source->exporters().first()->getObjectText(), QStringLiteral("Export to CSV using DBC"));
        QCOMPARE(source->getProject(), m_project.data());
    }

    void searchMatchesTopicOrPayload_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("match");
        QTest::newRow("in the topic") << "sensor/T" << true << true;
        QTest::newRow("in the payload") << "21.5" << true << true;
        QTest::newRow("UTF-8 payload") << QString::fromUtf8("°C") << true << true;
        QTest::newRow("other case, sensitive") << "SENSOR" << true << false;
        QTest::newRow("other case, insensitive") << "SENSOR" << false << true;
        QTest::newRow("nowhere") << "pressure" << false << false;
        QTest::newRow("after a NUL in the payload") << "sensor ok" << true << true;
    }
    void searchMatchesTopicOrPayload()
    {
        QFETCH(QString, text);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, match);
        KyReference<CaptureMQTTSource> source(new CaptureMQTTSource(m_project.data(), QString()));
        KyReference<KyData> record(
            message("plant/sensor/T", QString::fromUtf8("21.5 °C").toUtf8() + QByteArray(1, '\0') + "sensor ok").data());
        QCOMPARE(source->matchSearchText(record, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive, text),
                 match);
    }

    void projectElement()
    {
        KyReference<KyDBCComponent> first = addDBC(QStringLiteral("First"));
        KyReference<KyDBCComponent> second = addDBC(QStringLiteral("Second"));
        QVERIFY(first && second);
        KyReference<KyCANDBC> a(qobject_cast<KyCANDBC*>(first->getDBC()));
        KyReference<KyCANDBC> b(qobject_cast<KyCANDBC*>(second->getDBC()));
        QVERIFY(a && b);

        KyReference<KyMQTTSource> source(new KyMQTTSource(m_project.data(), QStringLiteral("ws://broker:8080")));
        source->setTopics(QStringLiteral("a/+,b/#"));
        source->attachDBC(b);
        source->attachDBC(a);
        source->attachDBC(b);
        QCOMPARE(source->getAttachedDBCList().size(), 3);
        source->detachDBC(b);
        QCOMPARE(source->getAttachedDBCList(), (QList<KyReference<KyCANDBC>>{a, b}));

        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("Source"));
        source->save(doc, element);
        QCOMPARE(element.attribute(QStringLiteral("type")), QStringLiteral("mqtt-broker-source"));
        QCOMPARE(element.attribute(QStringLiteral("broker_url")), QStringLiteral("ws://broker:8080"));
        QCOMPARE(element.attribute(QStringLiteral("topics")), QStringLiteral("a/+,b/#"));
        const QDomNodeList dbcs =
            element.firstChildElement(QStringLiteral("attached_dbc_list")).elementsByTagName(QStringLiteral("dbc"));
        QCOMPARE(dbcs.size(), 2);
        QCOMPARE(dbcs.at(0).toElement().attribute(QStringLiteral("name")), a->getObjectText());
        QCOMPARE(dbcs.at(1).toElement().attribute(QStringLiteral("name")), b->getObjectText());

        KyReference<KyMQTTSource> loaded(new KyMQTTSource(m_project.data(), QString()));
        loaded->load(m_project.data(), element);
        QCOMPARE(loaded->getURL(), QStringLiteral("ws://broker:8080"));
        QCOMPARE(loaded->getTopics(), QStringLiteral("a/+,b/#"));
        QCOMPARE(loaded->getAttachedDBCList(), (QList<KyReference<KyCANDBC>>{a, b}));

        // A name the project has no database for is skipped.
        QDomElement missing = element.cloneNode().toElement();
        missing.firstChildElement(QStringLiteral("attached_dbc_list"))
            .firstChildElement(QStringLiteral("dbc"))
            .setAttribute(QStringLiteral("name"), QStringLiteral("Missing"));
        KyReference<KyMQTTSource> partial(new KyMQTTSource(m_project.data(), QString()));
        partial->load(m_project.data(), missing);
        QCOMPARE(partial->getAttachedDBCList(), QList<KyReference<KyCANDBC>>{b});

        // An element without settings or databases gives the defaults.
        QDomElement bare = doc.createElement(QStringLiteral("Source"));
        KyReference<KyMQTTSource> defaults(new KyMQTTSource(m_project.data(), QString()));
        defaults->attachDBC(a);
        defaults->load(m_project.data(), bare);
        QCOMPARE(defaults->getURL(), QStringLiteral("tcp://localhost:1883"));
        QCOMPARE(defaults->getTopics(), QStringLiteral("#"));
        QVERIFY(defaults->getAttachedDBCList().isEmpty());
        QDomElement unattached = doc.createElement(QStringLiteral("Source"));
        defaults->save(doc, unattached);
        QVERIFY(unattached.firstChildElement(QStringLiteral("attached_dbc_list")).isNull());
    }

    // Text, binary and UTF-8 messages at QoS 0, 1 and 2 and a retained one
    // reach listeners and the log as published (QoS at most the subscription's
    // 1); the log reads back the same records.
    void capturedAndRecorded()
    {
        KyMQTTTestBroker& broker = this->broker();
        QVERIFY(broker.start());
        QVERIFY(broker.publish({"-t", "plant/kept", "-m", "kept", "-r", "-q", "1"}));
        const QString binaryFile = broker.filePath(QStringLiteral("payload.bin"));
        {
            QFile f(binaryFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(allBytes());
        }
        KyReference<KyMQTTSource> source = addSource(broker.url(), QStringLiteral("plant/#"));
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY2(kyTestArmAndRecord(m_project.data()), qPrintable(m_log.join('\n')));

        // The retained message comes once the subscription stands.
        KyReference<KyMQTTData> kept = takeRecord(listener.data(), 10000);
        QVERIFY2(kept, qPrintable(m_log.join('\n')));
        QCOMPARE(kept->getTopic(), QStringLiteral("plant/kept"));
        QVERIFY(kept->isRetained());
        QTRY_VERIFY(logged(QStringLiteral("INFO: MQTT Connection success: ")));

        const QString utf8Topic = QString::fromUtf8("plant/größe/温度");
        QVERIFY(broker.publish({"-t", "plant/text", "-m", "hello world", "-q", "0"}));
        QVERIFY(broker.publish({"-t", "other/ignored", "-m", "x", "-q", "1"}));
        QVERIFY(broker.publish({"-t", "plant/bin", "-f", binaryFile, "-q", "1"}));
        QVERIFY(broker.publish({"-t", utf8Topic, "-n", "-q", "2"}));
        QVERIFY(broker.publish({"-t", "plant/last", "-m", "end", "-q", "2"}));
        QList<KyReference<KyMQTTData>> live = QList<KyReference<KyMQTTData>>{kept} + takeUntilEnd(listener.data());
        source->releaseDataQueue(listener);

        struct Expected {
            QString topic;
            QByteArray payload;
            int qos;
            bool retained;
        };
        const QList<Expected> expected = {{QStringLiteral("plant/kept"), "kept", 1, true},
                                          {QStringLiteral("plant/text"), "hello world", 0, false},
                                          {QStringLiteral("plant/bin"), allBytes(), 1, false},
                                          {utf8Topic, QByteArray(), 1, false},
                                          {QStringLiteral("plant/last"), "end", 1, false}};
        QCOMPARE(live.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(live[i]->getTopic(), expected[i].topic);
            QCOMPARE(live[i]->getPayload(), expected[i].payload);
            QCOMPARE(live[i]->getQos(), expected[i].qos);
            QCOMPARE(live[i]->isRetained(), expected[i].retained);
            QVERIFY(!live[i]->isDuplicate());
            QCOMPARE(live[i]->getId(), KyMQTTData::topicToId(expected[i].topic));
        }
        QVERIFY(live[0]->getTimeStampInUs() <= live[1]->getTimeStampInUs());

        const QString path = kyTestStopAndGetLogPath(m_project.data(), source.data());
        QVERIFY(path.endsWith(QStringLiteral(".mqt")));
        for (const auto& [file, magic, text] :
             {std::make_tuple(path, KyMQTTSource::LogMagic, QStringLiteral("Pelkora MQTT data file")),
              std::make_tuple(path + QStringLiteral(".data"), KyMQTTSource::DataMagic,
                              QStringLiteral("MQTT packet data log file"))}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QDataStream header(&f);
            header.setVersion(12);
            qint64 storedMagic = 0;
            QString storedText;
            header >> storedMagic >> storedText;
            QCOMPARE(quint64(storedMagic), magic);
            QCOMPARE(storedText, text);
        }

        KyReference<KyLogDataFile> file = kyTestLogFile(m_project->getCurrentSession(), source.data());
        KyReference<KyDataSourceIterator> it = source->startIterate(file.data());
        QVERIFY(it);
        QList<KyReference<KyMQTTData>> replayed;
        while (KyReference<KyData> data = it->nextData())
            replayed << KyReference<KyMQTTData>(static_cast<KyMQTTData*>(data.data()));
        QCOMPARE(topicsOf(replayed), topicsOf(live));
        for (int i = 0; i < live.size(); ++i) {
            QCOMPARE(replayed[i]->getPayload(), live[i]->getPayload());
            QCOMPARE(replayed[i]->getQos(), live[i]->getQos());
            QCOMPARE(replayed[i]->isRetained(), live[i]->isRetained());
            QCOMPARE(replayed[i]->getId(), live[i]->getId());
        }
    }

    // The topics text is one filter, wildcards and commas as the broker
    // reads them.
    void topicFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("published"); // the last one carries "end"
        QTest::addColumn<QStringList>("received");
        QTest::newRow("single level") << "plant/+/t" << QStringList{"plant/1/h", "plant/1/t/x", "plant/2/t"}
                                      << QStringList{"plant/2/t"};
        QTest::newRow("comma is part of the topic")
            << "a,b" << QStringList{"a", "b", "a/b", "a,b"} << QStringList{"a,b"};
        QTest::newRow("every topic") << "#" << QStringList{"x", "y/z", "a,b"}
                                     << QStringList{"x", "y/z", "a,b"};
    }
    void topicFilter()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, published);
        QFETCH(QStringList, received);
        KyMQTTTestBroker& broker = this->broker();
        QVERIFY(broker.start());
        // Retained on the last topic: its arrival shows the subscription stands.
        QVERIFY(broker.publish({"-t", published.last(), "-m", "ready", "-r"}));
        KyReference<KyMQTTSource> source = addSource(broker.url(), filter);
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY(kyTestArm(m_project.data()));
        KyReference<KyMQTTData> ready = takeRecord(listener.data(), 10000);
        QVERIFY2(ready, qPrintable(m_log.join('\n')));
        QCOMPARE(ready->getPayload(), QByteArray("ready"));
        for (int i = 0; i < published.size(); ++i)
            QVERIFY(broker.publish({"-t", published[i], "-m", i + 1 == published.size() ? "end" : "data", "-q", "1"}));
        QCOMPARE(topicsOf(takeUntilEnd(listener.data())), received);
        source->releaseDataQueue(listener);
    }

    // The client ids of two captures differ, and no last will is left on
    // the broker.
    void freshClientWithoutWill()
    {
        KyMQTTTestBroker& broker = this->broker();
        QVERIFY(broker.start());
        KyReference<KyMQTTSource> source = addSource(broker.url(), QStringLiteral("t"));
        const QRegularExpression client(QStringLiteral("New client connected from \\S+ as (pelkora_\\d+)"));
        QStringList ids;
        for (int run = 0; run < 2; ++run) {
            QVERIFY(kyTestArm(m_project.data()));
            QTRY_VERIFY_WITH_TIMEOUT(broker.log().count(client) == run + 1, 10000);
            m_project->stop();
            QTRY_VERIFY_WITH_TIMEOUT(source->isIdle(), 5000);
        }
        for (auto i = client.globalMatch(broker.log()); i.hasNext();)
            ids << i.next().captured(1);
        QCOMPARE(ids.size(), 2);
        QVERIFY(ids[0] != ids[1]);
        QVERIFY2(!broker.log().contains(QStringLiteral("Will message specified")), qPrintable(broker.log()));
        QCOMPARE(m_aborts, 0);
    }

    // A refused connection and a client that cannot be made both end the
    // capture with a reason in the source log.
    void connectionFailures_data()
    {
        QTest::addColumn<bool>("badScheme");
        QTest::addColumn<QString>("text");
        QTest::newRow("nobody listening") << false << "ERROR: MQTT Connection attempt failed: ";
        QTest::newRow("unknown scheme") << true << "ERROR: MQTT exception: ";
    }
    void connectionFailures()
    {
        QFETCH(bool, badScheme);
        QFETCH(QString, text);
        const quint16 port = kyMQTTTestFreePort();
        const QString url = (badScheme ? QStringLiteral("udp://127.0.0.1:%1") : QStringLiteral("tcp://127.0.0.1:%1"))
                                .arg(port);
        KyReference<KyMQTTSource> source = addSource(url, QStringLiteral("#"));
        KyReference<KyQueue> listener(source->acquireDataQeue());
        m_project->prepareSession();
        QTRY_VERIFY_WITH_TIMEOUT(logged(text), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_aborts, 1, 5000);
        QTest::qWait(500);
        QCOMPARE(m_aborts, 1);
        QVERIFY(!takeRecord(listener.data(), 0));
        source->releaseDataQueue(listener);
    }

    void brokerLostMidCapture()
    {
        KyMQTTTestBroker& broker = this->broker();
        QVERIFY(broker.start());
        QVERIFY(broker.publish({"-t", "t", "-m", "ready", "-r"}));
        KyReference<KyMQTTSource> source = addSource(broker.url(), QStringLiteral("t"));
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY(kyTestArmAndRecord(m_project.data()));
        QVERIFY(takeRecord(listener.data(), 10000));
        broker.stop();
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("ERROR: MQTT broker connection lost: ")), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_aborts, 1, 5000);
        QTest::qWait(1000);
        QCOMPARE(m_aborts, 1);
        source->releaseDataQueue(listener);
    }

    void webSocketTransport()
    {
        KyMQTTTestBroker& broker = this->broker();
        QVERIFY(broker.start());
        KyMQTTTestWebSocketRelay relay;
        QVERIFY(relay.start(broker.port()));
        QVERIFY(broker.publish({"-t", "ws/t", "-m", "ready", "-r"}));
        KyReference<KyMQTTSource> source = addSource(relay.url(), QStringLiteral("ws/#"));
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY(kyTestArm(m_project.data()));
        KyReference<KyMQTTData> ready = takeRecord(listener.data(), 10000);
        QVERIFY2(ready, qPrintable(m_log.join('\n')));
        QVERIFY(broker.publish({"-t", "ws/big", "-f", broker.filePath(QStringLiteral("mosquitto.conf")), "-q", "1"}));
        QVERIFY(broker.publish({"-t", "ws/t", "-m", "end", "-q", "1"}));
        const QList<KyReference<KyMQTTData>> got = takeUntilEnd(listener.data());
        QCOMPARE(topicsOf(got), (QStringList{"ws/big", "ws/t"}));
        QVERIFY(got[0]->getPayloadStr().startsWith(QStringLiteral("listener ")));
        source->releaseDataQueue(listener);
        QCOMPARE(m_aborts, 0);
    }

    // With nobody taking records the queue holds 1023; later messages are
    // dropped and the next record taken carries the overrun mark, once.
    void overrunMarkAfterFlood()
    {
        KyMQTTTestBroker& broker = this->broker();
        QVERIFY(broker.start());
        QVERIFY(broker.publish({"-t", "flood", "-m", "ready", "-r"}));
        KyReference<CaptureMQTTSource> source(new CaptureMQTTSource(m_project.data(), broker.url()));
        source->setTopics(QStringLiteral("flood"));
        watch(source.data());
        KyReference<KyTestClock> clock(new KyTestClock);
        source->setCaptureTimer(clock.data());
        QVERIFY(source->setupSourceForCapture());
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("MQTT Connection success: ")), 10000);

        QByteArray lines;
        for (int i = 0; i < KyMQTTSource::QueueCapacity + 6; ++i)
            lines += QByteArray::number(i) + '\n';
        QVERIFY(broker.publish({"-t", "flood", "-l", "-q", "0"}, lines));
        // 1030 messages for 1023 places: seven are dropped, 100 ms each.
        QTest::qWait(3000);

        bool error = false;
        int taken = 0;
        int marked = 0;
        KyReference<KyData> first;
        while (KyReference<KyData> r = source->captureFrame(0, clock.data(), error)) {
            if (!first)
                first = r;
            marked += static_cast<KyMQTTData*>(r.data())->getOverrunFlag() ? 1 : 0;
            ++taken;
        }
        QVERIFY(!error);
        QCOMPARE(taken, KyMQTTSource::QueueCapacity);
        QCOMPARE(marked, 1);
        QVERIFY(static_cast<KyMQTTData*>(first.data())->getOverrunFlag());

        // Nothing waiting: an idle interval, not an error.
        QVERIFY(!source->captureFrame(100, clock.data(), error));
        QVERIFY(!error);
        QVERIFY(broker.publish({"-t", "flood", "-m", "after", "-q", "1"}));
        KyReference<KyData> after = source->captureFrame(5000, clock.data(), error);
        QVERIFY(after);
        QVERIFY(!static_cast<KyMQTTData*>(after.data())->getOverrunFlag());
        source->finishCapture();
    }
};

QTEST_MAIN(TestKyMQTTSource)
#include "tst_kymqttsource.moc"
