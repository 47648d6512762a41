// KyUDPParser: decoder of the UDP header (IP protocol 17); runs on any thread.
#ifndef KYUDPPARSER_H
#define KYUDPPARSER_H

#include "kyprotocolparser.h"

class KYETHERNET_EXPORT KyUDPParser : public KyProtocolParser
{
public:
    KyUDPParser();

    KyProtocolInfo* parse(KyProtocolInfo* parent, const QByteArray& frame, int offset, int length) const override;

protected:
    ~KyUDPParser() override = default;

private:
    static void renderLines(const KyProtocolInfo& info, QStringList& lines);
};

#endif // KYUDPPARSER_H
