// KyTCPStreamReassembler: stream order for one direction of a spied TCP
// connection; runs on the spy's feeding thread.
#include "kytcpstreamreassembler.h"

#include <QtCore/QLoggingCategory>

namespace {
constexpr qint64 Wrap = qint64(1) << 32;
constexpr quint8 SynFlag = 0x02;
}

void KyTCPStreamReassembler::reset()
{
    m_expected = -1;
    m_outOfOrder.clear();
}

qint64 KyTCPStreamReassembler::unwrap(quint32 sequence) const
{
    qint64 s = (m_expected & ~(Wrap - 1)) | sequence;
    if (s < m_expected - Wrap / 2)
        s += Wrap;
    else if (s > m_expected + Wrap / 2 && s >= Wrap)
        s -= Wrap;
    return s;
}

bool KyTCPStreamReassembler::take(qint64 sequence, const QByteArray& payload, QByteArray& out)
{
    const qint64 overlap = m_expected - sequence;
    if (overlap < 0 || overlap >= payload.size())
        return false;
    const QByteArray fresh = overlap ? payload.mid(int(overlap)) : payload;
    out += fresh;
    m_expected += fresh.size();
    return true;
}

bool KyTCPStreamReassembler::drainOnce(QByteArray& out)
{
    bool any = false;
    for (int i = 0; i < m_outOfOrder.size();) {
        const Segment& held = m_outOfOrder.at(i);
        if (held.sequence <= m_expected && take(held.sequence, held.payload, out)) {
            m_outOfOrder.removeAt(i);
            any = true;
        } else {
            ++i;
        }
    }
    return any;
}

KyTCPStreamReassembler::Result KyTCPStreamReassembler::append(quint8 tcpFlags, quint32 sequence,
                                                              const QByteArray& payload)
{
    Result result;
    if (m_expected < 0)
        m_expected = sequence;
    const qint64 seq = unwrap(sequence);
    if (tcpFlags & SynFlag)
        ++m_expected;
    if (payload.isEmpty())
        return result;

    if (seq > m_expected) {
        qCDebug(kyEthernet) << "Out of order data " << payload.size();
        if (m_outOfOrder.size() < MaxOutOfOrder) {
            m_outOfOrder.append({seq, payload});
        } else {
            // Skip to the lowest held (or this) segment, drop what now lies
            // wholly behind the stream, and take what has become usable.
            result.listFull = true;
            qint64 lowest = seq;
            for (const Segment& held : qAsConst(m_outOfOrder))
                lowest = qMin(lowest, held.sequence);
            result.gapBytes = lowest - m_expected;
            m_expected = lowest;
            m_outOfOrder.append({seq, payload});
            while (drainOnce(result.data)) {
            }
            for (int i = m_outOfOrder.size() - 1; i >= 0; --i) {
                const Segment& held = m_outOfOrder.at(i);
                if (held.sequence + held.payload.size() <= m_expected)
                    m_outOfOrder.removeAt(i);
            }
            return result;
        }
    } else {
        take(seq, payload, result.data);
    }
    // Repeated passes: a held segment may become usable only after another
    // held one was taken, and no later segment may come to unblock it.
    while (drainOnce(result.data)) {
    }
    return result;
}
