#include <QtTest/QtTest>

#include "kycantestflood.h"
#include "kyj1939source_p.h"
#include "kyj1939testfixture.h"
#include "kyscriptengine.h"

// The script package tp/j1939 and the J1939 source's script interface
// through the project's script engine, against a peer receiver thread on
// channel 1.
namespace {

// Reads channel 1 until it has been quiet for a while and logs every frame
// of the source as "id: bytes" (unrelated traffic, KyTestCANFlood, is passed
// over). Its plan says what to answer: "n: frame" sends frame once n frames
// have been read ("n: wait 900" pauses first).
class J1939Peer : public QThread
{
public:
    J1939Peer(KyCANChannel* channel, const QStringList& plan) : m_channel(channel), m_plan(plan) {}

    QStringList log;

protected:
    void run() override
    {
        QElapsedTimer clock;
        clock.start();
        qint64 lastFrame = 0;
        answer(0);
        while (clock.elapsed() - lastFrame < 1500) {
            KyTestCANFrame frame;
            if (!KyTestCANBus::readOther(m_channel, &frame, 20) || KyTestCANFlood::isFlood(frame))
                continue;
            lastFrame = clock.elapsed();
            const QByteArray& bytes = frame.data;
            log << QString::number(frame.id, 16) + QStringLiteral(": ") + QString::fromLatin1(bytes.toHex(' '));
            answer(log.size());
            lastFrame = clock.elapsed(); // quiet counts from the last answer
        }
    }

private:
    void answer(int read)
    {
        while (!m_plan.isEmpty()) {
            const QString step = m_plan.first();
            const int colon = step.indexOf(QLatin1Char(':'));
            if (step.left(colon).toInt() != read)
                return;
            m_plan.removeFirst();
            const QString what = step.mid(colon + 1).trimmed();
            if (what.startsWith(QLatin1String("wait "))) {
                msleep(what.mid(5).toULong());
                continue;
            }
            quint32 id, flags;
            QByteArray bytes;
            const int c = what.indexOf(QLatin1Char(':'));
            id = what.left(c).toUInt(nullptr, 16);
            flags = 0x4;
            bytes = QByteArray::fromHex(what.mid(c + 1).remove(QLatin1Char(' ')).toLatin1());
            KyTestCANBus::write(m_channel, id, bytes, flags);
        }
    }

    KyCANChannel* m_channel;
    QStringList m_plan;
};

} // namespace

class TestKyJ1939Script : public KyJ1939TestFixture
{
    Q_OBJECT

    // Runs the script in the project's engine; its value, or the error text.
    QString run(const QString& body)
    {
        return runScript(QStringLiteral("var j = source[1]; var c = source[0]; "), body);
    }

