#include "canmessage.h"

#include <cstring>

CanMessage::CanMessage(quint32 id, const quint8* bytes, quint32 length, quint32 flags, qint64 timeStampInUs)
    : id(id), length(qMin<quint32>(length, MaxDataLength)), flags(flags), timeStampInUs(timeStampInUs)
{
    if (this->length > 0 && bytes)
        std::memcpy(data, bytes, this->length);
}

CanMessage::~CanMessage() = default;

const QString CanMessage::getObjectText()
{
    return QStringLiteral("<CanMsg>");
}
