// libFuzzer entry of the GVCP answers: acknowledges reaching the GigE Vision
// discovery (as its socket's slot hands each datagram on) and answers
// reaching a camera's control channel while a command waits (as the wait
// judges each one, and as a READMEM takes its data). The input is a
// sequence of steps, each an op byte, a 16-bit length and that many bytes:
//   op & 7 == 0  the discovery sends a request (no socket: nothing leaves)
//   op & 7 == 1  a datagram to the discovery from sender (op >> 3) & 7 of
//                eight hosts (the last one IPv6); with op & 0x80 its
//                request id becomes that of the newest request
//   op & 7 == 2  the set-ups started end, each by a bit of the bytes
//                (succeeded, or failed with a reason)
//   op & 7 == 3  an answer while READMEM of the count in the first two
//                bytes waits (request id, sender and port from the op)
//   op & 7 == 4  the same while READREG waits
// Oracles: the discovery lists at most MaxDevices cameras and keeps its
// bounds (requests, answers per request, set-ups, refusals said); a READMEM
// takes exactly the bytes it asked for.

#include "kyfuzzsupport.h"
#include "kygigaevisiondeviceprivate.h"
#include "kygigaevisiondiscoveryprivate.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QtEndian>

#include <memory>

namespace {

using Discovery = KyGigaEVisionDiscoveryPrivate;

QHostAddress sender(int k)
{
    if (k == 7)
        return QHostAddress(QStringLiteral("fd00::7"));
    return QHostAddress(QStringLiteral("192.0.2.%1").arg(k + 1));
}

void checkBounds(const Discovery& d)
{
    if (d.devices.size() > Discovery::MaxDevices || d.settingUp.size() > Discovery::MaxDevices
        || d.devices.size() + d.settingUp.size() > Discovery::MaxDevices + Discovery::MaxSetups
        || d.requests.size() > Discovery::RememberedRequests || d.refusalsSaid.size() > Discovery::MaxDevices
        || d.running > Discovery::MaxSetups || d.running < 0)
        __builtin_trap();
    for (const Discovery::Request& r : d.requests)
        if (r.answered.size() > Discovery::MaxAnswersPerRequest)
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    KyFuzz::coreApplicationOnce(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::silenceOnce();
    // No sockets: the loopback form of the constructor with no address.
    std::unique_ptr<Discovery> d(new Discovery({}, QHostAddress(QHostAddress::LocalHost)));
    d->nextRequestId = 1; // the same ids every run
    d->say = [](const QString&) {};
    QList<QPair<QString, KyReference<KyGigaEVisionDevice>>> started;
    d->setup = [&started](const QString& id, const KyReference<KyGigaEVisionDevice>& device) {
        started.append(qMakePair(id, device));
    };
    quint16 commandId = 1;
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t op = data[at];
        const size_t length = qMin<size_t>(qFromBigEndian<quint16>(data + at + 1), size - at - 3);
        QByteArray bytes(reinterpret_cast<const char*>(data + at + 3), int(length));
        at += 3 + length;
        switch (op & 7) {
        case 0:
            d->sendDiscovery();
            break;
        case 1:
            if ((op & 0x80) && bytes.size() >= 8 && !d->requests.isEmpty())
                qToBigEndian<quint16>(d->requests.last().id, bytes.data() + 6);
            d->handleDatagram(bytes, sender((op >> 3) & 7), QHostAddress(QHostAddress::LocalHost));
            break;
        case 2: {
            const auto ending = std::exchange(started, {});
            for (int i = 0; i < ending.size(); ++i) {
                const bool loaded = i / 8 < bytes.size() && (uchar(bytes[i / 8]) >> (i % 8)) & 1;
                d->finishSetup(ending[i].first, ending[i].second, loaded);
            }
            break;
        }
        case 3:
        case 4: {
            const bool memory = (op & 7) == 3;
            const quint32 count = bytes.size() >= 2 ? qFromBigEndian<quint16>(bytes.constData()) % 513 : 4;
            const QByteArray answer = bytes.mid(2);
            const QHostAddress device = sender(0);
            const QHostAddress from = (op & 0x10) ? sender(1) : device;
            const quint16 port = (op & 0x20) ? 3957 : KyGigaEVisionDevice::ControlPort;
            const quint16 id = (op & 0x40) ? quint16(commandId + 1) : commandId;
            ++commandId;
            const auto verdict = KyGigaEVisionDevicePrivate::judgeAck(
                answer, from, port, device, id,
                memory ? KyGigaEVisionDevicePrivate::ReadMemCmd : KyGigaEVisionDevicePrivate::ReadRegCmd);
            if (verdict == KyGigaEVisionDevicePrivate::AckVerdict::Accepted
                && (answer.size() < 8 || from != device || port != KyGigaEVisionDevice::ControlPort))
                __builtin_trap();
            if (memory && verdict == KyGigaEVisionDevicePrivate::AckVerdict::Accepted) {
                QByteArray taken("prefix");
                if (KyGigaEVisionDevicePrivate::takeReadMemoryAck(answer, count, taken)
                    && taken.size() != 6 + int(count))
                    __builtin_trap();
            }
            break;
        }
        default:
            break;
        }
        checkBounds(*d);
    }
    // The set-ups still "running" are let go as the destructor would.
    d->setup = nullptr;
    started.clear();
    return 0;
}
