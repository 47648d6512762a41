/*
 * Tests a read-only device that unpacks gzip and zlib data taken from another QIODevice. Known
 * bytes from content() or noise() are packed by gzip() or compress(), put behind a source such as
 * a QBuffer, FailingSource, pipe, process or socket, and what the device delivers is compared with
 * the original. readAllIn() stops on an end and on a failure alike, so the tests then ask
 * hasError() and errorString() which of the two it was. The source is declared before the device,
 * so the device is destroyed first.
 */
#include <QtTest/QtTest>

#include "kygziodevice.h"

#include <QtCore/QBuffer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <thread>

#include <zlib.h>

namespace {

// Varied, compressible bytes.
QByteArray content(int size, int seed = 0)
{
    // % binds tighter than ^, so with seed 0 and i = 100 the byte is (3100 % 251) ^ 1 = 88 ^ 1 =
    // 89. The i / 97 term keeps the pattern from simply repeating every 251 bytes.
    QByteArray b;
    b.reserve(size);
    for (int i = 0; i < size; ++i)
        b.append(char((i * 31 + seed) % 251 ^ (i / 97)));
    return b;
}

// Bytes that hardly compress, so that the compressed stream spans many reads.
QByteArray noise(int size, quint32 seed)
{
    QByteArray b(size, '\0');
    // A linear congruential generator; quint32 arithmetic wraps at 2^32 by definition. The top
    // byte is taken because the low bits of such a generator repeat after short periods. Equal
    // seeds give equal bytes.
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        b[i] = char(seed >> 24);
    }
    return b;
}

// windowBits 15 + 16: a gzip member; 15: a zlib stream.
QByteArray compress(const QByteArray& plain, int windowBits)
{
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() is an upper limit for the packed size, so one deflate() call with Z_FINISH
    // has room for the whole stream; total_out then tells how much of the buffer to keep.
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
        // 0 and -1 both end the loop, so the caller has to ask the device whether it ended or
        // failed.
        if (n <= 0)
            break;
        out.append(buffer.constData(), int(n));
    }
    return out;
}

// A thread joined when it goes out of scope, also when a check fails first.
struct JoinedThread {
    std::thread thread;
    ~JoinedThread()
    {
        if (thread.joinable())
            thread.join();
    }
};

// Writes bytes to fd in pieces with short pauses, as a slow writer does, then
// closes fd. Runs on its own thread.
void feed(int fd, const QByteArray& bytes, int piece)
{
    for (int at = 0; at < bytes.size(); at += piece) {
        const int n = std::min(piece, bytes.size() - at);
        // write() on a pipe or socket may take fewer bytes than asked, so the rest of the piece is
        // sent from at + done.
        for (int done = 0; done < n;) {
            const ssize_t w = ::write(fd, bytes.constData() + at + done, size_t(n - done));
            if (w <= 0)
                break;
            done += int(w);
        }
        QThread::msleep(2);
    }
    ::close(fd);
}

