// The MindWave packet reader on an in-memory device that the test fills
// piece by piece as a serial port would: whole packets with right checksums
// come out, wrong checksums and garbage do not, and a packet cut anywhere
// waits for its rest.
#include <QtTest/QtTest>

#include "kymindwavereader.h"

#include <QtCore/QBuffer>

namespace {

QByteArray packet(const QByteArray& payload)
{
    uint sum = 0;
    for (char c : payload)
        sum += uchar(c);
    return QByteArray("\xaa\xaa", 2) + char(payload.size()) + payload + char(~sum & 0xff);
}

struct Run
{
    QList<QByteArray> packets;
    int state = -1;
    int length = -1;
};

// Feeds stream in pieces of chunk bytes and runs the reader as the raw
// serial source does while bytes are available: on a device, or on the
// bytes not taken yet of a buffer the caller keeps.
Run parse(const QByteArray& stream, int chunk, bool onDevice)
{
    QByteArray storage;
    QBuffer device(&storage);
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    int taken = 0;
    KyMindWaveReader reader;
    QByteArray out;
    Run run;
    for (int offset = 0; offset < stream.size(); offset += chunk) {
        storage.append(stream.mid(offset, chunk));
        while (onDevice ? device.bytesAvailable() > 0 : taken < storage.size()) {
            bool goOn = false;
            if (onDevice) {
                goOn = reader.run(device, out);
            } else {
                int used = -1;
                goOn = reader.run(storage.constData() + taken, storage.size() - taken, used, out);
                taken += used;
            }
            if (!goOn)
                break;
            if (reader.isComplete()) {
                run.packets << out;
                reader.restart();
            }
        }
    }
    run.state = reader.state();
    run.length = reader.payloadLength();
    return run;
}

} // namespace

class TestKyMindWaveReader : public QObject
{
    Q_OBJECT

private slots:
    void packets_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<QByteArray>>("packets");
        QTest::addColumn<int>("endState");

        const QByteArray raw384 = QByteArray::fromHex("aaaa0480020180fc");
        const QByteArray raw200 = packet(QByteArray::fromHex("8002ff38"));
        QByteArray typical = QByteArray::fromHex("0200" "8318");
        for (int k = 0; k < 24; ++k)
            typical += char(k * 7);
        typical += QByteArray::fromHex("0435" "052a");
        QCOMPARE(typical.size(), 0x20);
        const QByteArray big = packet(QByteArray(255, '\x80'));

        QTest::newRow("raw 384") << raw384 << QList<QByteArray>{raw384} << 0;
        QTest::newRow("wrong checksum") << QByteArray::fromHex("aaaa0480020180fd") << QList<QByteArray>{} << 0;
        QTest::newRow("typical payload of 0x20") << packet(typical) << QList<QByteArray>{packet(typical)} << 0;
        QTest::newRow("empty payload") << QByteArray::fromHex("aaaa00ff") << QList<QByteArray>{
            QByteArray::fromHex("aaaa00ff")} << 0;
        QTest::newRow("payload of 255") << big << QList<QByteArray>{big} << 0;
        QTest::newRow("garbage, lone sync bytes")
            << QByteArray::fromHex("0102aa00aa55ff") + raw384 + QByteArray::fromHex("aa01") + raw200
            << QList<QByteArray>{raw384, raw200} << 0;
        QTest::newRow("wrong checksum, then a packet")
            << QByteArray::fromHex("aaaa0480020180fd") + raw200 << QList<QByteArray>{raw200} << 0;
        // The third sync byte is taken for the length 170; the checksum of
        // those 170 bytes fails and the search starts again.
        QTest::newRow("three sync bytes")
            << QByteArray::fromHex("aaaaaa") + QByteArray(170, '\x01') + '\x00' + raw384
            << QList<QByteArray>{raw384} << 0;
        QTest::newRow("three sync bytes, waiting")
            << QByteArray::fromHex("aaaaaa") + QByteArray(100, '\x01') << QList<QByteArray>{}
            << int(KyMindWaveReader::WaitPayload);
        QTest::newRow("back to back") << raw384 + raw200 + raw384 << QList<QByteArray>{raw384, raw200, raw384} << 0;
        QTest::newRow("cut before the checksum") << raw200.left(raw200.size() - 1) << QList<QByteArray>{}
                                                 << int(KyMindWaveReader::WaitChecksum);
    }

    // Every stream read whole, a byte at a time and in pieces of 3, from a
    // device or from a buffer, gives the same packets.
    void packets()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QList<QByteArray>, packets);
        QFETCH(int, endState);
        for (bool onDevice : {true, false}) {
            for (int chunk : {stream.size(), 1, 3}) {
                const Run run = parse(stream, chunk, onDevice);
                QCOMPARE(run.packets, packets);
                QCOMPARE(run.state, endState);
            }
        }
        if (endState == KyMindWaveReader::WaitPayload)
            QCOMPARE(parse(stream, 1, false).length, 170);
    }

    void resetForgetsAPartialPacket()
    {
        QByteArray storage = QByteArray::fromHex("aaaa04800201");
        QBuffer device(&storage);
        device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        KyMindWaveReader reader;
        QByteArray out;
        while (device.bytesAvailable() > 0 && reader.run(device, out)) {
        }
        QCOMPARE(reader.state(), int(KyMindWaveReader::WaitPayload));
        // The port is opened again: what follows is a new stream.
        reader.reset();
        storage.append(QByteArray::fromHex("aaaa00ff"));
        while (device.bytesAvailable() > 0 && reader.run(device, out) && !reader.isComplete()) {
        }
        QVERIFY(reader.isComplete());
        QCOMPARE(out, QByteArray::fromHex("aaaa00ff"));
    }
};

QTEST_GUILESS_MAIN(TestKyMindWaveReader)
#include "tst_kymindwavereader.moc"
