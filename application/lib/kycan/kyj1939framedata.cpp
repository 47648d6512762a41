// J1939 record: identifier fields, trace rendering, script and QML views.
// Built by the J1939 source on the GUI thread (or the metadata thread while
// regenerating); rendered on the GUI thread.
#include "kyj1939framedata.h"

#include "kyj1939frameqdata.h"
#include "kytypeids.h"

namespace {

// The 29-bit identifier of the fields: PS is the low byte of pgn for PDU2
// PGNs (PF >= 240), else da.
quint32 idFromFields(quint8 sa, quint8 da, quint8 priority, int pgn)
{
    // PGN FECA, priority 6, SA 00 gives 0x18FECA00: PF is FE, so PS is CA and da is ignored. PGN
    // EA00 with da FF and SA F9 has PF EA, so PS is the destination: 0x18EAFFF9.
    const quint32 pf = quint32(pgn >> 8) & 0xFF;
    const quint32 dp = (pgn & 0x10000) ? 1 : 0;
    const quint32 ps = pf >= 240 ? quint32(pgn & 0xFF) : da;
    return (quint32(priority & 0x7) << 26) | (dp << 24) | (pf << 16) | (ps << 8) | sa;
}

} // namespace

// Builds the identifier first and lets the other constructor derive the fields from it. For PDU2
// PGNs the destination therefore becomes 255, whatever da was given.
KyJ1939FrameData::KyJ1939FrameData(quint8 sa, quint8 da, quint8 priority, int pgn, const QByteArray& data,
                                   quint32 flags, qint64 deviceTimeStampInUs, qint64 timeStampInUs,
                                   const QString& annotation)
    : KyJ1939FrameData(idFromFields(sa, da, priority, pgn), data, flags, deviceTimeStampInUs, timeStampInUs,
                       annotation)
{
    // The fields as given: the identifier keeps only their low bits.
    m_priority = priority;
    // With PGN EA12, for example, the identifier holds only PF EA and would read back as EA00; the
    // field keeps EA12.
    m_pgn = pgn;
}

KyJ1939FrameData::KyJ1939FrameData(quint32 id, const QByteArray& data, quint32 flags, qint64 deviceTimeStampInUs,
                                   qint64 timeStampInUs, const QString& annotation)
    : KyCANTransportFrameData(id, data, flags, deviceTimeStampInUs, timeStampInUs, annotation)
{
    m_sa = quint8(id & 0xFF);
    m_ps = quint8((id >> 8) & 0xFF);
    m_pf = quint8((id >> 16) & 0xFF);
    m_dp = quint8((id >> 24) & 0x1);
    m_priority = quint8((id >> 26) & 0x7);
    // From 0x18EAFFF9 come PF EA and PS FF. PF is below 240, so the PGN is EA00 without PS, and PS
    // becomes the destination FF.
    m_pgn = m_dp * 65536 + m_pf * 256;
    if (m_pf >= 240) {
        m_pgn += m_ps;
        m_da = 255;
    } else {
        m_da = m_ps;
    }
}

KyJ1939FrameData::~KyJ1939FrameData() = default;

quint64 KyJ1939FrameData::getTypeID() const
{
    return KyTypeId::J1939Frame;
}

QObject* KyJ1939FrameData::createQData()
{
    return new KyJ1939FrameQData(this);
}

void KyJ1939FrameData::renderHeader()
{
    // Counts the data bytes from 1, so b(1) is the control byte or the sequence number.
    const auto b = [this](int n) { return int(byteAt(data(), n - 1)); }; // b1 .. b8
    const int n = size();
    // The dashes are as wide as the DA field, which keeps the priority in the same column in both
    // forms.
    if (m_pf < 240)
        addLine(QString::asprintf("PGN:%05x SA:%02x DA:%02x P%1x", m_pgn, m_sa, m_da & 0xFF, m_priority));
    else
        addLine(QString::asprintf("PGN:%05x SA:%02x ----- P%1x", m_pgn, m_sa, m_priority));
    // The PGN that the transfer carries, low byte first: CA FE 00 in bytes 6 to 8 reads as 0FECA.
    const int p = b(6) + 256 * b(7) + 65536 * b(8);
    // The PF of TP.CM is below 240, so its PGN does not contain the destination and the comparison
    // fits for any DA. The same holds for TP.DT.
    if (m_pgn == PgnTpCm) {
        if (n != 8) {
            addLine(QStringLiteral("TP.CM Invalid DLC"));
        } else {
            // The control byte decides what the other bytes mean. Sizes are low byte first: 10 14
            // 00 03 is an RTS for 20 bytes in 3 packets.
            switch (b(1)) {
            case 16:
                addLine(QString::asprintf("TP.CM_RTS PGN:%05x  Message size:%4d", p, b(2) + 256 * b(3)));
                addLine(QString::asprintf("               Number of packets:%4d", b(4)));
                addLine(QString::asprintf("       Maximum number of packets:%4d", b(5)));
                break;
            case 17:
                addLine(QString::asprintf("TP.CM_CTS PGN:%05x   Next Seq Nr:%3d", p, b(3)));
                addLine(QString::asprintf("    Number of packets to be sent:%4d", b(2)));
                break;
            case 19:
                addLine(QString::asprintf("TP.CM_EndOfMsgACK PGN:%05x Message size:%4d", p, b(2) + 256 * b(3)));
                addLine(QString::asprintf("                      Number of packets:%4d", b(4)));
                break;
            case 32:
                addLine(QString::asprintf("TP.CM_BAM %d:%d PGN:%05x", b(2) + 256 * b(3), b(4), p));
                break;
            case 255:
                addLine(QString::asprintf("TP.Conn_Abort PGN:%05x Reason:%2d", p, b(2)));
                break;
            default:
                addLine(QString::asprintf("TP.CM Invalid control byte: %d", b(1)));
                break;
            }
        }
    } else if (m_pgn == PgnTpDt) {
        if (n != 8)
            addLine(QStringLiteral("TP.DT Invalid"));
        else
            addLine(QString::asprintf("TP.DT Seq Nr: %3d", b(1)));
    }
}

// The copy is made from the identifier, so its fields are derived anew; data, flags, both time
// stamps and the annotation are passed on.
KySAEData* KyJ1939FrameData::clone()
{
    return new KyJ1939FrameData(getId(), data(), getFlags(), getDeviceTimeStampInUs(), getTimeStampInUs(),
                                getAnnotation());
}
