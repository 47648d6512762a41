#ifndef KYJ1939FRAMEDATA_H
#define KYJ1939FRAMEDATA_H

#include "kycan_global.h"
#include "kycantransportframedata.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

// One record of the J1939 source: a CAN frame read as a J1939 frame, or a
// message reassembled by the transport protocol (up to 1785 bytes), or the
// record of an aborted or timed-out transfer (annotation "ERROR: ...").
//
// Identifier layout (29 bits): SA bits 0-7, PS 8-15, PF 16-23, DP 24,
// extended data page 25 (0 when built, ignored when read), priority 26-28.
// PGN = DP * 65536 + PF * 256 (+ PS when PF >= 240); DA = PS when PF < 240,
// otherwise 255 (global). The data column opens with a line of these fields,
// and for TP.CM and TP.DT frames the decoded control lines.
class KYCAN_EXPORT KyJ1939FrameData : public KyCANTransportFrameData
{
public:
    static constexpr int PgnTpCm = 0xEC00;
    static constexpr int PgnTpDt = 0xEB00;

    // From fields: the identifier is built from them (pgn bits above 16 stay
    // in the pgn field only; da is used for PDU1 PGNs only).
    KyJ1939FrameData(quint8 sa, quint8 da, quint8 priority, int pgn, const QByteArray& data, quint32 flags,
                     qint64 deviceTimeStampInUs, qint64 timeStampInUs, const QString& annotation = QString());
    // From an identifier: every field is derived from it.
    KyJ1939FrameData(quint32 id, const QByteArray& data, quint32 flags, qint64 deviceTimeStampInUs,
                     qint64 timeStampInUs, const QString& annotation = QString());

    quint64 getTypeID() const override;
    // A new KyJ1939FrameQData; the caller owns it.
    QObject* createQData() override;
    KySAEData* clone() override;

    quint8 getSA() const { return m_sa; }
    quint8 getPS() const { return m_ps; }
    quint8 getPF() const { return m_pf; }
    quint8 getDP() const { return m_dp; }
    quint8 getPriority() const { return m_priority; }
    int getPGN() const { return m_pgn; }
    int getDA() const { return m_da; }

protected:
    ~KyJ1939FrameData() override;
    void renderHeader() override;

private:
    quint8 m_sa = 0;
    quint8 m_ps = 0;
    quint8 m_pf = 0;
    quint8 m_dp = 0;
    quint8 m_priority = 0;
    int m_pgn = 0;
    int m_da = 255;
};

#endif // KYJ1939FRAMEDATA_H
