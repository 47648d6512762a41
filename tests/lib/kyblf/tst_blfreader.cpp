// Reading BLF files: real files against an independent reading, objects
// across containers, padding, skipped objects and damaged input; the
// containers inflated ahead on worker threads against the reading in one
// thread (every file a test here writes is read both ways), and readers
// stopped in the middle of a file.
#include "blftestfile.h"
#include "kytestpaths.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <chrono>
#include <thread>

using namespace Vector::BLF;
using namespace blftest;

namespace {

// One frame in the terms of the independent reading.
struct Frame
{
    double t = 0;
    quint32 id = 0;
    bool ext = false, rtr = false, err = false, fd = false, brs = false, esi = false, rx = true;
    int dlc = 0;
    QByteArray data;
    int ch = 0;
};

double timeOf(const ObjectHeader &h, double start)
{
    const double unit = h.objectFlags == ObjectHeader::TimeTenMics ? 1e-5 : 1e-9;
    return start + double(h.objectTimeStamp) * unit;
}

bool toFrame(const ObjectHeaderBase *object, double start, Frame &f)
{
    if (auto *m = dynamic_cast<const CanMessage *>(object)) {
        f = {timeOf(*m, start), m->id & 0x1fffffff, bool(m->id >> 31), bool(m->flags & 0x80), false, false, false,
             false, !(m->flags & 1), m->dlc, QByteArray(reinterpret_cast<const char *>(m->data.data()), 8),
             m->channel - 1};
    } else if (auto *m2 = dynamic_cast<const CanMessage2 *>(object)) {
        f = {timeOf(*m2, start), m2->id & 0x1fffffff, bool(m2->id >> 31), bool(m2->flags & 0x80), false, false,
             false, false, !(m2->flags & 1), m2->dlc,
             QByteArray(reinterpret_cast<const char *>(m2->data.data()), int(m2->data.size())), m2->channel - 1};
    } else if (auto *fd = dynamic_cast<const CanFdMessage *>(object)) {
        f = {timeOf(*fd, start), fd->id & 0x1fffffff, bool(fd->id >> 31), bool(fd->flags & 0x80), false,
             bool(fd->canFdFlags & CanFdMessage::EDL), bool(fd->canFdFlags & CanFdMessage::BRS),
             bool(fd->canFdFlags & CanFdMessage::ESI), !(fd->flags & 1), fd->validDataBytes,
             QByteArray(reinterpret_cast<const char *>(fd->data.data()), qMin<int>(fd->validDataBytes, 64)),
             fd->channel - 1};
    } else if (auto *fd64 = dynamic_cast<const CanFdMessage64 *>(object)) {
        f = {timeOf(*fd64, start), fd64->id & 0x1fffffff, bool(fd64->id >> 31),
             bool(fd64->flags & CanFdMessage64::Remote), false, bool(fd64->flags & CanFdMessage64::EDL),
             bool(fd64->flags & CanFdMessage64::BRS), bool(fd64->flags & CanFdMessage64::ESI),
             !(fd64->flags & CanFdMessage64::TxAcknowledged), fd64->validDataBytes,
             QByteArray(reinterpret_cast<const char *>(fd64->data.data()), int(fd64->data.size())),
             fd64->channel - 1};
    } else if (auto *e = dynamic_cast<const CanErrorFrameExt *>(object)) {
        f = {timeOf(*e, start), e->id & 0x1fffffff, bool(e->id >> 31), false, true, false, false, false, true,
             e->dlc, QByteArray(reinterpret_cast<const char *>(e->data.data()), 8), e->channel - 1};
    } else {
        return false;
    }
    return true;
}

// The measurement start as seconds since the epoch; the reference reading
// counts time stamps from it (taken as UTC), or from 0 without a date.
double startSeconds(const SYSTEMTIME &t)
{
    if (t.wYear == 0)
        return 0;
    const QDateTime start(QDate(t.wYear, t.wMonth, t.wDay),
                          QTime(t.wHour, t.wMinute, t.wSecond, t.wMilliseconds), Qt::UTC);
    return start.toMSecsSinceEpoch() / 1000.0;
}

// Worker counts the readings with workers are compared at: one worker (two
// containers ahead), and the most (eight ahead).
const int WorkerCounts[] = {1, 4};

// The file offsets of a file's log containers, walked by their sizes.
QVector<int> containerOffsets(const QByteArray &file)
{
    QVector<int> list;
    for (int at = 144; at + 32 <= file.size();) {
        list.append(at);
        const quint32 size = u32At(file, at + 8);
        if (size < 32)
            break;
        at += int(size + size % 4);
    }
    return list;
}

} // namespace

