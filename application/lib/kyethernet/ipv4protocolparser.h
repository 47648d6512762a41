// IPV4ProtocolParser: decoder of the IPv4 header (EtherType 0x0800); runs on
// any thread.
#ifndef IPV4PROTOCOLPARSER_H
#define IPV4PROTOCOLPARSER_H

#include "kyprotocolparser.h"

// Reads the IPv4 header (IHL x 4 bytes, options skipped) and hands the
// datagram to the decoder of its protocol (TCP and UDP; other known protocols
// are only named). A fragment with an offset other than 0 is only named: its
// bytes are not the start of a transport header.
class KYETHERNET_EXPORT IPV4ProtocolParser : public KyProtocolParser
{
public:
    IPV4ProtocolParser();

    KyProtocolInfo* parse(KyProtocolInfo* parent, const QByteArray& frame, int offset, int length) const override;

    // Dotted decimal of an address in host order.
    static QString addressText(quint32 address);

protected:
    ~IPV4ProtocolParser() override = default;

private:
    static void renderLines(const KyProtocolInfo& info, QStringList& lines);
};

#endif // IPV4PROTOCOLPARSER_H
