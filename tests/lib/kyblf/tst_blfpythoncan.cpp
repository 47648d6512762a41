// Reading BLF files another tool writes: python-can's BLFWriter (Debian
// package python3-can, run by /usr/bin/python3) writes CAN FD frames of
// every length and flag, classic frames and markers at test time, and the
// reader must give back every frame as it was handed to the writer.
#include "blftestfile.h"
#include "kytestpaths.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace Vector::BLF;
using namespace blftest;

namespace {

// A system python with the distribution's python-can; a python3 found
// earlier on PATH (a virtual environment) usually lacks it.
const char *const Python = "/usr/bin/python3";

// Time steps of 1/256 s are exact in binary, so the writer's nanoseconds
// are exact too.
constexpr quint64 NanosecondsPerStep = 3906250;

struct Written
{
    int step = 0; // time in 1/256 s from the first object
    bool marker = false;
    quint32 id = 0;
    bool ext = false, fd = false, brs = false, esi = false, rx = true;
    int channel = 0; // counted from 0
    QByteArray data;
};

const int FdLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

quint8 dlcOf(int length)
{
    for (quint8 dlc = 0; dlc < 16; ++dlc) {
        if (dlc <= 8 ? dlc == length : FdLengths[dlc] == length)
            return dlc;
    }
    return 0xff;
}

// Every CAN FD length with every combination of bit-rate switch and error
// state indicator, classic frames of every length, standard and extended
// identifiers, both directions, three channels; a marker after every fifth
// frame with texts of 3 to 6 characters (0 to 3 padding bytes after it with
// this writer) and one at the very end.
QVector<Written> objectsToWrite()
{
    QVector<Written> list;
    int step = 0;
    int frames = 0;
    auto addFrame = [&](bool fd, bool brs, bool esi, int length) {
        Written w;
        w.step = step++;
        w.fd = fd;
        w.brs = brs;
        w.esi = esi;
        w.ext = frames % 2 == 1;
        w.id = w.ext ? 0x18DA0000u + quint32(frames) : 0x100u + quint32(frames);
        w.rx = frames % 3 != 2;
        w.channel = frames % 3;
        for (int i = 0; i < length; ++i)
            w.data.append(char(frames * 7 + i + 1));
        list.append(w);
        if (++frames % 5 == 0) {
            Written m;
            m.step = step++;
            m.marker = true;
            m.data = QByteArray("mark!!").left(3 + (frames / 5) % 4);
            list.append(m);
        }
    };
    for (int length : FdLengths) {
        for (int flags = 0; flags < 4; ++flags)
            addFrame(true, flags & 1, flags & 2, length);
    }
    for (int length = 0; length <= 8; ++length)
        addFrame(false, false, false, length);
    Written last;
    last.step = step;
    last.marker = true;
    last.data = "mark";
    list.append(last);
    return list;
}

QJsonDocument specOf(const QVector<Written> &objects, int compressionLevel, int maxContainerSize)
{
    QJsonArray array;
    for (const Written &w : objects) {
        QJsonObject o{{"t", double(w.step) / 256}};
        if (w.marker) {
            o.insert("marker", QString::fromLatin1(w.data));
        } else {
            o.insert("id", double(w.id));
            o.insert("ext", w.ext);
            o.insert("fd", w.fd);
            o.insert("brs", w.brs);
            o.insert("esi", w.esi);
            o.insert("rx", w.rx);
            o.insert("channel", w.channel);
            o.insert("data", QString::fromLatin1(w.data.toHex()));
        }
        array.append(o);
    }
    return QJsonDocument(QJsonObject{{"start", 1700000000.0},
                                     {"compressionLevel", compressionLevel},
                                     {"maxContainerSize", maxContainerSize},
                                     {"objects", array}});
}

QByteArray bytesOf(const uint8_t *data, size_t count)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(count));
}

} // namespace

class TestBlfPythonCan : public QObject
{
    Q_OBJECT

private slots:
    void framesAndMarkers_data();
    void framesAndMarkers();
};

void TestBlfPythonCan::framesAndMarkers_data()
{
    QTest::addColumn<int>("compressionLevel");
    QTest::addColumn<int>("maxContainerSize");
    QTest::newRow("one zlib container") << -1 << 0;
    // Small containers cut objects; with these sizes a container boundary
    // also falls inside the zero bytes after one marker (2 + 1 and 1 + 1
    // bytes). This writer loses data when a container is smaller than
    // about two objects.
    QTest::newRow("small zlib containers") << 1 << 283;
    QTest::newRow("small stored containers") << 0 << 317;
}