class TestBlfReader : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void cleanup();

    void sampleFiles_data();
    void sampleFiles();
    void objectAcrossContainers_data();
    void objectAcrossContainers();
    void padding_data();
    void padding();
    void steppedOver();
    void dataShorterThanClaimed();
    void trailingReservedWordMissing();
    void shortObjectsReported_data();
    void shortObjectsReported();
    void zeroPadding_data();
    void zeroPadding();
    void brokenInput_data();
    void brokenInput();
    void faultLeavesFileAtEnd();
    void workersMatchOneThread_data();
    void workersMatchOneThread();
    void stoppedMidFile_data();
    void stoppedMidFile();

private:
    // Every file written here is read with workers too, in cleanup().
    QString write(const QByteArray &bytes)
    {
        const QString p = m_dir.filePath(QStringLiteral("t%1.blf").arg(++m_count));
        if (!writeFile(p, bytes))
            return QString();
        m_written.append(p);
        return p;
    }
    QString libraryFile(int compressionLevel);

    QTemporaryDir m_dir;
    int m_count = 0;
    QStringList m_written;
    QMap<int, QString> m_libraryFiles;
};

void TestBlfReader::cleanup()
{
    const QStringList written = m_written;
    m_written.clear();
    for (const QString &p : written) {
        for (int workers : WorkerCounts) {
            const QString difference = differenceFromOneThread(p, workers);
            QVERIFY2(difference.isEmpty(), qPrintable(p + QStringLiteral(": ") + difference));
        }
    }
}

// LibraryFrameCount frames written by the library in containers of 1000
// bytes (about 1500 of them): classic frames, CAN FD frames of every length
// and CAN messages 2, so that objects of many sizes cross containers.
constexpr int LibraryFrameCount = 20000;

QString TestBlfReader::libraryFile(int compressionLevel)
{
    QString &p = m_libraryFiles[compressionLevel];
    if (!p.isEmpty())
        return p;
    const QString path = m_dir.filePath(QStringLiteral("library-%1.blf").arg(compressionLevel));
    File file;
    file.compressionLevel = compressionLevel;
    file.setDefaultLogContainerSize(1000);
    file.open(path.toStdString(), std::ios_base::out);
    for (int i = 0; i < LibraryFrameCount; ++i) {
        ObjectHeader *object;
        if (i % 3 == 0) {
            auto *m = new CanMessage;
            m->id = quint32(i);
            m->dlc = 8;
            m->data[size_t(i % 8)] = uint8_t(i);
            object = m;
        } else if (i % 3 == 1) {
            auto *fd = new CanFdMessage64;
            fd->id = quint32(i);
            fd->data.assign(size_t(i % 65), uint8_t(i));
            object = fd;
        } else {
            auto *m2 = new CanMessage2;
            m2->id = quint32(i);
            m2->data.assign(size_t(i % 9), uint8_t(i));
            object = m2;
        }
        object->objectTimeStamp = quint64(i) * 1000;
        file.write(object);
    }
    file.close();
    if (file.good())
        p = path;
    return p;
}

void TestBlfReader::sampleFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QJsonArray>("frames");

    const QDir dir(kyTestDataDir() + QStringLiteral("/can/python-can"));
    QFile json(dir.filePath(QStringLiteral("frames-as-read-by-python-can-4.1.json")));
    const QStringList files = dir.entryList({QStringLiteral("*.blf")}, QDir::Files, QDir::Name);
    // A missing fixture is one failing row naming it (a data function
    // without rows would abort the whole program).
    if (!json.open(QIODevice::ReadOnly) || files.isEmpty()) {
        QTest::newRow("missing fixture") << json.fileName() << QJsonArray();
        return;
    }
    const QJsonObject reference = QJsonDocument::fromJson(json.readAll()).object();
    for (const QString &name : files)
        QTest::newRow(qPrintable(name)) << dir.filePath(name) << reference.value(name).toArray();
}

