#ifndef KYXCPWORKERFIXTURE_H
#define KYXCPWORKERFIXTURE_H

// One XCP master session against the test slave over a real transport: a UDP
// or TCP socket source of an armed project towards the slave server on
// 127.0.0.1, or a CAN / CAN FD source on virtual channel 0 with the slave on
// channel 1; the transport on that source, an A2L description read from
// text, the test owner and the worker. Test thread; the worker, the sources
// and the slave server run on their own threads.
//
//     KyXCPWorkerFixture f(&bus);                 // little-endian slave, 64 bytes at 0x1000
//     QVERIFY(f.start(KyXCPWorkerFixture::Udp));  // the worker connects
//     QVERIFY(f.waitForCommand(0xFB));            // GET_COMM_MODE_INFO was answered
//     f.stopWorker();

#include "a2ltestreader.h"
#include "kycanfdsource.h"
#include "kycansource.h"
#include "kycantestbus.h"
#include "kytcpsocketsource.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytestxcpslave.h"
#include "kytestxcpslaveserver.h"
#include "kytimer.h"
#include "kyudpsocketsource.h"
#include "kyxcpovercanfdinterface.h"
#include "kyxcpovercaninterface.h"
#include "kyxcptestowner.h"
#include "kyxcpovertcpinterface.h"
#include "kyxcpoverudpinterface.h"
#include "kyxcpworkerthread.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

class KyXCPWorkerFixture
{
public:
    enum Transport { Udp, Tcp, Can, CanFd };
    // Identifiers of XCP on CAN: the master sends on 0x7F0, the slave answers
    // on 0x123 with an extended identifier.
    static constexpr quint32 MasterId = 0x7F0, SlaveId = 0x80000123u;
    static constexpr quint32 Base = 0x1000;

    // The bus (KyTestCANBus::init done in initTestCase) for CAN and CAN FD.
    explicit KyXCPWorkerFixture(KyTestCANBus* bus = nullptr) : m_bus(bus) {}

    // Set before start: the slave, its memory and the A2L description.
    KyTestXcpSlave::Config config;
    QByteArray memory = ramp(64);
    int t1 = 1000;             // PROTOCOL_LAYER T1 in ms
    QByteArray a2lBody;        // MEASUREMENT blocks and the like, in MODULE M
    QByteArray daqBlock;       // a DAQ block inside IF_DATA XCP (none: no events)

    std::unique_ptr<KyTestXcpSlave> slave;
    std::unique_ptr<KyTestXcpSlaveServer> server;
    A2lTestReader a2l;
    std::unique_ptr<KyXCPTestOwner> owner;
    std::unique_ptr<KyXCPWorkerThread> worker;
    KyReference<KyXCPInterface> transport;

    // 0x10, 0x11, ... (n bytes).
    static QByteArray ramp(int n, int first = 0x10)
    {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b += char(first + i);
        return b;
    }

    // The description with IF_DATA XCP (T1, the slave's byte order and
    // granularity; MAX_CTO and MAX_DTO 8, the master goes by CONNECT's) and
    // a2lBody.
    QByteArray a2lText() const
    {
        const char* granularity = config.addressGranularity == 4   ? "DWORD"
                                  : config.addressGranularity == 2 ? "WORD"
                                                                   : "BYTE";
        return A2lTestReader::inModule(
            "/begin IF_DATA XCP\n/begin PROTOCOL_LAYER 0x0104 " + QByteArray::number(t1)
            + " 0 0 0 0 0 0 8 8" + (config.bigEndian ? " BYTE_ORDER_MSB_FIRST" : " BYTE_ORDER_MSB_LAST")
            + " ADDRESS_GRANULARITY_" + granularity + "\n/end PROTOCOL_LAYER\n" + daqBlock + "/end IF_DATA\n"
            + a2lBody);
    }

    // Reads the description, starts the slave and the source, builds the
    // owner (with addItems adding its items before the worker copies them)
    // and the worker, and starts it unless startWorker is false.
    bool start(Transport kind, const std::function<void(KyXCPTestOwner&)>& addItems = {}, bool startWorker = true)
    {
        if (a2l.readText(a2lText()) != 0 || !a2l.parser.getXCP().isValid()) {
            qWarning() << "A2L:" << a2l.messages;
            return false;
        }
        slave.reset(new KyTestXcpSlave(config, Base, memory));
        server.reset(new KyTestXcpSlaveServer(slave.get()));
        m_clock = new KyTimer;
        if (!(kind == Udp || kind == Tcp ? startSocket(kind == Udp) : startCan(kind == CanFd)))
            return false;
        owner.reset(new KyXCPTestOwner(&a2l.parser));
        if (addItems)
            addItems(*owner);
        worker.reset(new KyXCPWorkerThread(transport.data(), owner.get()));
        if (startWorker)
            worker->start();
        return true;
    }

