// KyEtherParser: the root decoder of an Ethernet II frame. One process-wide
// instance, used by the GUI thread, the layer-3 dispatch and the socket spies.
#ifndef KYETHERPARSER_H
#define KYETHERPARSER_H

#include "kyprotocolparser.h"

// Decodes the 14-byte Ethernet II header, hands the payload to the decoder of
// its EtherType (IPv4 and ARP; other known EtherTypes are only named) and
// dumps the bytes the inner layers leave.
class KYETHERNET_EXPORT KyEtherParser : public KyProtocolParser
{
public:
    KyEtherParser();

    // The process-wide root decoder, created on first use; lives until the
    // library is unloaded. Decode a whole frame with
    // instance()->parse(nullptr, bytes, 0, bytes.size()).
    static KyEtherParser* instance();

    KyProtocolInfo* parse(KyProtocolInfo* parent, const QByteArray& frame, int offset, int length) const override;

    // "00:1a:2b:3c:4d:5e" of the six bytes at pos, or " (overflow ...)" when
    // any of them lies beyond the end of frame.
    static QString hardwareAddressText(const QByteArray& frame, int pos);

protected:
    ~KyEtherParser() override = default;

private:
    static void renderLines(const KyProtocolInfo& info, QStringList& lines);
};

#endif // KYETHERPARSER_H
