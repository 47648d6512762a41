// The built-in statistics and marker messages: frames built by their
// factories decode back through any database.

#include "kycanmarkersmessage.h"
#include "kycanstatisticsmessage.h"
#include "kydbctesthelpers.h"
#include "kymarkerdescriptor.h"
#include "kymarkerlist.h"
#include "kytestproject.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

class TestKyDBCPseudoMessages : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void statisticsFrames_data();
    void statisticsFrames();
    void statisticsFramesIgnored_data();
    void statisticsFramesIgnored();
    void statisticsBacktrace();
    void markerPayload_data();
    void markerPayload();
    void markerTextFromProject();

private:
    // Decodes a frame through the database like a source does.
    KyDBCSignalValueList decode(KySAEData* frame, KyDBCMessage** message = nullptr);

    KyReference<KyCANDBC> m_dbc;
};

void TestKyDBCPseudoMessages::init()
{
    m_dbc = new KyCANDBC();
}

void TestKyDBCPseudoMessages::cleanup()
{
    m_dbc = nullptr;
}

KyDBCSignalValueList TestKyDBCPseudoMessages::decode(KySAEData* frame, KyDBCMessage** found)
{
    KyReference<KyDBCMessage> message = m_dbc->getMessage(frame);
    if (found)
        *found = message.data();
    if (!message)
        return {};
    auto values = message->createValueList();
    message->parse(1, values, frame);
    return values;
}

void TestKyDBCPseudoMessages::statisticsFrames_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("input");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("signalName");
    QTest::addColumn<double>("value");
    QTest::newRow("bus load keeps the low byte") << 1 << qint64(300) << QByteArray::fromHex("2c00000000000000")
                                                 << "Load" << 44.0;
    QTest::newRow("tx count") << 2 << qint64(0x0000010203040506) << QByteArray::fromHex("0605040302010000")
                              << "Tx count" << double(0x0000010203040506);
    QTest::newRow("rx count") << 3 << qint64(7) << QByteArray::fromHex("0700000000000000") << "Rx count" << 7.0;
    QTest::newRow("error count") << 4 << qint64(1) << QByteArray::fromHex("0100000000000000") << "Error count" << 1.0;
    QTest::newRow("messages per second") << 5 << qint64(1500) << QByteArray::fromHex("dc05000000000000")
                                         << "Messages/s" << 1500.0;
    QTest::newRow("overruns beyond 2^53") << 6 << qint64((1ll << 53) + 1) << QByteArray::fromHex("0100000000002000")
                                          << "Overruns" << double(1ll << 53);
}

void TestKyDBCPseudoMessages::statisticsFrames()
{
    QFETCH(int, kind);
    QFETCH(qint64, input);
    QFETCH(QByteArray, payload);
    QFETCH(QString, signalName);
    QFETCH(double, value);
    KyReference<KyCANFrameData> frame;
    switch (kind) {
    case 1: frame = KyCANStatisticsMessage::createBusloadFrame(int(input), 5000); break;
    case 2: frame = KyCANStatisticsMessage::createTxCountFrame(input, 5000); break;
    case 3: frame = KyCANStatisticsMessage::createRxCountFrame(input, 5000); break;
    case 4: frame = KyCANStatisticsMessage::createErrorCountFrame(input, 5000); break;
    case 5: frame = KyCANStatisticsMessage::createMsgPerSecondsFrame(input, 5000); break;
    default: frame = KyCANStatisticsMessage::createOverrunCountFrame(input, 5000); break;
    }
    QCOMPARE(frame->getId(), 0xC0000000u + quint32(kind));
    QCOMPARE(frame->getFlags(), 0x10000u);
    QCOMPARE(frame->toByteArray(), payload);
    QVERIFY(frame->isStatisticData());
    QCOMPARE(frame->getDeviceTimeStampInUs(), 5000ll);

    KyDBCMessage* message = nullptr;
    KyReference<KyDBCSignal> signal = m_dbc->getSignalMatching(QStringLiteral("[Pelkora]Statistics.") + signalName);
    QVERIFY(signal);
    QSignalSpy spy(signal.data(), &KyDBCSignal::valueChanged);
    const auto values = decode(frame.data(), &message);
    QCOMPARE(message->getName(), QStringLiteral("Statistics"));
    const int index = message->getSignalIndex(signal.data());
    QCOMPARE(index, kind - 1);
    QCOMPARE(values.at(index)->getValue(), value);
    QCOMPARE(values.at(index)->getLastUpdateTimeInUs(), 5000ll);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(3).toInt(), 0x10000);
    // Only the addressed signal changes.
    for (int i = 0; i < values.size(); ++i)
        QCOMPARE(values.at(i)->getLastUpdateTimeInUs(), i == index ? 5000ll : -1ll);
    // The plain form fills the same value.
    auto plain = message->createValueList();
    QVERIFY(message->parse(plain, frame.data()));
    QCOMPARE(plain.at(index)->getValue(), value);
}

void TestKyDBCPseudoMessages::statisticsFramesIgnored_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("identifier after the last") << 0xC0000007u << QByteArray(8, '\1');
    QTest::newRow("selector 0") << 0xC0000000u << QByteArray(8, '\1');
    QTest::newRow("short payload") << 0xC0000002u << QByteArray(7, '\1');
}