    // Waits until the worker measures (DTOs accepted). On a time-out it
    // prints the worker's log and the commands sent so far, so a failure on a
    // loaded machine shows where the session stood.
    bool waitUntilMeasuring(int timeoutInMs)
    {
        if (QTest::qWaitFor([this] { return worker->isDtoAccepted(); }, timeoutInMs))
            return true;
        QStringList sent;
        for (const QByteArray& command : sentCommands())
            sent << QString::fromLatin1(command.toHex());
        qWarning() << "not measuring after" << timeoutInMs << "ms; finished:" << worker->isFinished()
                   << "log:" << owner->log() << "commands:" << sent.join(QLatin1Char(' '));
        return false;
    }

    // Stops the worker (if running); true when that took less than limitInMs.
    bool stopWorker(int limitInMs = 5000)
    {
        if (!worker)
            return true;
        QElapsedTimer timer;
        timer.start();
        worker->stop();
        return timer.elapsed() < limitInMs;
    }

    ~KyXCPWorkerFixture() { stop(); }

    void stop()
    {
        if (worker)
            worker->stop();
        worker.reset();
        transport.reset();
        if (server)
            server->stopServing();
        if (m_project)
            m_project->stop();
        if (m_canSource) {
            m_canSource->stop();
            m_canSource->waitForIdle();
        }
        m_canSource.reset();
        m_socketSource.reset();
        m_project.reset();
        server.reset();
        if (m_bus)
            m_bus->closeAll();
    }

    // The commands the slave got (also refused or silenced ones).
    QVector<QByteArray> commands() const { return slave->receivedCommands(); }
    // First byte of every command the slave got.
    QList<quint8> commandCodes() const
    {
        QList<quint8> codes;
        for (const QByteArray& c : commands())
            codes << (c.isEmpty() ? 0 : quint8(c.at(0)));
        return codes;
    }
    // Waits until the slave got a command with this code (count times).
    bool waitForCommand(quint8 code, int count = 1, int timeoutInMs = 5000) const
    {
        return QTest::qWaitFor([&] { return commandCodes().count(code) >= count; }, timeoutInMs);
    }
    // The records with this id.
    KyXCPTestOwner::Records records(qint64 id) const
    {
        KyXCPTestOwner::Records out;
        for (const KyReference<KyXCPData>& r : owner->records()) {
            if (r->getId() == id)
                out << r;
        }
        return out;
    }
    // The data of the CMD records, in order.
    QVector<QByteArray> sentCommands() const
    {
        QVector<QByteArray> out;
        for (const KyReference<KyXCPData>& r : records(KyXCPData::Command))
            out << r->toByteArray();
        return out;
    }

private:
    bool startSocket(bool udp)
    {
        const quint16 port = udp ? server->startUdp() : server->startTcp();
        if (port == 0)
            return false;
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        if (udp) {
            KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(m_project.data()));
            source->setSocketMode(0);
            source->setSocketPort(port);
            source->setClientAddress(QStringLiteral("127.0.0.1"));
            m_socketSource = source.data();
        } else {
            KyReference<KyTCPSocketSource> source(new KyTCPSocketSource(m_project.data()));
            source->setSocketMode(0);
            source->setSocketPort(port);
            source->setClientAddress(QStringLiteral("127.0.0.1"));
            source->setAsynchMode();
            m_socketSource = source.data();
        }
        m_project->addDataSource(m_socketSource.data());
        if (udp)
            transport = new KyXCPOverUDPInterface(m_socketSource.data(), m_clock.data());
        else
            transport = new KyXCPOverTCPInterface(m_socketSource.data(), m_clock.data());
        QSignalSpy connected(m_socketSource.data(), &KyGenericSocketSource::socketConnected);
        if (!kyTestArm(m_project.data()))
            return false;
        return QTest::qWaitFor([&connected] { return connected.size() == 1; }, 3000);
    }

    bool startCan(bool fd)
    {
        if (!m_bus)
            return false;
        KyCANChannel* slaveChannel = m_bus->channel(1);
        slaveChannel->close();
        if (!slaveChannel->open(fd ? KyCANChannel::OpenCanFd : 0) || !slaveChannel->busOn())
            return false;
        if (!server->startCan(slaveChannel, MasterId, SlaveId, fd))
            return false;
        if (fd) {
            const int index = KyCANDriverFactory::instance()->getCanFDChannelList().indexOf(
                KyReference<KyCANChannel>(m_bus->channel(0)));
            m_canSource = new KyCANFDSource(m_bus->channel(0), index, nullptr);
        } else {
            m_canSource = new KyCANSource(m_bus->channel(0), m_bus->deviceIndex(0), nullptr);
        }
        if (!m_canSource->prepare(m_clock.data())
            || !QTest::qWaitFor([this] { return m_canSource->isReady(); }, 3000))
            return false;
        KyCANInterface* can = qobject_cast<KyCANInterface*>(m_canSource.data());
        if (!can)
            return false;
        if (fd)
            transport = new KyXCPOverCANFDInterface(can, MasterId, SlaveId, false, 64);
        else
            transport = new KyXCPOverCANInterface(can, MasterId, SlaveId, false);
        return true;
    }

    KyTestCANBus* const m_bus;
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    KyReference<KyGenericSocketSource> m_socketSource;
    KyReference<KyDataSource> m_canSource;
    KyReference<KyTimer> m_clock;
};

#endif // KYXCPWORKERFIXTURE_H
