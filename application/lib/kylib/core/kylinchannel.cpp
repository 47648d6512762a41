/*
 * Supplies the defaults a LIN channel may keep and the shared texts for refused parameters.
 */
#include "kylinchannel.h"

KyLINChannel::KyLINChannel() = default;

KyLINChannel::~KyLINChannel() = default;

QString KyLINChannel::getDeviceDescription() const
{
    return QString();
}

quint64 KyLINChannel::getSerialNumber()
{
    return ~quint64(0);
}

QString KyLINChannel::invalidIdText(quint32 id)
{
    // The identifier is printed in base 16, so 64 reads 0x40.
    return QStringLiteral("Invalid parameter, LIN identifier 0x%1 does not fit 6 bits (at most 0x3f)").arg(id, 0, 16);
}

QString KyLINChannel::invalidLengthText(quint32 length)
{
    return QStringLiteral("Invalid parameter, %1 data bytes: a LIN frame holds at most 8").arg(length);
}
