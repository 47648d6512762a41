// libFuzzer entry of the remote console's line handling: the input is sent
// as a client's bytes over loopback TCP to a real console server without a
// project (followed by a line "Disconnect"), and the server must answer and
// close the connection. The input is also split into tokens directly, in
// both sign modes. One offscreen QApplication; everything runs in the
// fuzzer's thread, whose event loop is spun while waiting.

#include "kycommand.h"
#include "kycommandmap.h"
#include "kyfuzzevents.h"
#include "kyfuzzsupport.h"
#include "kyglobalsettings.h"
#include "kyremoteaccessserver.h"

#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpSocket>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>

namespace {

struct Console
{
    QApplication* app = nullptr;
    QTemporaryDir settingsDir;
    KyReference<KyGlobalSettings> settings;
    KyReference<KyRemoteAccessServer> server;
    QAction* noop = nullptr;
};

Console* console = nullptr;

void tokenize(QString line, bool signsInWords)
{
    QString token;
    bool quoteError = false;
    int before = line.size();
    while (KyRemoteAccessServer::nextToken(line, token, signsInWords, &quoteError)) {
        // Every token taken shortens the line, or the server would loop.
        if (line.size() >= before && before > 0)
            __builtin_trap();
        before = line.size();
    }
    if (!line.isEmpty())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    KyFuzz::silenceOnce();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    console = new Console;
    console->app = new QApplication(*argc, *argv);
    console->settings = new KyGlobalSettings(console->settingsDir.path());
    console->settings->setString(QStringLiteral("RemoteServerPort"), QStringLiteral("0"), false);
    // One command id the console can dispatch to; its action does nothing.
    console->noop = new QAction;
    KyReference<KyCommand> command(new KyCommand(QStringLiteral("Fuzz.Noop"), QStringLiteral("No-op"), {}));
    command->addAction(console->noop);
    console->settings->getCommandMap()->addCommand(command);
    console->server = new KyRemoteAccessServer;
    if (console->server->port() == 0)
        qFatal("the console server does not listen");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), int(size));
    tokenize(text, false);
    tokenize(text, true);

    QTcpSocket client;
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), console->server->port());
    QByteArray received;
    if (!KyFuzz::spinUntil(
            [&]() {
                received += client.readAll();
                return received.contains('\n');
            },
            5000))
        qFatal("no greeting from the console");
    client.write(reinterpret_cast<const char*>(data), qint64(size));
    client.write("\nDisconnect\n");
    // The server answers every line and closes after "Disconnect" (or after
    // a line that is too long); a server that stops answering is a finding.
    if (!KyFuzz::spinUntil(
            [&]() {
                client.readAll();
                return client.state() == QAbstractSocket::UnconnectedState;
            },
            10000))
        __builtin_trap();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
