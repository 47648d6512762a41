// Writing BLF files: the bytes of the header, the objects and the log
// containers, the sizes and counts filled in at close, and faults reported.
#include "blftestfile.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

using namespace Vector::BLF;
using namespace blftest;

// The test data tables carry this pointer type as a column, and QFETCH finds it through its
// metatype. The macro specialises a Qt template, so it has to stand outside the unnamed namespace
// and ahead of the first addColumn that uses the type.
Q_DECLARE_METATYPE(std::shared_ptr<Vector::BLF::ObjectHeaderBase>)

namespace {

// One log container as containers() finds it in the raw bytes. The numbers are copied from the
// container's own header, so a test can hold them against the payload and against the file header.
struct ContainerInfo
{
    // Counted from the start of the file, so it compares directly with the closing container
    // offset that the file header stores at byte 72.
    int offset;
    // Includes the 32 header bytes but not the padding behind the container: an empty compressed
    // container has 40, which is 32 + 8 bytes of zlib data.
    quint32 objectSize;
    // 0 means the payload is stored as it is, 2 means it is a zlib stream.
    quint16 method;
    // Length of the payload before compression, without the 32 header bytes.
    quint32 length;
    QByteArray payload; // inflated
};

// The log containers of a file, walked by the rules of the format.
QVector<ContainerInfo> containers(const QByteArray &file)
{
    QVector<ContainerInfo> list;
    // The file header is 144 bytes long, so the first container starts right behind it.
    int at = 144;
    // A container needs its full 32-byte header to be read; fewer bytes than that at the end stop
    // the walk.
    while (at + 32 <= file.size()) {
        ContainerInfo c{at, u32At(file, at + 8), u16At(file, at + 16), u32At(file, at + 24), {}};
        // The size field counts the container's header too, so 32 is taken off to get the stored
        // bytes: 40 leaves 8.
        const QByteArray stored = file.mid(at + 32, int(c.objectSize) - 32);
        if (c.method == 2) {
            c.payload.resize(int(c.length));
            uLongf length = c.length;
            // Both the zlib result and the produced length must match the header. On a mismatch
            // the payload becomes a text, which makes the callers' comparisons of payload and
            // length fail instead of passing on half-inflated data.
            if (uncompress(reinterpret_cast<Bytef *>(c.payload.data()), &length,
                           reinterpret_cast<const Bytef *>(stored.constData()), uLong(stored.size())) != Z_OK
                || length != c.length)
                c.payload = "inflate failed";
        } else {
            c.payload = stored;
        }
        list.append(c);
        // The padding is the remainder itself, not the distance to the next multiple of four. A
        // container of 1267 bytes is followed by 1267 % 4 = 3 bytes, so the next one starts 1270
        // bytes further on, which is not a multiple of four.
        at += int(c.objectSize + c.objectSize % 4);
    }
    return list;
}

// Builds the 32 bytes in front of each object's own fields, as hex, so that a table row can append
// its fields as readable hex text. The size is that of the whole object, header included. A time
// stamp of 2000 (0x7d0) ends the header as d007000000000000.
QByteArray headerHex(quint32 type, quint32 size, quint64 timeStamp)
{
    QByteArray ts(8, 0);
    // Writes the low byte first on any host, so the expected bytes do not depend on the machine
    // that runs the test.
    qToLittleEndian(timeStamp, ts.data());
    return (QByteArray("LOBJ") + le16(32) + le16(1) + le32(size) + le32(type) + le32(2) + le16(0) + le16(0) + ts)
        .toHex();
}

// Gives hour, minute, second and millisecond four consecutive values, so a mixed-up field shows in
// a comparison. Base 10 gives 10:11:12.013 and base 20 gives 20:21:22.023. A base above 20 would
// push the milliseconds past 23 without harm, but from 24 on the hour is no longer valid.
SYSTEMTIME systemTime(quint16 base)
{
    SYSTEMTIME t;
    t.wYear = 2026;
    t.wMonth = 12;
    // Days count from Sunday as 0, so 3 is Wednesday, which fits 16 December 2026.
    t.wDayOfWeek = 3;
    t.wDay = 16;
    t.wHour = quint16(base);
    t.wMinute = quint16(base + 1);
    t.wSecond = quint16(base + 2);
    t.wMilliseconds = quint16(base + 3);
    return t;
}

} // namespace

