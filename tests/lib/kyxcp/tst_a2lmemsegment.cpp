// Memory segments: MEMORY_SEGMENT blocks read from a file, the image's
// bounds, and image bytes to typed values in both byte orders.
#include <QtTest/QtTest>

#include "a2lmemsegment.h"
#include "a2lmodule.h"
#include "a2lparser.h"
#include "kytestpaths.h"

#include <QtCore/QTemporaryDir>

#include <cstring>

// Two tests go through A2lParser to see how segments are named and filled from text. Most of the
// others build a segment directly with setProperties(address, size, name) and work on its image or
// on a caller's buffer; swaps() needs no segment at all.
class TestA2lMemSegment : public QObject
{
    Q_OBJECT

private slots:
    void blocksFromFile();
    void namesRunOut();
    void imageBounds();
    void rangeOutsideSegment_data();
    void rangeOutsideSegment();
    void bytesToValue_data();
    void bytesToValue();
    void valueToBytes_data();
    void valueToBytes();
    void swaps();
};

// Cal three times (renamed Cal1, Cal2), a memory type "MIXED" outside the
// list, an IF_DATA inside a segment, MOD_COMMON BYTE_ORDER MSB_FIRST.
void TestA2lMemSegment::blocksFromFile()
{
    A2lParser parser;
    // The spy must be connected before read(), since the signals are emitted during the read and
    // are not kept for later.
    QSignalSpy errors(&parser, &A2lParser::error);
    QCOMPARE(parser.read(kyTestDataDir() + QStringLiteral("/a2l/memsegments.a2l")), 0);
    // The unknown memory type is the one error, and the result is still 0. The renamed Cal
    // segments raise none and do not count as duplicates below.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Unexpected token \"MIXED\""));
    // The second signal argument is the position in the data file, so inserting lines above the
    // MIXED segment changes this number.
    QCOMPARE(errors.at(0).at(1).toInt(), 23);
    QCOMPARE(parser.getDuplicateSymbolCount(), 0);

    const auto segments = parser.getDefaultModule()->getMemorySegments();
    QCOMPARE(segments.keys(), (QStringList{"Cal", "Cal1", "Cal2", "Mixed"}));

    const QSharedPointer<A2lMemSegment> cal = segments.value("Cal");
    QVERIFY(cal->isValid());
    QCOMPARE(cal->longIdentifier(), QStringLiteral("calibration data"));
    QCOMPARE(cal->programType(), A2lMemSegment::DATA);
    QCOMPARE(cal->memoryType(), A2lMemSegment::FLASH);
    QCOMPARE(cal->attribute(), A2lMemSegment::INTERN);
    QCOMPARE(cal->getAddress(), 0x1000u);
    QCOMPARE(cal->getSize(), 0x100u);
    // Offsets are indexed from 0; a segment has five of them, and index 4, checked on Cal1, is the
    // last.
    QCOMPARE(cal->offset(0), -1);
    // Reading a description creates no image; a segment gets one later, when its bytes are first
    // asked for by pointer.
    QVERIFY(!cal->hasDataPointer());

    const QSharedPointer<A2lMemSegment> second = segments.value("Cal1");
    QCOMPARE(second->longIdentifier(), QStringLiteral("second of the name"));
    QCOMPARE(second->programType(), A2lMemSegment::CODE);
    QCOMPARE(second->memoryType(), A2lMemSegment::ROM);
    QCOMPARE(second->attribute(), A2lMemSegment::EXTERN);
    QCOMPARE(second->offset(4), 4);

    const QSharedPointer<A2lMemSegment> third = segments.value("Cal2");
    QCOMPARE(third->longIdentifier(), QStringLiteral("third of the name"));
    // The address has its top bit set, so it holds only if it is kept unsigned all the way.
    QCOMPARE(third->getAddress(), 0x80001000u);
    QCOMPARE(third->programType(), A2lMemSegment::VARIABLES);

    const QSharedPointer<A2lMemSegment> mixed = segments.value("Mixed");
    QVERIFY(mixed->isValid());
    // The word outside the list leaves the memory type at 0. The attribute behind it in the block
    // is still read, so the segment is complete apart from that one property.
    QCOMPARE(int(mixed->memoryType()), 0);
    QCOMPARE(mixed->programType(), A2lMemSegment::OFFLINE_DATA);
    QCOMPARE(mixed->attribute(), A2lMemSegment::EXTERN);

    // The module's byte order reaches every segment: 12 34 reads as 0x1234.
    for (const auto& segment : segments)
        QCOMPARE(int(segment->byteOrder()), 1);
    unsigned char bytes[2] = {0x12, 0x34};
    // Type 3 is UWORD. High byte first gives 0x1234 = 4660; the other order would give 0x3412 =
    // 13330.
    QCOMPARE(cal->byteArrayToVariant(bytes, A2lDataType(3)).toDouble(), 4660.0);
}

