// KyProtocolParser: the decoder table shared by every decoder; built once,
// read from any thread.
#include "kyprotocolparser.h"

KyProtocolParser::KyProtocolParser(int number, const char* name) : m_number(number), m_name(name) {}

KyProtocolParser::~KyProtocolParser() = default;

void KyProtocolParser::addParser(KyProtocolParser* parser)
{
    m_table.insert(parser->number(), KyReference<KyProtocolParser>(parser));
}

KyProtocolInfo* KyProtocolParser::newRecord(KyProtocolInfo* parent, quint16 protocol, const QByteArray& frame,
                                            int offset, int length, int available, KyProtocolLineRenderer render)
{
    KyProtocolInfo* info = new KyProtocolInfo(protocol, frame, offset, length);
    info->m_available = available;
    info->m_render = render;
    if (parent)
        parent->adoptChild(info);
    return info;
}