// Qt Test runs each slot once, or once per row where a slot of the same name with _data fills a
// table. The tests share only the temporary folder; the rows of one test write to the same file
// name one after the other.
class TestBlfWriter : public QObject
{
    Q_OBJECT

private slots:
    // Runs ahead of each test function and row, so a folder that could not be created fails there
    // and not in a later file comparison.
    void init() { QVERIFY(m_dir.isValid()); }

    void emptyFile();
    void objectBytes_data();
    void objectBytes();
    void roundTrip();
    void containerSlices_data();
    void containerSlices();
    void padding_data();
    void padding();
    void faults_data();
    void faults();
    void unopenablePath();

private:
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // Removes the folder with the written files when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestBlfWriter::emptyFile()
{
    const QString p = path("empty.blf");
    {
        File file;
        file.fileStatistics.measurementStartTime = systemTime(10);
        file.fileStatistics.lastObjectTime = systemTime(20);
        file.open(p.toStdString(), std::ios_base::out);
        QVERIFY(file.is_open());
        file.close();
        QVERIFY(file.good());
    }
    const QByteArray b = readFile(p);
    // 144 bytes of file header and two empty containers of 40 bytes each: 144 + 40 + 40 = 224.
    QCOMPARE(b.size(), 224);
    QCOMPARE(b.left(4), QByteArray("LOGG"));
    QCOMPARE(u32At(b, 4), 144u);
    QCOMPARE(u32At(b, 8), 4080200u);
    QCOMPARE(int(b[12]), 0);
    QCOMPARE(int(b[13]), 1);
    QCOMPARE(u16At(b, 14), quint16(0));
    QCOMPARE(u64At(b, 16), quint64(224)); // file size
    // The uncompressed size counts the 32-byte header of each container plus its inflated payload,
    // and leaves out the file header: 2 * 32 + 0 = 64.
    QCOMPARE(u64At(b, 24), quint64(64)); // uncompressed size
    QCOMPARE(u32At(b, 32), 0u); // objects
    QCOMPARE(u32At(b, 36), 0u);
    QCOMPARE(u16At(b, 40), quint16(2026));
    // The time is eight 16-bit fields beginning with year, month, day of week and day, so the hour
    // lies 8 bytes in and the milliseconds 14 bytes in. The second time follows 16 bytes later, at
    // 56.
    QCOMPARE(u16At(b, 40 + 8), quint16(10)); // hour of the start time
    QCOMPARE(u16At(b, 56 + 14), quint16(23)); // milliseconds of the last object time
    QCOMPARE(u64At(b, 72), quint64(184)); // closing container
    // Together with the 80 bytes before them these 64 fill the header up to 144.
    QCOMPARE(b.mid(80, 64), QByteArray(64, 0));

    const QVector<ContainerInfo> list = containers(b);
    // Even without objects a data container is written at close, and the closing container comes
    // behind it.
    QCOMPARE(list.size(), 2);
    for (const ContainerInfo &c : list) {
        QCOMPARE(c.objectSize, 40u);
        QCOMPARE(c.method, quint16(2));
        QCOMPARE(c.length, 0u);
        QCOMPARE(c.payload, QByteArray());
    }
    // The second offset, 144 + 40 = 184, is the value the header gave for the closing container
    // above.
    QCOMPARE(list[0].offset, 144);
    QCOMPARE(list[1].offset, 184);

    // An empty log has to read back without an error, with no objects and with both times intact.
    const ReadResult r = readAll(p);
    QVERIFY(r.error.isEmpty());
    QCOMPARE(int(r.objects.size()), 0);
    QCOMPARE(r.statistics.measurementStartTime.wMinute, quint16(11));
    QCOMPARE(r.statistics.lastObjectTime.wSecond, quint16(22));
}

void TestBlfWriter::objectBytes_data()
{
    QTest::addColumn<std::shared_ptr<ObjectHeaderBase>>("object");
    QTest::addColumn<QByteArray>("hex");

    // The object takes 32 + 16 = 48 bytes. The id is stored low byte first, so 0x80000123 becomes
    // 23010080. The data field has eight bytes whatever the dlc says: with dlc 3 the other five
    // are zero.
    auto can = std::make_shared<CanMessage>();
    can->objectTimeStamp = 2000;
    can->channel = 1;
    can->flags = 1;
    can->dlc = 3;
    can->id = 0x80000123;
    can->data = {0x11, 0x22, 0x33};
    QTest::newRow("CAN message") << std::shared_ptr<ObjectHeaderBase>(can)
                                 << headerHex(1, 48, 2000) + "0100" "01" "03" "23010080" "1122330000000000";

    // With length 0 the object ends behind its two 16-bit fields, at 32 + 4 = 36 bytes. The next
    // row sets length 4, which adds four bytes and gives 40.
    auto error0 = std::make_shared<CanErrorFrame>();
    error0->objectTimeStamp = 5;
    error0->channel = 1;
    QTest::newRow("error frame, length 0") << std::shared_ptr<ObjectHeaderBase>(error0)
                                           << headerHex(2, 36, 5) + "0100" "0000";

    auto error4 = std::make_shared<CanErrorFrame>();
    error4->channel = 2;
    error4->length = 4;
    QTest::newRow("error frame, length 4") << std::shared_ptr<ObjectHeaderBase>(error4)
                                           << headerHex(2, 40, 0) + "0200" "0400" "00000000";

    // Two 16-bit and seven 32-bit fields behind the header give 32 + 4 + 28 = 64 bytes. The bus
    // load of 35 shows as 2300, since 35 is 0x23.
    auto statistic = std::make_shared<CanDriverStatistic>();
    statistic->channel = 1;
    statistic->busLoad = 35;
    statistic->standardDataFrames = 7;
    statistic->extendedDataFrames = 8;
    statistic->errorFrames = 2;
    statistic->overloadFrames = 1;
    QTest::newRow("driver statistic") << std::shared_ptr<ObjectHeaderBase>(statistic)
                                      << headerHex(4, 64, 0) + "0100" "2300" "07000000" "08000000" "00000000"
                                             "00000000" "02000000" "01000000" "00000000";

    // The size is 32 + 40 + 5 data bytes = 77. The test sets dlc but no count of valid data bytes;
    // the third field byte still has to be 05, taken from the data. The 32 zero characters are hex
    // digits, so they stand for 16 bytes. Both flags together are 0x2040, stored as 40200000.
    auto fd = std::make_shared<CanFdMessage64>();
    fd->objectTimeStamp = 1;
    fd->channel = 1;
    fd->dlc = 5;
    fd->id = 0x7ff;
    fd->flags = CanFdMessage64::TxAcknowledged | CanFdMessage64::BRS;
    fd->data = {1, 2, 3, 4, 5};
    QTest::newRow("CAN FD message 64, 5 bytes")
        << std::shared_ptr<ObjectHeaderBase>(fd)
        << headerHex(101, 77, 1) + "01" "05" "05" "00" "ff070000" "00000000" "40200000" + QByteArray(32, '0')
               + "0000" "00" "00" "00000000" "0102030405";
}

void TestBlfWriter::objectBytes()
{
    QFETCH(std::shared_ptr<ObjectHeaderBase>, object);
    QFETCH(QByteArray, hex);

    // Stored containers show the stream as it is.
    const QString p = path("object.blf");
    {
        File file;
        file.compressionLevel = 0;
        file.open(p.toStdString(), std::ios_base::out);
        // The file deletes what it is given: hand it a copy made through the
        // object's own bytes.
        const QByteArray bytes = blftest::objectBytes(*object);
        // The copy is created from the type number alone and filled from the serialised bytes, so
        // the object that reaches the file has also passed through read(). A field that read()
        // loses would show as a difference below.
        ObjectHeaderBase *copy = File::createObject(object->objectType);
        QVERIFY(copy->read(reinterpret_cast<const uint8_t *>(bytes.constData()), uint32_t(bytes.size())));
        file.write(copy);
        file.write(File::createObject(ObjectType::CAN_MESSAGE)); // right behind, no padding between
        file.close();
        QVERIFY(file.good());
    }
    const QVector<ContainerInfo> list = containers(readFile(p));
    // Both objects fit in the first container; the second is the empty closing one.
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].method, quint16(0));
    const QByteArray expected = QByteArray::fromHex(hex);
    // The default CAN message behind the object adds exactly its 48 bytes. Padding after an object
    // would show up here as a larger length.
    QCOMPARE(int(list[0].length), expected.size() + 48);
    // Compared as hex so that a failure prints readable bytes.
    QCOMPARE(list[0].payload.left(expected.size()).toHex(), expected.toHex());
    // The next object's signature has to follow at once, even at an odd offset: for the 77-byte
    // CAN FD message it stands at byte 77.
    QCOMPARE(list[0].payload.mid(expected.size(), 4), QByteArray("LOBJ"));
}