// Cal, Cal1 ... Cal299 are taken: the next Cal keeps Cal299 and is refused
// as a duplicate (and freed once); the first Cal299 stays.
void TestA2lMemSegment::namesRunOut()
{
    QByteArray text = "/begin PROJECT P \"\"\n/begin MODULE M \"\"\n";
    // The loop writes 301 blocks, and the long identifier holds the block's index, so the checks
    // can tell which block ended up under which name. The blocks share address 0 and size 16; the
    // single error expected below shows that overlap by itself is not reported.
    for (int i = 0; i <= 300; ++i)
        text += "/begin MEMORY_SEGMENT Cal \"" + QByteArray::number(i)
            + "\" DATA RAM INTERN 0 16 0 0 0 0 0\n/end MEMORY_SEGMENT\n";
    text += "/end MODULE\n/end PROJECT\n";
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("many.a2l")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing flushes the text to disk; the parser opens the file by name and would otherwise see
    // a part of it or nothing.
    file.close();

    A2lParser parser;
    QSignalSpy errors(&parser, &A2lParser::error);
    QCOMPARE(parser.read(file.fileName()), 0);
    QCOMPARE(parser.getDuplicateSymbolCount(), 1);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Cal299 mem-segment is already defined in module M"));
    const auto segments = parser.getDefaultModule()->getMemorySegments();
    QCOMPARE(segments.size(), 300);
    // Block 299 took the name Cal299 first. If block 300 had replaced it, the identifier would
    // read "300".
    QCOMPARE(segments.value("Cal299")->longIdentifier(), QStringLiteral("299"));
    QCOMPARE(segments.value("Cal17")->longIdentifier(), QStringLiteral("17"));
}

void TestA2lMemSegment::imageBounds()
{
    A2lMemSegment segment;
    segment.setProperties(0x4000, 16, QStringLiteral("S"));
    QVERIFY(segment.isValid());

    unsigned char buf[2] = {0, 0};
    // A read inside the bounds works before an image exists: it returns the fill value 0x55 and
    // must not create the image as a side effect. buf starts as zeros, so the 0x55 can only come
    // from the call.
    QVERIFY(segment.readDataByAddress(0x4004, 2, buf));
    QCOMPARE(buf[0], 0x55);
    QCOMPARE(buf[1], 0x55);
    QVERIFY(!segment.hasDataPointer());

    // The valid addresses are 0x4000 to 0x400F: start + size is already outside, and so is the
    // byte before the start.
    QVERIFY(!segment.getDataPointer(0x4000 + 16));
    QVERIFY(!segment.getDataPointer(0x4000 - 1));
    // Asking for a pointer inside the bounds creates the image, filled with 0x55. The returned
    // address is the image start plus the distance from the segment start, here 15.
    unsigned char* last = segment.getDataPointer(0x4000 + 15);
    QVERIFY(segment.hasDataPointer());
    QCOMPARE(last, segment.getDataPointer() + 15);
    QCOMPARE(*last, 0x55);

    const unsigned char value[2] = {0xab, 0xcd};
    // These are the last two bytes, 0x400E and 0x400F, so the write ends exactly on the bound and
    // must be accepted.
    QVERIFY(segment.writeDataToAddress(0x400e, 2, value));
    QVERIFY(segment.readDataByAddress(0x400e, 2, buf));
    QCOMPARE(buf[0], 0xab);
    QCOMPARE(buf[1], 0xcd);

    // clear() drops the image as well as the properties, so the pointer in last is not used after
    // this point.
    segment.clear();
    QVERIFY(!segment.isValid());
    QVERIFY(!segment.hasDataPointer());
    QCOMPARE(segment.getSize(), 0u);
}