void TestBlfReader::sampleFiles()
{
    QFETCH(QString, file);
    QFETCH(QJsonArray, frames);
    QVERIFY2(QFileInfo::exists(file), qPrintable(QStringLiteral("missing fixture: ") + file));
    QVERIFY2(!frames.isEmpty(), qPrintable(QStringLiteral("no reading of %1 in frames-as-read-by-python-can-4.1.json").arg(file)));

    const ReadResult r = readAll(file);
    QVERIFY2(!r.openFailed && r.error.isEmpty(), qPrintable(r.error));
    const double start = startSeconds(r.statistics.measurementStartTime);
    QVector<Frame> read;
    for (const auto &object : r.objects) {
        Frame f;
        QVERIFY2(toFrame(object.get(), start, f), "an object of a type the sample files do not hold");
        read.append(f);
    }
    QCOMPARE(read.size(), frames.size());
    QCOMPARE(r.statistics.objectCount, quint32(frames.size()));

    for (int i = 0; i < read.size(); ++i) {
        const Frame &f = read[i];
        const QJsonObject e = frames[i].toObject();
        const QByteArray where = QByteArray("frame ") + QByteArray::number(i);
        QVERIFY2(qAbs(f.t - e.value("t").toDouble()) < 2e-6, where);
        QCOMPARE(f.id, quint32(e.value("id").toDouble()));
        QCOMPARE(f.ext, e.value("ext").toBool());
        QCOMPARE(f.rtr, e.value("rtr").toBool());
        QCOMPARE(f.err, e.value("err").toBool());
        QCOMPARE(f.fd, e.value("fd").toBool());
        QCOMPARE(f.brs, e.value("brs").toBool());
        QCOMPARE(f.esi, e.value("esi").toBool());
        QCOMPARE(f.dlc, e.value("dlc").toInt());
        QCOMPARE(f.ch, e.value("ch").toInt());
        if (!f.err) // the reference's direction of error frames follows rules of its own
            QCOMPARE(f.rx, e.value("rx").toBool());
        const QByteArray expected = QByteArray::fromHex(e.value("data").toString().toLatin1());
        if (f.rtr) {
            QCOMPARE(expected, QByteArray()); // the reference drops the data of remote frames
        } else if (expected.size() > f.data.size()) {
            // The reference reads past short objects into the next object's
            // header; those bytes are not the frame's.
            QCOMPARE(f.data, expected.left(f.data.size()));
            QVERIFY2(expected.mid(f.data.size()).startsWith("LOBJ"), where);
        } else {
            QCOMPARE(f.data.toHex(), expected.toHex());
        }
    }
}

void TestBlfReader::objectAcrossContainers_data()
{
    QTest::addColumn<int>("cut");
    // Inside the base header, between the headers, inside the data.
    QTest::newRow("after 1 byte") << 1;
    QTest::newRow("after 10 bytes") << 10;
    QTest::newRow("after 16 bytes") << 16;
    QTest::newRow("after 47 bytes") << 47;
}

void TestBlfReader::objectAcrossContainers()
{
    QFETCH(int, cut);
    const QByteArray stream = canMessage(0x100, 1000) + canMessage(0x200, 2000) + canMessage(0x300, 3000);
    const int at = 48 + cut;
    // A zlib container, a stored one and another zlib one.
    const QString p = write(fileHeader(3) + container(stream.left(at)) + container(stream.mid(at, 2), 0)
                            + container(stream.mid(at + 2)));
    const ReadResult r = readAll(p);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(int(r.objects.size()), 3);
    auto *m = dynamic_cast<CanMessage *>(r.objects[1].get());
    QVERIFY(m);
    QCOMPARE(m->id, 0x200u);
    QCOMPARE(m->objectTimeStamp, quint64(2000));
    QCOMPARE(m->data[7], quint8(0x207 & 0xff));
    QCOMPARE(static_cast<CanMessage *>(r.objects[2].get())->id, 0x300u);
}

void TestBlfReader::padding_data()
{
    QTest::addColumn<int>("sliceLength");
    QTest::newRow("container of 1266 bytes, 2 padding bytes") << 1234;
    QTest::newRow("container of 1267 bytes, 3 padding bytes") << 1235;
}

void TestBlfReader::padding()
{
    QFETCH(int, sliceLength);
    QByteArray stream;
    for (int i = 0; i < 30; ++i)
        stream += canMessage(quint32(i));
    const QByteArray first = container(stream.left(sliceLength), 0);
    QCOMPARE(first.size(), 32 + sliceLength + (32 + sliceLength) % 4);
    const QString p = write(fileHeader() + first + container(stream.mid(sliceLength), 0));
    const ReadResult r = readAll(p);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(int(r.objects.size()), 30);
    QCOMPARE(static_cast<CanMessage *>(r.objects[29].get())->id, 29u);
}