void TestBlfWriter::roundTrip()
{
    const QString p = path("roundtrip.blf");
    // Stays alive to the end of the test, because its statistics are compared with the file after
    // close().
    File out;
    out.fileStatistics.measurementStartTime = systemTime(1);
    out.fileStatistics.lastObjectTime = systemTime(5);
    out.open(p.toStdString(), std::ios_base::out);

    auto *standard = new CanMessage;
    standard->objectTimeStamp = 1000;
    standard->channel = 1;
    standard->flags = 1;
    standard->dlc = 2;
    standard->id = 0x123;
    standard->data = {0xde, 0xad};
    // The file owns the object from here on, so the checks below use expected values and not this
    // pointer.
    out.write(standard);

    auto *extended = new CanMessage;
    extended->objectTimeStamp = 2000;
    extended->channel = 1;
    extended->dlc = 8;
    // Or-ing the two gives 0x9abcdef0. The top bit has to survive in the stored id, which the
    // check after reading looks at.
    extended->id = 0x80000000u | 0x1abcdef0u;
    extended->data = {1, 2, 3, 4, 5, 6, 7, 8};
    out.write(extended);

    auto *fd8 = new CanFdMessage64;
    fd8->objectTimeStamp = 3000;
    fd8->channel = 1;
    fd8->dlc = 8;
    fd8->id = 0x456;
    fd8->flags = CanFdMessage64::BRS;
    // The count of valid bytes is left unset on purpose of the check below: the file has to come
    // back with 8, the size of this vector.
    fd8->data.assign(8, 0x5a);
    out.write(fd8);

    auto *fd64 = new CanFdMessage64;
    fd64->objectTimeStamp = 4000;
    fd64->channel = 1;
    fd64->dlc = 15;
    fd64->id = 0x80000000u | 0x10000;
    fd64->flags = CanFdMessage64::TxAcknowledged | CanFdMessage64::EDL | CanFdMessage64::BRS | CanFdMessage64::ESI;
    // Each byte differs from its neighbours, so shifted or shortened data is noticed. The last
    // value is 63 * 3 = 189, which still fits in a byte.
    for (int i = 0; i < 64; ++i)
        fd64->data.push_back(uint8_t(i * 3));
    out.write(fd64);

    auto *error = new CanErrorFrame;
    error->objectTimeStamp = 5000;
    error->channel = 1;
    out.write(error);

    auto *statistic = new CanDriverStatistic;
    statistic->objectTimeStamp = 6000;
    statistic->channel = 1;
    statistic->busLoad = 35;
    statistic->standardDataFrames = 1;
    statistic->extendedDataFrames = 3;
    statistic->errorFrames = 1;
    statistic->overloadFrames = 0;
    out.write(statistic);
    out.close();
    QVERIFY(out.good());

    // The object sizes in the order written. A CAN FD message takes 72 bytes plus its data, hence
    // 72 + 8 = 80 and 72 + 64 = 136. The sum of 412 fits into one container.
    const quint32 streamLength = 48 + 48 + 80 + 136 + 36 + 64;
    const QByteArray bytes = readFile(p);
    QCOMPARE(out.fileStatistics.fileSize, quint64(bytes.size()));
    // The closing container is empty, takes 40 bytes and is the last thing in the file, so no
    // padding follows it.
    QCOMPARE(out.fileStatistics.closingContainerOffset, quint64(bytes.size() - 40));
    QCOMPARE(u64At(bytes, 16), quint64(bytes.size()));
    // One data container and the closing one: 32 + 412 + 32 = 476.
    QCOMPARE(u64At(bytes, 24), quint64(32 + streamLength + 32));
    // Only the six written objects count; the two containers that carry them do not.
    QCOMPARE(u32At(bytes, 32), 6u);
    QCOMPARE(u64At(bytes, 72), quint64(bytes.size() - 40));
    QCOMPARE(bytes.mid(bytes.size() - 40, 4), QByteArray("LOBJ"));

    const ReadResult r = readAll(p);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(int(r.objects.size()), 6);
    QCOMPARE(r.statistics.objectCount, 6u);
    QCOMPARE(r.statistics.measurementStartTime.wHour, quint16(1));
    // Base 5 puts 5 + 3 = 8 into the milliseconds.
    QCOMPARE(r.statistics.lastObjectTime.wMilliseconds, quint16(8));

    // The cast gives null if the reader made another type for this entry, and the check behind it
    // ends the test before the pointer is used. The objects stay owned by the read result.
    auto *a = dynamic_cast<CanMessage *>(r.objects[0].get());
    QVERIFY(a);
    QCOMPARE(a->objectTimeStamp, quint64(1000));
    // The test set neither flags nor sizes; these values come from the object's defaults and from
    // the writer.
    QCOMPARE(a->objectFlags, quint32(ObjectHeader::TimeOneNans));
    QCOMPARE(a->headerSize, quint16(32));
    QCOMPARE(a->objectSize, 48u);
    QCOMPARE(a->channel, quint16(1));
    QCOMPARE(a->flags, quint8(1));
    QCOMPARE(a->dlc, quint8(2));
    QCOMPARE(a->id, 0x123u);
    QCOMPARE(a->data[0], quint8(0xde));
    // Bytes beyond the dlc of 2 read back as zero.
    QCOMPARE(a->data[2], quint8(0));

    auto *b = dynamic_cast<CanMessage *>(r.objects[1].get());
    QVERIFY(b);
    QCOMPARE(b->id, 0x9abcdef0u);
    QCOMPARE(b->data[7], quint8(8));

    auto *c = dynamic_cast<CanFdMessage64 *>(r.objects[2].get());
    QVERIFY(c);
    QCOMPARE(c->objectSize, 80u);
    QCOMPARE(c->validDataBytes, quint8(8));
    QCOMPARE(c->dlc, quint8(8));
    QCOMPARE(c->flags, quint32(CanFdMessage64::BRS));
    QCOMPARE(c->data, std::vector<uint8_t>(8, 0x5a));
    QCOMPARE(c->objectTimeStamp, quint64(3000));

    auto *d = dynamic_cast<CanFdMessage64 *>(r.objects[3].get());
    QVERIFY(d);
    // The dlc is a code here, not a length: 15 goes with 64 data bytes. The count itself follows
    // the data vector.
    QCOMPARE(d->validDataBytes, quint8(64));
    QCOMPARE(d->dlc, quint8(15));
    // The four flags set above, or-ed together. Tx and BRS alone give 0x2040, as in the byte
    // table.
    QCOMPARE(d->flags, 0x7040u);
    QCOMPARE(d->id, 0x80010000u);
    QCOMPARE(int(d->data.size()), 64);
    QCOMPARE(d->data[63], quint8(189));

    auto *e = dynamic_cast<CanErrorFrame *>(r.objects[4].get());
    QVERIFY(e);
    QCOMPARE(e->objectSize, 36u);
    QCOMPARE(e->length, quint16(0));
    QCOMPARE(e->objectTimeStamp, quint64(5000));

    auto *f = dynamic_cast<CanDriverStatistic *>(r.objects[5].get());
    QVERIFY(f);
    QCOMPARE(f->busLoad, quint16(35));
    QCOMPARE(f->standardDataFrames, 1u);
    QCOMPARE(f->extendedDataFrames, 3u);
    QCOMPARE(f->errorFrames, 1u);
    QCOMPARE(f->objectTimeStamp, quint64(6000));
}

