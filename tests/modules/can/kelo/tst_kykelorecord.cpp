#include <QtTest/QtTest>

#include "kykelobittiming.h"
#include "kykelorecord.h"

// Kelo records byte for byte and the bit-timing search with its encodings.

using namespace KyKelo;

namespace {
QByteArray bytes(const Record& r)
{
    return QByteArray(reinterpret_cast<const char*>(r.b), RecordSize);
}
// A 32-byte record from "index:value" pairs; every other byte zero.
QByteArray expect(std::initializer_list<std::pair<int, int>> set)
{
    QByteArray b(RecordSize, 0);
    for (const auto& p : set)
        b[p.first] = char(p.second);
    return b;
}
const uint8_t Data64[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                            22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
                            44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
} // namespace

class TestKyKeloRecord : public QObject
{
    Q_OBJECT
private slots:
    void builtRecords_data()
    {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("can open fd non-iso") << bytes(canOpen(2, 80, true, true))
                                             << expect({{0, 0x02}, {2, 2}, {3, 80}, {4, 1}, {5, 1}});
        QTest::newRow("nominal timing ch0") << bytes(canBitTiming(1, 20, 2, 1, 1))
                                            << expect({{0, 0x07}, {2, 1}, {3, 19}, {4, 1}, {5, 0}, {6, 0}});
        // tseg1 5 splits into 2 + 3: word 2 = (2-1) | (5-2-1)<<3 | 0x80 | (2-1)<<8.
        QTest::newRow("ecan timing ch4") << bytes(canBitTimingEcan(4, true, 35, 5, 2, 3))
                                         << expect({{0, 0x07}, {2, 4}, {7, 1}, {8, 0x80 | 34}, {9, 0},
                                                    {10, 0x01 | 0x10 | 0x80}, {11, 0x01}});
        QTest::newRow("driver mode") << bytes(canDriverMode(3, 2)) << expect({{0, 0x2C}, {2, 3}, {3, 2}});
        const uint8_t d[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
        // Length 13: b10 carries 13 & 0x0F, only 8 data bytes go out.
        QTest::newRow("classic tx length 13")
                << bytes(classicTx(0x7F, 0x12345678, 0x04, 13, 1, d))
                << expect({{0, 0x08}, {1, 0x7F}, {2, 0x78}, {3, 0x56}, {4, 0x34}, {5, 0x12}, {6, 0x04}, {10, 13},
                           {11, 1}, {12, 1}, {13, 2}, {14, 3}, {15, 4}, {16, 5}, {17, 6}, {18, 7}, {19, 8}});
        QTest::newRow("lin master frame")
                << bytes(linMasterFrame(1, 0x3C, 0x1FF, d, 3))
                << expect({{0, 0x20}, {2, 0x3C}, {4, 0xFF}, {8, 3}, {9, 1}, {10, 1}, {11, 2}, {12, 3}});
        QTest::newRow("lin header") << bytes(linHeader(0, 0x11, 0x01020304))
                                    << expect({{0, 0x20}, {2, 0x11}, {3, 1}, {4, 4}, {5, 3}, {6, 2}, {7, 1}});
        QTest::newRow("lin response clipped to 8")
                << bytes(linResponse(1, 0x45, 2, d, 13))
                << expect({{0, 0x1D}, {2, 0x05}, {4, 2}, {8, 8}, {9, 1}, {10, 1}, {11, 2}, {12, 3}, {13, 4},
                           {14, 5}, {15, 6}, {16, 7}, {17, 8}});
        QTest::newRow("lin bit rate") << bytes(linBitRate(1, 19200)) << expect({{0, 0x1A}, {2, 1}, {4, 0x00}, {5, 0x4B}});
        QTest::newRow("lin clear response") << bytes(linClearResponse(1, 0x7F)) << expect({{0, 0x1E}, {2, 1}, {3, 0x3F}});
    }
    void builtRecords()
    {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, expected);
        QCOMPARE(built.toHex(' '), expected.toHex(' '));
    }

