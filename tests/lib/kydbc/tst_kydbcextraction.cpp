// Raw-bit extraction of the three identifier translators against a
// bit-by-bit reference, and the window rules of the CAN translator.

#include "kycanidtranslator.h"
#include "kydbcsignal.h"
#include "kyflexrayidtranslator.h"
#include "kyj1939idtranslator.h"

#include <QtTest/QtTest>

#include <memory>

namespace {

bool payloadBit(const QByteArray& p, uint x)
{
    return (uchar(p.at(int(x / 8))) >> (x % 8)) & 1u;
}

// Little-endian: bit i of the value is payload bit lsb + i.
quint64 referenceIntel(const QByteArray& p, uint lsb, uint length)
{
    quint64 v = 0;
    for (uint i = 0; i < length; ++i)
        v |= quint64(payloadBit(p, lsb + i)) << i;
    return v;
}

// Big-endian: the most significant bit is msb; the next bit is one lower in
// the same byte, or bit 7 of the next byte after bit 0.
quint64 referenceMotorola(const QByteArray& p, uint msb, uint length)
{
    quint64 v = 0;
    uint x = msb;
    for (uint i = 0; i < length; ++i) {
        v = (v << 1) | quint64(payloadBit(p, x));
        x = (x % 8 == 0) ? x + 15 : x - 1;
    }
    return v;
}

// The start bit (msb) of a big-endian signal whose least significant bit is
// the last bit of byte lastByte.
uint motorolaStartEndingAt(uint lastByte, uint length)
{
    const uint sequentialMsb = 8 * lastByte + 7 - (length - 1);
    return 8 * (sequentialMsb / 8) + 7 - sequentialMsb % 8;
}

QByteArray pattern(int size)
{
    QByteArray p(size, '\0');
    quint32 x = 0x9E3779B9u;
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        p[i] = char(x >> 24);
    }
    return p;
}

// extractRawValue, whose result must equal that of the decoders' form for
// a whole message (extractRawValues) for the signal, here as the second of
// two entries after a 64-bit one.
bool extract(const KyDBCIdTranslator& translator, const uchar* data, int length, KyDBCSignal* signal, quint64& raw)
{
    const bool present = translator.extractRawValue(data, length, signal, raw);
    KyReference<KyDBCSignal> first(new KyDBCSignal(0, nullptr, QStringLiteral("first")));
    first->setStartBit(signal->isByteOrderLittleEndian() ? 0 : 7);
    first->setNumberOfBits(64);
    first->toggleByteOrder(signal->isByteOrderLittleEndian());
    const KyReference<KyDBCSignal> list[2] = { first, KyReference<KyDBCSignal>(signal) };
    quint64 raws[2] = { ~raw, ~raw };
    bool presents[2] = { !present, !present };
    translator.extractRawValues(data, length, list, 2, raws, presents);
    if (presents[1] != present || (present && raws[1] != raw))
        QTest::qFail("extractRawValues differs from extractRawValue", __FILE__, __LINE__);
    return present;
}

struct Signal
{
    KyDBCSignal* s;
    explicit Signal(uint start, uint length, bool littleEndian) : s(new KyDBCSignal(0, nullptr, QStringLiteral("s")))
    {
        s->ref();
        s->setStartBit(start);
        s->setNumberOfBits(length);
        s->toggleByteOrder(littleEndian);
    }
    ~Signal() { s->unref(); }
};

} // namespace

class TestKyDBCExtraction : public QObject
{
    Q_OBJECT

private slots:
    void everyLengthAtEdges_data();
    void everyLengthAtEdges();
    void canWindowRules_data();
    void canWindowRules();
    void flexRayBoundaries_data();
    void flexRayBoundaries();
    void j1939TransportPayload();
};

void TestKyDBCExtraction::everyLengthAtEdges_data()
{
    QTest::addColumn<int>("payloadSize");
    QTest::addColumn<bool>("littleEndian");
    // Position of the signal: 0 first bit of the payload, 1 ending at the
    // last bit of byte 7, 2 crossing the 8-byte window at byte 7/8 (64
    // bytes), 3 ending at the payload's last bit (64 bytes), 4 starting in
    // the middle of byte 2; 5 and 6 starting in byte 0 or byte 3 (16 bytes)
    // so that signals of 58 bits and more span nine bytes, with as many bits
    // as they can in the first one.
    QTest::addColumn<int>("position");
    const char* names[] = { "first bit", "end of byte 7", "across window", "end of payload", "mid byte",
                            "nine bytes from byte 0", "nine bytes from byte 3" };
    for (int le = 1; le >= 0; --le) {
        for (int position = 0; position < 7; ++position) {
            const int size = (position == 2 || position == 3) ? 64 : (position >= 5 ? 16 : 8);
            QTest::addRow("%s %s", le ? "intel" : "motorola", names[position]) << size << bool(le) << position;
        }
    }
}

