// KyTCPStreamReassembler: puts the captured segments of one direction of a
// spied TCP connection back into stream order. Runs on the thread that feeds
// the spy (the Ethernet dispatch thread, or the regeneration thread).
#ifndef KYTCPSTREAMREASSEMBLER_H
#define KYTCPSTREAMREASSEMBLER_H

#include "kyethernet_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QVector>

// Sequence numbers are kept as 64-bit stream positions: a 32-bit number from
// a segment is placed nearest to the expected position, so a stream goes on
// across the 2^32 wrap. -1 means "not known yet": the next segment sets it.
//
// Segments ahead of the stream wait in a list of at most MaxOutOfOrder
// entries. When one more segment ahead arrives with the list full, the
// stream gives up on the missing bytes: it skips to the lowest held segment
// and reports the number of bytes skipped, so one lost segment costs a gap
// and not the rest of the direction.
class KYETHERNET_EXPORT KyTCPStreamReassembler
{
public:
    static constexpr int MaxOutOfOrder = 129;

    struct Result
    {
        // In-order bytes this segment made available (its own and those of
        // held segments it unblocked); may be empty.
        QByteArray data;
        // Bytes skipped because the out-of-order list was full; 0 normally.
        qint64 gapBytes = 0;
        // The out-of-order list was full when this segment arrived.
        bool listFull = false;
    };

    // Forgets the expected position and the held segments (a new connection).
    void reset();

    // Takes one segment: its TCP header flags (a SYN takes one sequence
    // number), its 32-bit sequence number and its payload.
    Result append(quint8 tcpFlags, quint32 sequence, const QByteArray& payload);

    // The next stream position expected, -1 when unknown.
    qint64 expected() const { return m_expected; }
    int outOfOrderCount() const { return m_outOfOrder.size(); }

private:
    struct Segment
    {
        qint64 sequence;
        QByteArray payload;
    };

    // The 64-bit position of a 32-bit sequence number nearest to m_expected.
    qint64 unwrap(quint32 sequence) const;
    // Appends the part of payload at or after m_expected; true when it
    // reaches beyond m_expected (usable), false when it lies wholly before.
    bool take(qint64 sequence, const QByteArray& payload, QByteArray& out);
    // One pass over the held segments, taking every usable one; true when
    // any was taken.
    bool drainOnce(QByteArray& out);

    qint64 m_expected = -1;
    QVector<Segment> m_outOfOrder;
};

#endif // KYTCPSTREAMREASSEMBLER_H