void TestBlfReader::steppedOver()
{
    // Objects of types without a class here, restore points and a message
    // with a longer (version 2) header: only the messages come out, each
    // read from where its header ends.
    QByteArray version2 = rawObject(1, 56, -1, 40, 2);
    version2.replace(24, 8, QByteArray("\x10\x27\0\0\0\0\0\0", 8)); // time stamp 10000
    version2.replace(40, 8, QByteArray("\x01\0\x00\x08\x55\x05\0\0", 8)); // channel 1, DLC 8, id 0x555
    const QByteArray stream = canMessage(0x100) + rawObject(26, 40) + rawObject(131, 100) + rawObject(115, 56)
        + rawObject(9999, 24, -1, 16) + version2 + canMessage(0x200);
    const QString p = write(fileHeader() + container(stream));
    const ReadResult r = readAll(p);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(int(r.objects.size()), 3);
    QCOMPARE(static_cast<CanMessage *>(r.objects[0].get())->id, 0x100u);
    auto *v2 = static_cast<CanMessage *>(r.objects[1].get());
    QCOMPARE(v2->headerVersion, quint16(2));
    QCOMPARE(v2->objectTimeStamp, quint64(10000));
    QCOMPARE(v2->id, 0x555u);
    QCOMPARE(v2->dlc, quint8(8));
    QCOMPARE(static_cast<CanMessage *>(r.objects[2].get())->id, 0x200u);
}

void TestBlfReader::dataShorterThanClaimed()
{
    // A CAN message 2 with DLC 8 but 3 data bytes, and a CAN FD message 64
    // that claims 64 data bytes in an object with room for 8: the data stop
    // at the object's end, and the next object is intact.
    CanMessage2 m2;
    m2.dlc = 8;
    m2.id = 0x321;
    m2.data = {1, 2, 3};
    m2.frameLength = 0xabcd;
    CanFdMessage64 fd;
    fd.dlc = 15;
    fd.data.assign(8, 0xee);
    QByteArray fdBytes = objectBytes(fd);
    fdBytes[34] = char(64); // validDataBytes
    const QString p = write(fileHeader() + container(objectBytes(m2) + fdBytes + canMessage(0x7)));
    const ReadResult r = readAll(p);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(int(r.objects.size()), 3);
    auto *a = dynamic_cast<CanMessage2 *>(r.objects[0].get());
    QVERIFY(a);
    QCOMPARE(a->dlc, quint8(8));
    QCOMPARE(a->data, (std::vector<uint8_t>{1, 2, 3}));
    QCOMPARE(a->frameLength, 0xabcdu);
    auto *b = dynamic_cast<CanFdMessage64 *>(r.objects[1].get());
    QVERIFY(b);
    QCOMPARE(b->validDataBytes, quint8(64));
    QCOMPARE(b->data, std::vector<uint8_t>(8, 0xee));
    QCOMPARE(static_cast<CanMessage *>(r.objects[2].get())->id, 0x7u);
}

void TestBlfReader::trailingReservedWordMissing()
{
    // A CAN FD message of 116 bytes and a driver statistic of 60, each
    // without its last reserved word (as python-can writes the former): both
    // read whole, the missing word as 0 and not from the next object.
    CanFdMessage fd;
    fd.channel = 2;
    fd.id = 0x123;
    fd.dlc = 15;
    fd.canFdFlags = CanFdMessage::EDL | CanFdMessage::BRS;
    fd.validDataBytes = 64;
    for (size_t i = 0; i < fd.data.size(); ++i)
        fd.data[i] = uint8_t(i + 1);
    fd.reservedCanFdMessage3 = 0xdeadbeef;
    QByteArray fdBytes = objectBytes(fd).left(116);
    fdBytes.replace(8, 4, le32(116));
    CanDriverStatistic statistic;
    statistic.channel = 1;
    statistic.busLoad = 4711;
    statistic.overloadFrames = 99;
    statistic.reservedCanDriverStatistic = 0xdeadbeef;
    QByteArray statisticBytes = objectBytes(statistic).left(60);
    statisticBytes.replace(8, 4, le32(60));

    const ReadResult r = readAll(write(fileHeader() + container(fdBytes + statisticBytes + canMessage(0x7))));
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(int(r.objects.size()), 3);
    auto *a = dynamic_cast<CanFdMessage *>(r.objects[0].get());
    QVERIFY(a);
    QCOMPARE(a->id, 0x123u);
    QCOMPARE(a->validDataBytes, quint8(64));
    QCOMPARE(a->canFdFlags, quint8(CanFdMessage::EDL | CanFdMessage::BRS));
    QCOMPARE(a->data, fd.data);
    QCOMPARE(a->reservedCanFdMessage3, 0u);
    auto *b = dynamic_cast<CanDriverStatistic *>(r.objects[1].get());
    QVERIFY(b);
    QCOMPARE(b->busLoad, quint16(4711));
    QCOMPARE(b->overloadFrames, 99u);
    QCOMPARE(b->reservedCanDriverStatistic, 0u);
    QCOMPARE(static_cast<CanMessage *>(r.objects[2].get())->id, 0x7u);
}

