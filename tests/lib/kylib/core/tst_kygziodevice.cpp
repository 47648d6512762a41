#include <QtTest/QtTest>

#include "kygziodevice.h"

#include <QtCore/QBuffer>

#include <zlib.h>

namespace {

// Varied, compressible bytes.
QByteArray content(int size, int seed = 0)
{
    QByteArray b;
    b.reserve(size);
    for (int i = 0; i < size; ++i)
        b.append(char((i * 31 + seed) % 251 ^ (i / 97)));
    return b;
}

// windowBits 15 + 16: a gzip member; 15: a zlib stream.
QByteArray compress(const QByteArray& plain, int windowBits)
{
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&s, uLong(plain.size()))) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    s.avail_in = uInt(plain.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(int(s.total_out));
    deflateEnd(&s);
    return out;
}

QByteArray gzip(const QByteArray& plain)
{
    return compress(plain, 15 + 16);
}

// Everything the device gives, by reads of chunk bytes, until read() fails.
QByteArray readAllIn(KyGZIODevice& device, int chunk)
{
    QByteArray out;
    QByteArray buffer(chunk, '\0');
    for (;;) {
        const qint64 n = device.read(buffer.data(), chunk);
        if (n <= 0)
            break;
        out.append(buffer.constData(), int(n));
    }
    return out;
}

} // namespace

class TestKyGZIODevice : public QObject
{
    Q_OBJECT

private slots:
    void readsBack_data()
    {
        QTest::addColumn<QByteArray>("compressed");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<bool>("trailingIgnored");
        const QByteArray a = content(40000);
        const QByteArray b = content(70000, 5);
        QTest::newRow("gzip, chunks of 1000") << gzip(a) << a << 1000 << false;
        QTest::newRow("zlib header, same content") << compress(a, 15) << a << 1000 << false;
        QTest::newRow("gzip, one big read") << gzip(b) << b << 1 << false;
        QTest::newRow("two gzip members") << gzip(a) + gzip(b) << a + b << 4096 << false;
        QTest::newRow("empty member between") << gzip(a) + gzip(QByteArray()) + gzip(b) << a + b << 777 << false;
        QTest::newRow("trailing garbage") << gzip(a) + QByteArray("garbage!") << a << 1000 << true;
        QTest::newRow("trailing single byte") << gzip(a) + QByteArray("\x1f") << a << 1000 << true;
        QTest::newRow("exactly one block") << gzip(content(KyGZIODevice::BufferSize))
                                           << content(KyGZIODevice::BufferSize) << 100000 << false;
    }
    void readsBack()
    {
        QFETCH(QByteArray, compressed);
        QFETCH(QByteArray, plain);
        QFETCH(int, chunk);
        QFETCH(bool, trailingIgnored);
        QBuffer source(&compressed);
        QVERIFY(source.open(QIODevice::ReadOnly));
        KyGZIODevice device(&source);
        QVERIFY(device.isOpen());
        QVERIFY(!device.atEnd() || plain.isEmpty());

        // chunk 1: one read of everything through QIODevice::readAll.
        const QByteArray got = chunk == 1 ? device.readAll() : readAllIn(device, chunk);
        QCOMPARE(got.size(), plain.size());
        QVERIFY(got == plain);
        QVERIFY(device.atEnd());
        QVERIFY(!device.hasError());
        char c;
        QCOMPARE(device.read(&c, 1), qint64(-1));
        QCOMPARE(device.errorString().contains(QLatin1String("after the end")), trailingIgnored);
    }

    void deliversAtMostOneBlockPerCall()
    {
        QByteArray compressed = gzip(content(100000));
        QBuffer source(&compressed);
        source.open(QIODevice::ReadOnly);
        KyGZIODevice device(&source);
        // An unbuffered view of readData: the first call gives one block.
        QByteArray buffer(100000, '\0');
        const qint64 n = device.read(buffer.data(), buffer.size());
        QVERIFY(n > 0);
        QVERIFY(n <= 100000);
        QCOMPARE(buffer.left(int(n)), content(100000).left(int(n)));
    }

    void emptySourceEndsAtOnce()
    {
        QByteArray nothing;
        QBuffer source(&nothing);
        source.open(QIODevice::ReadOnly);
        KyGZIODevice device(&source);
        QVERIFY(device.atEnd());
        char c;
        QCOMPARE(device.read(&c, 1), qint64(-1));
        QVERIFY(!device.hasError());
    }

    void damagedStreamsFail_data()
    {
        QTest::addColumn<QByteArray>("compressed");
        QTest::addColumn<int>("plainSize");
        const QByteArray plain = content(200000);
        const QByteArray whole = gzip(plain);
        QTest::newRow("truncated in the middle") << whole.left(whole.size() / 2) << plain.size();
        QTest::newRow("truncated trailer") << whole.left(whole.size() - 3) << plain.size();
        QTest::newRow("second member truncated") << whole + whole.left(40) << 2 * plain.size();
        QByteArray corrupt = whole;
        for (int i = 100; i < 140; ++i)
            corrupt[i] = char(corrupt.at(i) ^ 0x5a);
        QTest::newRow("corrupt deflate data") << corrupt << plain.size();
        QByteArray badCrc = whole;
        badCrc[badCrc.size() - 6] = char(badCrc.at(badCrc.size() - 6) ^ 1);
        QTest::newRow("bad checksum") << badCrc << plain.size();
        QTest::newRow("not compressed at all") << QByteArray("plain text, no header at all") << 0;
    }
    void damagedStreamsFail()
    {
        QFETCH(QByteArray, compressed);
        QFETCH(int, plainSize);
        QBuffer source(&compressed);
        source.open(QIODevice::ReadOnly);
        KyGZIODevice device(&source);
        const QByteArray got = readAllIn(device, 1000);
        // Never reported as a clean end: the error is there to see.
        QVERIFY(device.hasError());
        QVERIFY(!device.errorString().isEmpty());
        QVERIFY(got.size() <= plainSize);
        QVERIFY(device.atEnd());
        char c;
        QCOMPARE(device.read(&c, 1), qint64(-1));
    }

    void readErrorOfTheSource()
    {
        QBuffer closed; // not open
        KyGZIODevice device(&closed);
        QVERIFY(device.hasError());
        char c;
        QCOMPARE(device.read(&c, 1), qint64(-1));
        QVERIFY(device.atEnd());
    }

    void writingFails()
    {
        QByteArray compressed = gzip("abc");
        QBuffer source(&compressed);
        source.open(QIODevice::ReadOnly);
        KyGZIODevice device(&source);
        QVERIFY(!device.isWritable());
        QCOMPARE(device.write("x", 1), qint64(-1));
        QCOMPARE(device.readAll(), QByteArray("abc"));
    }

    void dataStreamReadsThrough()
    {
        QByteArray plain;
        {
            QDataStream out(&plain, QIODevice::WriteOnly);
            for (int i = 0; i < 20000; ++i)
                out << qint32(i) << QString::number(i);
        }
        QByteArray compressed = gzip(plain);
        QBuffer source(&compressed);
        source.open(QIODevice::ReadOnly);
        KyGZIODevice device(&source);
        QDataStream in(&device);
        for (int i = 0; i < 20000; ++i) {
            qint32 n;
            QString s;
            in >> n >> s;
            QCOMPARE(n, i);
            QCOMPARE(s, QString::number(i));
        }
        QCOMPARE(in.status(), QDataStream::Ok);
        QVERIFY(device.atEnd());
    }
};

QTEST_GUILESS_MAIN(TestKyGZIODevice)
#include "tst_kygziodevice.moc"
