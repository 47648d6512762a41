// GenericProtocolInfo: a named table entry without a decoder; any thread.
#include "genericprotocolinfo.h"

GenericProtocolInfo::GenericProtocolInfo(int number, const char* name) : KyProtocolParser(number, name) {}

KyProtocolInfo* GenericProtocolInfo::parse(KyProtocolInfo*, const QByteArray&, int, int) const
{
    return nullptr;
}