void TestBlfWriter::containerSlices_data()
{
    QTest::addColumn<int>("statistics"); // 64-byte objects
    QTest::addColumn<int>("messages"); // 48-byte objects
    QTest::addColumn<QVector<quint32>>("lengths"); // uncompressed, closing container last

    // 2048 * 64 = 131072 fills one slice to the last byte. Close then still writes the rest of the
    // stream, which is empty, and the closing container, hence two zero lengths.
    QTest::newRow("stream of exactly one slice") << 2048 << 0 << QVector<quint32>{131072, 0, 0};
    // 131072 is no multiple of 48: messages straddle the slices.
    QTest::newRow("objects across slices") << 0 << 10000 << QVector<quint32>{131072, 131072, 131072, 86784, 0};
}

void TestBlfWriter::containerSlices()
{
    QFETCH(int, statistics);
    QFETCH(int, messages);
    QFETCH(QVector<quint32>, lengths);

    const QString p = path("slices.blf");
    {
        File file;
        file.open(p.toStdString(), std::ios_base::out);
        for (int i = 0; i < statistics; ++i) {
            auto *s = new CanDriverStatistic;
            s->standardDataFrames = uint32_t(i);
            file.write(s);
        }
        for (int i = 0; i < messages; ++i) {
            auto *m = new CanMessage;
            m->id = uint32_t(i);
            // Tied to the index, like the id, so that a lost, doubled or reordered message shows
            // when reading back.
            m->objectTimeStamp = uint64_t(i) * 1000;
            file.write(m);
        }
        file.close();
        QVERIFY(file.good());
    }
    const QByteArray bytes = readFile(p);
    const QVector<ContainerInfo> list = containers(bytes);
    QVector<quint32> found;
    quint64 uncompressed = 0;
    for (const ContainerInfo &c : list) {
        QCOMPARE(c.method, quint16(2));
        QCOMPARE(c.payload.size(), int(c.length));
        found.append(c.length);
        // The same sum the header must hold: for the second row 480000 bytes of objects and 5 * 32
        // bytes of container headers, 480160 in total.
        uncompressed += 32 + c.length;
    }
    QCOMPARE(found, lengths);
    QCOMPARE(u64At(bytes, 16), quint64(bytes.size()));
    QCOMPARE(u64At(bytes, 24), uncompressed);
    QCOMPARE(u32At(bytes, 32), quint32(statistics + messages));
    // The header must point at the last container found by the walk, whatever the compressed sizes
    // before it were.
    QCOMPARE(u64At(bytes, 72), quint64(list.last().offset));

    const ReadResult r = readAll(p);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(int(r.objects.size()), statistics + messages);
    for (int i = 0; i < messages; ++i) {
        // The messages were written behind the statistics, so their index starts after those.
        // Objects split between two containers must come back whole here.
        auto *m = dynamic_cast<CanMessage *>(r.objects[size_t(statistics + i)].get());
        QVERIFY(m);
        QCOMPARE(m->id, quint32(i));
        QCOMPARE(m->objectTimeStamp, quint64(i) * 1000);
    }
}

