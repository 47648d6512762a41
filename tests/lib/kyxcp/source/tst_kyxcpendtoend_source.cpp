// The XCP source end to end in a recording project, once per transport (UDP
// and TCP socket sources towards the test slave on 127.0.0.1, CAN and CAN FD
// sources on virtual channel 0 with the slave on channel 1): measurement
// elements selected through the source's selection are measured on two
// events while the slave counts each element up with every sample it sends;
// the listener and the session's SQLite log (read by Python's sqlite3) hold
// exactly the slave's sequences, as many values as it sent samples, none
// lost, doubled or out of order; a malformed UDP datagram mid-stream costs
// nothing else; preparing gives the L1 source the A2L's or the override
// set's peer and bit rates; a dropped TCP connection restarts the worker,
// which measures on; stopping the project sends DISCONNECT before the L1
// source closes and reads the answers to the closing commands; a TCP stream
// that loses its frame boundaries costs the values of the broken stretch
// only; a TCP slave that goes away is said once, and its return. Test
// thread; the worker, the sources, the store thread and the slave server run
// on their own threads.
#include <QtTest/QtTest>

#include "a2ltestreader.h"
#include "a2lmodule.h"
#include "a2lxcp.h"
#include "kycandriverfactory.h"
#include "kycaninterface.h"
#include "kycanfdsource.h"
#include "kycansource.h"
#include "kycantestbus.h"
#include "kysaedata.h"
#include "kytcpsocketsource.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytestxcpslave.h"
#include "kytestxcpslaveserver.h"
#include "kyudpsocketsource.h"
#include "kyxcpdata.h"
#include "kyxcpitemspec.h"
#include "kyxcpsource.h"
#include "kyxcpsourceprivate.h"

#include <QtCore/QProcess>
#include <QtCore/QtEndian>

#include <memory>

namespace {

constexpr quint32 Base = 0x1000;
// XCP on CAN identifiers: the master sends on 0x7F0, the slave on 0x123.
constexpr quint32 MasterId = 0x7F0, SlaveId = 0x123;

// The selected elements: "name TYPE address event [arraySize index]"
// (kyxcpitemspec.h; "lin..." converts with 2 x + 3); the event is the
// position in the A2L's event list, which here is also its channel.
const QStringList Items{QStringLiteral("linuw UWORD 0x1002 0"), QStringLiteral("ul ULONG 0x1008 0"),
                        QStringLiteral("arr SWORD 0x1010 1 4 2")};

// The slave's memory at Base: linuw 0x1234, ul 4,000,000,000, arr[2] -1234.
QByteArray slaveMemory()
{
    QByteArray memory(32, '\0');
    qToLittleEndian<quint16>(0x1234, memory.data() + 2);
    qToLittleEndian<quint32>(4000000000u, memory.data() + 8);
    qToLittleEndian<qint16>(-1234, memory.data() + 0x14);
    return memory;
}

// A little-endian slave, two events (channels 0 and 1), the transport
// blocks and the items' measurements.
QByteArray a2lText(const QByteArray& transportBlocks, int t1 = 1000)
{
    return A2lTestReader::inModule(
        "/begin IF_DATA XCP\n/begin PROTOCOL_LAYER 0x0104 " + QByteArray::number(t1)
        + " 0 0 0 0 0 0 8 8 BYTE_ORDER_MSB_LAST "
        "ADDRESS_GRANULARITY_BYTE\n/end PROTOCOL_LAYER\n"
        "/begin DAQ DYNAMIC 16 2 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
        "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION\n"
        "/begin EVENT \"e0\" \"e0\" 0 DAQ 255 1 6 0 /end EVENT\n"
        "/begin EVENT \"e1\" \"e1\" 1 DAQ 255 1 6 0 /end EVENT\n/end DAQ\n"
        + transportBlocks + "/end IF_DATA\n" + kyXcpItemsA2l(Items));
}

// The XCP on CAN block (CAN FD block inside when dataRate is not 0).
QByteArray canBlock(int bitRate, int dataRate)
{
    QByteArray block = "/begin XCP_ON_CAN 0x0104\nCAN_ID_MASTER 0x7F0\nCAN_ID_SLAVE 0x123\nBAUDRATE "
                       + QByteArray::number(bitRate) + "\nSAMPLE_POINT 75\nSJW 2\n";
    if (dataRate != 0)
        block += "/begin CAN_FD\nMAX_DLC 64\nCAN_FD_DATA_TRANSFER_BAUDRATE " + QByteArray::number(dataRate)
                 + "\n/end CAN_FD\n";
    return block + "/end XCP_ON_CAN\n";
}

QByteArray tcpBlock(int port)
{
    return "/begin XCP_ON_TCP_IP 0x0104 " + QByteArray::number(port) + "\nADDRESS \"127.0.0.1\"\n/end XCP_ON_TCP_IP\n";
}

// Each element's measured values in the order the log holds them (three
// decimals), read by Python's sqlite3; {"error": ...} when that fails.
using Sequences = QMap<QString, QStringList>;
Sequences measuredRows(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sqlite3, sys\n"
                                 "c = sqlite3.connect(sys.argv[1])\n"
                                 "for name, value in c.execute('SELECT xcp_signal_name, value FROM log_data "
                                 "WHERE xcp_id >= %1 ORDER BY rowid'):\n"
                                 "    print('%s|%.3f' % (name, value))\n")
                      .arg(int(KyXCPData::MeasurementBase)),
                  path});
    if (!python.waitForFinished(10000) || python.exitCode() != 0)
        return {{QStringLiteral("error"), {QString::fromUtf8(python.readAllStandardError())}}};
    Sequences rows;
    const QString out = QString::fromUtf8(python.readAllStandardOutput());
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows[line.section(QLatin1Char('|'), 0, 0)] << line.section(QLatin1Char('|'), 1);
    return rows;
}