void TestBlfReader::shortObjectsReported_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("objects"); // CAN messages 1, 2, ... delivered
    QTest::addColumn<QString>("error");

    const QByteArray one = canMessage(1);
    // A CAN FD message that ends inside its data bytes.
    QByteArray fdCut = rawObject(100, 100);
    QTest::newRow("CAN FD message cut in its data")
        << fileHeader() + container(one + fdCut + canMessage(2)) << 2
        << "File::uncompressedFile2ReadWriteQueue(): 1 object was too short for its type and stepped over, the "
           "first (type 100, 100 bytes) at stream offset 48, in the container at file offset 144.";
    // Three in two containers; the first is reported, the rest counted.
    const QByteArray firstSlice = one + rawObject(1, 40) + canMessage(2);
    const QByteArray firstContainer = fileHeader() + container(firstSlice);
    QTest::newRow("three short objects in two containers")
        << firstContainer + container(rawObject(4, 50) + rawObject(86, 44) + canMessage(3)) << 3
        << "3 objects were too short for their type and stepped over, the first (type 1, 40 bytes) at stream "
           "offset 48, in the container at file offset 144.";
    QTest::newRow("header size beyond the object")
        << fileHeader() + container(one + rawObject(1, 48, -1, 64)) << 1
        << "1 object was too short for its type and stepped over, the first (type 1, 48 bytes) at stream offset 48";
    QTest::newRow("a later fault carries the note")
        << fileHeader() + container(one + rawObject(1, 40) + canMessage(2) + canMessage(3).left(30)) << 2
        << "Read beyond end of file. (object at stream offset 136, in the container at file offset 144); before "
           "that, 1 object was too short for its type and stepped over, the first (type 1, 40 bytes) at stream "
           "offset 48";
}

void TestBlfReader::shortObjectsReported()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, objects);
    QFETCH(QString, error);

    const QString p = write(bytes);
    File file;
    file.open(p.toStdString());
    QVERIFY(file.is_open());
    int read = 0;
    QString text;
    try {
        while (std::unique_ptr<ObjectHeaderBase> object{file.read()}) {
            auto *m = dynamic_cast<CanMessage *>(object.get());
            QVERIFY(m);
            QCOMPARE(m->id, quint32(++read));
        }
    } catch (const Exception &e) {
        text = QString::fromStdString(e.what());
    }
    QCOMPARE(read, objects);
    QVERIFY2(text.contains(error), qPrintable(text));
    QVERIFY(file.eof());
    QVERIFY(!file.good());
    QCOMPARE(QString::fromStdString(file.errorString()), text);
    QCOMPARE(file.read(), nullptr); // reported once
}

void TestBlfReader::zeroPadding_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("cut"); // the stream split into two containers there; -1: one container
    QTest::addColumn<int>("objects"); // CAN messages 1, 2, ... delivered
    QTest::addColumn<QString>("error");

    const QByteArray one = canMessage(1);
    const QByteArray two = canMessage(2);
    for (int n = 1; n <= 3; ++n) {
        QTest::addRow("%d zero bytes between objects", n) << one + QByteArray(n, 0) + two << -1 << 2 << QString();
        QTest::addRow("%d zero bytes at the end", n) << one + two + QByteArray(n, 0) << -1 << 2 << QString();
    }
    QTest::newRow("zero bytes split by containers") << one + QByteArray(3, 0) + two << 50 << 2 << QString();
    QTest::newRow("zero bytes ending a container") << one + QByteArray(2, 0) + two << 50 << 2 << QString();
    QTest::newRow("zero bytes ending the stream across containers")
        << one + two + QByteArray(3, 0) << 97 << 2 << QString();
    QTest::newRow("4 zero bytes") << one + QByteArray(4, 0) + two << -1 << 1
                                  << "Object signature doesn't match at this position. (object at stream offset 48,";
    QTest::newRow("4 zero bytes at the end")
        << one + QByteArray(4, 0) << -1 << 1 << "Read beyond end of file. (object at stream offset 48,";
    QTest::newRow("a byte other than zero") << one + QByteArray(1, 1) + two << -1 << 1
                                            << "Object signature doesn't match at this position. (object at stream offset 48,";
    QTest::newRow("a zero byte, then no signature")
        << one + QByteArray(1, 0) + QByteArray("XOBJ") + two.mid(4) << -1 << 1
        << "Object signature doesn't match at this position. (object at stream offset 48,";
}

