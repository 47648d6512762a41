// The XCP master's session and command exchange against the test slave over
// XCP on UDP (a socket source on 127.0.0.1): the command order, a failed
// CONNECT, the 200 ms floor of T1, packets that come while a command waits,
// the error count and stopping (also during a command). Test thread; the worker, the source and the
// slave server run on their own threads.
#include <QtTest/QtTest>

#include "kytimerbase.h"
#include "kyxcpitemspec.h"
#include "kyxcpworkerfixture.h"

class TestKyXCPWorkerSession : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_fixture.reset(new KyXCPWorkerFixture); }
    void cleanup() { m_fixture.reset(); }

    // CONNECT, GET_COMM_MODE_INFO, GET_ID, the DAQ information and set-up,
    // then the loop; a stop ends with DISCONNECT. Every command leaves a CMD
    // record with its bytes.
    void sessionCommands()
    {
        KyXCPWorkerFixture& f = *m_fixture;
        QVERIFY(f.start(KyXCPWorkerFixture::Udp));
        QVERIFY(f.waitUntilMeasuring(5000));
        QVERIFY(f.stopWorker());
        QVERIFY(f.worker->isFinished() && !f.worker->isDtoAccepted());
        QVERIFY(f.waitForCommand(0xFE));

        // FREE_DAQ, CONNECT, GET_COMM_MODE_INFO, GET_DAQ_RESOLUTION_INFO,
        // GET_ID, GET_DAQ_PROCESSOR_INFO, the set-up's FREE_DAQ (no items: no
        // lists, no start), then START_STOP_SYNCH (stop all) and DISCONNECT.
        QCOMPARE(f.commands(), (QVector<QByteArray>{QByteArray::fromHex("d6"), QByteArray::fromHex("ff00"),
                                                    QByteArray::fromHex("fb"), QByteArray::fromHex("d9"),
                                                    QByteArray::fromHex("fa00"), QByteArray::fromHex("da"),
                                                    QByteArray::fromHex("d6"), QByteArray::fromHex("dd00"),
                                                    QByteArray::fromHex("fe")}));
        QCOMPARE(f.owner->log(), QStringList{QStringLiteral("No DAQ's defined")});
        QVERIFY(!f.slave->isConnected());
        QCOMPARE(f.sentCommands(), f.commands());
        QCOMPARE(f.records(KyXCPData::Error).size(), 0);
        QCOMPARE(f.owner->aborts(), 0);
    }

    // A CONNECT that fails ends the session at once: the log says why, no
    // further command, no DISCONNECT. T1 below 200 ms still waits 200 ms.
    void connectFails_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("t1");
        QTest::addColumn<int>("expectedWaitInMs");
        QTest::addColumn<QString>("message");
        QTest::newRow("silent, T1 50") << true << 50 << 200 << "ERROR: XCP CONNECT failed: -1";
        QTest::newRow("silent, T1 400") << true << 400 << 400 << "ERROR: XCP CONNECT failed: -1";
        QTest::newRow("refused") << false << 1000 << 0 << "ERROR: XCP CONNECT failed: -5";
    }
    void connectFails()
    {
        QFETCH(bool, silent);
        QFETCH(int, t1);
        QFETCH(int, expectedWaitInMs);
        QFETCH(QString, message);
        KyXCPWorkerFixture& f = *m_fixture;
        f.t1 = t1;
        QVERIFY(f.start(KyXCPWorkerFixture::Udp, {}, false));
        if (silent)
            f.slave->silenceNext(0xFF);
        else
            f.slave->failNext(0xFF, KyTestXcpSlave::ErrAccessDenied);
        f.worker->start();
        QVERIFY(f.worker->wait(5000));
        const qint64 endInUs = KyTimerBase::getCurrentTimeInUs();

        QCOMPARE(f.owner->log(), QStringList{message});
        QCOMPARE(f.commandCodes(), (QList<quint8>{0xD6, 0xFF}));
        const KyXCPTestOwner::Records commands = f.records(KyXCPData::Command);
        QVERIFY(!commands.isEmpty());
        QCOMPARE(commands.last()->toByteArray(), QByteArray::fromHex("ff00"));
        if (silent) {
            // The deadline starts before the send, the record's time after
            // it: a loaded machine's send time comes off the measured wait.
            const qint64 waitedInMs = (endInUs - commands.last()->getL1TimeInUs()) / 1000;
            QVERIFY2(waitedInMs >= expectedWaitInMs - 50 && waitedInMs < expectedWaitInMs + 150,
                     qPrintable(QString::number(waitedInMs)));
        } else {
            const KyXCPTestOwner::Records errors = f.records(KyXCPData::Error);
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors.at(0)->toByteArray(), QByteArray::fromHex("fe24"));
        }
    }

    // While the set-up waits for an answer: an EV packet is recorded, a DTO
    // is passed to the decoder, neither ends the wait; an ERR packet is
    // recorded whole and the session goes on with its next command; a
    // service text naming an X-ETK sets the flag.
    void packetsDuringSetup()
    {
        KyXCPWorkerFixture& f = *m_fixture;
        QVERIFY(f.start(KyXCPWorkerFixture::Udp, {}, false));
        // Disconnected, the slave answers CONNECT first: these come before it.
        f.slave->beforeNextResponse(KyTestXcpSlave::eventPacket(0x05, QByteArray::fromHex("0102")));
        f.slave->beforeNextResponse(QByteArray::fromHex("00aabbcc"));
        f.slave->beforeNextResponse(KyTestXcpSlave::serviceText("my xetk 2.0"));
        f.slave->beforeNextResponse(KyTestXcpSlave::serviceReset());
        f.slave->failNext(0xFB, KyTestXcpSlave::ErrCmdUnknown);
        f.worker->start();
        QVERIFY(f.waitUntilMeasuring(5000));
        QVERIFY(f.stopWorker());

        const KyXCPTestOwner::Records events = f.records(KyXCPData::EventBase + 5);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.at(0)->toByteArray(), QByteArray::fromHex("fd050102"));
        QCOMPARE(events.at(0)->getSignalName(), QStringLiteral("EVENT"));
        const KyXCPTestOwner::Records errors = f.records(KyXCPData::Error);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0)->toByteArray(), QByteArray::fromHex("fe20"));
        // GET_COMM_MODE_INFO was refused and the session went on.
        QVERIFY(f.commandCodes().indexOf(0xFA) > f.commandCodes().indexOf(0xFB));
        // DISCONNECT went out (the slave server may read it a moment later).
        QVERIFY(f.waitForCommand(0xFE));

        const KyXCPTestOwner::Records texts = f.records(KyXCPData::ServiceText);
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts.at(0)->toByteArray(), QByteArray("my xetk 2.0"));
        QCOMPARE(f.records(KyXCPData::ServiceReset).size(), 1);
        QVERIFY(f.worker->isXetkDetected());
        QVERIFY(f.owner->log().contains(QStringLiteral("*** ETAS X-ETK detected")));
        QCOMPARE(f.owner->aborts(), 0);
    }

    // While measuring, an xetk text during a queued command is only
    // recorded; EV and SERV packets while no command waits leave no record.
    void packetsDuringMeasurement()
    {
        KyXCPWorkerFixture& f = *m_fixture;
        QVERIFY(f.start(KyXCPWorkerFixture::Udp));
        QVERIFY(f.waitUntilMeasuring(5000));
        const int recordsBefore = f.owner->records().size();
        f.server->sendPacket(KyTestXcpSlave::eventPacket(0x05));
        f.server->sendPacket(KyTestXcpSlave::serviceText("xetk"));
        QTest::qWait(300);
        QCOMPARE(f.owner->records().size(), recordsBefore);

        f.slave->beforeNextResponse(KyTestXcpSlave::serviceText("xetk"));
        f.worker->queueSetMta(0, KyXCPWorkerFixture::Base);
        QVERIFY(f.owner->waitForRecords(
            [](const KyXCPTestOwner::Records& r) {
                return std::any_of(r.begin(), r.end(), [](const KyReference<KyXCPData>& d) {
                    return d->getId() == KyXCPData::ServiceText;
                });
            },
            3000));
        QVERIFY(f.stopWorker());
        QCOMPARE(f.records(KyXCPData::ServiceText).size(), 1);
        QVERIFY(!f.worker->isXetkDetected());
        QVERIFY(!f.owner->log().contains(QStringLiteral("*** ETAS X-ETK detected")));
    }

    // A slave that stops sending DTOs while its lists run: after a gap of
    // five cycles of the slowest event in use, at least 1 s, or 2 s when an
    // event in use has no cycle, one warning naming the slave (the A2L
    // module); one line when DTOs come back; the session goes on. DTOs of
    // no configured ODT, sent all through the gap, are no DAQ data.
    void silentSlaveDuringDaq_data()
    {
        QTest::addColumn<QByteArray>("daq");
        QTest::addColumn<QString>("gap");
        QTest::addColumn<bool>("brokenDtos");
        const QByteArray daq = "/begin DAQ DYNAMIC 16 2 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
                               "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 "
                               "NO_OVERLOAD_INDICATION\n";
        QTest::newRow("no events: cycle unknown") << QByteArray() << "2.0" << false;
        const QByteArray twoEvents = daq + "/begin EVENT \"e0\" \"e0\" 0 DAQ 255 3 7 0 /end EVENT\n"
                                           "/begin EVENT \"e1\" \"e1\" 1 DAQ 255 1 7 0 /end EVENT\n/end DAQ\n";
        QTest::newRow("event 0 every 30 ms, event 1 every 10 ms") << twoEvents << "1.0" << false;
        QTest::newRow("event 0 every 300 ms")
            << daq + "/begin EVENT \"e0\" \"e0\" 0 DAQ 255 3 8 0 /end EVENT\n/end DAQ\n" << "1.5" << false;
        QTest::newRow("only broken DTOs in the gap") << twoEvents << "1.0" << true;
    }
    void silentSlaveDuringDaq()
    {
        QFETCH(QByteArray, daq);
        QFETCH(QString, gap);
        QFETCH(bool, brokenDtos);
        KyXCPWorkerFixture& f = *m_fixture;
        const QStringList items{QStringLiteral("x UWORD 0x1000 0")};
        f.a2lBody = kyXcpItemsA2l(items);
        f.daqBlock = daq;
        QVERIFY(f.start(KyXCPWorkerFixture::Udp, [&](KyXCPTestOwner& o) { kyXcpAddItems(o, f.a2l.parser, items); }));
        QVERIFY(f.waitUntilMeasuring(5000));
        const auto measured = [&f] { return f.records(KyXCPData::MeasurementBase).size(); };
        f.server->setEventCycle(0, 5);
        QVERIFY(QTest::qWaitFor([&] { return measured() > 10; }, 5000));
        f.server->setEventCycle(0, 0);
        // ODT 0x7F: no list has it.
        QTimer broken;
        QObject::connect(&broken, &QTimer::timeout, [&f] { f.server->sendPacket(QByteArray::fromHex("7f0102")); });
        if (brokenDtos)
            broken.start(20);
        QElapsedTimer silence;
        silence.start();
        const QString warning = QStringLiteral("WARNING: no DAQ data from M for %1 s").arg(gap);
        QVERIFY2(QTest::qWaitFor([&] { return f.owner->log().contains(warning); }, 6000),
                 qPrintable(f.owner->log().join(QLatin1Char('\n'))));
        QVERIFY2(silence.elapsed() >= gap.toDouble() * 1000 - 100, qPrintable(QString::number(silence.elapsed())));
        QTest::qWait(1000);
        QCOMPARE(f.owner->log().filter(QStringLiteral("no DAQ data")), QStringList{warning});
        broken.stop();

        const int before = measured();
        f.server->setEventCycle(0, 5);
        QVERIFY(QTest::qWaitFor([&] { return measured() > before + 10; }, 5000));
        f.server->setEventCycle(0, 0);
        const QStringList back = f.owner->log().filter(QStringLiteral("DAQ data from M again after "));
        QCOMPARE(back.size(), 1);
        QVERIFY2(back.first().section(QLatin1Char(' '), -2, -2).toDouble() >= gap.toDouble() + 0.9,
                 qPrintable(back.first()));
        QVERIFY(!f.worker->isFinished());
        QCOMPARE(f.owner->aborts(), 0);
        QVERIFY(f.stopWorker());
    }

    // 200 consecutive errors are tolerated; the 201st and every further one
    // logs the fatal line and aborts.
    void consecutiveErrorsAbort()
    {
        KyXCPTestOwner owner;
        KyReference<KyXCPInterface> none;
        KyXCPWorkerThread worker(none.data(), &owner);
        for (int i = 0; i < 200; ++i)
            worker.countError();
        QCOMPARE(owner.aborts(), 0);
        QCOMPARE(owner.log(), QStringList());
        worker.countError();
        QCOMPARE(owner.aborts(), 1);
        QCOMPARE(owner.log(), QStringList{QStringLiteral("FATAL: Too many consecutive errors, aborting")});
        worker.countError();
        QCOMPARE(owner.aborts(), 2);
        QCOMPARE(worker.errorCount(), qint64(202));
    }

    // A stop while the slave is silent ends within about one read slice per
    // command still sent (the running one, START_STOP_SYNCH, DISCONNECT);
    // commands still queued are released without being sent.
    void stopWhileSlaveSilent()
    {
        KyXCPWorkerFixture& f = *m_fixture;
        f.t1 = 2000;
        QVERIFY(f.start(KyXCPWorkerFixture::Udp));
        QVERIFY(f.waitUntilMeasuring(5000));
        for (quint8 code : {quint8(0xF6), quint8(0xDD), quint8(0xFE)})
            f.slave->silenceNext(code, 10);
        f.worker->queueSetMta(0, KyXCPWorkerFixture::Base);
        f.worker->queueSetMta(0, KyXCPWorkerFixture::Base + 4);
        QVERIFY(f.waitForCommand(0xF6));
        QElapsedTimer timer;
        timer.start();
        f.worker->stop();
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(elapsed < 600, qPrintable(QString::number(elapsed)));
        // DISCONNECT went out (the slave server may read it a moment later).
        QVERIFY(f.waitForCommand(0xFE));
        QCOMPARE(f.commandCodes().count(0xF6), 1);
        QCOMPARE(f.commandCodes().last(), quint8(0xFE));
    }

    // The answer to a command that a stop cut short still comes, first: it
    // is taken for that command, not for the closing START_STOP_SYNCH, whose
    // refusal (and then DISCONNECT's) is each seen as its own.
    void answerOfACommandCutShort()
    {
        KyXCPWorkerFixture& f = *m_fixture;
        QVERIFY(f.start(KyXCPWorkerFixture::Udp));
        QVERIFY(f.waitUntilMeasuring(5000));
        f.server->delayNextAnswer(0xF6, 50);
        f.slave->failNext(0xDD, KyTestXcpSlave::ErrModeNotValid);
        f.slave->failNext(0xFE, KyTestXcpSlave::ErrSequence);
        f.worker->queueSetMta(0, KyXCPWorkerFixture::Base);
        QVERIFY(f.waitForCommand(0xF6));
        QVERIFY(f.stopWorker());
        QStringList errors;
        for (const KyReference<KyXCPData>& r : f.records(KyXCPData::Error))
            errors << QString::fromLatin1(r->toByteArray().toHex());
        QCOMPARE(errors, (QStringList{QStringLiteral("fe27"), QStringLiteral("fe29")}));
    }

private:
    std::unique_ptr<KyXCPWorkerFixture> m_fixture;
};

QTEST_MAIN(TestKyXCPWorkerSession)
#include "tst_kyxcpworkersession.moc"
