#include <QtTest/QtTest>

#include "kytrafficgencodec.h"

// The traffic generator's byte helpers: the raw-frame ID and DATA parser,
// CAN FD lengths, raw values and the placement of signals in payloads.

using namespace KyTrafficGenCodec;

class TestTrafficGenCodec : public QObject
{
    Q_OBJECT
private slots:
    void parseId_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<uint>("id");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<bool>("fd");
        QTest::addColumn<bool>("brs");

        QTest::newRow("decimal") << "123" << true << 123u << false << false << false;
        QTest::newRow("decimal x") << "123x" << true << 123u << true << false << false;
        QTest::newRow("decimal X") << "123X" << true << 123u << true << false << false;
        QTest::newRow("h hex") << "1FFh" << true << 0x1FFu << false << false << false;
        QTest::newRow("h hex f") << "1FFhf" << true << 0x1FFu << false << true << false;
        QTest::newRow("h hex xb") << "1FFhxb" << true << 0x1FFu << true << true << true;
        QTest::newRow("h hex bx") << "10Hbx" << true << 0x10u << true << true << true;
        QTest::newRow("h hex fx") << "10hFX" << true << 0x10u << true << true << false;
        QTest::newRow("decimal b") << "7b" << true << 7u << false << true << true;
        // After "0x" every hexadecimal digit belongs to the number.
        QTest::newRow("0x digits end in f") << "0x1FF" << true << 0x1FFu << false << false << false;
        QTest::newRow("0x digits end in b") << "0x7b" << true << 0x7Bu << false << false << false;
        QTest::newRow("0x x") << "0x1FFx" << true << 0x1FFu << true << false << false;
        QTest::newRow("0x xb") << "0x1FFxb" << true << 0x1FFu << true << true << true;
        QTest::newRow("0x bit 31") << "0x80000123" << true << 0x80000123u << false << false << false;
        QTest::newRow("0x empty") << "0x" << false << 0u << false << false << false;
        QTest::newRow("0x foreign suffix") << "0x12h" << false << 0u << false << false << false;
        QTest::newRow("0X is no prefix") << "0X12" << false << 0u << false << false << false;
        QTest::newRow("letters") << "abc" << false << 0u << false << false << false;
        QTest::newRow("above 32 bits") << "4294967296" << false << 0u << false << false << false;
        QTest::newRow("suffix only") << "x" << false << 0u << false << false << false;
    }

    void parseId()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        RawFrame frame;
        QCOMPARE(KyTrafficGenCodec::parseId(text, frame), ok);
        if (!ok)
            return;
        QTEST(frame.id, "id");
        QTEST(frame.extended, "extended");
        QTEST(frame.fd, "fd");
        QTEST(frame.bitRateSwitch, "brs");
    }

    void parseData_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("bad");

        QTest::newRow("decimal") << "1 2 3" << true << QByteArray("\x01\x02\x03", 3) << QString();
        QTest::newRow("hex forms") << "0x100 -1 10h" << true << QByteArray("\x00\xFF\x10", 3) << QString();
        QTest::newRow("several blanks") << "1    2" << true << QByteArray("\x01\x02", 2) << QString();
        QTest::newRow("H and 256") << "FFH 256" << true << QByteArray("\xFF\x00", 2) << QString();
        QTest::newRow("bad piece") << "1 zz 3" << false << QByteArray() << "zz";
        QTest::newRow("0X is decimal") << "0X10" << false << QByteArray() << "0X10";
    }

    void parseData()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QByteArray data;
        QString bad;
        QCOMPARE(KyTrafficGenCodec::parseData(text, data, bad), ok);
        if (ok)
            QTEST(data, "bytes");
        else
            QTEST(bad, "bad");
    }

    void canFDLength()
    {
        QList<int> allowed;
        for (int n = 0; n <= 70; ++n) {
            if (isCANFDLength(n))
                allowed << n;
        }
        QCOMPARE(allowed, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64}));
        QVERIFY(!isCANFDLength(-1));
    }

    void rawFromValue_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("length");
        QTest::addColumn<quint64>("raw");

        QTest::newRow("wraps") << 300.0 << 0.0 << 1.0 << 8 << quint64(0x2C);
        QTest::newRow("negative") << -1.0 << 0.0 << 1.0 << 8 << quint64(0xFF);
        QTest::newRow("truncates") << 2.9 << 0.0 << 1.0 << 8 << quint64(2);
        QTest::newRow("truncates toward zero") << -2.9 << 0.0 << 1.0 << 8 << quint64(0xFE);
        QTest::newRow("factor and offset") << 12.0 << 10.0 << 0.5 << 8 << quint64(4);
        QTest::newRow("64 bits") << -1.0 << 0.0 << 1.0 << 64 << ~quint64(0);
        QTest::newRow("length 0 is 64") << -1.0 << 0.0 << 1.0 << 0 << ~quint64(0);
        QTest::newRow("saturates") << 1e30 << 0.0 << 1.0 << 64 << quint64(0x7FFFFFFFFFFFFFFFull);
    }

    void rawFromValue()
    {
        QFETCH(double, value);
        QFETCH(double, offset);
        QFETCH(double, factor);
        QFETCH(int, length);
        QTEST(KyTrafficGenCodec::rawFromValue(value, offset, factor, length), "raw");
    }

    // Signals in payloads of any length; big-endian start bits name the most
    // significant bit in the database's numbering.
    void place_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("little");
        QTest::addColumn<quint64>("raw");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("big-endian byte 0") << 8 << 7 << 8 << false << quint64(0x12)
                                           << QByteArray::fromHex("1200000000000000");
        QTest::newRow("little-endian 16") << 8 << 0 << 16 << true << quint64(0x1234)
                                          << QByteArray::fromHex("3412000000000000");
        QTest::newRow("big-endian 16 across") << 8 << 7 << 16 << false << quint64(0x1234)
                                              << QByteArray::fromHex("1234000000000000");
        QTest::newRow("big-endian 12 mid-byte") << 4 << 3 << 12 << false << quint64(0xABC)
                                                << QByteArray::fromHex("0abc0000");
        QTest::newRow("little-endian 4 high nibble") << 2 << 4 << 4 << true << quint64(0xF)
                                                     << QByteArray::fromHex("f000");
        QTest::newRow("big-endian in a 16-byte payload") << 16 << 7 << 8 << false << quint64(0x5A)
                                                         << QByteArray::fromHex("5a000000000000000000000000000000");
        QTest::newRow("CAN FD byte 10") << 12 << 80 << 8 << true << quint64(0x77)
                                        << QByteArray::fromHex("000000000000000000007700");
        QTest::newRow("beyond the payload dropped") << 2 << 8 << 16 << true << quint64(0xBBAA)
                                                    << QByteArray::fromHex("00aa");
    }

    void place()
    {
        QFETCH(int, size);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(bool, little);
        QFETCH(quint64, raw);
        QFETCH(QByteArray, bytes);
        QByteArray payload(size, '\0');
        const Placement p{start, length, little};
        KyTrafficGenCodec::place(payload, p, raw);
        QCOMPARE(payload.toHex(), bytes.toHex());
        // The same bits read back (where they fit).
        if (!QTest::currentDataTag() || QByteArray(QTest::currentDataTag()) != "beyond the payload dropped")
            QCOMPARE(extract(payload, p), raw);
        // Rewriting replaces only the signal's bits.
        QByteArray ones(size, '\xFF');
        KyTrafficGenCodec::place(ones, p, 0);
        QByteArray mask(size, '\0');
        KyTrafficGenCodec::place(mask, p, ~quint64(0) >> (64 - length));
        for (int i = 0; i < size; ++i)
            QCOMPARE(quint8(ones.at(i)), quint8(~mask.at(i)));
    }

    void wireId()
    {
        QCOMPARE(KyTrafficGenCodec::wireId(0x123, 0xFFFFFFFF, 0), 0x123u);
        QCOMPARE(KyTrafficGenCodec::wireId(0x80000123u, 0xFFFFFFFF, 0), 0x80000123u);
        QCOMPARE(KyTrafficGenCodec::wireId(0x80000123u, 0xFF, 4), 0x80000230u);
        QCOMPARE(KyTrafficGenCodec::wireId(0x12, 0xFF, 36), 0x120u);
    }
};

QTEST_GUILESS_MAIN(TestTrafficGenCodec)
#include "tst_trafficgencodec.moc"