    void fdTransmitParts_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("parts");
        QTest::newRow("20 bytes: part 1 only") << 20 << 1;
        QTest::newRow("24 bytes: parts 1 and 2") << 24 << 2;
        QTest::newRow("48 bytes: parts 1 and 2") << 48 << 2;
        QTest::newRow("64 bytes: three parts") << 64 << 3;
    }
    void fdTransmitParts()
    {
        QFETCH(int, length);
        QFETCH(int, parts);
        Record r[3];
        QCOMPARE(fdTx(r, 5, 0x1ABCDEF, 0x0C | 0x10, length, 2, Data64), parts);
        QByteArray p1 = expect({{0, 0x14}, {1, 5}, {2, 0xEF}, {3, 0xCD}, {4, 0xAB}, {5, 0x01}, {6, 0x1C},
                                {10, length}, {11, 2}});
        for (int i = 0; i < qMin(length, 20); ++i)
            p1[12 + i] = char(i);
        QCOMPARE(bytes(r[0]).toHex(' '), p1.toHex(' '));
        if (parts >= 2) {
            QByteArray p2 = expect({{0, 0x15}, {1, 5}, {2, length}, {3, 2}});
            for (int i = 20; i < qMin(length, 48); ++i)
                p2[4 + i - 20] = char(i);
            QCOMPARE(bytes(r[1]).toHex(' '), p2.toHex(' '));
        }
        if (parts == 3) {
            QByteArray p3 = expect({{0, 0x16}, {1, 5}, {2, length}, {3, 2}});
            for (int i = 48; i < 64; ++i)
                p3[4 + i - 48] = char(i);
            QCOMPARE(bytes(r[2]).toHex(' '), p3.toHex(' '));
        }
    }

    void dataBitTiming_data()
    {
        QTest::addColumn<uint>("rate");
        QTest::addColumn<bool>("known");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("flag");
        QTest::newRow("500k") << 500000u << true << 31 << 1;
        QTest::newRow("833k") << 833000u << true << 18 << 1;
        QTest::newRow("1M") << 1000000u << true << 31 << 0;
        QTest::newRow("8M") << 8000000u << true << 0x0103 << 0;
        QTest::newRow("10M") << 10000000u << true << 2 << 0;
        QTest::newRow("2.5M not in table") << 2500000u << false << 0 << 0;
    }
    void dataBitTiming()
    {
        QFETCH(uint, rate);
        QFETCH(bool, known);
        QFETCH(int, value);
        QFETCH(int, flag);
        Record r;
        QCOMPARE(canDataBitTiming(r, 1, rate, 4, 3, 1, 1), known);
        if (!known) {
            QCOMPARE(bytes(r), QByteArray(RecordSize, 0));
            return;
        }
        QCOMPARE(bytes(r).toHex(' '), expect({{0, 0x2A}, {2, 1}, {3, 3}, {4, 2}, {5, 0}, {6, 0}, {12, value & 0xFF},
                                              {13, value >> 8}, {14, flag}})
                                              .toHex(' '));
    }

    void replies()
    {
        DeviceInfo info;
        info.capabilities = 0xA5;
        info.firmwareVersion = 0x010017;
        info.serialNumber = 0x11223344;
        info.canChannels = 4;
        info.linChannels = 2;
        info.clockKHz = 40000;
        const Record r = deviceInfoReply(info);
        QCOMPARE(bytes(r).toHex(' '), expect({{0, 4}, {2, 1}, {4, 0xA5}, {8, 0x17}, {10, 0x01}, {12, 0x44},
                                              {13, 0x33}, {14, 0x22}, {15, 0x11}, {16, 4}, {17, 2}, {20, 0x40},
                                              {21, 0x9C}})
                                              .toHex(' '));
        const DeviceInfo back = readDeviceInfo(r);
        QCOMPARE(back.serialNumber, info.serialNumber);
        QCOMPARE(back.firmwareVersion, info.firmwareVersion);
        QCOMPARE(back.clockKHz, 40000u);
        QCOMPARE(back.linChannels, 2);

        Record open = command(Reply);
        open.put64(4, 0x0102030405060708ull);
        open.put16(12, 31);
        open.b[14] = 0; // 0 counts as 1
        const CanOpenReply o = readCanOpenReply(open);
        QCOMPARE(o.startTimeUs, 0x0102030405060708ull);
        QCOMPARE(int(o.maxOutstanding), 31);
        QCOMPARE(int(o.divisor), 1);

        Record clock = command(Reply);
        clock.put64(4, uint64_t(-8000));
        clock.b[17] = 80;
        QCOMPARE(readChannelClockUs(clock), int64_t(-100));
    }

