/*
 * ISO-TP records are built directly from bytes, identifiers and flags, without a bus or a source,
 * and their decoded fields and display texts are compared with expected values. The mode passed
 * first decides where the addresses and the PCI byte are looked for, so most rows pair a mode with
 * a matching identifier. Rendering goes through lines(), which joins what a trace would draw; the
 * data functions feed the test functions of the same name. The tests share no state.
 */
#include <QtTest/QtTest>

#include "kyiso15765framedata.h"
#include "kyreference.h"

// The ISO-TP record: what it decodes from its bytes and identifier, and the
// texts a trace shows.
class TestKyISO15765FrameData : public QObject
{
    Q_OBJECT

    using R = KyISO15765FrameData;

    static QByteArray bytes(const char* hex) { return QByteArray::fromHex(hex); }

    // Every rendered line, joined by "|".
    static QString lines(R* r, int* first = nullptr)
    {
        // -2 is none of the values expected below (-1, 0 and 1), so a call that left the argument
        // untouched would show.
        int firstLine = -2;
        const int n = r->getNumberOfLinesToRender(firstLine);
        if (first)
            *first = firstLine;
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << r->getDataFormat(i);
        return out.join(QLatin1Char('|'));
    }

private slots:
    void rendering_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<uint>("id");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("taType"); // -2: leave as decoded
        QTest::addColumn<QString>("expected");