// Frames that are no statistics frame change nothing when handed to the
// statistics message directly.
void TestKyDBCPseudoMessages::statisticsFramesIgnored()
{
    QFETCH(quint32, id);
    QFETCH(QByteArray, payload);
    auto frame = kyCanFrame(id, payload, 0, 0x10000);
    KyDBCMessage* statistics = m_dbc->getMessageById(0xC0000001u);
    QCOMPARE(m_dbc->getMessage(frame.data()).data(), m_dbc->hasMessageID(id) ? statistics : nullptr);
    auto values = statistics->createValueList();
    statistics->parse(1, values, frame.data());
    QVERIFY(!statistics->parse(values, frame.data()));
    statistics->parseBacktrace(1, values, 0, KyReference<KySAEData>(frame.data()));
    for (const auto& value : values)
        QCOMPARE(value->getLastUpdateTimeInUs(), -1ll);
}

void TestKyDBCPseudoMessages::statisticsBacktrace()
{
    KyDBCMessage* statistics = m_dbc->getMessageById(0xC0000001u);
    QSignalSpy spy(statistics->getSignalByIndex(2), &KyDBCSignal::newBacktraceEvent);
    auto values = statistics->createValueList();
    statistics->parseBacktrace(9, values, 3, KyCANStatisticsMessage::createRxCountFrame(12, 100));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toInt(), 3);
    QCOMPARE(spy.at(0).at(3).toDouble(), 12.0);
    QCOMPARE(values.at(2)->getFormatedValueNoUnit(), QStringLiteral("12"));
}

void TestKyDBCPseudoMessages::markerPayload_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("two characters") << "M1" << QByteArray::fromHex("4d31000000000000") << "M1";
    QTest::newRow("eight bytes") << "ABCDEFGH" << QByteArray("ABCDEFGH") << "ABCDEFGH";
    QTest::newRow("nine bytes are cut") << "ABCDEFGHI" << QByteArray("ABCDEFGH") << "ABCDEFGH";
}

void TestKyDBCPseudoMessages::markerPayload()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, payload);
    QFETCH(QString, decoded);
    KyReference<KyMarkerDescriptor> marker(new KyMarkerDescriptor(id, QStringLiteral("text"), false));
    if (id.size() > 8)
        QTest::ignoreMessage(QtWarningMsg, "WARNING: marker ID can't not have more then 8 characters");
    auto frame = KyCANMarkersMessage::createMarkerFrame(marker.data(), 77);
    QCOMPARE(frame->getId(), 0xC1000100u);
    QCOMPARE(frame->getFlags(), 0x10000u);
    QVERIFY(!frame->isStatisticData());
    QCOMPARE(frame->toByteArray(), payload);

    KyDBCMessage* message = nullptr;
    auto values = decode(frame.data(), &message);
    QCOMPARE(message->getName(), QStringLiteral("MarkerInfo"));
    QCOMPARE(values.at(0)->getFormatedValue(), decoded);
    QCOMPARE(values.at(0)->getLastUpdateTimeInUs(), 77ll);

    // A marker frame of another length is ignored.
    auto odd = kyCanFrame(0xC1000100u, QByteArray("M1"), 0, 0x10000);
    QVERIFY(!message->parse(values, odd.data()));
    QCOMPARE(values.at(0)->getFormatedValue(), decoded);
}

// With a project attached the marker's text is shown; unknown ids and a
// closed project show the id.
void TestKyDBCPseudoMessages::markerTextFromProject()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
    project->getMarkerList()->setMarkerText(QStringLiteral("marker3"), QStringLiteral("Engine start"), false);
    m_dbc->attachProject(project.data());

    KyReference<KyMarkerDescriptor> known(new KyMarkerDescriptor(QStringLiteral("marker3"), QString(), false));
    KyReference<KyMarkerDescriptor> unknown(new KyMarkerDescriptor(QStringLiteral("M1"), QString(), false));
    auto knownFrame = KyCANMarkersMessage::createMarkerFrame(known.data(), 1);
    QCOMPARE(decode(knownFrame.data()).at(0)->getFormatedValue(), QStringLiteral("Engine start"));
    QCOMPARE(decode(KyCANMarkersMessage::createMarkerFrame(unknown.data(), 1).data()).at(0)->getFormatedValue(),
             QStringLiteral("M1"));
    // Renaming the marker changes later decodes.
    project->getMarkerList()->setMarkerText(QStringLiteral("marker3"), QStringLiteral("Gear change"), false);
    QCOMPARE(decode(knownFrame.data()).at(0)->getFormatedValue(), QStringLiteral("Gear change"));

    project.reset();
    auto* markers = qobject_cast<KyCANMarkersMessage*>(m_dbc->getMessageById(0xC1000100u));
    QVERIFY(!markers->getProject());
    QCOMPARE(decode(knownFrame.data()).at(0)->getFormatedValue(), QStringLiteral("marker3"));
}

QTEST_MAIN(TestKyDBCPseudoMessages)
#include "tst_kydbcpseudomessages.moc"
