// KyFCFlexRayChannel's receive loop and the decoding of the board's packets
// into FlexRay records, with the error and status texts. Capture thread of
// the FlexRay source.
#include "kyfcflexraychannel.h"

#include <QtCore/QThread>

#include <cstring>

namespace {

namespace B = KyFCBase::Body;

constexpr quint32 FlagStartup = 0x1, FlagSync = 0x2, FlagInfoStart = 0x8, FlagNull = 0x4, FlagPreamble = 0x10,
                  FlagStatus20 = 0x20, FlagTransmitted = 0x40, FlagStatus80 = 0x80, FlagStatus100 = 0x100,
                  FlagSoftwareOverrun = 0x1000, FlagInfo = 0x8000, FlagErrorRecord = 0x10000,
                  FlagStatusRecord = 0x20000;
constexpr int IdleSleepInMs = 8;

quint32 channelFlags(quint32 channel)
{
    switch (channel) {
    case 1:
        return 0x2000;
    case 2:
        return 0x4000;
    case 3:
        return 0x6000;
    default:
        return 0;
    }
}

quint32 indicatorFlags(quint32 header)
{
    quint32 flags = 0;
    if (header & (1u << 11))
        flags |= FlagStartup;
    if (header & (1u << 12))
        flags |= FlagSync;
    if (!(header & (1u << 13)))
        flags |= FlagNull;
    if (header & (1u << 14))
        flags |= FlagPreamble;
    return flags;
}

void setFrame(KyFCDevice::FlexRayRecord& r, quint32 header, const uint8_t* payload)
{
    r.slotId = quint16(header & 0x7FF);
    r.length = quint16(qMin<quint32>(2 * ((header >> 16) & 0x7F), 254));
    if (payload && r.length)
        memcpy(r.payload, payload, r.length);
}

void setText(KyFCDevice::FlexRayRecord& r, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    r.length = quint16(qMin(utf8.size(), 254));
    memcpy(r.payload, utf8.constData(), r.length);
}

void putLE(quint8* at, quint32 value)
{
    at[0] = quint8(value);
    at[1] = quint8(value >> 8);
    at[2] = quint8(value >> 16);
    at[3] = quint8(value >> 24);
}

QString syncFrames(quint32 detail, int shift)
{
    return QStringLiteral("\nSyncFramesEvenA: %1\nSyncFramesEvenB: %2\nSyncFramesOddA: %3\nSyncFramesOddB: %4")
        .arg((detail >> shift) & 0xF)
        .arg((detail >> (shift + 4)) & 0xF)
        .arg((detail >> (shift + 8)) & 0xF)
        .arg((detail >> (shift + 12)) & 0xF);
}

} // namespace

QString KyFCFlexRayChannel::errorText(quint32 type, quint32 detail) const
{
    QString text = m_errorNames.value(int(type), QStringLiteral("<unknown>"));
    switch (type) {
    case 2:
        text += QStringLiteral(" State: ") + QString::number(detail);
        break;
    case 3:
    case 4:
        text += syncFrames(detail, 0);
        break;
    case 5:
        text += QLatin1Char(' ');
        if (detail & 0x8)
            text += QStringLiteral("MOC ");
        if (detail & 0x1)
            text += QStringLiteral("MRC ");
        if (detail & 0x4)
            text += QStringLiteral("OCLR ");
        text += syncFrames(detail, 4);
        break;
    case 6:
        text += QStringLiteral("Internal E-Ray Error");
        break;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        if (detail == 1)
            text += QStringLiteral(" Channel A");
        else if (detail == 2)
            text += QStringLiteral(" Channel B");
        else if (detail == 3)
            text += QStringLiteral(" Channel A&B");
        break;
    default:
        break;
    }
    return text;
}

QString KyFCFlexRayChannel::statusText(quint32 type, quint32 cycle, quint32 detail)
{
    QString text = QString::asprintf("Cycle:%2d ", int(cycle));
    static const char* const Wakeup[] = {"WakeupStatusUndefined",       "WakeupStatusReceiveHeader",
                                         "WakeupStatusReceiveWUP",      "WakeupStatusCollisionHeader",
                                         "WakeupStatusCollisionWUP",    "WakeupStatusCollisionUnknown",
                                         "WakeupStatusTransmitted"};
    switch (type) {
    case 1:
        if (detail <= 6)
            text += QLatin1String(Wakeup[detail]);
        break;
    case 2:
        text += QStringLiteral("CollisionAvoidanceSymbol");
        break;
    case 3:
        text += QStringLiteral("StartupCompletedSuccessfully");
        break;
    case 4:
        text += QStringLiteral("WakeupPatternChannelA");
        break;
    case 5:
        text += QStringLiteral("WakeupPatternChannelB");
        break;
    case 6:
        text += QStringLiteral("MTSReceivedonChannelA");
        break;
    case 7:
        text += QStringLiteral("MTSReceivedonChannelB");
        break;
    default:
        break;
    }
    return text;
}