        // The low nibble of 02 is the size, 2. A frame in mode 0 decodes no addresses, so the PH,
        // SA and TA texts come from the setAddressing() call made when taType is not -2.
        QTest::newRow("single frame, physical") << 0 << 0x7E0u << 0x2u << bytes("021003") << 0
                                                << "PH SA f1 TA 01 Single Frame - Size 2|02 10 03";
        QTest::newRow("flow control") << 0 << 0x7E8u << 0x2u << bytes("300000") << -2
                                      << "Flow Control - Block Size 0 - Separation Time 0|30 00 00";
        // Low nibble 1 of the first byte is shown as WAIT, 08 is the block size and 0x14 the
        // separation time, 20.
        QTest::newRow("flow control wait") << 0 << 0x7E8u << 0x2u << bytes("310814") << -2
                                           << "Flow Control - WAIT - Block Size 8 - Separation Time 20|31 08 14";
        // In mode 3 the first byte is the address extension, shown as AE 55, and the PCI byte 21
        // follows it. In mode 1 the same bytes are shifted alike, but no AE is shown.
        QTest::newRow("mixed consecutive") << 3 << 0x7E0u << 0x2u << bytes("5521aabb") << -2
                                           << "Consecutive Frame - AE 55 - Sequence Nr 1|55 21 aa bb";
        QTest::newRow("extended consecutive") << 1 << 0x7E0u << 0x2u << bytes("5521aabb") << -2
                                              << "Consecutive Frame - Sequence Nr 1|55 21 aa bb";
        // The size is the low nibble of the first byte followed by the second: 0xF and 0xFF give
        // 0xFFF, 4095.
        QTest::newRow("first frame 4095") << 0 << 0x7E0u << 0x2u << bytes("1fff000102030405") << -2
                                          << "First Frame - Size 4095|1f ff 00 01 02 03 04 05";
        QTest::newRow("fixed functional") << 2 << 0x18DB33F1u << 0x4u << bytes("0201") << -2
                                          << "FN SA f1 TA 33 Single Frame - Size 2|02 01";
        QTest::newRow("mixed 29-bit physical") << 3 << 0x18CE10F1u << 0x4u << bytes("55021003") << -2
                                               << "PH SA f1 TA 10 Single Frame - AE 55 - Size 2|55 02 10 03";
        // Flag 0x20 replaces the data line with "Error frame", while the header is still decoded
        // from the bytes.
        QTest::newRow("error frame") << 0 << 0x7E0u << 0x22u << bytes("0210") << -2
                                     << "Single Frame - Size 2|Error frame";
    }

    void rendering()
    {
        QFETCH(int, mode);
        QFETCH(uint, id);
        QFETCH(uint, flags);
        QFETCH(QByteArray, data);
        QFETCH(int, taType);
        QFETCH(QString, expected);
        KyReference<R> r(R::fromFrame(mode, id, data, flags, 0, 0));
        // The marker is -2 because -1 is a real value: it is what decoding leaves when the type of
        // target address is not known.
        if (taType != -2)
            r->setAddressing(0xF1, 0x01, taType);
        int first = 0;
        QCOMPARE(lines(r.data(), &first), expected);
        QCOMPARE(first, (flags & 0x20) ? -1 : 1);
    }

    void unknownPciRendersAlone()
    {
        // The constructor takes the PCI type, 9, as given. Although addressing is set next, the
        // header is expected without the PH, SA and TA part.
        KyReference<R> r(new R(0, 0x7E0, 0, 9, bytes("9102"), 0x2, 0, 0));
        r->setAddressing(0xF1, 0x01, 0);
        QCOMPARE(lines(r.data()), QStringLiteral("Invalid PCI: 9|91 02"));
    }

    void messageLines_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("dataLines");
        QTest::addColumn<bool>("ellipsis");
        // A line holds 16 bytes, so 160 bytes fill 10 lines and 170 add a partial eleventh. 176
        // would fill eleven lines: from there on 10 are shown, followed by "...".
        QTest::newRow("160") << 160 << 10 << false;
        QTest::newRow("170") << 170 << 11 << false;
        QTest::newRow("176") << 176 << 10 << true;
        QTest::newRow("4095") << 4095 << 10 << true;
        QTest::newRow("0") << 0 << 0 << false;
    }

    void messageLines()
    {
        QFETCH(int, size);
        QFETCH(int, dataLines);
        QFETCH(bool, ellipsis);
        KyReference<R> r(R::message(0, 0x7E0, R::Message, QByteArray(size, char(0xAB)), 0x2, 0, 0,
                                    QStringLiteral("ERROR: Timeout receiving data")));
        int first = -2;
        const int n = r->getNumberOfLinesToRender(first);
        // A message without addressing has no header line.
        QCOMPARE(first, 0);
        // The final 1 is the annotation, which comes last: 170 bytes give 11 + 0 + 1 = 12 lines,
        // and 176 give 10 + 1 + 1 = 12.
        QCOMPARE(n, dataLines + (ellipsis ? 1 : 0) + 1);
        QCOMPARE(r->getDataFormat(n - 1), QStringLiteral("ERROR: Timeout receiving data"));
        if (ellipsis)
            QCOMPARE(r->getDataFormat(n - 2), QStringLiteral("..."));
        // Sixteen bytes take 32 hex digits and 15 spaces between them, 47 characters.
        if (size >= 16)
            QCOMPARE(r->getDataFormatMaxLength(), 47);
    }

    void columns()
    {
        KyReference<R> ext(R::fromFrame(2, 0x18DA01F1, bytes("0201"), 0x4 | 0x40 | 0x400 | 0x1, 3723004005LL, 7));
        QCOMPARE(ext->getIDFormat(), QStringLiteral("18da01f1x"));
        QCOMPARE(ext->getFlagsFormat(), QStringLiteral("Tx*SR--"));
        // The time is in microseconds: 3723 s is 1 h, 2 min and 3 s, and of the remaining 4005 us
        // only the 4 full milliseconds are shown.
        QCOMPARE(ext->getTimeFormat(), QStringLiteral("01:02:03.004"));
        QCOMPARE(ext->getDLCFormat(), QStringLiteral("   2"));
        KyReference<R> std(R::fromFrame(0, 0x7E0, bytes("0201"), 0, 0, 0));
        QCOMPARE(std->getIDFormat(), QStringLiteral("000007e0"));
        QCOMPARE(std->getFlagsFormat(), QStringLiteral("   ----"));
    }

    void decoding_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<uint>("id");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("pci");
        QTest::addColumn<int>("sa");
        QTest::addColumn<int>("ta");
        QTest::addColumn<int>("taType");
        QTest::addColumn<uint>("flagsOut");

        QTest::newRow("normal") << 0 << 0x7E0u << 0x2u << bytes("1014") << 1 << 0 << 0 << -1 << 0x2u;
        // Byte 0, 0x10, is the target, so the PCI type comes from the second byte: 0x21 gives 2.
        QTest::newRow("extended: target in byte 0") << 1 << 0x600u << 0x2u << bytes("1021") << 2 << 0 << 0x10
                                                    << -1 << 0x2u;
        QTest::newRow("fixed physical") << 2 << 0x18DA10F1u << 0x4u << bytes("30") << 3 << 0xF1 << 0x10 << 0
                                        << 0x4u;
        // 18DC is neither the physical 18DA nor the functional 18DB: source and target are still
        // read from the low two bytes, but the type stays -1.
        QTest::newRow("fixed other kind") << 2 << 0x18DC10F1u << 0x4u << bytes("30") << 3 << 0xF1 << 0x10 << -1
                                          << 0x4u;
        // The low bytes 33 and F1 are target and source, and 18CD makes the type 1. Decoding adds
        // 0x20000 for the address extension, hence 0x20004.
        QTest::newRow("mixed 29-bit functional") << 3 << 0x18CD33F1u << 0x4u << bytes("5501") << 0 << 0xF1 << 0x33
                                                 << 1 << 0x20004u;
        QTest::newRow("mixed 11-bit") << 3 << 0x7E0u << 0x2u << bytes("5501") << 0 << 0 << 0 << -1 << 0x20002u;
        QTest::newRow("empty frame") << 0 << 0x7E0u << 0x2u << QByteArray() << 0 << 0 << 0 << -1 << 0x2u;
    }

    void decoding()
    {
        QFETCH(int, mode);
        QFETCH(uint, id);
        QFETCH(uint, flags);
        QFETCH(QByteArray, data);
        KyReference<R> r(R::fromFrame(mode, id, data, flags, 0, 0));
        // QTEST needs the type of the column exactly, which is why the other getters are cast to
        // int or uint.
        QTEST(r->getPci(), "pci");
        QTEST(int(r->getSA()), "sa");
        QTEST(int(r->getTA()), "ta");
        QTEST(r->getTAType(), "taType");
        QTEST(uint(r->getFlags()), "flagsOut");
    }

    void cloneIsEqual()
    {
        KyReference<R> r(R::fromFrame(3, 0x18CE10F1, bytes("5521aabbccddeeff"), 0x4, 11, 12,
                                      QStringLiteral("ERROR: non matching address extension")));
        KyReference<KySAEData> copy = KyReference<KySAEData>::adopt(r->clone());
        QVERIFY(copy->equals(r.data()));
        QCOMPARE(lines(static_cast<R*>(copy.data())), lines(r.data()));
        QCOMPARE(copy->getTypeID(), Q_UINT64_C(0xB9975A35AFC5C86E));
        // This record differs from r in its last number, 13 instead of 12, and in having no
        // annotation; either difference may make equals() false.
        KyReference<R> other(R::fromFrame(3, 0x18CE10F1, bytes("5521aabbccddeeff"), 0x4, 11, 13));
        QVERIFY(!other->equals(r.data()));
    }
};

QTEST_MAIN(TestKyISO15765FrameData)
#include "tst_kyiso15765framedata.moc"