void TestBlfReader::zeroPadding()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, cut);
    QFETCH(int, objects);
    QFETCH(QString, error);

    const QByteArray containers = cut < 0 ? container(stream) : container(stream.left(cut)) + container(stream.mid(cut));
    const ReadResult r = readAll(write(fileHeader() + containers));
    QCOMPARE(int(r.objects.size()), objects);
    for (int i = 0; i < objects; ++i)
        QCOMPARE(static_cast<CanMessage *>(r.objects[size_t(i)].get())->id, quint32(i + 1));
    if (error.isEmpty())
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    else
        QVERIFY2(r.error.contains(error), qPrintable(r.error));
}

void TestBlfReader::brokenInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("openFails");
    QTest::addColumn<int>("objects"); // delivered before the fault
    QTest::addColumn<QString>("error");

    const QByteArray two = canMessage(1) + canMessage(2);
    const QByteArray good = fileHeader() + container(two, 0); // the next container at 272
    QCOMPARE(good.size(), 272);
    const QByteArray next = container(canMessage(3) + canMessage(4));

    QTest::newRow("truncated header") << fileHeader().left(100) << true << 0
                                      << "File is shorter than its header. (at file offset 0)";
    QTest::newRow("not a BLF file") << QByteArray("LOGX") + fileHeader().mid(4) << true << 0
                                    << "FileStatistics::read(): File signature doesn't match at this position.";
    QTest::newRow("truncated container header") << good + next.left(20) << false << 2
                                                << "Read beyond end of file. (at file offset 272)";
    QTest::newRow("truncated container") << good + next.left(next.size() - 5) << false << 2
                                         << "Read beyond end of file. (at file offset 272)";
    QByteArray corrupt = next; // the Adler-32 at the end of the zlib stream
    const int end = int(u32At(next, 8));
    corrupt[end - 1] = char(corrupt[end - 1] ^ 0xff);
    QTest::newRow("corrupt zlib data") << good + corrupt << false << 2 << "uncompress error (at file offset 272)";
    QTest::newRow("wrong uncompressed length") << good + container(canMessage(3), 2, 47) << false << 2
                                               << "unexpected uncompressedSize (at file offset 272)";
    QTest::newRow("uncompressed length longer than the data") << good + container(canMessage(3), 2, 100) << false << 2
                                                             << "unexpected uncompressedSize (at file offset 272)";
    QTest::newRow("huge uncompressed length") << good + container(canMessage(3), 2, 0x7fffffff) << false << 2
                                              << "unexpected uncompressedSize (at file offset 272)";
    QByteArray method = next;
    method[16] = 7;
    QTest::newRow("unknown compression method") << good + method << false << 2
                                                << "unknown compression method (at file offset 272)";
    QTest::newRow("object outside a container") << good + canMessage(3) << false << 2
                                                << "not a log container. (at file offset 272)";
    QTest::newRow("broken container signature") << good + QByteArray("LOBX") + next.mid(4) << false << 2
                                                << "Object signature doesn't match at this position. (at file offset 272)";
    QTest::newRow("broken object signature")
        << fileHeader() + container(two + QByteArray("XOBJ") + canMessage(3).mid(4)) << false << 2
        << "Object signature doesn't match at this position. (object at stream offset 96, in the container at file offset 144)";
    QTest::newRow("object size 0") << fileHeader() + container(two + rawObject(1, 0, 48)) << false << 2
                                   << "smaller than the object header. (object at stream offset 96";
    QTest::newRow("object size huge") << fileHeader() + container(two + rawObject(1, 0xffffff00, 48)) << false << 2
                                      << "Read beyond end of file. (object at stream offset 96";
    QTest::newRow("object past the end of the stream, next container missing")
        << fileHeader() + container(two + canMessage(3).left(30)) << false << 2
        << "Read beyond end of file. (object at stream offset 96, in the container at file offset 144)";
    const QByteArray cut = fileHeader() + container(two + canMessage(3).left(30));
    QTest::newRow("object cut by a truncated second container")
        << cut + container(canMessage(3).mid(30)).left(40) << false << 2
        << QStringLiteral("Read beyond end of file. (at file offset %1)").arg(cut.size());
}

