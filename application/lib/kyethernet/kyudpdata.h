#ifndef KYUDPDATA_H
#define KYUDPDATA_H

// One UDP datagram received, sent or spied by a UDP socket source, or a
// message about one (flag Message). Made by the source's socket or capture
// thread and not changed after dispatch except for setOverrunFlag, which the
// capturing side applies before. Trace texts are cached on first use without
// a lock: one thread renders a record at a time.

#include "kyethernet_global.h"
#include "kysocketdata.h"

class QDataStream;

// Log records: KySocketData's, the index record with the reserved word (40
// bytes).
class KYETHERNET_EXPORT KyUDPData : public KySocketData
{
public:
    enum Flag : uint {
        Received = 0x04,
        Message = 0x08, // the payload is a UTF-8 message text (an error)
        Overrun = 0x20, // records were lost before this one
        Transmitted = 0x40
    };

    // In client and server mode the peer is the first end and the local end
    // the second; in spy mode the datagram's source is the first end. Times
    // in us: deviceTime is the frame's time for spied data, the capture clock
    // otherwise; time is the record's time on the capture clock.
    KyUDPData(quint16 firstPort, quint16 secondPort, const QHostAddress& first, const QHostAddress& second,
              uint flags, const QByteArray& payload, qint64 deviceTime, qint64 time);
    // Copies every field, the text caches included.
    KyUDPData(const KyUDPData& other);
    KyUDPData& operator=(const KyUDPData& other);

    static int getEntitySizeInBytes() { return 40; }
    static int getSeekCacheSize() { return 2000; }

    // Writes the index record to index and the data record to data; the time
    // is stored as time - start.
    void save(QDataStream& index, QDataStream& data, qint64 start);
    // The next record with its time as stored, or null: at the index
    // stream's end, or (with a warning, the index record consumed) when the
    // data record cannot be reached, its size disagrees with the index
    // record's or is beyond what the data stream holds.
    static KyUDPData* read(QDataStream& index, QDataStream& data);

    quint64 getTypeID() const override;
    // A new KyUDPQData; the caller owns it.
    QObject* createQData() override;

    // The second port.
    quint32 getId() const override;
    QString getFlagsFormat() override;
    KySAEData* clone() override;

    void setOverrunFlag() { m_flags |= Overrun; }

    // The first end and the second end, whatever the direction.
    quint16 getSenderPort() const { return m_firstPort; }
    const QHostAddress& getSenderAddrress() const { return m_firstAddress; }
    quint16 getReceiverPort() const { return m_secondPort; }
    const QHostAddress& getReceiverAddrress() const { return m_secondAddress; }

    // Received bytes counted by the UDP source; 0 at construction.
    void setRxStatCount(qint64 count) { m_rxStatCount = count; }
    qint64 geRxStatCount() const { return m_rxStatCount; }

protected:
    ~KyUDPData() override;

private:
    void renderLines() override;

    qint64 m_rxStatCount = 0;
};

#endif // KYUDPDATA_H