QString text(double value)
{
    return QString::number(value, 'f', 3);
}

// What the slave sent: n0 samples of event 0 (linuw from 0x1234 up by one,
// converted 2 x + 3; ul from 4,000,000,000 up by 1,000), n1 of event 1
// (arr[2] from -1234 down by one).
Sequences sentSequences(int n0, int n1)
{
    Sequences s;
    for (int i = 0; i < n0; ++i) {
        s[QStringLiteral("linuw")] << text(2 * (0x1234 + i) + 3);
        s[QStringLiteral("ul")] << text(4000000000.0 + 1000.0 * i);
    }
    for (int i = 0; i < n1; ++i)
        s[QStringLiteral("arr[2]")] << text(-1234 - i);
    return s;
}

} // namespace

class TestKyXCPEndToEndSource : public QObject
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
        m_project.reset();
        m_server.reset();
        m_slave.reset();
        m_bus.closeAll();
        m_dir.reset();
    }

    // "override": the A2L file holds a TCP port or bit rates that would not
    // work; the right ones are kept as the source's override set and the
    // A2L read again, so only the override set can bring them.
    void measureAndRecord_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<bool>("override");
        QTest::newRow("UDP") << "udp" << false;
        QTest::newRow("TCP, peer from the A2L") << "tcp" << false;
        QTest::newRow("TCP, peer from the override set") << "tcp" << true;
        QTest::newRow("CAN, bit rate from the A2L") << "can" << false;
        QTest::newRow("CAN FD, bit rates from the override set") << "canfd" << true;
    }
    void measureAndRecord()
    {
        QFETCH(QString, transport);
        QFETCH(bool, override);
        const bool tcp = transport == QLatin1String("tcp");
        const bool fd = transport == QLatin1String("canfd");
        const bool can = fd || transport == QLatin1String("can");

        m_slave.reset(new KyTestXcpSlave(KyTestXcpSlave::Config(), Base, slaveMemory()));
        m_server.reset(new KyTestXcpSlaveServer(m_slave.get()));
        KyDataSource* l1 = nullptr;
        QByteArray blocks;
        if (can) {
            KyCANChannel* slaveChannel = m_bus.channel(1);
            QVERIFY(slaveChannel->open(fd ? KyCANChannel::OpenCanFd : 0) && slaveChannel->busOn());
            QVERIFY(m_server->startCan(slaveChannel, MasterId, SlaveId, fd));
            if (fd) {
                const int index = KyCANDriverFactory::instance()->getCanFDChannelList().indexOf(
                    KyReference<KyCANChannel>(m_bus.channel(0)));
                l1 = new KyCANFDSource(m_bus.channel(0), index, m_project.data());
            } else {
                l1 = new KyCANSource(m_bus.channel(0), m_bus.deviceIndex(0), m_project.data());
            }
            // The override's rates replace 500 kbit/s and 1 Mbit/s.
            blocks = override ? canBlock(500000, fd ? 1000000 : 0) : canBlock(250000, fd ? 2000000 : 0);
        } else if (tcp) {
            const quint16 port = m_server->startTcp();
            QVERIFY(port != 0);
            // Port 1 until preparing sets the A2L's peer.
            auto* source = new KyTCPSocketSource(m_project.data());
            source->setSocketMode(0);
            source->setSocketPort(1);
            source->setClientAddress(QStringLiteral("127.0.0.2"));
            l1 = source;
            blocks = tcpBlock(override ? 1 : port);
            m_tcpPort = port;
        } else {
            const quint16 port = m_server->startUdp();
            QVERIFY(port != 0);
            auto* source = new KyUDPSocketSource(m_project.data());
            source->setSocketMode(0);
            source->setSocketPort(port);
            source->setClientAddress(QStringLiteral("127.0.0.1"));
            l1 = source;
        }
        m_project->addDataSource(l1);
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), l1));
        m_project->addDataSource(xcp.data());
        const QString a2lPath = m_dir->filePath(QStringLiteral("ecu.a2l"));
        QVERIFY(writeFile(a2lPath, a2lText(blocks)));
        xcp->setA2LFile(a2lPath);
        QVERIFY(xcp->getA2lParser()->isValid());
        if (override) {
            A2lXCP& model = xcp->getA2lParser()->getDefaultModule()->getXCPObject();
            A2lXCP::XCP_ON_TCP_IP peer = model.getTCPParameters();
            peer.port = m_tcpPort;
            model.setTCPParameters(peer);
            A2lXCP::CANParameters rates = model.getCANParameters();
            rates.BAUDRATE = 250000;
            model.setCANParameters(rates);
            A2lXCP::CANFDParameters dataRate = model.getCANFDParameters();
            dataRate.CAN_FD_DATA_TRANSFER_BAUDRATE = 2000000;
            model.setCANFDParameters(dataRate);
            xcp->saveA2LProtocolParameters();
            xcp->setA2LFile(a2lPath);
        }
        // Selected as the A2L explorer does.
        A2lParser* parser = xcp->getA2lParser();
        for (const QString& spec : Items) {
            const QStringList f = spec.split(QLatin1Char(' '));
            xcp->addMeasurment(parser->findMeasurement(f.at(0)), f.size() > 5 ? f.at(5).toInt() : 0, f.at(3).toInt(),
                               quint64(-1));
        }
        QCOMPARE(xcp->getPrivate()->daqItems.size(), Items.size());

        const KyReference<KyQueue> listener(xcp->acquireDataQeue());
        QVERIFY(kyTestArmAndRecord(m_project.data()));
        if (can) {
            auto* canSource = qobject_cast<KyCANInterface*>(l1);
            QVERIFY(canSource);
            if (fd) {
                QCOMPARE(static_cast<KyCANFDSource*>(l1)->getArbitrationBitRate(), 250000);
                QCOMPARE(static_cast<KyCANFDSource*>(l1)->getDataBitRate(), 2000000);
            } else {
                QCOMPARE(static_cast<KyCANSource*>(l1)->getBitRate(), 250000);
            }
        }
        if (tcp) {
            QCOMPARE(static_cast<KyTCPSocketSource*>(l1)->getClientAddress(), QStringLiteral("127.0.0.1"));
            QCOMPARE(static_cast<KyTCPSocketSource*>(l1)->getSocketPort(), int(m_tcpPort));
        }
        QVERIFY(QTest::qWaitFor([this] { return m_slave->isDaqRunning(); }, 10000));
        m_slave->countUp(0, Base + 2, 2, 1);
        m_slave->countUp(0, Base + 8, 4, 1000);
        m_slave->countUp(1, Base + 0x14, 2, -1);
        QStringList projectLog;
        connect(m_project.data(), &KyComponent::newLogMessage, this,
                [&projectLog](const QString& m) { projectLog << m; });
        Sequences live;
        const auto drain = [&listener, &live] {
            while (KyReference<KyData> r = KyReference<KyData>::adopt(static_cast<KyData*>(listener->get(0)))) {
                auto* x = static_cast<KyXCPData*>(r.data());
                if (x->getId() >= KyXCPData::MeasurementBase)
                    live[x->getSignalName()] << text(x->getValue());
            }
        };
        // Both events sampled until each element has 20 values more (the
        // events' timers need not fire alike on a loaded machine); then, once
        // they stopped (the slave's thread has taken the stop: no sample
        // follows), every sample the slave sent has reached the listener.
        const auto measure = [&](bool malformedDatagram) {
            const int seen0 = live.value(QStringLiteral("linuw")).size();
            const int seen1 = live.value(QStringLiteral("arr[2]")).size();
            m_server->setEventCycle(0, 5);
            m_server->setEventCycle(1, 5);
            QTRY_VERIFY_WITH_TIMEOUT((drain(), live.value(QStringLiteral("linuw")).size() >= seen0 + 20
                                                   && live.value(QStringLiteral("arr[2]")).size() >= seen1 + 20),
                                     10000);
            if (malformedDatagram) {
                // LEN 900 with 5 bytes: joined with the datagrams after it,
                // it would swallow their DTOs.
                m_server->sendRaw(QByteArray::fromHex("84030000" "0102030405"));
                const int seen = live.value(QStringLiteral("linuw")).size();
                QTRY_VERIFY_WITH_TIMEOUT((drain(), live.value(QStringLiteral("linuw")).size() >= seen + 20), 10000);
            }
            m_server->setEventCycle(0, 0);
            m_server->setEventCycle(1, 0);
            QTRY_COMPARE_WITH_TIMEOUT((drain(), live), sentSequences(m_slave->sampleCount(0), m_slave->sampleCount(1)),
                                      10000);
        };
        measure(transport == QLatin1String("udp"));
        if (QTest::currentTestFailed())
            return;

        if (tcp) {
            // The connection drops: the worker ends and, once the source has
            // reconnected, a new one connects and measures on.
            QCOMPARE(received(QByteArray::fromHex("ff")), 1);
            m_server->dropTcpClient();
            // START_STOP_SYNCH (start) of a session that connected after the
            // drop: its lists run. On a loaded machine the old session can
            // still take the new connection's first frames, see their counter
            // start again and drop that connection too; then a third session
            // connects.
            const auto newSessionRuns = [&] {
                const auto commands = m_slave->receivedCommands();
                int lastConnect = -1, lastStart = -1;
                for (int i = 0; i < commands.size(); ++i) {
                    if (commands.at(i).startsWith(QByteArray::fromHex("ff")))
                        lastConnect = i;
                    else if (commands.at(i).startsWith(QByteArray::fromHex("dd01")))
                        lastStart = i;
                }
                return received(QByteArray::fromHex("ff")) >= 2 && lastStart > lastConnect;
            };
            QVERIFY(QTest::qWaitFor(newSessionRuns, 10000));
            measure(false);
            if (QTest::currentTestFailed())
                return;
        }
        xcp->releaseDataQueue(listener);
        if (transport == QLatin1String("udp"))
            QCOMPARE(projectLog.filter(QStringLiteral("WARNING: malformed XCP datagram dropped (9 bytes: "
                                                      "840300000102030405): LEN 900 at byte 0"))
                         .size(),
                     1);

        // What the slave sent while the project recorded: all it sent.
        const int sent0 = m_slave->sampleCount(0), sent1 = m_slave->sampleCount(1);
        const QString logPath = kyTestStopAndGetLogPath(m_project.data(), xcp.data());
        QVERIFY(!logPath.isEmpty());
        // The master said goodbye before its L1 source closed.
        const auto lastCommands = [this] {
            QStringList hex;
            for (const QByteArray& c : m_slave->receivedCommands().mid(m_slave->receivedCommands().size() - 3))
                hex << QString::fromLatin1(c.toHex());
            return hex.join(QLatin1Char(' '));
        };
        QVERIFY2(QTest::qWaitFor([&] { return lastCommands().endsWith(QLatin1String(" fe")); }, 3000),
                 qPrintable(lastCommands()));
        QCOMPARE(measuredRows(logPath), sentSequences(sent0, sent1));
    }

    // One frame of a TCP stream whose LEN does not tell where the next one
    // begins (beyond MAX_CTO/MAX_DTO, or within it but wrong), or whose
    // counter jumps: the project log says so once, no value comes from that
    // frame or the bytes after it (each element's values, live and logged,
    // are the slave's in order, with a gap), and the master connects again
    // and measures on. The bad frames carry a DTO of list 0 with 0xFF bytes,
    // values the slave never sends. With "rest", the bad frame is all the
    // master has for a while (the events pause, and the rest of the bytes
    // follows once the L1 source has passed the frame on): its LEN covers
    // the bytes received exactly, yet it is not the ODT's.
    void tcpStreamLosesItsFrames_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<int>("counterStep");
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<QString>("why");
        const QByteArray dto = QByteArray::fromHex("00ffffffffffffffffff");
        QTest::newRow("LEN 900 with 5 bytes") << 900 << QByteArray::fromHex("0102030405") << 1 << QByteArray()
                                              << "LEN 900 of frame CTR";
        QTest::newRow("LEN 65535 and nothing") << 65535 << QByteArray() << 1 << QByteArray()
                                               << "LEN 65535 of frame CTR";
        QTest::newRow("LEN 6 for 10 bytes") << 6 << dto << 1 << QByteArray() << "";
        QTest::newRow("LEN 6 ending the bytes received")
            << 6 << dto.left(6) << 1 << QByteArray::fromHex("ffff") << "LEN 65535 of frame CTR";
        QTest::newRow("counter 5 ahead") << 8 << dto.left(8) << 5 << QByteArray() << " was due";
    }
    void tcpStreamLosesItsFrames()
    {
        QFETCH(int, length);
        QFETCH(QByteArray, packet);
        QFETCH(int, counterStep);
        QFETCH(QByteArray, rest);
        QFETCH(QString, why);
        const KyReference<KyXCPSource> xcp = addXcpSource(QStringLiteral("tcp"));
        QVERIFY(xcp);
        QStringList projectLog;
        connect(m_project.data(), &KyComponent::newLogMessage, this,
                [&projectLog](const QString& m) { projectLog << m; });
        const KyReference<KyQueue> listener(xcp->acquireDataQeue());
        QVERIFY(kyTestArmAndRecord(m_project.data()));
        QVERIFY(QTest::qWaitFor([this] { return m_slave->isDaqRunning(); }, 10000));
        m_slave->countUp(0, Base + 2, 2, 1);
        m_slave->countUp(0, Base + 8, 4, 1000);
        m_slave->countUp(1, Base + 0x14, 2, -1);
        Sequences live;
        const auto drain = [&listener, &live] {
            while (KyReference<KyData> r = KyReference<KyData>::adopt(static_cast<KyData*>(listener->get(0)))) {
                auto* x = static_cast<KyXCPData*>(r.data());
                if (x->getId() >= KyXCPData::MeasurementBase)
                    live[x->getSignalName()] << text(x->getValue());
            }
        };
        m_server->setEventCycle(0, 5);
        m_server->setEventCycle(1, 5);
        QTRY_VERIFY_WITH_TIMEOUT((drain(), live.value(QStringLiteral("linuw")).size() >= 20), 10000);
        if (rest.isEmpty()) {
            m_server->sendBadFrame(quint16(length), packet, counterStep);
        } else {
            m_server->setEventCycle(0, 0);
            m_server->setEventCycle(1, 0);
            KySource* l1 = xcp->getPrivate()->l1Source.data();
            const KyReference<KyQueue> raw(l1->acquireDataQeue());
            m_server->sendBadFrame(quint16(length), packet, counterStep);
            QVERIFY(QTest::qWaitFor(
                [&raw, &packet] {
                    while (KyReference<KyData> r = KyReference<KyData>::adopt(static_cast<KyData*>(raw->get(0)))) {
                        // A received payload (flag 0x4) that ends with it.
                        auto* record = dynamic_cast<KySAEData*>(r.data());
                        if (record && (record->getFlags() & 0x4) && record->toByteArray().endsWith(packet))
                            return true;
                    }
                    return false;
                },
                10000));
            l1->releaseDataQueue(raw);
            m_server->sendRaw(rest);
            m_server->setEventCycle(0, 5);
            m_server->setEventCycle(1, 5);
        }
        QTRY_COMPARE_WITH_TIMEOUT(received(QByteArray::fromHex("ff00")), 2, 10000);
        const int before = (drain(), live.value(QStringLiteral("linuw")).size());
        QTRY_VERIFY_WITH_TIMEOUT((drain(), live.value(QStringLiteral("linuw")).size() >= before + 20), 10000);
        m_server->setEventCycle(0, 0);
        m_server->setEventCycle(1, 0);
        QTest::qWait(100);
        drain();
        xcp->releaseDataQueue(listener);

        const QStringList errors = projectLog.filter(QStringLiteral("ERROR"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QLatin1String("ERROR: XCP on TCP lost its frame boundaries after "))
                     && errors.first().contains(why)
                     && errors.first().endsWith(QLatin1String("; the connection is dropped and the session starts "
                                                              "again")),
                 qPrintable(errors.first()));
        // Every value the slave's, in its order, none twice.
        const Sequences sent = sentSequences(m_slave->sampleCount(0), m_slave->sampleCount(1));
        for (auto it = live.cbegin(); it != live.cend(); ++it) {
            const QStringList& all = sent.value(it.key());
            int at = -1;
            for (const QString& value : it.value()) {
                const int found = all.indexOf(value, at + 1);
                QVERIFY2(found > at, qPrintable(it.key() + QLatin1Char(' ') + value));
                at = found;
            }
        }
        QCOMPARE(live.keys(), sent.keys());
        const QString logPath = kyTestStopAndGetLogPath(m_project.data(), xcp.data());
        QCOMPARE(measuredRows(logPath), live);
    }

    // Stop returns at once on every transport at any moment, whatever T1
    // is: here 5 s, so that two closing commands waiting for answers that
    // no one reads (CAN: the source's capture thread, closing its channel,
    // reads no frames) would take 10 s. The bound, 2.5 s, leaves a loaded
    // two-core machine five times the 0.5 s a stop takes. A CONNECT cut
    // short by the stop is no error.
    void stopReturnsAtOnce_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("moment");
        for (const char* transport : {"udp", "tcp", "can"}) {
            for (const char* moment : {"connect", "setup", "measuring"})
                QTest::addRow("%s, %s", transport, moment) << transport << moment;
        }
    }
    void stopReturnsAtOnce()
    {
        QFETCH(QString, transport);
        QFETCH(QString, moment);
        const KyReference<KyXCPSource> xcp = addXcpSource(transport, 5000);
        QVERIFY(xcp);
        // The slave does not answer that command: the master waits T1 there.
        const quint8 silent = moment == QLatin1String("connect") ? 0xFF : 0xD4; // CONNECT, ALLOC_ODT
        if (moment != QLatin1String("measuring"))
            m_slave->silenceNext(silent, 100);
        QStringList projectLog;
        connect(m_project.data(), &KyComponent::newLogMessage, this,
                [&projectLog](const QString& m) { projectLog << m; });
        QVERIFY(kyTestArmAndRecord(m_project.data()));
        if (moment == QLatin1String("measuring")) {
            QVERIFY(QTest::qWaitFor([this] { return m_slave->isDaqRunning(); }, 10000));
            m_server->setEventCycle(0, 5);
            QTest::qWait(50);
        } else {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    for (const QByteArray& c : m_slave->receivedCommands()) {
                        if (!c.isEmpty() && quint8(c.at(0)) == silent)
                            return true;
                    }
                    return false;
                },
                10000));
        }
        QElapsedTimer timer;
        timer.start();
        m_project->stop();
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(elapsed < 2500, qPrintable(QString::number(elapsed)));
        QVERIFY2(projectLog.filter(QStringLiteral("ERROR")).isEmpty(), qPrintable(projectLog.join('\n')));
    }

    // A TCP slave that goes away while the session measures, or while it
    // waits for the answer to CONNECT, is said once in the project log, and
    // once more when a new session has connected; nothing else is logged.
    void lostConnectionIsSaid_data()
    {
        QTest::addColumn<bool>("connecting");
        QTest::newRow("measuring") << false;
        QTest::newRow("waiting for CONNECT") << true;
    }
    void lostConnectionIsSaid()
    {
        QFETCH(bool, connecting);
        const KyReference<KyXCPSource> xcp = addXcpSource(QStringLiteral("tcp"));
        QVERIFY(xcp);
        QStringList projectLog;
        connect(m_project.data(), &KyComponent::newLogMessage, this,
                [&projectLog](const QString& m) { projectLog << m; });
        if (connecting)
            m_slave->silenceNext(0xFF);
        QVERIFY(kyTestArmAndRecord(m_project.data()));
        if (connecting) {
            QVERIFY(QTest::qWaitFor([this] { return received(QByteArray::fromHex("ff00")) == 1; }, 10000));
        } else {
            QVERIFY(QTest::qWaitFor([this] { return m_slave->isDaqRunning(); }, 10000));
            m_server->setEventCycle(0, 5);
        }
        m_server->dropTcpClient();
        const QString lost = QStringLiteral("WARNING: XCP connection to M lost (%1); the session starts again once it "
                                            "is back")
                                 .arg(xcp->getPrivate()->l1Source->getObjectText());
        QVERIFY2(QTest::qWaitFor([&] { return !projectLog.filter(QStringLiteral("back after")).isEmpty(); }, 15000),
                 qPrintable(projectLog.join(QLatin1Char('\n'))));
        QVERIFY(QTest::qWaitFor([this] { return m_slave->isDaqRunning(); }, 10000));
        m_server->setEventCycle(0, 0);
        const QStringList said = projectLog.filter(QStringLiteral("XCP connection to"));
        QCOMPARE(said.size(), 2);
        QVERIFY2(said.at(0).endsWith(lost), qPrintable(said.at(0)));
        QVERIFY2(said.at(1).contains(QLatin1String("XCP connection to M back after ")), qPrintable(said.at(1)));
        QCOMPARE(projectLog.filter(QStringLiteral("ERROR")), QStringList());
    }

    // Stopping the project reads the slave's answers to the closing
    // START_STOP_SYNCH and DISCONNECT while the L1 source still receives:
    // refused here, both leave their ERROR record (the slave's packet).
    void closingAnswersAreRead_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("UDP") << "udp";
        QTest::newRow("TCP") << "tcp";
    }
    void closingAnswersAreRead()
    {
        QFETCH(QString, transport);
        const KyReference<KyXCPSource> xcp = addXcpSource(transport);
        QVERIFY(xcp);
        const KyReference<KyQueue> listener(xcp->acquireDataQeue());
        QVERIFY(kyTestArmAndRecord(m_project.data()));
        QVERIFY(QTest::qWaitFor([this] { return m_slave->isDaqRunning(); }, 10000));
        m_slave->failNext(0xDD, KyTestXcpSlave::ErrModeNotValid);
        m_slave->failNext(0xFE, KyTestXcpSlave::ErrSequence);
        m_project->stop();
        QStringList errors;
        while (KyReference<KyData> r = KyReference<KyData>::adopt(static_cast<KyData*>(listener->get(0)))) {
            auto* x = static_cast<KyXCPData*>(r.data());
            if (x->getId() == KyXCPData::Error)
                errors << QString::fromLatin1(x->getData().toHex());
        }
        xcp->releaseDataQueue(listener);
        QCOMPARE(errors, (QStringList{QStringLiteral("fe27"), QStringLiteral("fe29")}));
    }

