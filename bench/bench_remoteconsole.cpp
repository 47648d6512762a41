// Round trips of the remote console over loopback: a client thread sends the
// id of a command bound to a no-op action and waits for "OK\n". The same
// client against a plain one-line echo server gives the floor of the
// machine's loopback TCP and event loop (BM_EchoRoundTrip);
// BM_RemoteRoundTrip runs it after each of its own runs
// (floor_round_trips_per_s, ratio_to_floor; both wall clock).

#include "benchfloor.h"
#include "benchqtmain.h"

#include "kycommand.h"
#include "kycommandmap.h"
#include "kyglobalsettings.h"
#include "kyremoteaccessserver.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtWidgets/QAction>

#include <atomic>
#include <thread>

namespace {

constexpr int kRoundTripsPerIteration = 2000;

// Runs one client connection of `count` round trips on its own thread while
// this (GUI) thread serves it; false when a reply was not "OK\n".
bool runClient(quint16 port, bool greeting, const QByteArray& line, int count, bool disconnectAtEnd)
{
    std::atomic<bool> ok{true};
    QEventLoop loop;
    std::thread client([&]() {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        if (!socket.waitForConnected(3000))
            ok = false;
        auto readLine = [&]() -> QByteArray {
            while (ok && !socket.canReadLine())
                if (!socket.waitForReadyRead(3000))
                    return QByteArray();
            return socket.readLine();
        };
        if (ok && greeting && readLine().isEmpty())
            ok = false;
        for (int i = 0; ok && i < count; ++i) {
            socket.write(line);
            if (readLine() != "OK\n")
                ok = false;
        }
        if (disconnectAtEnd) {
            socket.write("Disconnect\n");
            readLine();
            socket.waitForDisconnected(3000);
        } else {
            socket.disconnectFromHost();
            if (socket.state() != QAbstractSocket::UnconnectedState)
                socket.waitForDisconnected(3000);
        }
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    client.join();
    return ok;
}

// The plain one-line echo server, served on this (GUI) thread.
class EchoServer
{
public:
    EchoServer()
    {
        m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this]() {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [s]() {
                    while (s->canReadLine()) {
                        s->readLine();
                        s->write("OK\n");
                        s->flush();
                    }
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

void BM_RemoteRoundTrip(benchmark::State& state)
{
    QTemporaryDir dir;
    KyReference<KyGlobalSettings> settings(new KyGlobalSettings(dir.path()));
    settings->setString(QStringLiteral("RemoteServerPort"), QStringLiteral("0"), false);
    QAction noop;
    KyReference<KyCommand> command(new KyCommand(QStringLiteral("Bench.Noop"), QStringLiteral("No-op"), {}));
    command->addAction(&noop);
    settings->getCommandMap()->addCommand(command);
    KyReference<KyRemoteAccessServer> server(new KyRemoteAccessServer);
    EchoServer echo;

    qint64 trips = 0;
    double seconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        bool ok = false;
        seconds += benchSecondsOf(
            [&] { ok = runClient(server->port(), true, "Bench.Noop\n", kRoundTripsPerIteration, true); });
        if (ok) {
            state.PauseTiming();
            floorSeconds += benchSecondsOf(
                [&] { ok = runClient(echo.port(), false, "Bench.Noop\n", kRoundTripsPerIteration, false); });
            state.ResumeTiming();
        }
        if (!ok) {
            state.SkipWithError("a reply was not OK");
            break;
        }
        trips += kRoundTripsPerIteration;
    }
    state.counters["round_trips_per_s"] = benchmark::Counter(double(trips), benchmark::Counter::kIsRate);
    if (trips > 0)
        benchReportFloor(state, "round_trips_per_s", trips / seconds, trips / floorSeconds);
    server.reset();
}

void BM_EchoRoundTrip(benchmark::State& state)
{
    EchoServer echo;
    qint64 trips = 0;
    for (auto _ : state) {
        if (!runClient(echo.port(), false, "Bench.Noop\n", kRoundTripsPerIteration, false)) {
            state.SkipWithError("a reply was not OK");
            break;
        }
        trips += kRoundTripsPerIteration;
    }
    state.counters["round_trips_per_s"] = benchmark::Counter(double(trips), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_RemoteRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EchoRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