void TestBlfWriter::padding_data()
{
    QTest::addColumn<quint32>("sliceLength");
    QTest::addColumn<int>("padding");
    // Stored containers: object size = 32 + slice.
    QTest::newRow("container of 1266 bytes") << 1234u << 2;
    // 1235 + 32 = 1267 and 1267 % 4 = 3. The row above has 1266 % 4 = 2. Padding to a multiple of
    // four would need 1 byte here, so this row tells the two rules apart.
    QTest::newRow("container of 1267 bytes") << 1235u << 3;
}

void TestBlfWriter::padding()
{
    QFETCH(quint32, sliceLength);
    QFETCH(int, padding);

    const QString p = path("padding.blf");
    File file;
    // Without compression the container size follows exactly from the slice length, so the padding
    // can be chosen by the test.
    file.compressionLevel = 0;
    file.setDefaultLogContainerSize(sliceLength);
    file.open(p.toStdString(), std::ios_base::out);
    for (int i = 0; i < 60; ++i) {
        auto *m = new CanMessage;
        m->id = uint32_t(i);
        file.write(m);
    }
    file.close();
    QVERIFY(file.good());

    const QByteArray bytes = readFile(p);
    const QVector<ContainerInfo> list = containers(bytes);
    QCOMPARE(list.size(), 4); // 2880 bytes: two full slices, the rest, the closing one
    QCOMPARE(list[0].objectSize, sliceLength + 32);
    QCOMPARE(bytes.mid(144 + int(list[0].objectSize), padding), QByteArray(padding, 0));
    // With 1234 the second container starts at 144 + 1266 + 2 = 1412, with 1235 at 144 + 1267 + 3
    // = 1414.
    QCOMPARE(list[1].offset, 144 + int(list[0].objectSize) + padding);
    QCOMPARE(bytes.mid(list[1].offset, 4), QByteArray("LOBJ"));

    const ReadResult r = readAll(p);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(int(r.objects.size()), 60);
    // The last message arrives only if the reader skipped the same padding after each container as
    // the writer put there.
    QCOMPARE(static_cast<CanMessage *>(r.objects[59].get())->id, 59u);
}