    void debugText_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("text");
        QTest::newRow("ended by zero") << QByteArray("boot ok\0junk", 12) << QStringLiteral("boot ok");
        QTest::newRow("30 characters, no zero") << QByteArray(30, 'x') << QString(30, QLatin1Char('x'));
    }
    void debugText()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, text);
        Record r = command(DebugText);
        std::memcpy(r.b + 2, payload.constData(), size_t(qMin(payload.size(), 30)));
        char out[31];
        QCOMPARE(readDebugText(r, out), text.size());
        QCOMPARE(QString::fromLatin1(out), text);
    }

    void clockRecord()
    {
        uint8_t c[16] = {16, 9, 9, 9, 9, 9, 0x10, 0x27, 0, 0, 0, 0, 0, 0, 80, 3};
        ClockRecord r = readClockRecord(c);
        QVERIFY(r.valid);
        QCOMPARE(r.ticks, uint64_t(10000));
        QCOMPARE(int(r.ticksPerUs), 80);
        QCOMPARE(int(r.overflows), 3);
        c[0] = 15;
        QVERIFY(!readClockRecord(c).valid);
    }

    void linParityAndChecksum_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("pid");
        QTest::newRow("0x3C") << 0x3C << 0x3C;
        QTest::newRow("0x01") << 0x01 << 0xC1;
        QTest::newRow("0x00") << 0x00 << 0x80;
        QTest::newRow("0x3F") << 0x3F << 0xBF;
        QTest::newRow("upper bits ignored") << 0x41 << 0xC1;
    }
    void linParityAndChecksum()
    {
        QFETCH(int, id);
        QFETCH(int, pid);
        QCOMPARE(int(linProtectedId(uint8_t(id))), pid);
        // End-around carry: 0xFF + 0x02 = 0x101 -> 0x02, inverted 0xFD.
        const uint8_t data[2] = {0xFF, 0x02};
        QCOMPARE(int(linClassicChecksum(data, 2)), 0xFD);
        // 0xC1 + 0xFF = 0x1C0 -> 0xC1; + 0x02 = 0xC3; inverted 0x3C.
        QCOMPARE(int(linEnhancedChecksum(0xC1, data, 2)), 0x3C);
    }

    void bitTiming_data()
    {
        QTest::addColumn<uint>("rate");
        QTest::addColumn<int>("sp");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("tseg1");
        QTest::addColumn<int>("tseg2");
        QTest::addColumn<int>("prescaler");
        QTest::newRow("500k 75% four quanta") << 500000u << 75 << 0 << true << 2 << 1 << 20;
        QTest::newRow("500k 80%") << 500000u << 80 << 0 << true << 3 << 1 << 16;
        QTest::newRow("1M 80%") << 1000000u << 80 << 0 << true << 3 << 1 << 8;
        QTest::newRow("2M 80% data phase") << 2000000u << 80 << 1 << true << 3 << 1 << 4;
        QTest::newRow("125k 75% ecan 35 MHz") << 125000u << 75 << 2 << true << 5 << 2 << 35;
        QTest::newRow("83333 near match") << 83333u << 80 << 0 << true << 3 << 1 << 96;
        QTest::newRow("rate too high for any T") << 20000000u << 80 << 0 << false << 0 << 0 << 0;
        // 100 % can only be approached: the highest sample point of the list.
        QTest::newRow("sample point 100") << 1000000u << 100 << 0 << true << 38 << 1 << 1;
    }
    void bitTiming()
    {
        QFETCH(uint, rate);
        QFETCH(int, sp);
        QFETCH(int, mode);
        QFETCH(bool, found);
        BitTiming t;
        QCOMPARE(computeBitTiming(rate, sp, mode, t), found);
        if (!found)
            return;
        QTEST(t.tseg1, "tseg1");
        QTEST(t.tseg2, "tseg2");
        QTEST(t.prescaler, "prescaler");
        const int T = 1 + t.tseg1 + t.tseg2;
        const double clock = mode == 2 ? 35e6 : mode == 3 ? 17.5e6 : 40e6;
        QVERIFY(qAbs(clock / (double(t.prescaler) * T) / rate - 1.0) < (mode == 1 ? 0.03 : 0.001));
    }
};

QTEST_GUILESS_MAIN(TestKyKeloRecord)
#include "tst_kykelorecord.moc"
