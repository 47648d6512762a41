// Discovery: the inquiry cycle (attempts, status texts, reports), the
// announcements and the table of the latest report, start/stop of the
// worker thread, and the address texts.
#include <QtTest/QtTest>

#include "kybluetoothdiscoveryagent.h"
#include "kybluetoothdiscoverythread.h"
#include "kyreference.h"
#include "kytestdiscoverybackend.h"

namespace {

struct Fixture
{
    explicit Fixture(int cycleIntervalMs = 1)
        : backend(std::make_shared<KyTestDiscoveryBackend>()),
          agent(new KyBluetoothDiscoveryAgent(backend, cycleIntervalMs))
    {
        KyTestDiscoveryBackend* b = backend.get();
        // Direct: logged in the emitting thread, in order with the attempts.
        QObject::connect(agent.data(), &KyBluetoothDiscoveryAgent::deviceDiscovered, agent.data(),
                         [b](const KyBluetoothDeviceInfo& info) { b->log("found:" + info.getAddress()); },
                         Qt::DirectConnection);
        // The worker's first status text waits for the gate, so that a test
        // sees start()'s LE announcements ahead of the first cycle.
        QSemaphore* gate = &firstCycleGate;
        bool* first = &firstStatus;
        QObject::connect(agent.data(), &KyBluetoothDiscoveryAgent::newStatusText, agent.data(),
                         [b, gate, first](const QString& text) {
                             if (*first) {
                                 *first = false;
                                 gate->acquire();
                             }
                             b->log(text == "Scanning ..." ? QString("S") : text.isEmpty() ? QString("end") : text);
                         },
                         Qt::DirectConnection);
    }
    // Starts the agent and lets its first cycle run after start() returned.
    void start()
    {
        agent->start();
        firstCycleGate.release();
    }

    QSemaphore firstCycleGate;
    bool firstStatus = true; // worker thread only

    std::shared_ptr<KyTestDiscoveryBackend> backend;
    KyReference<KyBluetoothDiscoveryAgent> agent;
};

QList<KyBluetoothDeviceInfo> lowEnergy(const QStringList& entries)
{
    QList<KyBluetoothDeviceInfo> list;
    for (const QString& e : entries) {
        const int at = e.indexOf('@');
        list << KyBluetoothDeviceInfo(e.left(at), e.mid(at + 1), 0);
    }
    return list;
}

} // namespace

class TstKyBluetoothDiscovery : public QObject
{
    Q_OBJECT
private slots:
    // One table: LE devices listed by start(), the scripted inquiry attempts,
    // the log of status texts, attempts ("inq") and announcements, and the
    // table afterwards ("address=name"; "address=" for an address it must
    // not hold).
    void cycles_data()
    {
        QTest::addColumn<QStringList>("le");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QStringList>("table");

        QTest::newRow("found at first attempt") << QStringList() << QStringList{"ok:A@01"}
                                                << "S|inq|found:01|end|S|inq" << QStringList{"01=A"};
        QTest::newRow("seen in two cycles, announced once")
            << QStringList() << QStringList{"ok:A@01", "ok:A@01"} << "S|inq|found:01|end|S|inq|end|S|inq"
            << QStringList{"01=A"};
        QTest::newRow("gone for a cycle, announced again")
            << QStringList() << QStringList{"ok:A@01,B@02", "ok:B@02", "ok:A@01"}
            << "S|inq|found:01|found:02|end|S|inq|end|S|inq|found:01|end|S|inq" << QStringList{"01=A", "02="};
        QTest::newRow("three attempts at most per cycle")
            << QStringList() << QStringList{"ok:A@01", "ok:", "ok:", "ok:", "ok:B@02"}
            << "S|inq|found:01|end|S|inq|inq|inq|end|S|inq|found:02|end|S|inq" << QStringList{"01=", "02=B"};
        QTest::newRow("a cycle finding nothing keeps the table")
            << QStringList() << QStringList{"ok:A@01", "ok:", "ok:", "ok:"}
            << "S|inq|found:01|end|S|inq|inq|inq|end|S|inq" << QStringList{"01=A"};
        QTest::newRow("same address twice in one report")
            << QStringList() << QStringList{"ok:First@01,Second@01"} << "S|inq|found:01|found:01|end|S|inq"
            << QStringList{"01=Second"};
        QTest::newRow("unnamed device neither announced nor stored")
            << QStringList() << QStringList{"ok:@01,B@02", "ok:A@01,B@02"}
            << "S|inq|found:02|end|S|inq|found:01|end|S|inq" << QStringList{"01=A", "02=B"};
        QTest::newRow("only unnamed devices: reported, table emptied")
            << QStringList() << QStringList{"ok:A@01", "ok:@02"} << "S|inq|found:01|end|S|inq|end|S|inq"
            << QStringList{"01=", "02="};
        QTest::newRow("address in parentheses")
            << QStringList() << QStringList{"ok:A@(01:02),B@(03,C@04)"}
            << "S|inq|found:01:02|found:(03|found:04)|end|S|inq" << QStringList{"01:02=A", "(03=B", "04)=C"};
        QTest::newRow("first refusal retried silently")
            << QStringList() << QStringList{"refused", "ok:A@01"} << "S|inq|inq|found:01|end|S|inq"
            << QStringList{"01=A"};
        QTest::newRow("later refusal ends the cycle unreported")
            << QStringList() << QStringList{"ok:", "refused"}
            << "S|inq|inq|ERROR: Bluetooth inquiry failed to start: radio busy|S|inq" << QStringList();
        QTest::newRow("failed inquiry keeps what it found")
            << QStringList() << QStringList{"failed:A@01"} << "S|inq|found:01|end|S|inq" << QStringList{"01=A"};
        QTest::newRow("LE devices first, replaced by the next classic report")
            << QStringList{"Belt@AA", "Watch@BB"} << QStringList{"ok:C@01"}
            << "found:AA|found:BB|S|inq|found:01|end|S|inq" << QStringList{"AA=", "BB=", "01=C"};
        QTest::newRow("LE device seen again by an inquiry is not announced again")
            << QStringList{"Belt@AA"} << QStringList{"ok:Belt@AA"} << "found:AA|S|inq|end|S|inq"
            << QStringList{"AA=Belt"};
    }
    void cycles()
    {
        QFETCH(QStringList, le);
        QFETCH(QStringList, script);
        QFETCH(QString, log);
        QFETCH(QStringList, table);

        Fixture f;
        f.backend->setLowEnergy(lowEnergy(le));
        f.backend->setScript(script);
        f.start();
        QVERIFY(f.backend->waitUntilBlocked());
        QCOMPARE(f.backend->eventLog().join('|'), log);

        for (const QString& row : table) {
            const QString address = row.section('=', 0, 0);
            const QString name = row.section('=', 1);
            const KyBluetoothDeviceInfo info = f.agent->getDeviceInfo(address);
            QCOMPARE(info.getName(), name);
            QCOMPARE(info.getAddress(), name.isEmpty() ? QString() : address);
        }
    }

