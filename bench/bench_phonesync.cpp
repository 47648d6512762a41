// Phone and FTP sync throughput on 127.0.0.1.
//
// BM_PhoneFileTransfer: a 256 MiB file fetched by KyAndroidTransfer from a
// peer thread that speaks the phone's transfer protocol; mb_per_s (0 when a
// byte differs), and in the same run socket_copy_mb_per_s: a bare blocking
// socket read loop writing the same bytes from the same peer into the same
// folder; pct_of_socket_copy relates the two.
// BM_FtpDownload: 256 MiB from pyftpdlib through the FTP controller's
// client (mb_per_s, 0 when a byte differs) and curl_mb_per_s: curl fetching
// the same file from the same server.
// Those two are the floors, measured after each transfer (also
// floor_mb_per_s, with ratio_to_floor = mb_per_s over it).
#include "benchfloor.h"
#include "kyandroidtransfer.h"
#include "kyftpclient.h"
#include "kysyncnetwork.h"
#include "kytestftpserver.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

const qint64 kFileSize = 256LL * 1024 * 1024;
const double kMiB = 1024.0 * 1024.0;

QByteArray makeContent()
{
    QByteArray data(int(kFileSize), Qt::Uninitialized);
    quint32 x = 0x12345678;
    auto* p = reinterpret_cast<quint32*>(data.data());
    for (qint64 i = 0; i < kFileSize / 4; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[i] = x;
    }
    return data;
}

const QByteArray& content()
{
    static const QByteArray c = makeContent();
    return c;
}

bool recvAll(int fd, char* p, size_t n)
{
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool sendAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// The phone side: answers every file request with the whole content.
class PhonePeer
{
public:
    PhonePeer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~PhonePeer()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    quint16 port() const { return m_port; }

private:
    void run()
    {
        while (!m_stop) {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            char head[12];
            if (recvAll(fd, head, 12)) {
                const qint32 n = qFromBigEndian<qint32>(head + 8);
                QByteArray path(n, 0);
                if (n >= 0 && recvAll(fd, path.data(), size_t(n))) {
                    char reply[12];
                    qToBigEndian<quint32>(KyAndroidTransfer::ResponseOk, reply);
                    qToBigEndian<qint64>(kFileSize, reply + 4);
                    if (sendAll(fd, reply, 12) && sendAll(fd, content().constData(), size_t(kFileSize))) {
                        char answer[4];
                        recvAll(fd, answer, 4);
                    }
                }
            }
            ::close(fd);
        }
    }

    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

bool sameAsContent(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() != kFileSize)
        return false;
    const uchar* m = f.map(0, kFileSize);
    return m && std::memcmp(m, content().constData(), size_t(kFileSize)) == 0;
}

// The bare loop: request, header, then recv() and write() in 1 MiB blocks.
double socketCopyMbPerS(quint16 port, const QString& target)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    QElapsedTimer t;
    t.start();
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return 0;
    }
    QByteArray request;
    request.resize(12);
    const QByteArray path("abc/copy.bin");
    qToBigEndian<quint32>(KyAndroidTransfer::TransferRequestMagic, request.data());
    qToBigEndian<quint32>(KyAndroidTransfer::CommandGetFile, request.data() + 4);
    qToBigEndian<qint32>(path.size(), request.data() + 8);
    request += path;
    char head[12];
    QFile out(target);
    bool ok = sendAll(fd, request.constData(), size_t(request.size())) && recvAll(fd, head, 12)
              && out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 left = ok ? qFromBigEndian<qint64>(head + 4) : 0;
    while (ok && left > 0) {
        const ssize_t r = ::recv(fd, buffer.data(), size_t(qMin<qint64>(left, buffer.size())), 0);
        if (r <= 0 || out.write(buffer.constData(), r) != r)
            ok = false;
        left -= r;
    }
    out.close();
    char answer[4];
    qToBigEndian<quint32>(KyAndroidTransfer::ResponseOk, answer);
    sendAll(fd, answer, 4);
    const double seconds = t.nsecsElapsed() / 1e9;
    ::close(fd);
    return ok && sameAsContent(target) ? kFileSize / kMiB / seconds : 0;
}

