// libFuzzer entry of the phone transfer protocol as the desktop's client
// reads the phone's replies: a KyAndroidTransfer asks a phone on loopback
// TCP (a server of this entry) for its session list or for one file, and the
// input, after byte 0, is the phone's reply; the phone then closes the
// connection.
//
// Byte 0: bit 0 clear asks for the session list, set for the file
// "trip_20200101_120000/can.gz"; bit 1 set sends the reply in two segments
// (split at its middle, the first one read before the second is sent).
//
// Oracle (__builtin_trap): the request ends (the transfer is idle again)
// once the phone has closed; a file on disk never holds more than the size
// its header announced, and a file reported whole holds exactly that; the
// session list holds no more records than the reply has "<Session" tags.
//
// One QCoreApplication, one listening server and the transfer's seam to its
// port, made once; a transfer object and a download folder per input.

#include "kyandroidtransfer.h"
#include "kyfuzzevents.h"
#include "kyfuzzsupport.h"
#include "kysyncnetwork.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace {

struct Fixture
{
    QCoreApplication* app = nullptr;
    QTcpServer* server = nullptr;
    QTemporaryDir dir{QStringLiteral("/dev/shm/kyfuzz-phonetransfer-XXXXXX")};
};

Fixture* fixture = nullptr;

const QString FilePath = QStringLiteral("trip_20200101_120000/can.gz");

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    KyFuzz::silenceOnce();
    fixture = new Fixture;
    fixture->app = new QCoreApplication(*argc, *argv);
    fixture->server = new QTcpServer;
    if (!fixture->dir.isValid() || !fixture->server->listen(QHostAddress::LocalHost, 0))
        qFatal("no phone to talk to");
    KyFuzz::removeAtExit(fixture->dir.path());
    KySyncNetwork network;
    network.transferPort = fixture->server->serverPort();
    KySyncNetwork::setCurrent(network);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool file = data[0] & 0x1;
    const bool split = data[0] & 0x2;
    const QByteArray reply(reinterpret_cast<const char*>(data) + 1, int(size - 1));

    const QString destination = fixture->dir.filePath(QStringLiteral("download"));
    QDir().mkpath(destination);
    KyReference<KyAndroidTransfer> transfer(new KyAndroidTransfer);
    int result = 1; // none yet
    QObject::connect(transfer.data(), &KyAndroidTransfer::fileTransfered, [&result](int code) { result = code; });
    if (file)
        transfer->requestFile(QHostAddress(QHostAddress::LocalHost), FilePath, destination);
    else
        transfer->requestSessionList(QHostAddress(QHostAddress::LocalHost));

    QTcpSocket* phone = nullptr;
    if (!KyFuzz::spinUntil([&]() { return fixture->server->hasPendingConnections(); }, 5000))
        qFatal("the transfer did not connect");
    phone = fixture->server->nextPendingConnection();
    // The request first, as the phone reads it.
    KyFuzz::spinUntil([&]() { return phone->bytesAvailable() >= 8; }, 2000);
    phone->readAll();
    const int first = split ? reply.size() / 2 : reply.size();
    phone->write(reply.constData(), first);
    phone->flush();
    if (split) {
        // The client takes the first segment before the second comes.
        KyFuzz::spinUntil([&]() { return phone->bytesToWrite() == 0; }, 1000);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        phone->write(reply.constData() + first, reply.size() - first);
        phone->flush();
    }
    KyFuzz::spinUntil([&]() { return phone->bytesToWrite() == 0; }, 2000);
    phone->disconnectFromHost();
    // The phone has closed: the request must end (its time-outs are 2 s and
    // 5 s; far beyond them is a hang).
    if (!KyFuzz::spinUntil([&]() { return transfer->getTransferState() == KyAndroidTransfer::Idle; }, 8000))
        __builtin_trap();
    KyFuzz::spinUntil([&]() { return phone->state() == QAbstractSocket::UnconnectedState; }, 1000);
    phone->deleteLater();

    if (file) {
        const QString written = destination + QStringLiteral("/") + FilePath;
        const qint64 onDisk = QFileInfo(written).exists() ? QFileInfo(written).size() : -1;
        if (reply.size() >= 12 && qFromBigEndian<quint32>(reply.constData()) == KyAndroidTransfer::ResponseOk) {
            const qint64 announced = qFromBigEndian<qint64>(reply.constData() + 4);
            if (onDisk > announced && announced > 0)
                __builtin_trap();
            if (result == 0 && onDisk != announced)
                __builtin_trap();
        } else if (result == 0) {
            __builtin_trap();
        }
        QDir(destination).removeRecursively();
    } else {
        if (transfer->getSessionList().size() > reply.count("<Session"))
            __builtin_trap();
    }
    transfer.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
