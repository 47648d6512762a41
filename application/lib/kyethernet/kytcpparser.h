// KyTCPParser: decoder of the TCP header (IP protocol 6) with its options; runs on any thread.
#ifndef KYTCPPARSER_H
#define KYTCPPARSER_H

#include "kyprotocolparser.h"

class KYETHERNET_EXPORT KyTCPParser : public KyProtocolParser
{
public:
    KyTCPParser();

    KyProtocolInfo* parse(KyProtocolInfo* parent, const QByteArray& frame, int offset, int length) const override;

protected:
    ~KyTCPParser() override = default;

private:
    static void renderLines(const KyProtocolInfo& info, QStringList& lines);
};

#endif // KYTCPPARSER_H
