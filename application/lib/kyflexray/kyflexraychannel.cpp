#include "kyflexraychannel.h"

KyFlexRayChannel::KyFlexRayChannel() = default;

KyFlexRayChannel::~KyFlexRayChannel() = default;

bool KyFlexRayChannel::adjustTimeDrift(bool)
{
    return true;
}

quint64 KyFlexRayChannel::getSerialNumber()
{
    return ~quint64(0);
}

QString KyFlexRayChannel::checkTransmission(quint32 slotId, quint32 length)
{
    if (slotId < 1 || slotId > quint32(MaxSlotId))
        return QStringLiteral("Invalid slot ID %1, the slot does not exist (FlexRay slots are 1 to %2)")
            .arg(slotId)
            .arg(MaxSlotId);
    if (length > quint32(MaxPayload))
        return QStringLiteral("Invalid payload length %1, a FlexRay frame holds at most %2 bytes")
            .arg(length)
            .arg(MaxPayload);
    if (length % 2 != 0)
        return QStringLiteral("Invalid payload length %1, a FlexRay payload is whole 16-bit words").arg(length);
    return QString();
}