void BM_PhoneFileTransfer(benchmark::State& state)
{
    content();
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/bench_phonesync-XXXXXX"));
    PhonePeer peer;
    KySyncNetwork net;
    net.transferPort = peer.port();
    const KySyncNetwork previous = KySyncNetwork::setCurrent(net);
    double mbPerS = 0;
    double copyMbPerS = 0;
    for (auto _ : state) {
        KyReference<KyAndroidTransfer> transfer(new KyAndroidTransfer());
        QEventLoop loop;
        int result = -2;
        QObject::connect(transfer.data(), &KyAndroidTransfer::fileTransfered, &loop, [&](int code) {
            result = code;
            loop.quit();
        });
        QElapsedTimer t;
        t.start();
        transfer->requestFile(QHostAddress::LocalHost, QStringLiteral("abc/phone.bin"), folder.path());
        loop.exec();
        const double seconds = t.nsecsElapsed() / 1e9;
        mbPerS = result == 0 && sameAsContent(folder.filePath(QStringLiteral("abc/phone.bin")))
                     ? kFileSize / kMiB / seconds
                     : 0;
        QFile::remove(folder.filePath(QStringLiteral("abc/phone.bin")));
        copyMbPerS = socketCopyMbPerS(peer.port(), folder.filePath(QStringLiteral("abc/copy.bin")));
        QFile::remove(folder.filePath(QStringLiteral("abc/copy.bin")));
    }
    KySyncNetwork::setCurrent(previous);
    state.counters["mb_per_s"] = mbPerS;
    state.counters["socket_copy_mb_per_s"] = copyMbPerS;
    state.counters["pct_of_socket_copy"] = copyMbPerS > 0 ? 100.0 * mbPerS / copyMbPerS : 0;
    benchReportFloor(state, "mb_per_s", mbPerS, copyMbPerS);
}

void BM_FtpDownload(benchmark::State& state)
{
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/bench_ftp-XXXXXX"));
    QTemporaryDir out(QDir::tempPath() + QStringLiteral("/bench_ftp_out-XXXXXX"));
    {
        QFile f(root.filePath(QStringLiteral("session.bin")));
        if (!f.open(QIODevice::WriteOnly) || f.write(content()) != kFileSize) {
            state.SkipWithError("cannot write the served file");
            return;
        }
    }
    KyTestFtpServer server(root.path(), QStringLiteral("bench"), QStringLiteral("bench-pw"));
    if (!server.start()) {
        state.SkipWithError(qPrintable(server.error()));
        return;
    }
    double mbPerS = 0;
    double curlMbPerS = 0;
    const QString target = out.filePath(QStringLiteral("session.bin"));
    for (auto _ : state) {
        {
            QFile file(target);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            KyFTPClient client;
            QEventLoop loop;
            bool failed = true;
            QObject::connect(&client, &KyFTPClient::done, &loop, [&](bool error) {
                failed = error;
                loop.quit();
            });
            client.connectToHost(QStringLiteral("127.0.0.1"), server.port());
            client.login(QStringLiteral("bench"), QStringLiteral("bench-pw"));
            QElapsedTimer t;
            // Timed from the start of the transfer (the login is not throughput).
            QObject::connect(&client, &KyFTPClient::commandStarted, &loop, [&](int id) {
                if (id == 3)
                    t.start();
            });
            client.get(QStringLiteral("/session.bin"), &file);
            loop.exec();
            const double seconds = t.nsecsElapsed() / 1e9;
            file.close();
            mbPerS = !failed && sameAsContent(target) ? kFileSize / kMiB / seconds : 0;
        }
        QFile::remove(target);
        QProcess curl;
        QElapsedTimer t;
        t.start();
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), target,
                                            QStringLiteral("ftp://bench:bench-pw@127.0.0.1:%1/session.bin")
                                                .arg(server.port())});
        curl.waitForFinished(120000);
        const double seconds = t.nsecsElapsed() / 1e9;
        curlMbPerS = curl.exitCode() == 0 && sameAsContent(target) ? kFileSize / kMiB / seconds : 0;
        QFile::remove(target);
    }
    state.counters["mb_per_s"] = mbPerS;
    state.counters["curl_mb_per_s"] = curlMbPerS;
    benchReportFloor(state, "mb_per_s", mbPerS, curlMbPerS);
}

} // namespace

BENCHMARK(BM_PhoneFileTransfer)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FtpDownload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