// Every length 1 to 64 at the edge positions: the CAN, J1939 and FlexRay
// extraction (per signal and per message) equal the reference bit walk, and
// one byte less payload tells the decoder that the signal is not in the
// frame.
void TestKyDBCExtraction::everyLengthAtEdges()
{
    QFETCH(int, payloadSize);
    QFETCH(bool, littleEndian);
    QFETCH(int, position);
    const QByteArray payload = pattern(payloadSize);
    const auto* data = reinterpret_cast<const uchar*>(payload.constData());
    KyCANIdTranslator can;
    KyJ1939IdTranslator j1939;
    KyFlexRayIdTranslator flexRay;

    for (uint length = 1; length <= 64; ++length) {
        uint lastByte = 0;
        uint start = 0;
        if (littleEndian) {
            uint lsb = 0;
            switch (position) {
            case 0: lsb = 0; break;
            case 1: lsb = 64 - length; break;
            case 2: lsb = 60 - qMin(length, 60u) / 2; break;
            case 3: lsb = 512 - length; break;
            case 5: lsb = length >= 58 ? 65 - length : 7; break;
            case 6: lsb = 24 + (length >= 58 ? 65 - length : 7); break;
            default: lsb = 20; break;
            }
            if (position == 2 && lsb + length <= 64)
                lsb = 64 - length + 1 > 63 ? 63 : 64 - length + 1; // still crossing bit 63/64
            start = lsb;
            lastByte = (lsb + length - 1) / 8;
        } else {
            switch (position) {
            case 0: start = 7; break;
            case 1: start = motorolaStartEndingAt(7, length); break;
            case 2: start = motorolaStartEndingAt(8 + (length - 1) / 16, length); break;
            case 3: start = motorolaStartEndingAt(63, length); break;
            case 5: start = length >= 58 ? length - 58 : 0; break;
            case 6: start = 24 + (length >= 58 ? length - 58 : 0); break;
            default: start = 20; break;
            }
            const uint sequentialMsb = 8 * (start / 8) + 7 - start % 8;
            lastByte = (sequentialMsb + length - 1) / 8;
        }
        if (lastByte >= uint(payloadSize))
            continue; // position 4 of long Motorola signals runs off 8 bytes
        // Only now: the reference walk reads every bit up to lastByte.
        const quint64 expected =
            littleEndian ? referenceIntel(payload, start, length) : referenceMotorola(payload, start, length);
        Signal signal(start, length, littleEndian);
        const QString where = QStringLiteral("length %1 start %2").arg(length).arg(start);

        quint64 raw = 0;
        QVERIFY2(extract(can, data, payloadSize, signal.s, raw), qPrintable(where));
        QVERIFY2(raw == expected, qPrintable(where + QStringLiteral(" can")));
        QVERIFY2(can.calculateRawValue(payload, signal.s) == expected, qPrintable(where + QStringLiteral(" can window")));
        QVERIFY2(extract(j1939, data, payloadSize, signal.s, raw) && raw == expected,
                 qPrintable(where + QStringLiteral(" j1939")));

        // FlexRay names the most significant bit of little-endian signals.
        Signal flexSignal(littleEndian ? start + length - 1 : start, length, littleEndian);
        QVERIFY2(extract(flexRay, data, payloadSize, flexSignal.s, raw) && raw == expected,
                 qPrintable(where + QStringLiteral(" flexray")));
        QVERIFY2(flexRay.calculateRawValue(payload, flexSignal.s) == expected, qPrintable(where));

        // The frame ends one byte before the signal's last bit.
        QVERIFY2(!extract(can, data, int(lastByte), signal.s, raw), qPrintable(where));
        QVERIFY2(!extract(j1939, data, int(lastByte), signal.s, raw), qPrintable(where));
        QVERIFY2(!extract(flexRay, data, int(lastByte), flexSignal.s, raw), qPrintable(where));
    }
}