// An element that reaches past either end of the segment is neither read
// nor written: the read gives zeros, the image keeps its bytes.
void TestA2lMemSegment::rangeOutsideSegment_data()
{
    QTest::addColumn<qlonglong>("address");
    QTest::addColumn<int>("length");
    // Only 0x400F lies inside, yet the whole element is refused rather than cut short. The next
    // row is the mirror case, with only its second byte inside.
    QTest::newRow("past the end") << 0x400fLL << 2;
    QTest::newRow("before the start") << 0x3fffLL << 2;
    QTest::newRow("longer than the segment") << 0x4000LL << 17;
    QTest::newRow("wholly after") << 0x5000LL << 1;
}

void TestA2lMemSegment::rangeOutsideSegment()
{
    QFETCH(qlonglong, address);
    QFETCH(int, length);
    A2lMemSegment segment;
    segment.setProperties(0x4000, 16, QStringLiteral("S"));
    // A known pattern is set first, different from both the 0x55 fill and the 0x99 the test tries
    // to write, so a stray byte shows up.
    std::memset(segment.getDataPointer(), 0x11, 16);

    // The buffer starts as 0x77, so the zeros expected below prove that a refused read clears the
    // whole buffer and does not leave it as it was.
    QByteArray out(length, char(0x77));
    QVERIFY(!segment.readDataByAddress(address, ushort(length), reinterpret_cast<unsigned char*>(out.data())));
    QCOMPARE(out, QByteArray(length, '\0'));

    const QByteArray in(length, char(0x99));
    QVERIFY(!segment.writeDataToAddress(address, ushort(length), reinterpret_cast<const unsigned char*>(in.constData())));
    // The whole image is compared, which also catches a write that stored the part lying inside
    // before it failed.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(segment.getDataPointer()), 16), QByteArray(16, char(0x11)));
}

void TestA2lMemSegment::bytesToValue_data()
{
    // Order 1 is MSB_FIRST, 2 is MSB_LAST and 0 is no order given. The type numbers are those of
    // A2lDataType, as the row names show.
    QTest::addColumn<int>("byteOrder");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("resultType");
    QTest::addColumn<double>("value");

    QTest::newRow("UWORD MSB_FIRST") << 1 << 3 << QByteArray::fromHex("1234") << 3 << 4660.0;
    QTest::newRow("UWORD MSB_LAST") << 2 << 3 << QByteArray::fromHex("1234") << 3 << double(0x3412);
    // Without an order the bytes 12 34 give the same 0x3412 as MSB_LAST.
    QTest::newRow("UWORD no order") << 0 << 3 << QByteArray::fromHex("1234") << 3 << double(0x3412);
    QTest::newRow("SWORD MSB_FIRST") << 1 << 4 << QByteArray::fromHex("fffe") << 4 << -2.0;
    // 0xC8 is 200 unsigned; as a signed byte it is 200 - 256 = -56.
    QTest::newRow("SBYTE") << 1 << 2 << QByteArray::fromHex("c8") << 2 << -56.0;
    // All bits set must give 4294967295 and not -1, so the value may not pass through a signed
    // 32-bit type.
    QTest::newRow("ULONG MSB_FIRST") << 1 << 5 << QByteArray::fromHex("ffffffff") << 5 << 4294967295.0;
    QTest::newRow("SLONG MSB_LAST") << 2 << 6 << QByteArray::fromHex("feffffff") << 6 << -2.0;
    QTest::newRow("A_INT64 MSB_FIRST") << 1 << 8 << QByteArray::fromHex("fffffffffffffffe") << 8 << -2.0;
    QTest::newRow("A_UINT64 MSB_LAST") << 2 << 7 << QByteArray::fromHex("0001000000000000") << 7 << 256.0;
    // A 32-bit float comes back as type 10, FLOAT64, so callers cannot tell from the result how
    // wide the stored value was.
    QTest::newRow("FLOAT32 MSB_FIRST widens") << 1 << 9 << QByteArray::fromHex("3f800000") << 10 << 1.0;
    QTest::newRow("FLOAT32 MSB_LAST widens") << 2 << 9 << QByteArray::fromHex("0000c03f") << 10 << 1.5;
    QTest::newRow("FLOAT64 MSB_FIRST") << 1 << 10 << QByteArray::fromHex("4000000000000000") << 10 << 2.0;
    QTest::newRow("unknown type: 8 bytes, no swap") << 1 << 11 << QByteArray::fromHex("000000000000f03f") << 10
                                                   << 1.0;
}