void TestBlfReader::brokenInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, openFails);
    QFETCH(int, objects);
    QFETCH(QString, error);

    const ReadResult r = readAll(write(bytes));
    QCOMPARE(r.openFailed, openFails);
    QCOMPARE(int(r.objects.size()), objects);
    for (int i = 0; i < objects; ++i)
        QCOMPARE(static_cast<CanMessage *>(r.objects[size_t(i)].get())->id, quint32(i + 1));
    QVERIFY2(r.error.contains(error), qPrintable(r.error));
}

void TestBlfReader::faultLeavesFileAtEnd()
{
    const QString p = write(fileHeader() + container(canMessage(1)) + QByteArray("LOBJ"));
    File file;
    file.open(p.toStdString());
    std::unique_ptr<ObjectHeaderBase> first(file.read());
    QVERIFY(first);
    QVERIFY(file.good());
    QVERIFY(!file.eof());
    QVERIFY_EXCEPTION_THROWN(file.read(), Exception);
    QVERIFY(file.eof());
    QVERIFY(!file.good());
    QVERIFY(QString::fromStdString(file.errorString()).contains("Read beyond end of file"));
    QCOMPARE(file.read(), nullptr); // reported once
    file.close();
    QVERIFY(!file.is_open());

    // A bad header: open throws, and the file can still be closed.
    const QString bad = write(QByteArray(200, 'x'));
    File other;
    QVERIFY_EXCEPTION_THROWN(other.open(bad.toStdString()), Exception);
    QVERIFY(other.is_open());
    QVERIFY(other.eof());
    QCOMPARE(other.read(), nullptr);
    other.close();
    QVERIFY(!other.is_open());
}

void TestBlfReader::workersMatchOneThread_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("objects"); // read in one thread; -1: not checked
    QTest::addColumn<QString>("error"); // ending the reading in one thread

    QDirIterator samples(kyTestDataDir(), {QStringLiteral("*.blf")}, QDir::Files, QDirIterator::Subdirectories);
    while (samples.hasNext()) {
        const QString p = samples.next();
        QTest::newRow(qPrintable(QDir(kyTestDataDir()).relativeFilePath(p))) << p << -1 << QString();
    }

    const QString zlib = libraryFile(1);
    const QString stored = libraryFile(0);
    QTest::newRow("library file, zlib containers") << zlib << LibraryFrameCount << QString();
    QTest::newRow("library file, stored containers") << stored << LibraryFrameCount << QString();

    // Faults far beyond the containers read ahead at the start, so that the
    // workers meet them long before the reader gets there.
    const QByteArray bytes = readFile(zlib);
    const QVector<int> offsets = containerOffsets(bytes);
    QVERIFY(offsets.size() > 1000);
    const int late = offsets[offsets.size() * 3 / 4];
    const quint32 lateSize = u32At(bytes, late + 8);
    QByteArray corrupt = bytes;
    corrupt[late + int(lateSize) - 1] = char(corrupt[late + int(lateSize) - 1] ^ 0xff); // its Adler-32
    QTest::newRow("zlib data corrupt late in the file")
        << write(corrupt) << -1 << QStringLiteral("uncompress error (at file offset %1)").arg(late);
    QTest::newRow("file cut late in a container")
        << write(bytes.left(late + 100)) << -1 << QStringLiteral("Read beyond end of file. (at file offset %1)").arg(late);
    QByteArray signature = bytes;
    signature[late] = 'X';
    QTest::newRow("container signature broken late in the file")
        << write(signature) << -1
        << QStringLiteral("Object signature doesn't match at this position. (at file offset %1)").arg(late);

    // Built by hand: 600 containers cut at odd places, a short object in
    // the third; a broken object late in the stream, then a container whose
    // length is wrong. The note on the short object rides on the fault.
    QByteArray stream;
    for (int i = 0; i < 3000; ++i) {
        stream += canMessage(quint32(i));
        if (i == 20)
            stream += rawObject(1, 40);
    }
    QByteArray built = fileHeader();
    int cut = 0;
    for (int n = 0; cut < stream.size(); ++n) {
        const int length = 97 + (n * 37) % 300;
        built += container(stream.mid(cut, length), n % 5 == 0 ? 0 : 2);
        cut += length;
    }
    const int wrongLengthAt = built.size();
    const QByteArray tail = container(canMessage(1), 2, 47) + container(canMessage(2));
    QTest::newRow("short object early, wrong length late")
        << write(built + tail) << 3000
        << QStringLiteral("unexpected uncompressedSize (at file offset %1); before that, 1 object was too short")
               .arg(wrongLengthAt);
    QByteArray broken = stream;
    broken.replace(2500 * 48 + 40, 4, "XOBJ");
    QByteArray builtBroken = fileHeader();
    for (int at = 0, n = 0; at < broken.size(); ++n) {
        const int length = 97 + (n * 37) % 300;
        builtBroken += container(broken.mid(at, length));
        at += length;
    }
    QTest::newRow("object signature broken late")
        << write(builtBroken) << 2500 << QStringLiteral("Object signature doesn't match at this position. (object at stream offset %1")
                                              .arg(2500 * 48 + 40);
    m_written.clear(); // compared by the test itself
}