    // start() twice: one worker thread, two LE listings, the LE devices
    // announced once; stop() on a stopped agent does nothing; the table
    // survives stop and start.
    void startTwiceAndStop()
    {
        Fixture f;
        f.backend->setLowEnergy(lowEnergy({"Belt@AA"}));
        f.agent->stop();
        f.start();
        f.agent->start();
        QVERIFY(f.backend->waitUntilBlocked());
        QCOMPARE(f.backend->lowEnergyCallCount(), 2);
        QCOMPARE(f.backend->inquiryThreadCount(), 1);
        QCOMPARE(f.backend->eventLog().join('|'), QString("found:AA|S|inq"));
        f.agent->stop();
        f.agent->stop();
        QCOMPARE(f.agent->getDeviceInfo("AA").getName(), QString("Belt"));
        f.agent->start();
        // A new thread, and the LE device still known: not announced again.
        QTRY_COMPARE(f.backend->eventLog().join('|'), QString("found:AA|S|inq|end|S|inq"));
        QCOMPARE(f.backend->lowEnergyCallCount(), 3);
    }

    // stop() cuts a running inquiry and the pause between cycles short;
    // releasing the last reference stops the agent the same way.
    void stopIsPrompt_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<bool>("byRelease");
        QTest::newRow("inquiry running") << QStringList() << false;
        QTest::newRow("pause between cycles") << QStringList{"ok:A@01"} << false;
        QTest::newRow("last reference released") << QStringList() << true;
    }
    void stopIsPrompt()
    {
        QFETCH(QStringList, script);
        QFETCH(bool, byRelease);
        Fixture f(KyBluetoothDiscoveryAgent::CycleIntervalMs);
        f.backend->setScript(script);
        f.start();
        if (script.isEmpty())
            QVERIFY(f.backend->waitUntilBlocked());
        else
            QTRY_VERIFY(f.backend->eventLog().contains("end"));
        QElapsedTimer timer;
        timer.start();
        if (byRelease)
            f.agent = nullptr;
        else
            f.agent->stop();
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    }

    // The Qt/BlueZ backend as this machine has it (here: no adapter, maybe
    // no BlueZ): start() returns at once, a cycle ends, and stop() is prompt
    // even while an inquiry may be running.
    void realBackendStartsAndStops()
    {
        QElapsedTimer timer;
        timer.start();
        KyReference<KyBluetoothDiscoveryAgent> agent(new KyBluetoothDiscoveryAgent);
        QSignalSpy status(agent.data(), &KyBluetoothDiscoveryAgent::newStatusText);
        agent->start();
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        // Up to three inquiries of up to 12 s each with a real adapter.
        QTRY_VERIFY_WITH_TIMEOUT(status.size() >= 2, 40000);
        QCOMPARE(status.at(0).at(0).toString(), QString("Scanning ..."));
        timer.restart();
        agent->stop();
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        for (const QList<QVariant>& s : qAsConst(status))
            qDebug() << "status" << s.at(0).toString();
    }

    void addressFromInstanceId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("address");
        QTest::newRow("twelve digits") << R"(BTHLE\DEV_0123456789AB\7&1A2B&0&0123456789AB)"
                                       << "01:23:45:67:89:AB";
        QTest::newRow("case kept") << R"(BTHLE\DEV_a0b1C2d3e4F5\x)" << "a0:b1:C2:d3:e4:F5";
        QTest::newRow("ten digits") << R"(BTHLE\DEV_0123456789\x)" << QString();
        QTest::newRow("thirteen digits") << R"(BTHLE\DEV_0123456789ABC\x)" << QString();
        QTest::newRow("no DEV_") << R"(BTHLE\0123456789AB\x)" << QString();
        QTest::newRow("lower-case dev_") << R"(BTHLE\dev_0123456789AB\x)" << QString();
        QTest::newRow("no backslash after") << "BTHLE\\DEV_0123456789AB" << QString();
        QTest::newRow("backslash right after") << R"(DEV_\0123456789AB\)" << QString();
        QTest::newRow("empty") << "" << QString();
    }
    void addressFromInstanceId()
    {
        QFETCH(QString, id);
        QFETCH(QString, address);
        const QString got = KyBluetoothDiscoveryThread::addressFromInstanceId(id);
        QCOMPARE(got, address);
        QCOMPARE(got.isNull(), address.isNull());
    }
};

QTEST_GUILESS_MAIN(TstKyBluetoothDiscovery)
#include "tst_kybluetoothdiscovery.moc"