void TestA2lMemSegment::bytesToValue()
{
    QFETCH(int, byteOrder);
    QFETCH(int, type);
    QFETCH(QByteArray, bytes);
    QFETCH(int, resultType);
    QFETCH(double, value);

    A2lMemSegment segment;
    // Address and size play no part here: the conversion works on the buffer passed in, not on the
    // image. bytes.data() detaches from the row's shared data, so the call gets a buffer of its
    // own.
    segment.setProperties(0, 16, QStringLiteral("S"));
    segment.setByteOrder(A2lEndian(byteOrder));
    // The other byte-order argument is not looked at.
    const A2lVariant v = segment.byteArrayToVariant(reinterpret_cast<unsigned char*>(bytes.data()), A2lDataType(type),
                                                    A2lEndian(byteOrder == 1 ? 2 : 1));
    QCOMPARE(int(v.type()), resultType);
    QCOMPARE(v.toDouble(), value);
}

void TestA2lMemSegment::valueToBytes_data()
{
    QTest::addColumn<int>("byteOrder");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("A_INT64 -2 MSB_FIRST") << 1 << 8 << -2.0 << QByteArray::fromHex("fffffffffffffffe");
    QTest::newRow("A_INT64 -2 MSB_LAST") << 2 << 8 << -2.0 << QByteArray::fromHex("feffffffffffffff");
    QTest::newRow("UWORD MSB_FIRST") << 1 << 3 << 4660.0 << QByteArray::fromHex("1234");
    // 4294967294 is 0xFFFFFFFE. Without an order its low byte FE comes first, as the reading
    // direction expects too.
    QTest::newRow("ULONG no order") << 0 << 5 << 4294967294.0 << QByteArray::fromHex("feffffff");
    QTest::newRow("FLOAT32 MSB_FIRST") << 1 << 9 << 1.0 << QByteArray::fromHex("3f800000");
    QTest::newRow("UBYTE") << 1 << 1 << 200.0 << QByteArray::fromHex("c8");
}

// Written bytes read back as the same value of the same type.
void TestA2lMemSegment::valueToBytes()
{
    QFETCH(int, byteOrder);
    QFETCH(int, type);
    QFETCH(double, value);
    QFETCH(QByteArray, bytes);

    A2lMemSegment segment;
    segment.setProperties(0, 16, QStringLiteral("S"));
    segment.setByteOrder(A2lEndian(byteOrder));
    unsigned char out[8];
    // The 0xEE filler marks the bytes the call has no business touching; the byte right behind a
    // shorter value is checked for it.
    std::memset(out, 0xee, sizeof out);
    segment.variantTobyteArray(out, A2lVariant(value, A2lDataType(type)), A2lDataType(type));
    // The bytes are compared before the round trip, because a wrong swap in both directions would
    // cancel out and still return the right value.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), bytes.size()), bytes);
    if (bytes.size() < 8)
        QCOMPARE(int(out[bytes.size()]), 0xee);

    const A2lVariant back = segment.byteArrayToVariant(out, A2lDataType(type));
    QCOMPARE(back.toDouble(), value);
    // FLOAT32 (9) is the one type in the table that does not come back as itself; it widens to
    // FLOAT64 (10).
    QCOMPARE(int(back.type()), type == 9 ? 10 : type);
}

void TestA2lMemSegment::swaps()
{
    unsigned int v32;
    const unsigned char in32[4] = {0x11, 0x22, 0x33, 0x44};
    // The value is built from bytes and compared as bytes, so the check holds whatever the host's
    // own byte order is.
    std::memcpy(&v32, in32, 4);
    const unsigned int r32 = A2lMemSegment::swap32(&v32);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&v32), 4), QByteArray::fromHex("44332211"));
    QCOMPARE(r32, v32);

    unsigned short v16 = 0x1234;
    // The swap changes the variable in place and also returns the new value, so both are compared.
    QCOMPARE(A2lMemSegment::swap16(&v16), (unsigned short)0x3412);
    QCOMPARE(v16, (unsigned short)0x3412);

    unsigned long long v64 = 0x0102030405060708ULL;
    QCOMPARE(A2lMemSegment::swap64(&v64), 0x0807060504030201ULL);
    QCOMPARE(v64, 0x0807060504030201ULL);
}

QTEST_GUILESS_MAIN(TestA2lMemSegment)
#include "tst_a2lmemsegment.moc"