    QString eval(const QString& expression)
    {
        return m_project->getScriptEngine()->evaluate(expression).toString();
    }

private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }
    void init() { QVERIFY(initJ1939()); }
    void cleanup() { cleanupJ1939(); }

    void packageIsLoaded()
    {
        QVERIFY(m_log.filter(QStringLiteral("Loading J1939 extension ...")).size() >= 1);
        QCOMPARE(eval(QStringLiteral("[tp.j1939.TP_CM, tp.j1939.TP_DT, tp.j1939.TP_CM_RTS, tp.j1939.TP_CM_CTS, "
                                     "tp.j1939.TP_CM_EndOfMsgAck, tp.j1939.TP_Conn_Abort, tp.j1939.TP_CM_BAM, "
                                     "tp.j1939.tx_timeout_in_ms, tp.j1939.cts_timeout_in_ms].join()")),
                 QStringLiteral("60416,60160,16,17,19,255,32,200,1200"));
        QCOMPARE(eval(QStringLiteral("source[1].extensionList.join()")), QStringLiteral("tp/j1939"));
    }

    void identifiers_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("value");
        QTest::newRow("makeID PDU2") << "tp.j1939.makeID(0x25, 0xFF, 6, 0xFEEC).toString(16)" << "18feec25";
        QTest::newRow("makeID PDU1") << "tp.j1939.makeID(0x10, 0x25, 7, 0xEC00).toString(16)" << "1cec2510";
        QTest::newRow("makeID data page") << "tp.j1939.makeID(0x01, 0xFF, 3, 0x1F004).toString(16)" << "df00401";
        QTest::newRow("PDU of PDU1")
            << "var p = new tp.j1939.PDU(0x1CEC2510); [p.sa, p.ps, p.pf, p.p, p.pgn, p.da].join()"
            << "16,37,236,7,60416,37";
        QTest::newRow("PDU of PDU2") << "var p = new tp.j1939.PDU(0x18FEEC25); [p.pgn, p.da, p.dp].join()"
                                     << "65260,0,0";
    }

    void identifiers()
    {
        QFETCH(QString, expression);
        QTEST(eval(expression), "value");
    }

    void send_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QStringList>("plan");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("log");

        QTest::newRow("8 bytes, one frame")
            << "tp.j1939.send(c, 0x10, 0x25, 6, 0xEF00, bytes(8))" << QStringList() << "ok"
            << QStringList{"18ef2510: 00 01 02 03 04 05 06 07"};
        QTest::newRow("9 bytes by RTS/CTS, others dropped")
            << "tp.j1939.send(c, 0x10, 0x25, 7, 0xEF00, bytes(9))"
            << QStringList{"1: 18feec33: 01", "1: 1cec1033: 11 02 01 ff ff 00 ef 00",
                           "1: 1cec1025: 11 02 01 ff ff 00 ef 00", "3: 1cec1025: 13 09 00 02 ff 00 ef 00"}
            << "ok"
            << QStringList{"1cec2510: 10 09 00 02 ff 00 ef 00", "1ceb2510: 01 00 01 02 03 04 05 06",
                           "1ceb2510: 02 07 08 ff ff ff ff ff"};
        QTest::newRow("BAM of 14") << "tp.j1939.send(c, 0x10, 0xFF, 6, 0xFEEC, bytes(14))" << QStringList() << "ok"
                                   << QStringList{"18ecff10: 20 0e 00 02 ff ec fe 00", "18ebff10: 01 00 01 02 03 04 05 06",
                                                  "18ebff10: 02 07 08 09 0a 0b 0c 0d"};
        QTest::newRow("BAM of 15") << "tp.j1939.sendBAM(c, 0x10, 6, 0xFEEC, bytes(15))" << QStringList() << "ok"
                                   << QStringList{"18ecff10: 20 0f 00 03 ff ec fe 00", "18ebff10: 01 00 01 02 03 04 05 06",
                                                  "18ebff10: 02 07 08 09 0a 0b 0c 0d",
                                                  "18ebff10: 03 0e 00 00 00 00 00 00"};
        // A hold restarts the 1200 ms wait from its arrival.
        QTest::newRow("hold CTS")
            << "tp.j1939.send(c, 0x10, 0x25, 7, 0xEF00, bytes(9))"
            << QStringList{"1: wait 700", "1: 1cec1025: 11 00 01 ff ff 00 ef 00", "1: wait 900",
                           "1: 1cec1025: 11 02 01 ff ff 00 ef 00", "3: 1cec1025: 13 09 00 02 ff 00 ef 00"}
            << "ok"
            << QStringList{"1cec2510: 10 09 00 02 ff 00 ef 00", "1ceb2510: 01 00 01 02 03 04 05 06",
                           "1ceb2510: 02 07 08 ff ff ff ff ff"};
        QTest::newRow("repeat from packet 3")
            << "tp.j1939.send(c, 0x10, 0x25, 7, 0xEF00, bytes(22))"
            << QStringList{"1: 1cec1025: 11 ff 01 ff ff 00 ef 00", "5: 1cec1025: 11 02 03 ff ff 00 ef 00",
                           "7: 1cec1025: 13 16 00 04 ff 00 ef 00"}
            << "ok"
            << QStringList{"1cec2510: 10 16 00 04 ff 00 ef 00", "1ceb2510: 01 00 01 02 03 04 05 06",
                           "1ceb2510: 02 07 08 09 0a 0b 0c 0d", "1ceb2510: 03 0e 0f 10 11 12 13 14",
                           "1ceb2510: 04 15 ff ff ff ff ff ff", "1ceb2510: 03 0e 0f 10 11 12 13 14",
                           "1ceb2510: 04 15 ff ff ff ff ff ff"};
        QTest::newRow("early EndOfMsgAck skipped")
            << "tp.j1939.send(c, 0x10, 0x25, 7, 0xEF00, bytes(9))"
            << QStringList{"1: 1cec1025: 11 01 01 ff ff 00 ef 00", "2: 1cec1025: 13 09 00 02 ff 00 ef 00",
                           "2: 1cec1025: 11 01 02 ff ff 00 ef 00", "3: 1cec1025: 13 09 00 02 ff 00 ef 00"}
            << "ok"
            << QStringList{"1cec2510: 10 09 00 02 ff 00 ef 00", "1ceb2510: 01 00 01 02 03 04 05 06",
                           "1ceb2510: 02 07 08 ff ff ff ff ff"};
        QTest::newRow("abort") << "tp.j1939.send(c, 0x10, 0x25, 7, 0xEF00, bytes(9))"
                               << QStringList{"1: 1cec1025: ff 03 ff ff ff 00 ef 00"} << "Connection arbot, reason 3"
                               << QStringList{"1cec2510: 10 09 00 02 ff 00 ef 00"};
        QTest::newRow("PGN of the answer")
            << "tp.j1939.send(c, 0x10, 0x25, 7, 0xEF00, bytes(9))"
            << QStringList{"1: 1cec1025: 11 02 01 ff ff ec fe 00"} << "PGN missmatch in TP_CM packet 65260 61184"
            << QStringList{"1cec2510: 10 09 00 02 ff 00 ef 00"};
        QTest::newRow("EndOfMsgAck of another size")
            << "tp.j1939.send(c, 0x10, 0x25, 7, 0xEF00, bytes(9))"
            << QStringList{"1: 1cec1025: 11 02 01 ff ff 00 ef 00", "3: 1cec1025: 13 08 00 02 ff 00 ef 00"}
            << "Message size missmatch in TP_CM.EndOfMsgAck"
            << QStringList{"1cec2510: 10 09 00 02 ff 00 ef 00", "1ceb2510: 01 00 01 02 03 04 05 06",
                           "1ceb2510: 02 07 08 ff ff ff ff ff"};
        QTest::newRow("silent receiver") << "tp.j1939.send(c, 0x10, 0x25, 7, 0xEF00, bytes(9))" << QStringList()
                                         << "Error: Timed out waiting for CAN frame"
                                         << QStringList{"1cec2510: 10 09 00 02 ff 00 ef 00"};
    }

    void send()
    {
        QFETCH(QString, call);
        QFETCH(QStringList, plan);
        QVERIFY(arm());
        J1939Peer peer(m_peer, plan);
        peer.start();
        const QString result = run(call);
        QVERIFY(peer.wait(15000));
        QTEST(result, "result");
        QTEST(peer.log, "log");
    }

    // 24 RTS/CTS transfers on a busy bus (under the flood the script pauses
    // between them): each waits for its own CTS and EndOfMsgAck, which
    // neither other traffic filling the CAN source's read queue nor an
    // earlier abort from the receiver gets in the way of.
    void sendOnBusyBus_data() { KyTestCANFlood::addBusyBusRows(); }

    void sendOnBusyBus()
    {
        QFETCH(bool, flood);
        constexpr int Sends = KyTestCANFlood::Sends;
        QVERIFY(arm());
        KyTestCANFlood noise(m_bus.openPeer(2));
        // The stale answer: an abort.
        const auto staleAnswer = [this] { peerSend(QStringLiteral("1cec1025x: ff 03 ff ff ff 00 ef 00")); };
        QVERIFY(noise.makeBusy(flood, m_source.data(), staleAnswer));
        QStringList plan, log;
        for (int n = 0; n < Sends; ++n) {
            plan << QStringLiteral("%1: 1cec1025: 11 02 01 ff ff 00 ef 00").arg(3 * n + 1)
                 << QStringLiteral("%1: 1cec1025: 13 09 00 02 ff 00 ef 00").arg(3 * n + 3);
            log << QStringLiteral("1cec2510: 10 09 00 02 ff 00 ef 00")
                << QStringLiteral("1ceb2510: 01 00 01 02 03 04 05 06")
                << QStringLiteral("1ceb2510: 02 07 08 ff ff ff ff ff");
        }
        J1939Peer peer(m_peer, plan);
        peer.start();
        const QString result = run(QStringLiteral("for (var n = 1; n <= %1; ++n) { try { "
                                                  "tp.j1939.send(c, 0x10, 0x25, 7, 0xEF00, bytes(9)); } "
                                                  "catch (e) { throw 'send ' + n + ': ' + e; } delay(%2); }")
                                       .arg(Sends)
                                       .arg(flood ? KyTestCANFlood::PauseInMs : 0));
        noise.stop();
        QVERIFY(peer.wait(15000));
        QCOMPARE(result, QStringLiteral("ok"));
        QCOMPARE(peer.log, log);
        if (flood)
            QVERIFY2(noise.written() > 1100, qPrintable(QString::number(noise.written())));
    }

    // sendRawFrame: up to 8 bytes one extended frame, more through
    // tp.j1939.send with the fields of the identifier (a BAM for PDU2).
    void sendRawFrame_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("3 bytes") << 3 << QStringList{"18feec25: 00 01 02"};
        QTest::newRow("17 bytes") << 17
                                  << QStringList{"18ecff25: 20 11 00 03 ff ec fe 00",
                                                 "18ebff25: 01 00 01 02 03 04 05 06",
                                                 "18ebff25: 02 07 08 09 0a 0b 0c 0d",
                                                 "18ebff25: 03 0e 0f 10 00 00 00 00"};
    }

    void sendRawFrame()
    {
        QFETCH(int, size);
        QVERIFY(arm());
        J1939Peer peer(m_peer, {});
        peer.start();
        QCOMPARE(run(QStringLiteral("if (!j.sendRawFrame(0x18FEEC25, bytes(%1))) throw 'false'").arg(size)),
                 QStringLiteral("ok"));
        QVERIFY(peer.wait(15000));
        QTEST(peer.log, "log");
        QCOMPARE(m_log.filter(QStringLiteral("ERROR")), QStringList());
    }

    // Nothing sent is reported: false and one "ERROR: " line.
    void sendFailures()
    {
        // The CAN channel is closed while the project is not armed.
        QList<int> three{1, 2, 3};
        QVERIFY(!m_j1939->sendRawFrame(0x18FEEC25, three));
        QCOMPARE(m_log.filter(QStringLiteral("ERROR: ")).size(), 1);

        KyReference<KyJ1939FrameData> frame(new KyJ1939FrameData(0x18FEEC25, QByteArray("\x01\x02", 2), 4, 0, 0));
        QVERIFY(!m_j1939->sendSAEData(frame.data()));
        QCOMPARE(m_log.filter(QStringLiteral("ERROR: ")).size(), 2);

        // No CAN source.
        KyReference<KyJ1939Source> unbound(new KyJ1939Source(m_project.data(), nullptr));
        QStringList log;
        connect(unbound.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        QVERIFY(!unbound->sendRawFrame(0x18FEEC25, three));
        QCOMPARE(log.filter(QStringLiteral("ERROR: ")).size(), 1);

        // More than 8 bytes and no script engine.
        KyReference<KyJ1939Source> noEngine(new KyJ1939Source(m_project.data(), m_source.data()));
        connect(noEngine.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        QVERIFY(!noEngine->sendRawFrame(0x18FEEC25, QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        QCOMPARE(log.filter(QStringLiteral("ERROR: ")).size(), 2);
    }

    // The script function's error is logged under "<J1939-send>"; the call
    // says false.
    void sendRawFrameScriptError()
    {
        QVERIFY(arm());
        QCOMPARE(run(QStringLiteral("if (j.sendRawFrame(0x1CEF2510, bytes(9))) throw 'true'")), QStringLiteral("ok"));
        QVERIFY2(m_log.filter(QStringLiteral("<J1939-send>")).size() == 1, qPrintable(m_log.join('\n')));
    }

    void receive()
    {
        QVERIFY(arm());
        QCOMPARE(run(QStringLiteral("j.receive()")), QStringLiteral("Error: Timed out waiting for J1939 frame"));
        QTimer::singleShot(100, this, [this] { peerSend(QStringLiteral("18feec25x: 0a 0b")); });
        QElapsedTimer t;
        t.start();
        QCOMPARE(run(QStringLiteral("r = j.receive(2000).join()")), QStringLiteral("37,255,6,65260,4,10,11"));
        QVERIFY(t.elapsed() >= 90);
        // Reassembled messages come as a whole; TP frames never.
        play({"18ecff10x: 20 09 00 02 ff ec fe 00", "18ebff10x: 01 00 01 02 03 04 05 06",
              "18ebff10x: 02 07 08 00 00 00 00 00"});
        QCOMPARE(run(QStringLiteral("r = j.receive(2000).join()")), QStringLiteral("16,255,6,65260,4,0,1,2,3,4,5,6,7,8"));
        QCOMPARE(run(QStringLiteral("j.receive(100)")), QStringLiteral("Error: Timed out waiting for J1939 frame"));
    }
};

QTEST_MAIN(TestKyJ1939Script)
#include "tst_kyj1939script.moc"
