// KyARPParser: decoder of ARP (EtherType 0x0806); only Ethernet/IPv4 ARP has its
// addresses decoded. Runs on any thread.
#ifndef KYARPPARSER_H
#define KYARPPARSER_H

#include "kyprotocolparser.h"

class KYETHERNET_EXPORT KyARPParser : public KyProtocolParser
{
public:
    KyARPParser();

    KyProtocolInfo* parse(KyProtocolInfo* parent, const QByteArray& frame, int offset, int length) const override;

protected:
    ~KyARPParser() override = default;

private:
    static void renderLines(const KyProtocolInfo& info, QStringList& lines);
};

#endif // KYARPPARSER_H
