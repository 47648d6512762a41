// libFuzzer entry of what the FTP client reads from a server: directory
// listings and the control channel's replies.
//
// Byte 0, bit 0 clear: the rest is a LIST reply's data, split into lines
// and read as the client reads it (Unix and DOS form). Set: the rest is the
// control channel as a server on loopback TCP (of this entry) sends it, all
// at once after the client connects, and then closed; the client connects,
// logs in and lists a directory (bit 1 clear) or fetches a file into memory
// (bit 1 set). A PASV reply in the input may name any port on 127.0.0.1:
// run the campaign in a network namespace of its own (unshare --net, with lo
// up), so that nothing but this entry's servers can answer.
//
// Oracle (__builtin_trap): a listing line taken as an entry has a name
// without line breaks and a size that is not negative; once the server has
// closed, the client ends every command (done() comes, nothing stays
// queued).
//
// One QCoreApplication, made once; a control server and a client per
// input.

#include "kyftpclient.h"
#include "kyftpurlinfo.h"
#include "kyfuzzevents.h"
#include "kyfuzzsupport.h"

#include <QtCore/QCoreApplication>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace {

struct Fixture
{
    QCoreApplication* app = nullptr;
};

Fixture* fixture = nullptr;

// As KyFTPClient takes a LIST reply's data apart.
void readListing(const QByteArray& data)
{
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        KyFTPUrlInfo info;
        if (!KyFTPUrlInfo::parseListLine(QString::fromUtf8(line), &info))
            continue;
        if (info.name.isEmpty() || info.name.contains(QLatin1Char('\n')) || info.size < 0)
            __builtin_trap();
    }
}

void talk(const QByteArray& replies, bool get)
{
    // A server of its own per input: a data connection the input sent to
    // its port dies with it instead of waiting for the next input.
    QTcpServer control;
    if (!control.listen(QHostAddress::LocalHost, 0))
        qFatal("no control server");
    KyFTPClient client;
    bool done = false;
    QObject::connect(&client, &KyFTPClient::done, [&done](bool) { done = true; });
    client.connectToHost(QStringLiteral("127.0.0.1"), control.serverPort());
    client.login(QStringLiteral("user"), QStringLiteral("secret"));
    if (get)
        client.get(QStringLiteral("/trip_20200101_120000/Pelkora.session"));
    else
        client.list(QStringLiteral("/"));
    if (!KyFuzz::spinUntil([&]() { return control.hasPendingConnections(); }, 5000))
        qFatal("the client did not connect");
    QTcpSocket* server = control.nextPendingConnection();
    server->write(replies);
    server->flush();
    KyFuzz::spinUntil([&]() { return server->bytesToWrite() == 0; }, 2000);
    server->disconnectFromHost();
    // The server is gone: every command ends, with or without an error.
    if (!KyFuzz::spinUntil([&]() { return done && !client.hasPendingCommands() && client.currentId() == 0; }, 5000))
        __builtin_trap();
    delete server;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    KyFuzz::silenceOnce();
    fixture = new Fixture;
    fixture->app = new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    if (data[0] & 0x1)
        talk(rest, data[0] & 0x2);
    else
        readListing(rest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
