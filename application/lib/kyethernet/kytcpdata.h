#ifndef KYTCPDATA_H
#define KYTCPDATA_H

// One piece of a TCP stream or one connection event, as a TCP socket source
// receives, sends or spies it, or a message about one (flag Message). Made by
// the source's socket or spy thread and not changed after dispatch except for
// setOverrunFlag, which the capturing side applies before. Trace texts are
// cached on first use without a lock: one thread renders a record at a time.

#include "kyethernet_global.h"
#include "kysocketdata.h"

class QDataStream;

// Log records: KySocketData's, the index record without the reserved word
// (36 bytes).
class KYETHERNET_EXPORT KyTCPData : public KySocketData
{
public:
    enum Flag : uint {
        Connection = 0x01,
        Disconnection = 0x02,
        Received = 0x04,
        Message = 0x08,      // the payload is a UTF-8 message text
        StreamEnd = 0x10,    // the record ends a stream that closed or failed
        Overrun = 0x20,      // records were lost before this one
        Transmitted = 0x40,
        TCPFlagsMask = 0xFF00, // the segment's TCP header flags << 8
        Retransmission = 0x10000,
        ConnectionRequest = 0x20000,
        ConnectionEstablished = 0x40000,
        DisconnectionRequest = 0x80000,
        DisconnectionResponse = 0x100000,
        TextLines = 0x200000 // the payload holds text lines
    };
    // TCP header flags as given to setTCPFlags.
    enum TCPFlag : uchar {
        FIN = 0x01,
        SYN = 0x02,
        RST = 0x04,
        PSH = 0x08,
        ACK = 0x10,
        URG = 0x20,
        ECE = 0x40,
        CWR = 0x80
    };

    // In client and server mode the peer is the first end and the local end
    // the second; in spy mode the spied server is the first end. A record
    // with Received travels from the first end to the second, any other from
    // the second to the first. Times in us: deviceTime is the frame's time
    // for spied data, the capture clock otherwise; time is the record's time
    // on the capture clock.
    KyTCPData(quint16 firstPort, quint16 secondPort, const QHostAddress& first, const QHostAddress& second,
              uint flags, const QByteArray& payload, qint64 deviceTime, qint64 time);
    // Copies every field, the text caches included.
    KyTCPData(const KyTCPData& other);
    KyTCPData& operator=(const KyTCPData& other);

    static int getEntitySizeInBytes() { return 36; }
    static int getSeekCacheSize() { return 2000; }

    // Writes the index record to index and the data record to data; the time
    // is stored as time - start.
    void save(QDataStream& index, QDataStream& data, qint64 start);
    // The next record with its time as stored, or null: at the index
    // stream's end, or (with a warning, the index record consumed) when the
    // data record cannot be reached, its size disagrees with the index
    // record's or is beyond what the data stream holds.
    static KyTCPData* read(QDataStream& index, QDataStream& data);

    quint64 getTypeID() const override;
    // A new KyTCPQData; the caller owns it.
    QObject* createQData() override;

    // The first port.
    quint32 getId() const override;
    QString getFlagsFormat() override;
    KySAEData* clone() override;

    void setOverrunFlag() { m_flags |= Overrun; }
    // Ors the TCP header flags (TCPFlag) into bits 8 to 15.
    void setTCPFlags(uchar tcpFlags) { m_flags |= uint(tcpFlags) << 8; }

protected:
    ~KyTCPData() override;

private:
    // The event and header lines, then the payload: as text for a message
    // or text lines, else as a hex dump.
    void renderLines() override;
    void appendTextLines();
};

#endif // KYTCPDATA_H
