// GenericProtocolInfo: a decoder table entry that only names a protocol;
// immutable, used on any thread.
#ifndef GENERICPROTOCOLINFO_H
#define GENERICPROTOCOLINFO_H

#include "kyprotocolparser.h"

class KYETHERNET_EXPORT GenericProtocolInfo : public KyProtocolParser
{
public:
    // name: a string literal (see KyProtocolParser).
    GenericProtocolInfo(int number, const char* name);

    // Nothing is decoded: always null, parent is left unchanged.
    KyProtocolInfo* parse(KyProtocolInfo* parent, const QByteArray& frame, int offset, int length) const override;

protected:
    ~GenericProtocolInfo() override = default;
};

#endif // GENERICPROTOCOLINFO_H