void TestBlfReader::workersMatchOneThread()
{
    QFETCH(QString, file);
    QFETCH(int, objects);
    QFETCH(QString, error);
    QVERIFY(!file.isEmpty());

    // The row is what it claims to be in one thread...
    const Transcript one = transcriptOf(file, 0);
    if (objects >= 0)
        QCOMPARE(int(one.objects.size()), objects);
    QVERIFY(!one.objects.empty());
    if (error.isEmpty())
        QVERIFY2(one.error.isEmpty(), qPrintable(one.error));
    else
        QVERIFY2(one.error.contains(error), qPrintable(one.error));
    // ...and reads the same with workers, again and again (the workers'
    // timing differs from one reading to the next).
    for (int round = 0; round < 3; ++round) {
        for (int workers : WorkerCounts) {
            const QString difference = differenceFromOneThread(file, workers);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
    }
}

void TestBlfReader::stoppedMidFile_data()
{
    QTest::addColumn<int>("objects"); // read before the reader is stopped
    QTest::addColumn<int>("pauseMs"); // then, before it is stopped
    QTest::addColumn<bool>("reopen"); // closed and opened again, or destroyed

    QTest::newRow("destroyed right after open") << 0 << 0 << false;
    QTest::newRow("destroyed after one object") << 1 << 0 << false;
    QTest::newRow("destroyed with every container ahead read") << 1 << 200 << false;
    QTest::newRow("destroyed in the middle") << LibraryFrameCount / 2 << 0 << false;
    QTest::newRow("destroyed at the end") << LibraryFrameCount << 0 << false;
    QTest::newRow("closed in the middle and opened again") << LibraryFrameCount / 2 << 0 << true;
    QTest::newRow("closed with every container ahead read, opened again") << 1 << 200 << true;
}

void TestBlfReader::stoppedMidFile()
{
    QFETCH(int, objects);
    QFETCH(int, pauseMs);
    QFETCH(bool, reopen);
    const std::string path = libraryFile(1).toStdString();
    QVERIFY(!path.empty());

    for (int workers : WorkerCounts) {
        auto file = std::make_unique<File>();
        file->inflateThreads = workers;
        file->open(path);
        for (int i = 0; i < objects; ++i) {
            std::unique_ptr<ObjectHeaderBase> object(file->read());
            QVERIFY(object);
            QCOMPARE(static_cast<ObjectHeader *>(object.get())->objectTimeStamp, quint64(i) * 1000);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        if (reopen) {
            file->close();
            QVERIFY(!file->is_open());
            file->open(path);
            int count = 0;
            while (std::unique_ptr<ObjectHeaderBase> object{file->read()}) {
                QCOMPARE(static_cast<ObjectHeader *>(object.get())->objectTimeStamp, quint64(count) * 1000);
                ++count;
            }
            QCOMPARE(count, LibraryFrameCount);
            QVERIFY(file->good());
        }
        file.reset(); // a hang here times the test out
    }
}

QTEST_GUILESS_MAIN(TestBlfReader)
#include "tst_blfreader.moc"