// A file whose first `good` bytes read and whose next read fails, as a disk
// read error does.
class FailingSource : public QIODevice
{
public:
    FailingSource(const QByteArray& bytes, int good, bool sequential)
        : m_bytes(bytes), m_good(good), m_sequential(sequential)
    {
        // Unbuffered, so that QIODevice reads nothing ahead and the fault is met exactly where
        // readData() puts it.
        open(ReadOnly | Unbuffered);
    }
    bool isSequential() const override { return m_sequential; }
    // A sequential source reports no waiting bytes although more can be read, as a pipe with an
    // empty buffer does. QIODevice::size() falls back on bytesAvailable() for such a device, so
    // size() is 0 too.
    qint64 size() const override { return m_sequential ? QIODevice::size() : m_bytes.size(); }
    qint64 bytesAvailable() const override { return m_sequential ? 0 : m_bytes.size() - pos(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Short reads lead up to the fault: with m_good = 100, reads of 60 give 60, then 40, then
        // -1. The text set here is what readErrorOfTheSource() looks for in the device's own
        // errorString().
        const qint64 n = std::min<qint64>(maxSize, m_good - m_at);
        if (n <= 0) {
            setErrorString(QStringLiteral("Input/output error on the disk"));
            return -1;
        }
        std::memcpy(data, m_bytes.constData() + m_at, size_t(n));
        m_at += int(n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    int m_good;
    int m_at = 0;
    bool m_sequential;
};

} // namespace

class TestKyGZIODevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A writer whose reader went away gets EPIPE instead of the signal.
        ::signal(SIGPIPE, SIG_IGN);
    }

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
        // A member that unpacks to nothing must not be taken for the end of the data.
        QTest::newRow("empty member between") << gzip(a) + gzip(QByteArray()) + gzip(b) << a + b << 777 << false;
        // Bytes after the last member that start no new one end the data without an error; only
        // errorString() mentions them.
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
        const QByteArray plain = content(100000);
        QByteArray compressed = gzip(plain);
        QBuffer source(&compressed);
        source.open(QIODevice::ReadOnly);
        KyGZIODevice device(&source);
        // A read this large goes straight to readData: one full block, then
        // the next one.
        QByteArray buffer(100000, '\0');
        // The caller's buffer could hold all 100000 bytes, yet each call returns BufferSize of
        // them, so a caller has to loop. The checks compare two full blocks, so BufferSize may be
        // at most 50000 here.
        QCOMPARE(device.read(buffer.data(), buffer.size()), qint64(KyGZIODevice::BufferSize));
        QCOMPARE(buffer.left(KyGZIODevice::BufferSize), plain.left(KyGZIODevice::BufferSize));
        QCOMPARE(device.read(buffer.data(), buffer.size()), qint64(KyGZIODevice::BufferSize));
        QCOMPARE(buffer.left(KyGZIODevice::BufferSize), plain.mid(KyGZIODevice::BufferSize, KyGZIODevice::BufferSize));
    }

    void emptySourceEndsAtOnce()
    {
        QByteArray nothing;
        QBuffer source(&nothing);
        source.open(QIODevice::ReadOnly);
        KyGZIODevice device(&source);
        // No input at all counts as a clean end, unlike a stream cut off after it began: atEnd()
        // is true before any read.
        QVERIFY(device.atEnd());
        char c;
        QCOMPARE(device.read(&c, 1), qint64(-1));
        QVERIFY(!device.hasError());
    }

    void damagedStreamsFail_data()
    {
        QTest::addColumn<QByteArray>("compressed");
        // An upper bound for what may come out before the error, not an expected size.
        QTest::addColumn<int>("plainSize");
        const QByteArray plain = content(200000);
        const QByteArray whole = gzip(plain);
        QTest::newRow("truncated in the middle") << whole.left(whole.size() / 2) << plain.size();
        // A gzip trailer has 8 bytes, a CRC-32 and then the length. Without the last 3 the content
        // is complete but its length cannot be checked.
        QTest::newRow("truncated trailer") << whole.left(whole.size() - 3) << plain.size();
        QTest::newRow("second member truncated") << whole + whole.left(40) << 2 * plain.size();
        QByteArray corrupt = whole;
        // Bytes 100 to 139 lie behind the 10-byte header that zlib writes, so the damage hits the
        // deflate data.
        for (int i = 100; i < 140; ++i)
            corrupt[i] = char(corrupt.at(i) ^ 0x5a);
        QTest::newRow("corrupt deflate data") << corrupt << plain.size();
        QByteArray badCrc = whole;
        // For a stream of n bytes the CRC-32 is at n - 8 to n - 5, so this flips one bit inside it
        // and leaves the length alone.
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
        // Bytes unpacked before the damage was noticed may be delivered; with a bad checksum that
        // can be the whole content, since the CRC follows the data.
        QVERIFY(got.size() <= plainSize);
        // A failed device counts as at its end, so a loop on atEnd() stops.
        QVERIFY(device.atEnd());
        char c;
        QCOMPARE(device.read(&c, 1), qint64(-1));
    }

    void sourceNotOpen()
    {
        QBuffer closed;
        KyGZIODevice device(&closed);
        QVERIFY(device.hasError());
        char c;
        QCOMPARE(device.read(&c, 1), qint64(-1));
        QVERIFY(device.atEnd());
    }

    void readErrorOfTheSource_data()
    {
        QTest::addColumn<bool>("sequential");
        QTest::newRow("file") << false;
        QTest::newRow("sequential device") << true;
    }
    void readErrorOfTheSource()
    {
        QFETCH(bool, sequential);
        // Noise barely shrinks, so about 120000 packed bytes remain and the fault after three
        // blocks of them falls inside the stream. Compressible content might fit into the readable
        // part and never meet the fault.
        const QByteArray plain = noise(120000, 7);
        const QByteArray compressed = gzip(plain);
        FailingSource source(compressed, 3 * KyGZIODevice::BufferSize, sequential);
        KyGZIODevice device(&source);
        const QByteArray got = readAllIn(device, 1000);
        // What came before the fault, then the source's own error.
        QVERIFY(got.size() > 2 * KyGZIODevice::BufferSize);
        QVERIFY(got.size() < plain.size());
        QVERIFY(got == plain.left(got.size()));
        QVERIFY(device.hasError());
        QVERIFY2(device.errorString().contains(QLatin1String("Input/output error on the disk")),
                 qPrintable(device.errorString()));
        QVERIFY(device.atEnd());
    }

    // A pipe, a process's output or a socket reports atEnd() whenever its
    // buffer is empty; the stream still goes on until the writer closes it.
    void readsFromSequentialSources_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("complete");
        for (const char* kind : {"pipe", "process", "tcp"}) {
            QTest::newRow(kind) << QString::fromLatin1(kind) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, writer stops early").arg(QLatin1String(kind))))
                << QString::fromLatin1(kind) << false;
        }
    }
    void readsFromSequentialSources()
    {
        QFETCH(QString, kind);
        QFETCH(bool, complete);
        // Two members, about 300 KB compressed.
        const QByteArray a = noise(200000, 1);
        const QByteArray b = noise(100000, 2) + content(50000);
        const QByteArray plain = a + b;
        const QByteArray whole = gzip(a) + gzip(b);
        // Of about 300 KB, 3/5 is some 180 KB: the cut falls inside the first member, whose noise
        // alone packs to about 200 KB.
        const QByteArray sent = complete ? whole : whole.left(whole.size() * 3 / 5);
        const int piece = 7001;

        // Declared first: on an early return the reading ends close before
        // the writer is joined, so that it cannot block.
        JoinedThread writer;
        QFile pipeEnd;
        QProcess process;
        QTemporaryDir dir;
        QTcpServer server;
        QTcpSocket* socket = nullptr;
        QIODevice* source = nullptr;
        if (kind == QLatin1String("pipe")) {
            // What a program reading `cat a.gz |` on its standard input sees.
            int fds[2];
            QCOMPARE(::pipe(fds), 0);
            // std::thread copies its arguments, so feed() works on its own QByteArray. It also
            // closes the writing end, which the reader sees as the end.
            writer.thread = std::thread(feed, fds[1], sent, piece);
            QVERIFY(pipeEnd.open(fds[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
            source = &pipeEnd;
        } else if (kind == QLatin1String("process")) {
            // The shell takes the argument after the script as $0, so "sh" fills that place and
            // the loop runs over the file names only.
            QStringList args{QStringLiteral("-c"), QStringLiteral("for f; do cat \"$f\"; sleep 0.003; done"),
                             QStringLiteral("sh")};
            for (int at = 0, i = 0; at < sent.size(); at += 4 * piece, ++i) {
                QFile part(dir.filePath(QString::number(i)));
                QVERIFY(part.open(QIODevice::WriteOnly));
                part.write(sent.mid(at, 4 * piece));
                args << part.fileName();
            }
            process.start(QStringLiteral("/bin/sh"), args, QIODevice::ReadOnly);
            QVERIFY(process.waitForStarted(5000));
            source = &process;
        } else {
            QVERIFY(server.listen(QHostAddress::LocalHost));
            const quint16 port = server.serverPort();
            // Captured by value, since port ends with this block while the thread may still run.
            writer.thread = std::thread([sent, port, piece] {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(port);
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
                    feed(fd, sent, piece);
                else
                    ::close(fd);
            });
            QVERIFY(server.waitForNewConnection(5000));
            // The server owns this socket as its child, so it is not deleted here.
            socket = server.nextPendingConnection();
            source = socket;
        }

        QByteArray got;
        bool hasError = false;
        QString error;
        {
            // The device goes out of scope before its source is closed, so the outcome is copied
            // out first.
            KyGZIODevice device(source);
            got = readAllIn(device, 1000);
            hasError = device.hasError();
            error = device.errorString();
            QVERIFY(device.atEnd());
        }
        // A reader that stopped early must not leave the writer blocked.
        pipeEnd.close();
        if (socket)
            socket->abort();
        if (writer.thread.joinable())
            writer.thread.join();
        QVERIFY2(hasError != complete, qPrintable(error));
        if (complete) {
            QCOMPARE(got.size(), plain.size());
            QVERIFY(got == plain);
        } else {
            QVERIFY2(error.startsWith(QLatin1String("Compressed data ends before the end of the stream")),
                     qPrintable(error));
            // There are 350000 plain bytes in all, so more than 116666 must have arrived. The 180
            // KB that were sent unpack to more than that; giving up at the first pause would
            // deliver far less.
            QVERIFY(got.size() > plain.size() / 3);
            QVERIFY(got.size() < plain.size());
            QVERIFY(got == plain.left(got.size()));
        }
        // The end came from the writer's close, not from a pause.
        if (kind == QLatin1String("process"))
            QCOMPARE(process.state(), QProcess::NotRunning);
    }

    void writingFails()
    {
        QByteArray compressed = gzip("abc");
        QBuffer source(&compressed);
        source.open(QIODevice::ReadOnly);
        KyGZIODevice device(&source);
        QVERIFY(!device.isWritable());
        // The refused write must not disturb reading, as the next check shows.
        QCOMPARE(device.write("x", 1), qint64(-1));
        QCOMPARE(device.readAll(), QByteArray("abc"));
    }

    void dataStreamReadsThrough()
    {
        QByteArray plain;
        {
            QDataStream out(&plain, QIODevice::WriteOnly);
            // Record 12345 takes 4 bytes for the number, 4 for the string length and 10 for its
            // UTF-16 text, 18 in all. Such small reads of changing size run across block
            // boundaries, where a short read would break the stream.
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
