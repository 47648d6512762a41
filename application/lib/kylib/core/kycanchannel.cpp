#include "kycanchannel.h"

KyCANChannel::KyCANChannel() = default;

KyCANChannel::~KyCANChannel() = default;

bool KyCANChannel::setBusParametersFd(int, int, int)
{
    return false;
}

bool KyCANChannel::adjustTimeDrift(bool)
{
    return true;
}

void KyCANChannel::synchToTimer(KyTimerBase*) {}

quint64 KyCANChannel::getSerialNumber()
{
    return ~quint64(0);
}

KyISO9141Channel* KyCANChannel::getISO9141Channel()
{
    return nullptr;
}

bool KyCANChannel::isValidCanFdLength(quint32 length)
{
    if (length <= 8)
        return true;
    switch (length) {
    case 12: case 16: case 20: case 24: case 32: case 48: case 64:
        return true;
    default:
        return false;
    }
}

bool KyCANChannel::isValidId(quint32 id, bool extended)
{
    return id <= (extended ? MaxExtendedId : MaxStandardId);
}

QString KyCANChannel::invalidIdText(quint32 id, bool extended)
{
    return QStringLiteral("Invalid parameter, identifier 0x%1 does not fit %2 frame (at most 0x%3)")
        .arg(id, 0, 16)
        .arg(extended ? QStringLiteral("an extended") : QStringLiteral("a standard"))
        .arg(extended ? MaxExtendedId : MaxStandardId, 0, 16);
}

KyCANFlags::SendResult KyCANChannel::checkFrameKind(quint32 id, quint32 flags, quint32 sendable, bool& extended,
                                                    QString& error)
{
    extended = (flags & FrameExtended) && !(flags & FrameStandard);
    if ((flags & FrameRemote) && (flags & FrameCanFd)) {
        error = QStringLiteral("Invalid parameter, a CAN FD frame cannot be a remote request");
        return SendInvalidParameter;
    }
    if (flags & FrameError) {
        if (sendable & FrameError)
            return SendOk;
        error = QStringLiteral("Invalid parameter, this channel cannot send error frames");
        return SendInvalidParameter;
    }
    if (!(flags & (FrameStandard | FrameExtended))) {
        error = QStringLiteral("Message type Standard or Extended must be specified");
        return SendInvalidParameter;
    }
    if (!isValidId(id, extended)) {
        error = invalidIdText(id, extended);
        return SendInvalidParameter;
    }
    if ((flags & FrameRemote) && !(sendable & FrameRemote)) {
        error = QStringLiteral("Invalid parameter, this channel cannot send remote frames");
        return SendInvalidParameter;
    }
    if ((flags & FrameWakeUp) && !(sendable & FrameWakeUp)) {
        error = QStringLiteral("Invalid parameter, this channel cannot send wake-up requests");
        return SendInvalidParameter;
    }
    return SendOk;
}