private:
    // A slave on the transport ("udp", "tcp", "can"), its L1 source and an
    // XCP source with T1 in ms measuring Items, all in the project (not
    // armed).
    KyReference<KyXCPSource> addXcpSource(const QString& transport, int t1 = 1000)
    {
        m_slave.reset(new KyTestXcpSlave(KyTestXcpSlave::Config(), Base, slaveMemory()));
        m_server.reset(new KyTestXcpSlaveServer(m_slave.get()));
        KyDataSource* l1 = nullptr;
        QByteArray blocks;
        if (transport == QLatin1String("can")) {
            KyCANChannel* slaveChannel = m_bus.channel(1);
            if (!slaveChannel->open(0) || !slaveChannel->busOn() || !m_server->startCan(slaveChannel, MasterId, SlaveId))
                return {};
            l1 = new KyCANSource(m_bus.channel(0), m_bus.deviceIndex(0), m_project.data());
            blocks = canBlock(250000, 0);
        } else if (transport == QLatin1String("tcp")) {
            const quint16 port = m_server->startTcp();
            if (port == 0)
                return {};
            auto* tcp = new KyTCPSocketSource(m_project.data());
            tcp->setSocketMode(0);
            l1 = tcp;
            blocks = tcpBlock(port);
        } else {
            const quint16 port = m_server->startUdp();
            if (port == 0)
                return {};
            auto* udp = new KyUDPSocketSource(m_project.data());
            udp->setSocketMode(0);
            udp->setSocketPort(port);
            udp->setClientAddress(QStringLiteral("127.0.0.1"));
            l1 = udp;
        }
        m_project->addDataSource(l1);
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), l1));
        m_project->addDataSource(xcp.data());
        const QString a2lPath = m_dir->filePath(QStringLiteral("ecu.a2l"));
        if (!writeFile(a2lPath, a2lText(blocks, t1)))
            return {};
        xcp->setA2LFile(a2lPath);
        A2lParser* parser = xcp->getA2lParser();
        for (const QString& spec : Items) {
            const QStringList f = spec.split(QLatin1Char(' '));
            xcp->addMeasurment(parser->findMeasurement(f.at(0)), f.size() > 5 ? f.at(5).toInt() : 0, f.at(3).toInt(),
                               quint64(-1));
        }
        return xcp->getPrivate()->daqItems.size() == Items.size() ? xcp : KyReference<KyXCPSource>();
    }

    // How many commands starting with these bytes the slave got.
    int received(const QByteArray& command) const
    {
        int n = 0;
        for (const QByteArray& c : m_slave->receivedCommands())
            n += c.startsWith(command) ? 1 : 0;
        return n;
    }

    static bool writeFile(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    }

    KyTestCANBus m_bus;
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    std::unique_ptr<KyTestXcpSlave> m_slave;
    std::unique_ptr<KyTestXcpSlaveServer> m_server;
    quint16 m_tcpPort = 0;
};

QTEST_MAIN(TestKyXCPEndToEndSource)
#include "tst_kyxcpendtoend_source.moc"
