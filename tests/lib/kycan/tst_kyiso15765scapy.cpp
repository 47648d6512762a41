#include <QtTest/QtTest>

#include "kyiso15765source_p.h"
#include "kyisotptestfixture.h"
#include "kyscriptengine.h"
#include "kytestpaths.h"

#include <QtCore/QProcess>

// The ISO-TP source and its script sender checked against an independent
// implementation, scapy's ISOTP (Debian python3-scapy, by /usr/bin/python3;
// tests/lib/kycan/isotp_with_scapy.py): frames scapy makes reassemble in
// the source to the same bytes, and frames the script package sends
// defragment in scapy to the message sent. Normal addressing on 0x7E0 /
// 0x7E8 (ISO 15765-3 map) and extended addressing on 0x600 / 0x601 with
// target 0x10.
namespace {

const char* const Python = "/usr/bin/python3";

QByteArray messageBytes(int size)
{
    QByteArray b;
    for (int i = 0; i < size; ++i)
        b.append(char((7 * i + 3) & 0xFF));
    return b;
}

} // namespace

class TestKyISO15765Scapy : public KyIsoTpTestFixture
{
    Q_OBJECT

    // Output lines of the helper; fails the test when scapy is missing.
    QStringList scapy(const QStringList& args, const QByteArray& input = QByteArray())
    {
        QProcess python;
        python.start(QLatin1String(Python),
                     QStringList{kyTestSourceDir() + QStringLiteral("/lib/kycan/isotp_with_scapy.py")} + args);
        if (!python.waitForStarted(5000))
            return {QStringLiteral("cannot start ") + QLatin1String(Python)};
        python.write(input);
        python.closeWriteChannel();
        python.waitForFinished(30000);
        if (python.exitCode() == 3)
            return {QStringLiteral("scapy missing: install the Debian package python3-scapy (scripts/install-deps.sh)")};
        return QString::fromLatin1(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    void configure(bool extended)
    {
        if (extended) {
            m_iso->setAddressMode(KyISO15765Source::ExtendedAddressing);
            m_iso->getPrivate()->addressMap = {{0x600, 0xF1, 0, 0}, {0x601, 0x10, 0, 0}};
        } else {
            m_iso->setUseISO15765AddressMapping(true);
        }
    }

    static void rows()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("extended");
        for (int size : {1, 7, 8, 62, 4095}) {
            QTest::newRow(qPrintable(QStringLiteral("normal, %1").arg(size))) << size << false;
            QTest::newRow(qPrintable(QStringLiteral("extended, %1").arg(size))) << size << true;
        }
    }

private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }
    void init() { QVERIFY(initIsoTp()); }
    void cleanup() { cleanupIsoTp(); }

    void scapyFramesReassemble_data() { rows(); }

    // Spy mode: the peer sends scapy's frames (unpadded single and last
    // frames) and answers the first frame with flow control itself.
    void scapyFramesReassemble()
    {
        QFETCH(int, size);
        QFETCH(bool, extended);
        configure(extended);
        m_iso->setFilterTPMessages(true);
        QVERIFY(arm());
        const QStringList frames = extended ? scapy({"fragment", QString::number(size), "600", "10"})
                                            : scapy({"fragment", QString::number(size), "7e0"});
        QVERIFY2(!frames.isEmpty() && frames[0].contains(QLatin1Char(' ')), qPrintable(frames.join('\n')));
        for (int i = 0; i < frames.size(); ++i) {
            const QStringList parts = frames[i].split(QLatin1Char(' '));
            peerSend(parts[0] + QStringLiteral(": ") + parts[1]);
            if (i == 0 && frames.size() > 1)
                peerSend(extended ? QStringLiteral("601: f1 30 00 00 00 00 00 00")
                                  : QStringLiteral("7e8: 30 00 00 00 00 00 00 00"));
            if (i % 200 == 199)
                QTest::qWait(20); // let the source keep up with the burst
        }
        QList<KyReference<KyISO15765FrameData>> out;
        QCOMPARE(takeRecords(1, 5000, &out).size(), 1);
        QCOMPARE(out[0]->getAnnotation(), QString());
        QCOMPARE(hex(out[0]->data()), hex(messageBytes(size)));
    }

    void scriptFramesDefragment_data() { rows(); }

    // The script package sends; the peer answers flow control and keeps the
    // frames, which scapy reassembles.
    void scriptFramesDefragment()
    {
        QFETCH(int, size);
        QFETCH(bool, extended);
        configure(extended);
        QVERIFY(arm());
        const quint32 fcId = extended ? 0x601 : 0x7E8;
        const QByteArray fc = extended ? bytes("f130000000000000") : bytes("3000000000000000");
        QStringList sent;
        std::atomic<bool> done{false};
        // The peer: answers the first frame, keeps every frame.
        QThread* peer = QThread::create([&] {
            QElapsedTimer quiet;
            quiet.start();
            while (quiet.elapsed() < 1000 && !(done && quiet.elapsed() > 100)) {
                KyTestCANFrame frame;
                if (!KyTestCANBus::readOther(m_peer, &frame, 20))
                    continue;
                quiet.restart();
                const QByteArray& b = frame.data;
                sent << QString::number(frame.id, 16) + QLatin1Char(' ') + QString::fromLatin1(b.toHex());
                if ((quint8(b.at(extended ? 1 : 0)) >> 4) == 1)
                    KyTestCANBus::write(m_peer, fcId, fc, Std);
            }
        });
        peer->start();
        const QString call = QStringLiteral("var d = []; for (var i = 0; i < %1; ++i) d.push((7 * i + 3) & 0xff); "
                                            "var r = 'ok'; try { source[1].send(0xF1, %2, 0, d); } "
                                            "catch (e) { r = String(e); } r")
                                 .arg(size)
                                 .arg(extended ? 0x10 : 0x01);
        QCOMPARE(m_project->getScriptEngine()->evaluate(call).toString(), QStringLiteral("ok"));
        done = true;
        QVERIFY(peer->wait(5000));
        delete peer;
        const QStringList result =
            scapy(extended ? QStringList{"defragment", "ext"} : QStringList{"defragment"}, sent.join('\n').toLatin1());
        QCOMPARE(result.value(0), hex(messageBytes(size)).remove(QLatin1Char(' ')));
    }
};

QTEST_MAIN(TestKyISO15765Scapy)
#include "tst_kyiso15765scapy.moc"
