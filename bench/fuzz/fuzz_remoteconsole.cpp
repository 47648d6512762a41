// libFuzzer entry of the remote console's line handling: the input is sent
// as a client's bytes over loopback TCP to a real console server without a
// project, followed by a line with the command id Fuzz.End, and the server
// must answer every line, in order. One connection serves input after input
// until an input closes it ("Disconnect", a line that is too long); the
// next input connects again, and the server must take the new client. The
// input is also split into tokens directly, in both sign modes. One
// offscreen QApplication; everything runs in the fuzzer's thread, whose
// event loop is spun while waiting.
//
// Oracle: one reply line per line that holds a token (a line that ends
// inside quotes included), none for a blank one, up to and including the
// reply that closes the connection ("Disconnect" alone, or a line longer
// than MaxLineLength) or Fuzz.End's; each reply is "OK" or an error line,
// and the lines of the command ids Fuzz.Noop and Fuzz.End get "OK".

#include "kycommand.h"
#include "kycommandmap.h"
#include "kyfuzzevents.h"
#include "kyfuzzsupport.h"
#include "kyglobalsettings.h"
#include "kyremoteaccessserver.h"
#include "kyremoteconsoleconnection.h"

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
    QAction* end = nullptr;
    // The connection of the inputs so far; null once one closed it.
    QTcpSocket* client = nullptr;
};

Console* console = nullptr;

// The replies the console owes for the input and our "\nFuzz.End\n": for
// each one true when it must be "OK" (the no-op and end commands), false
// for any reply. closes: the input closes the connection before Fuzz.End.
QVector<bool> expectedReplies(const QByteArray& input, bool& closes)
{
    QVector<bool> replies;
    closes = false;
    const QList<QByteArray> lines = (input + "\nFuzz.End\n").split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) { // the last piece follows the final line end
        QByteArray raw = lines.at(i);
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (raw.size() > KyRemoteAccessServer::MaxLineLength) {
            replies << false; // ERROR(127), and the connection closes
            closes = true;
            break;
        }
        QString line = QString::fromLatin1(raw.constData(), raw.size());
        QStringList tokens;
        QString token;
        bool quoteError = false;
        while (KyRemoteAccessServer::nextToken(line, token, false, &quoteError))
            tokens << token;
        if (quoteError) {
            replies << false;
            continue;
        }
        if (tokens.isEmpty())
            continue;
        const bool alone = tokens.size() == 1;
        replies << (alone && (tokens.first() == QLatin1String("Fuzz.Noop") || tokens.first() == QLatin1String("Fuzz.End")));
        if (alone && tokens.first() == QLatin1String("Disconnect")) {
            closes = true;
            break;
        }
    }
    return replies;
}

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
    KyFuzz::removeAtExit(console->settingsDir.path());
    console->settings = new KyGlobalSettings(console->settingsDir.path());
    console->settings->setString(QStringLiteral("RemoteServerPort"), QStringLiteral("0"), false);
    // One command id the console can dispatch to; its action does nothing.
    console->noop = new QAction;
    KyReference<KyCommand> command(new KyCommand(QStringLiteral("Fuzz.Noop"), QStringLiteral("No-op"), {}));
    command->addAction(console->noop);
    console->settings->getCommandMap()->addCommand(command);
    // The command that ends each input's lines.
    console->end = new QAction;
    KyReference<KyCommand> end(new KyCommand(QStringLiteral("Fuzz.End"), QStringLiteral("End"), {}));
    end->addAction(console->end);
    console->settings->getCommandMap()->addCommand(end);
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

    if (!console->client) {
        console->client = new QTcpSocket;
        console->client->connectToHost(QHostAddress(QHostAddress::LocalHost), console->server->port());
        QByteArray greeting;
        if (!KyFuzz::spinUntil(
                [&]() {
                    greeting += console->client->readAll();
                    return greeting.contains('\n');
                },
                5000))
            qFatal("no greeting from the console");
        if (greeting != "Welcome to Pelkora remote console\n")
            __builtin_trap(); // the previous client's end was not seen
        // Replies go out at once, without the delayed acknowledgement that
        // small segments behind an unacknowledged one wait for: each input
        // takes microseconds, not the ACK delay.
        console->client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        for (KyRemoteConsoleConnection* accepted : console->server->findChildren<KyRemoteConsoleConnection*>())
            accepted->setLowDelay(true);
    }
    QTcpSocket* client = console->client;
    bool closes = false;
    const QVector<bool> expected = expectedReplies(KyFuzz::bytes(data, size), closes);
    client->write(reinterpret_cast<const char*>(data), qint64(size));
    client->write("\nFuzz.End\n");
    // The server answers every line, and closes after "Disconnect" (or a
    // line that is too long); a server that stops answering is a finding.
    QByteArray received;
    if (!KyFuzz::spinUntil(
            [&]() {
                received += client->readAll();
                return closes ? client->state() == QAbstractSocket::UnconnectedState
                              : received.count('\n') >= expected.size();
            },
            10000))
        __builtin_trap();
    received += client->readAll();
    const QList<QByteArray> replies = received.split('\n');
    // Whole lines only: the last piece follows the last line end.
    if (replies.size() != expected.size() + 1 || !replies.last().isEmpty())
        __builtin_trap();
    for (int i = 0; i < expected.size(); ++i) {
        const QByteArray& reply = replies.at(i);
        if (reply != "OK" && !reply.startsWith("ERROR("))
            __builtin_trap();
        if (expected.at(i) && reply != "OK")
            __builtin_trap();
    }
    if (closes) {
        delete console->client;
        console->client = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return 0;
}