int KyFCFlexRayChannel::decode(const KyFCBase::Packet* packet, KyFCDevice::FlexRayRecord& r, quint32& controller)
{
    const uint8_t* body = packet->body;
    controller = quint32(m_controller);
    r.flags = 0;
    switch (packet->type) {
    case KyFCBase::PacketInfo: {
        controller = KyFCBase::word(body, B::InfoController);
        r.slotId = 0;
        r.cycle = body[B::InfoCycle];
        r.deviceTime = KyFCBase::word(body, B::InfoTime);
        const quint32 ab = KyFCBase::word(body, B::InfoAB);
        const quint32 cd = KyFCBase::word(body, B::InfoCD);
        putLE(r.payload, ab & 0xFFF);
        putLE(r.payload + 4, (ab >> 12) & 0x7FFFF);
        putLE(r.payload + 8, cd & 0xF);
        putLE(r.payload + 12, (cd >> 4) & 0x1F);
        r.length = 16;
        r.flags = FlagInfo | FlagInfoStart;
        return 0;
    }
    case KyFCBase::PacketFlexRayFrame: {
        controller = KyFCBase::word(body, B::FrameController);
        const quint32 header = KyFCBase::word(body, B::FrameHeader);
        const quint32 status = KyFCBase::word(body, B::FrameStatus);
        setFrame(r, header, KyFCBase::pointer(body, B::FramePayload));
        r.cycle = quint8((header >> 23) & 0x3F);
        r.deviceTime = KyFCBase::word(body, B::FrameTime);
        r.flags = indicatorFlags(header) | channelFlags(KyFCBase::word(body, B::FrameChannel));
        if (status & 0x4)
            r.flags |= FlagStatus20;
        if (status & 0x2)
            r.flags |= FlagStatus80;
        if (status & 0x8)
            r.flags |= FlagStatus100;
        return 0;
    }
    case KyFCBase::PacketError: {
        controller = KyFCBase::word(body, B::EventController);
        r.slotId = 0xFFFF;
        r.cycle = quint8(KyFCBase::word(body, B::EventCycle));
        r.deviceTime = KyFCBase::word(body, B::EventTime);
        setText(r, errorText(KyFCBase::word(body, B::EventType), KyFCBase::word(body, B::EventDetail)));
        r.flags = FlagErrorRecord;
        return 0;
    }
    case KyFCBase::PacketStatus: {
        controller = KyFCBase::word(body, B::EventController);
        const quint32 type = KyFCBase::word(body, B::EventType);
        const quint32 cycle = KyFCBase::word(body, B::EventCycle);
        qCDebug(kyFCBase) << "fcPacketTypeStatus" << type;
        r.slotId = 0xFFFE;
        r.cycle = quint8(cycle);
        r.deviceTime = KyFCBase::word(body, B::EventTime);
        setText(r, statusText(type, cycle, KyFCBase::word(body, B::EventDetail)));
        r.flags = FlagStatusRecord;
        return 0;
    }
    case KyFCBase::PacketTxAcknowledge: {
        controller = KyFCBase::word(body, B::AckController);
        const quint32 header = KyFCBase::word(body, B::AckHeader);
        setFrame(r, header, KyFCBase::pointer(body, B::AckPayload));
        r.cycle = quint8(KyFCBase::word(body, B::AckCycle));
        r.deviceTime = KyFCBase::word(body, B::AckTime);
        r.flags = FlagTransmitted | indicatorFlags(header) | channelFlags(KyFCBase::word(body, B::AckChannel));
        if (header & (1u << 25))
            r.flags |= FlagStatus20;
        if (header & (1u << 24))
            r.flags |= FlagStatus80;
        return 0;
    }
    case KyFCBase::PacketTrigger:
        qCDebug(kyFCBase) << "fcPacketTypeTrigger";
        return -1;
    case KyFCBase::PacketNMVector:
        qCDebug(kyFCBase) << "fcPacketTypeNMVector";
        return -1;
    case KyFCBase::PacketNotification:
        qCDebug(kyFCBase) << "fcPacketTypeNotification";
        return -1;
    case KyFCBase::PacketTriggerEx:
        qCDebug(kyFCBase) << "fcPacketTypeTriggerEx";
        return -1;
    case KyFCBase::PacketCANFrame:
    case KyFCBase::PacketCANError:
        m_device->queueCANEvent(packet);
        return -1;
    default:
        setError(QStringLiteral("Unknown/invalid message received"));
        return -2;
    }
}

int KyFCFlexRayChannel::read(quint16& slotId, quint8& cycleCount, quint8* payload, quint16& length, quint32& flags,
                             qint64& timeInUs, int timeoutInMs)
{
    if (!isOpen()) {
        setError(QStringLiteral("FlexRay channel not open"));
        return -2;
    }
    m_receiveTimer->restart();
    const quint32 own = quint32(m_controller);
    KyFCDevice::FlexRayRecord record;
    for (;;) {
        // Records of this controller that the board's other FlexRay channel
        // fetched come first.
        bool have = m_device->takeFlexRayRecord(own, record);
        int rc = have ? 0 : -1;
        if (!have) {
            if (!m_pending) {
                if (!adjustTimeDrift(false))
                    return -2;
                KyFCBase::Packet* packets = nullptr;
                QString error;
                if (!checkError(QStringLiteral("Receive"), KyFCBase::api()->receive(getCardHandle(), &packets),
                                error)) {
                    setError(error);
                    return -2;
                }
                m_pending = packets;
                m_current = packets;
            }
            if (m_current) {
                quint32 controller = own;
                rc = decode(m_current, record, controller);
                m_current = m_current->next;
                if (!m_current)
                    releasePackets();
                // A record of the board's other controller goes to its
                // channel; with none open there it stays here.
                if (rc == 0 && controller != own && m_device->queueFlexRayRecord(controller, record, FlagSoftwareOverrun))
                    rc = -1;
            } else {
                releasePackets();
            }
        }
        if (rc == 0) {
            slotId = record.slotId;
            cycleCount = record.cycle;
            length = record.length;
            memcpy(payload, record.payload, record.length);
            flags = record.flags;
            timeInUs = caluclateTimeStamp(qint64(record.deviceTime));
            return 0;
        }
        if (rc == -2)
            return -2;
        if (!m_current) {
            onReadTimeoutCheck();
            if (!adjustTimeDrift(false))
                return -2;
            QThread::msleep(IdleSleepInMs);
        }
        if (m_receiveTimer->elapsedInMs() >= timeoutInMs)
            return -1;
    }
}