void TestBlfPythonCan::framesAndMarkers()
{
    QFETCH(int, compressionLevel);
    QFETCH(int, maxContainerSize);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QVector<Written> written = objectsToWrite();
    const QString specPath = dir.filePath(QStringLiteral("spec.json"));
    const QString blfPath = dir.filePath(QStringLiteral("python-can.blf"));
    QVERIFY(writeFile(specPath, specOf(written, compressionLevel, maxContainerSize).toJson()));

    const QString script = kyTestSourceDir() + QStringLiteral("/lib/kyblf/write_blf_with_python_can.py");
    QVERIFY2(QFileInfo::exists(script), qPrintable(QStringLiteral("missing script: ") + script));
    QProcess python;
    python.start(QString::fromLatin1(Python), {script, specPath, blfPath});
    QVERIFY2(python.waitForStarted(10000),
             qPrintable(QStringLiteral("%1 does not start (%2): this test needs it with the Debian package "
                                       "python3-can, see scripts/install-deps.sh")
                            .arg(QLatin1String(Python), python.errorString())));
    QVERIFY2(python.waitForFinished(60000), "python-can's writer did not finish within a minute");
    const QString stderrText = QString::fromLocal8Bit(python.readAllStandardError());
    QVERIFY2(python.exitStatus() == QProcess::NormalExit && python.exitCode() != 3,
             qPrintable(QStringLiteral("%1 lacks python-can: install the Debian package python3-can "
                                       "(scripts/install-deps.sh does). %2")
                            .arg(QLatin1String(Python), stderrText)));
    QVERIFY2(python.exitCode() == 0, qPrintable(QStringLiteral("the writer script failed: ") + stderrText));

    const ReadResult r = readAll(blfPath);
    QVERIFY2(!r.openFailed && r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.statistics.objectCount, quint32(written.size())); // the writer counts markers too
    const QString difference = differenceFromOneThread(blfPath, 4); // with workers inflating ahead
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    QVector<Written> frames;
    for (const Written &w : written) {
        if (!w.marker)
            frames.append(w);
    }
    QCOMPARE(int(r.objects.size()), frames.size());
    for (int i = 0; i < frames.size(); ++i) {
        const Written &w = frames[i];
        const ObjectHeaderBase *object = r.objects[size_t(i)].get();
        const quint32 id = w.id | (w.ext ? 0x80000000u : 0u);
        const quint8 direction = w.rx ? 0 : 1;
        const QByteArray where = QByteArray("frame ") + QByteArray::number(i);
        if (w.fd) {
            auto *m = dynamic_cast<const CanFdMessage *>(object);
            QVERIFY2(m, where);
            QCOMPARE(m->objectSize, 116u); // python-can leaves out the trailing reserved word
            QCOMPARE(m->objectTimeStamp, quint64(w.step) * NanosecondsPerStep);
            QCOMPARE(m->objectFlags, quint32(ObjectHeader::TimeOneNans));
            QCOMPARE(m->channel, quint16(w.channel + 1));
            QCOMPARE(m->flags, direction);
            QCOMPARE(m->id, id);
            QCOMPARE(m->dlc, dlcOf(w.data.size()));
            QCOMPARE(m->validDataBytes, quint8(w.data.size()));
            QCOMPARE(m->canFdFlags,
                     quint8(CanFdMessage::EDL | (w.brs ? CanFdMessage::BRS : 0) | (w.esi ? CanFdMessage::ESI : 0)));
            const QByteArray data = bytesOf(m->data.data(), m->data.size());
            QCOMPARE(data.left(w.data.size()).toHex(), w.data.toHex());
            QCOMPARE(data.mid(w.data.size()), QByteArray(64 - w.data.size(), 0));
            QCOMPARE(m->reservedCanFdMessage3, 0u);
        } else {
            auto *m = dynamic_cast<const CanMessage *>(object);
            QVERIFY2(m, where);
            QCOMPARE(m->objectTimeStamp, quint64(w.step) * NanosecondsPerStep);
            QCOMPARE(m->channel, quint16(w.channel + 1));
            QCOMPARE(m->flags, direction);
            QCOMPARE(m->id, id);
            QCOMPARE(m->dlc, quint8(w.data.size()));
            QCOMPARE(bytesOf(m->data.data(), m->data.size()).toHex(),
                     (w.data + QByteArray(8 - w.data.size(), 0)).toHex());
        }
    }
}

QTEST_GUILESS_MAIN(TestBlfPythonCan)
#include "tst_blfpythoncan.moc"