void TestBlfWriter::faults_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("compressionLevel");
    QTest::addColumn<int>("messages");
    QTest::addColumn<QString>("error");

    // Level 10 does not exist: zlib refuses it.
    QTest::newRow("zlib error, one slice") << QString() << 10 << 10 << "compress2 error";
    // 20000 * 48 = 960000 bytes fill more than seven slices, so the fault can come up while
    // messages are still being written. The ten messages of the row above take 480 bytes and stay
    // within a single slice.
    QTest::newRow("zlib error, many slices") << QString() << 10 << 20000 << "compress2 error";
    // On Linux this device opens normally and refuses each write with ENOSPC. Systems without it
    // leave the row out.
    if (QFile::exists(QStringLiteral("/dev/full")))
        QTest::newRow("disk full") << QStringLiteral("/dev/full") << 1 << 20000 << QString::fromLatin1(strerror(ENOSPC));
}

void TestBlfWriter::faults()
{
    QFETCH(QString, target);
    QFETCH(int, compressionLevel);
    QFETCH(int, messages);
    QFETCH(QString, error);

    // An empty target stands for an ordinary file in the temporary folder.
    const QString p = target.isEmpty() ? path("fault.blf") : target;
    File file;
    file.compressionLevel = compressionLevel;
    file.open(p.toStdString(), std::ios_base::out);
    // The faults come later than open, so opening has to succeed in each row.
    QVERIFY(file.is_open());
    for (int i = 0; i < messages; ++i)
        file.write(new CanMessage);
    file.close();
    // write() returns nothing the test looks at: a fault is kept and asked for after close(),
    // which must not clear it.
    QVERIFY(!file.good());
    QVERIFY2(QString::fromStdString(file.errorString()).contains(error), file.errorString().c_str());
    // The device file is left out because it reads as endless zeros and holds no header.
    if (target.isEmpty()) {
        // The header still says nothing of size and count: not complete.
        const QByteArray bytes = readFile(p);
        QVERIFY(bytes.size() >= 144);
        QCOMPARE(bytes.left(4), QByteArray("LOGG"));
        QCOMPARE(u64At(bytes, 16), quint64(0));
        QCOMPARE(u32At(bytes, 32), 0u);
    }
}

// The folders in the path do not exist, so open fails. Writing and closing must then be harmless
// calls, and none of the three may create the file.
void TestBlfWriter::unopenablePath()
{
    File file;
    file.open(path("no/such/folder/x.blf").toStdString(), std::ios_base::out);
    QVERIFY(!file.is_open());
    file.write(new CanMessage); // dropped
    file.close();
    QVERIFY(!QFile::exists(path("no/such/folder/x.blf")));
}

// No widgets are used, so a core application is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestBlfWriter)
#include "tst_blfwriter.moc"
