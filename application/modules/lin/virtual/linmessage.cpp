/*
 * Fills a fixed eight-byte frame once, at construction, after which its methods only read it.
 */
#include "linmessage.h"

#include <cstring>

// The minimum is taken before narrowing to quint8, so a length of 300 becomes 8 and not 44.
LinMessage::LinMessage(quint8 id, const quint8* data, quint32 length, quint32 flags, qint64 timeInUs)
    : m_id(id)
    , m_length(quint8(qMin<quint32>(length, 8)))
    , m_flags(flags)
    , m_time(timeInUs)
{
    std::memset(m_data, 0, sizeof(m_data));
    // Null data with a nonzero length leaves zero bytes but keeps the length.
    if (data && m_length)
        std::memcpy(m_data, data, m_length);
}

LinMessage::~LinMessage() = default;

const QString LinMessage::getObjectText()
{
    return QStringLiteral("<LinMsg>");
}
