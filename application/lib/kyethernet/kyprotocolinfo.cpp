// KyProtocolInfo: keyed values and lines of one decoded layer; filled by the
// decoder's thread, lines rendered by the thread that asks for them.
#include "kyprotocolinfo.h"

KyProtocolInfo::KyProtocolInfo(quint16 protocol_, const QByteArray& frame_, int offset_, int length_)
    : protocol(protocol_), frame(frame_), offset(offset_), length(length_)
{
}

KyProtocolInfo::~KyProtocolInfo()
{
    delete child;
}

QVariant KyProtocolInfo::value(int key) const
{
    if (key == ProtocolPath) {
        if (!m_pathName)
            return QVariant();
        QString path = QString::fromLatin1(m_pathName);
        if (m_pathAppendsChild && child && child->hasValue(ProtocolPath))
            path += QLatin1Char('.') + child->value(ProtocolPath).toString();
        return path;
    }
    if (!hasValue(key))
        return QVariant();
    return QVariant(uint(m_values[key]));
}

QMap<int, QVariant> KyProtocolInfo::values() const
{
    QMap<int, QVariant> map;
    for (int key = 0; key < KeyCount; ++key) {
        if (hasValue(key))
            map.insert(key, value(key));
    }
    return map;
}

const QStringList& KyProtocolInfo::lines() const
{
    if (!m_rendered) {
        m_rendered = true;
        if (m_render)
            m_render(*this, m_lines);
    }
    return m_lines;
}

void KyProtocolInfo::adoptChild(KyProtocolInfo* inner)
{
    if (child != inner)
        delete child;
    child = inner;
}
