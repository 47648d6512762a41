// libFuzzer entry of the virtual CAN network's receiving side: the input,
// cut into pieces of a datagram's size (136 bytes; a shorter rest is given
// as it stands), is what other hosts sent, taken by the network thread's own
// step (KyVirtualNetworkThread::takeDatagram) on the fuzzer's thread, with
// the socket left out. The driver's channels 0 (CAN FD) and 1 (classic) are
// open on the network "default" and are emptied after every input.
// Oracles: every frame a channel hands out is one a virtual channel's write
// sends: it fits the channel and its kind (flag, identifier, length; an
// error frame needs no kind), a remote request is a classic frame without
// data bytes; and it carries none of the flags only the receiving driver
// sets (but the overrun mark of the channel itself); no channel complains
// of a frame the network thread let through; the warning about malformed
// frames comes at most once per sending host and for at most 64 hosts.
//
// The driver's sources are built into the target (it is a plug-in
// otherwise). Forwarding is switched on in settings of the target's own,
// with an address that is no IPv4 address: no socket is ever bound, and no
// thread started.

#include "kycanchannel.h"
#include "kyfuzzsupport.h"
#include "kyglobalsettings.h"
#include "kytimerbase.h"
#include "kyvirtualcandatagram.h"
#include "kyvirtualcandriver.h"
#include "kyvirtualnetworkthread.h"

#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

namespace {

constexpr quint32 OracleRemote = 0x1;
constexpr quint32 OracleStandard = 0x2;
constexpr quint32 OracleExtended = 0x4;
constexpr quint32 OracleErrorFrame = 0x20;
constexpr quint32 OracleTransmitAck = 0x40;
constexpr quint32 OracleCanFd = 0x80000;
constexpr int OracleMaxWarnedHosts = 64;

QSet<QString>* warnedHosts = nullptr;

void oracleHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QLatin1String("must have Standard or Extended flag set")))
        __builtin_trap(); // a frame the network thread should have dropped
    if (message.contains(QLatin1String("dropped malformed virtual CAN frames of host"))) {
        // Once per host, and only for so many hosts.
        const QString host = message.section(QLatin1Char(' '), 8, 8);
        if (warnedHosts->contains(host) || warnedHosts->size() >= OracleMaxWarnedHosts)
            __builtin_trap();
        warnedHosts->insert(host);
    }
}

struct FuzzNetwork
{
    QTemporaryDir settingsDir;
    KyReference<KyGlobalSettings> settings;
    KyVirtualCANDriver* driver = nullptr;
    KyCANChannel* fd = nullptr;
    KyCANChannel* classic = nullptr;
    KyVirtualNetworkThread* thread = nullptr;
};

FuzzNetwork* setUpNetwork()
{
    warnedHosts = new QSet<QString>;
    qInstallMessageHandler(oracleHandler);
    auto* n = new FuzzNetwork;
    // The network lives as long as the process: its folder goes at the end.
    KyFuzz::removeAtExit(n->settingsDir.path());
    n->settings = new KyGlobalSettings(n->settingsDir.path());
    n->settings->setSwitch(QStringLiteral("virtualCANForwardOnNetworkEnabled"), true, false);
    n->settings->setString(QStringLiteral("virtualCANForwardAddress"), QStringLiteral("no address"), false);
    n->driver = new KyVirtualCANDriver;
    n->fd = n->driver->getChannel(0);
    n->classic = n->driver->getChannel(1);
    if (!n->fd || !n->classic || !n->fd->open(KyCANChannel::OpenCanFd) || !n->classic->open(0) || !n->fd->busOn()
        || !n->classic->busOn())
        __builtin_trap();
    n->thread = new KyVirtualNetworkThread(KyVirtualCANDriver::DefaultPort, QHostAddress(QHostAddress::LocalHost),
                                           n->driver);
    return n;
}

void drainAndCheck(KyCANChannel* channel, bool canFd)
{
    quint32 id = 0;
    quint32 length = 0;
    quint32 flags = 0;
    qint64 deviceTime = 0;
    qint64 time = 0;
    quint8 data[64];
    while (channel->read(id, data, length, flags, deviceTime, time, 0) == 0) {
        if (canFd ? !KyCANChannel::isValidCanFdLength(length) : (length > 8 || (flags & OracleCanFd)))
            __builtin_trap();
        if (!(flags & OracleErrorFrame)
            && (!(flags & (OracleStandard | OracleExtended)) || !KyCANChannel::isValidId(id, !(flags & OracleStandard))))
            __builtin_trap();
        if (flags & OracleRemote) {
            if (flags & OracleCanFd)
                __builtin_trap();
            for (quint32 i = 0; i < length; ++i) {
                if (data[i] != 0)
                    __builtin_trap();
            }
        }
        // The error bits but the channel's own overrun mark (0x400).
        if (flags & (OracleTransmitAck | (0xff00 & ~0x400u)))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzNetwork* network = setUpNetwork();
    const char* bytes = reinterpret_cast<const char*>(data);
    const qint64 now = KyTimerBase::getCurrentTimeInUs();
    for (size_t at = 0; at < size; at += KyVirtualCANDatagram::Size) {
        const size_t piece = qMin<size_t>(KyVirtualCANDatagram::Size, size - at);
        network->thread->takeDatagram(bytes + at, qint64(piece), now);
    }
    drainAndCheck(network->fd, true);
    drainAndCheck(network->classic, false);
    return 0;
}