void TestKyDBCExtraction::canWindowRules_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<uint>("start");
    QTest::addColumn<uint>("length");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<quint64>("raw");
    QTest::addColumn<bool>("complete");
    const QByteArray p12 = QByteArray::fromHex("0102");
    QTest::newRow("intel byte 0") << p12 << 0u << 8u << true << quint64(0x01) << true;
    QTest::newRow("intel nibble across bytes") << p12 << 4u << 8u << true << quint64(0x20) << true;
    QTest::newRow("motorola 16 bits") << p12 << 7u << 16u << false << quint64(0x0102) << true;
    QTest::newRow("motorola 12 bits from bit 0") << QByteArray::fromHex("0102") << 0u << 12u << false
                                                << quint64(0x810) << false;
    QTest::newRow("after a short payload reads 0") << p12 << 16u << 8u << true << quint64(0) << false;
    QTest::newRow("window after the payload") << p12 << 64u << 8u << true << quint64(0) << false;
    QTest::newRow("motorola needs a byte after the payload")
        << QByteArray::fromHex("0102030405060708") << 62u << 16u << false << ~quint64(0) << false;
    QTest::newRow("intel past the window without the next byte")
        << QByteArray::fromHex("0102030405060708") << 60u << 8u << true << ~quint64(0) << false;
    // Nine-byte Motorola signals keep the bits of their first byte.
    const QByteArray topNibble = QByteArray::fromHex("0f") + QByteArray(15, '\0');
    QTest::newRow("motorola 64 bits from bit 0") << topNibble << 0u << 64u << false
                                                 << quint64(0x8000000000000000ull) << true;
    QTest::newRow("motorola 64 bits from bit 3") << topNibble << 3u << 64u << false
                                                 << quint64(0xf000000000000000ull) << true;
    QTest::newRow("motorola 61 bits from bit 3") << topNibble << 3u << 61u << false
                                                 << quint64(0x1e00000000000000ull) << true;
}

// The documented window reading of the CAN translator, and whether the
// decoders take the signal as present.
void TestKyDBCExtraction::canWindowRules()
{
    QFETCH(QByteArray, payload);
    QFETCH(uint, start);
    QFETCH(uint, length);
    QFETCH(bool, littleEndian);
    QFETCH(quint64, raw);
    QFETCH(bool, complete);
    Signal signal(start, length, littleEndian);
    KyCANIdTranslator can;
    QCOMPARE(can.calculateRawValue(payload, signal.s), raw);
    quint64 extracted = 0;
    QCOMPARE(extract(can, reinterpret_cast<const uchar*>(payload.constData()), payload.size(), signal.s, extracted),
             complete);
}

void TestKyDBCExtraction::flexRayBoundaries_data()
{
    QTest::addColumn<uint>("start");
    QTest::addColumn<uint>("length");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<quint64>("raw");
    // Payload 11 22 33 44 55 66 77 88.
    QTest::newRow("intel first byte (start = length - 1)") << 7u << 8u << true << quint64(0x11);
    QTest::newRow("intel last byte of the frame") << 63u << 8u << true << quint64(0x88);
    QTest::newRow("intel nibble across bytes") << 11u << 8u << true << quint64(0x21);
    QTest::newRow("intel longer than its start bit") << 6u << 8u << true << quint64(0);
    QTest::newRow("motorola start 7 length 8") << 7u << 8u << false << quint64(0x11);
    QTest::newRow("motorola ending at the last bit") << motorolaStartEndingAt(7, 16) << 16u << false
                                                     << quint64(0x7788);
    QTest::newRow("motorola whole frame") << 7u << 64u << false << quint64(0x1122334455667788ull);
}

// Hand-made frames for the FlexRay bit rules at the frame's edges.
void TestKyDBCExtraction::flexRayBoundaries()
{
    QFETCH(uint, start);
    QFETCH(uint, length);
    QFETCH(bool, littleEndian);
    QFETCH(quint64, raw);
    const QByteArray payload = QByteArray::fromHex("1122334455667788");
    Signal signal(start, length, littleEndian);
    KyFlexRayIdTranslator flexRay;
    QCOMPARE(flexRay.calculateRawValue(payload, signal.s), raw);
    quint64 extracted = 0;
    const bool present = extract(flexRay, reinterpret_cast<const uchar*>(payload.constData()), payload.size(),
                                 signal.s, extracted);
    QCOMPARE(present ? extracted : quint64(0), raw);
}

// J1939 transport-protocol payloads: signals far beyond the first eight
// bytes, and the documented window reading of big-endian signals.
void TestKyDBCExtraction::j1939TransportPayload()
{
    const QByteArray payload = pattern(1785);
    KyJ1939IdTranslator j1939;
    Signal intel(8 * 1700 + 3, 17, true);
    QCOMPARE(j1939.calculateRawValue(payload, intel.s), referenceIntel(payload, 8 * 1700 + 3, 17));
    Signal motorola(8 * 1000 + 7, 32, false);
    QCOMPARE(j1939.calculateRawValue(payload, motorola.s), referenceMotorola(payload, 8 * 1000 + 7, 32));
    Signal beyond(8 * 1785, 8, true);
    QCOMPARE(j1939.calculateRawValue(payload, beyond.s), quint64(0));
}

QTEST_GUILESS_MAIN(TestKyDBCExtraction)
#include "tst_kydbcextraction.moc"
