#ifndef CANMESSAGE_H
#define CANMESSAGE_H

#include "kyobject.h"

#include <QtCore/QtGlobal>

// One frame in the receive queue of a virtual channel.
class CanMessage : public KyObject
{
    Q_OBJECT
public:
    static constexpr int MaxDataLength = 64;

    // timeStampInUs: host monotonic clock (KyTimerBase::getCurrentTimeInUs).
    CanMessage(quint32 id, const quint8* data, quint32 length, quint32 flags, qint64 timeStampInUs);

    const QString getObjectText() override;

    quint32 id;
    quint32 length;
    quint8 data[MaxDataLength];
    quint32 flags;
    qint64 timeStampInUs;

protected:
    ~CanMessage() override;
};

#endif // CANMESSAGE_H
