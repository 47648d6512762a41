// KyProtocolInfo: the decoded header of one protocol layer of an Ethernet
// frame, with its inner layers. Built by the decoders on any thread.
#ifndef KYPROTOCOLINFO_H
#define KYPROTOCOLINFO_H

#include "kyethernet_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class KyProtocolInfo;

// Renders the text lines of one record (its own lines, then its inner
// layers'); each decoder supplies its own.
using KyProtocolLineRenderer = void (*)(const KyProtocolInfo& info, QStringList& lines);

// One decoded layer (Ethernet, IPv4, ARP, TCP or UDP).
//
// Keyed header values are kept as plain numbers in a fixed array so that
// consumers that only need addresses, ports and sequence numbers (the
// layer-3 dispatch, the socket spies) pay no string or map work. The text
// lines are rendered from the frame bytes on the first call to lines() and
// kept; a record is filled by one decode and not changed afterwards, but
// lines() is not safe to call from two threads at once on the same record.
//
// Destroying a record destroys its child chain. Whoever asks for a decode
// owns the returned root record.
class KYETHERNET_EXPORT KyProtocolInfo
{
public:
    enum Key {
        HeaderLength = 0,       // this layer's header length in bytes
        EtherType = 1,          // Ethernet: the type field
        ProtocolPath = 2,       // Ethernet, IPv4: protocol names, e.g. "IPv4.TCP" (a QString)
        HeadersLength = 3,      // IPv4: its header plus the transport header; ARP: as HeaderLength
        DatagramLength = 4,     // IPv4: total length, or the bytes handed over when fewer
        SourceAddress = 5,      // IPv4: source address, host order
        DestinationAddress = 6, // IPv4: destination address, host order
        SourcePort = 7,         // TCP, UDP
        DestinationPort = 8,    // TCP, UDP
        UdpLength = 9,          // UDP: the length field
        Checksum = 10,          // TCP, UDP: the checksum field
        SequenceNumber = 11,    // TCP
        AcknowledgementNumber = 12, // TCP
        DataOffsetByte = 13,    // TCP: header byte 12 as received
        TcpFlags = 14,          // TCP: header byte 13 (FIN 0x01 ... CWR 0x80)
        WindowSize = 15,        // TCP
        UrgentPointer = 16,     // TCP
        PayloadLength = 17,     // TCP: bytes after the TCP header
        KeyCount = 18
    };

    KyProtocolInfo(quint16 protocol, const QByteArray& frame, int offset, int length);
    ~KyProtocolInfo();
    KyProtocolInfo(const KyProtocolInfo&) = delete;
    KyProtocolInfo& operator=(const KyProtocolInfo&) = delete;

    // The value under a key; an invalid QVariant when this layer has none.
    // Numbers come as uint, ProtocolPath as QString.
    QVariant value(int key) const;
    // Whether this layer has a value under the key.
    bool hasValue(int key) const
    {
        if (key == ProtocolPath)
            return m_pathName != nullptr;
        return key >= 0 && key < KeyCount && (m_present & (1u << key)) != 0;
    }
    // The number under a key, 0 when absent (no QVariant, no allocation).
    quint32 uintValue(int key) const
    {
        return key >= 0 && key < KeyCount && (m_present & (1u << key)) ? m_values[key] : 0u;
    }
    // Every value of this layer, key to value (built on each call).
    QMap<int, QVariant> values() const;

    // The text lines of this layer followed by those of all inner layers,
    // rendered on the first call.
    const QStringList& lines() const;

    // The next inner layer, owned by this record; null when none.
    KyProtocolInfo* child = nullptr;
    // 0 Ethernet, 0x0800 IPv4, 0x0806 ARP, 6 TCP, 17 UDP.
    quint16 protocol = 0;
    // The whole frame (a shared copy).
    QByteArray frame;
    // Position of this layer's header in frame.
    int offset = 0;
    // Ethernet 14; IPv4 its header length (20 until the header is read);
    // TCP, UDP and ARP the number of bytes handed to the decoder.
    int length = 0;

private:
    friend class KyProtocolParser;
    friend class KyEtherParser;
    friend class IPV4ProtocolParser;
    friend class KyTCPParser;
    friend class KyUDPParser;
    friend class KyARPParser;

    void setValue(int key, quint32 v)
    {
        m_values[key] = v;
        m_present |= 1u << key;
    }
    // Makes child the inner layer (replacing and deleting a previous one).
    void adoptChild(KyProtocolInfo* inner);

    quint32 m_values[KeyCount];
    quint32 m_present = 0;
    // Bytes of frame from offset that the decoder was given (never past the
    // frame's end).
    int m_available = 0;
    // ProtocolPath: a name from a decoder's table (a string literal), and
    // whether the inner layer's path follows it after a full stop.
    const char* m_pathName = nullptr;
    bool m_pathAppendsChild = false;
    KyProtocolLineRenderer m_render = nullptr;
    mutable bool m_rendered = false;
    mutable QStringList m_lines;
};

#endif // KYPROTOCOLINFO_H
