// libFuzzer entry of the XCP on TCP and XCP on UDP framing: the transports
// of the XCP master read socket records from the listener queue of their
// socket source, as the program's socket sources deliver them (received
// payloads, here from a stand-in source). The input: one mode byte (bit 0
// TCP, bit 1 the DTO length correction of X-ETK devices, bits 2-3 the
// longest packet the slave may send: 8, 255, 1024 or 65535, bits 4-7 the
// length of the DTOs the DAQ layout gives, 0 for none), then records of a
// 16-bit little-endian length and that many bytes, each read before the
// next comes. Oracle: every packet taken is within the longest packet (and
// not empty on TCP); on TCP a DTO of another length than the layout's is
// taken only once the next frame's header is in and counts on from its
// frame; once the TCP stream is broken every further receive says so; no
// more packet bytes come out than went in.

#include "kyfuzzsupport.h"

#include "kysource.h"
#include "kytcpdata.h"
#include "kytcpsocketinterface.h"
#include "kyudpsocketinterface.h"
#include "kytimer.h"
#include "kyxcpovertcpinterface.h"
#include "kyxcpoverudpinterface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QtEndian>
#include <QtGui/QIcon>
#include <QtNetwork/QHostAddress>

namespace {

// Stands for a socket source: its listener queues are all the transports
// read.
class StandInSource : public KySource
{
public:
    const QString getObjectText() override { return QStringLiteral("fuzz"); }
    QIcon getIcon() override { return QIcon(); }
    QString getDisplayText() const override { return QStringLiteral("fuzz"); }
    KyReference<KyData> getData(int) override { return KyReference<KyData>(); }
    QString getScriptParameters() override { return QString(); }
    qint64 getPresentationTimeOffsetInUs() const override { return 0; }
    // As the socket source's capture thread hands a record on.
    void deliver(const KyReference<KyData>& record) { dispatchIncomingData(record); }
};

// The TCP and UDP socket interfaces each transport finds on its source;
// sends fail, as on a source without a connection.
class TcpStandIn : public StandInSource, public KyTCPSocketInterface
{
    Q_OBJECT
    Q_INTERFACES(KyTCPSocketInterface)

public:
    void setAsynchMode() override {}
    void setHostAndPort(const QString&, int) override {}
    KyTCPSocketInterface::SendResult send(const QByteArray&) override { return KyTCPSocketInterface::SendFailed; }
};

class UdpStandIn : public StandInSource, public KyUDPSocketInterface
{
    Q_OBJECT
    Q_INTERFACES(KyUDPSocketInterface)

public:
    KyUDPSocketInterface::SendResult send(const QByteArray&, const QHostAddress&, quint16) override
    {
        return KyUDPSocketInterface::SendFailed;
    }
    KyUDPSocketInterface::SendResult send(const QByteArray&) override { return KyUDPSocketInterface::SendFailed; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    KyFuzz::silenceOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static KyReference<TcpStandIn> tcpSource(new TcpStandIn);
    static KyReference<UdpStandIn> udpSource(new UdpStandIn);
    static KyReference<KyTimer> timer(new KyTimer);
    const bool tcp = data[0] & 1;
    static const int lengths[] = {8, 255, 1024, 65535};
    const int maxLength = lengths[(data[0] >> 2) & 3];
    StandInSource* source = tcp ? static_cast<StandInSource*>(tcpSource.data()) : udpSource.data();
    KyReference<KyXCPInterface> transport;
    if (tcp)
        transport = new KyXCPOverTCPInterface(tcpSource.data(), timer.data());
    else
        transport = new KyXCPOverUDPInterface(udpSource.data(), timer.data());
    transport->setMaxReceiveLength(maxLength);
    transport->open();
    transport->setDTOLengthCorrection(data[0] & 2);
    const int layoutLength = data[0] >> 4;
    transport->setDtoLayoutCheck([layoutLength](const char*, int length) { return length == layoutLength; });

    // Every byte the stream got so far, and where the next frame starts.
    QByteArray stream;
    int consumed = 0;
    qint64 taken = 0;
    bool broken = false;
    size_t at = 1;
    while (at + 2 <= size && !broken) {
        const int length = int(qFromLittleEndian<quint16>(data + at));
        at += 2;
        const int n = int(qMin<size_t>(size_t(length), size - at));
        const QByteArray bytes(reinterpret_cast<const char*>(data + at), n);
        at += size_t(n);
        stream += bytes;
        source->deliver(KyReference<KyData>(
            new KyTCPData(1, 2, QHostAddress(), QHostAddress(), 0x4, bytes, 0, 0)));
        // A receive without waiting takes at most one record off the queue:
        // the first may only take the record, the frames come after it.
        for (int idle = 0; idle < 2;) {
            QByteArray packet;
            qint64 time = 0;
            const int result = transport->receive(packet, time, 0);
            if (result == KyXCPInterface::StreamBroken) {
                broken = true;
                break;
            }
            if (result != 0) {
                ++idle;
                continue;
            }
            idle = 0;
            if (packet.size() > maxLength || (tcp && packet.isEmpty()))
                __builtin_trap();
            taken += packet.size();
            if (!tcp)
                continue;
            const int frame = consumed;
            consumed += 4 + packet.size();
            if (quint8(packet.at(0)) < 0xFC && packet.size() != layoutLength) {
                if (stream.size() < consumed + 4)
                    __builtin_trap();
                const quint16 counter = qFromLittleEndian<quint16>(stream.constData() + frame + 2);
                if (qFromLittleEndian<quint16>(stream.constData() + consumed + 2) != quint16(counter + 1))
                    __builtin_trap();
            }
        }
    }
    if (taken > stream.size())
        __builtin_trap();
    if (broken) {
        QByteArray packet;
        qint64 time = 0;
        if (transport->receive(packet, time, 0) != KyXCPInterface::StreamBroken)
            __builtin_trap();
    }
    transport->close();
    return 0;
}

#include "fuzz_xcpframes.moc"
