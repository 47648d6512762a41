#ifndef KYJ1939FRAMEDATA_H
#define KYJ1939FRAMEDATA_H

#include "kycan_global.h"
#include "kysaedata.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

// One record of the J1939 source: a CAN frame read as a J1939 frame, or a
// message reassembled by the transport protocol (up to 1785 bytes), or the
// record of an aborted or timed-out transfer (annotation "ERROR: ...").
//
// Identifier layout (29 bits): SA bits 0-7, PS 8-15, PF 16-23, DP 24,
// extended data page 25 (0 when built, ignored when read), priority 26-28.
// PGN = DP * 65536 + PF * 256 (+ PS when PF >= 240); DA = PS when PF < 240,
// otherwise 255 (global).
//
// Trace texts are computed on first request and cached. Fields are set by the
// producer (GUI thread, or the metadata thread) before the record is shared.
class KYCAN_EXPORT KyJ1939FrameData : public KySAEData
{
public:
    static constexpr quint32 FlagExtendedId = 0x4;
    static constexpr quint32 FlagErrorFrame = 0x20;
    static constexpr quint32 FlagTransmitAck = 0x40;
    static constexpr quint32 FlagSoftwareOverrun = 0x400;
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
    QByteArray toByteArray() override { return m_data; }
    // Same kind, times, identifier, flags and data.
    bool equals(KyData* other) override;
    // [time, device time, flags, id, [data bytes]].
    QScriptValue toScriptValue(QScriptEngine* engine) override;
    // A new KyJ1939FrameQData; the caller owns it.
    QObject* createQData() override;

    quint32 getId() const override { return m_id; }
    quint32 getFlags() const override { return m_flags; }
    QString getFlagsFormat() override;
    QString getTimeFormat() override;
    QString getApplicationTimeFormat(KySource* source) override;
    QString getIDFormat() override;
    QString getDLCFormat() override;
    QString getDataFormat(int line) override;
    // firstDataLine: index of the first line of bytes, -1 for an error frame.
    int getNumberOfLinesToRender(int& firstDataLine) override;
    int getDataFormatMaxLength() override;
    KySAEData* clone() override;
    // Replaces the bytes; rendered texts are not rebuilt.
    void setSAEData(const QByteArray& bytes) override { m_data = bytes; }

    const QByteArray& data() const { return m_data; }
    int size() const { return m_data.size(); }
    quint8 getSA() const { return m_sa; }
    quint8 getPS() const { return m_ps; }
    quint8 getPF() const { return m_pf; }
    quint8 getDP() const { return m_dp; }
    quint8 getPriority() const { return m_priority; }
    int getPGN() const { return m_pgn; }
    int getDA() const { return m_da; }
    qint64 getDeviceTimeStampInUs() const { return m_deviceTimeStamp; }
    const QString& getAnnotation() const { return m_annotation; }
    void setAnnotation(const QString& annotation) { m_annotation = annotation; }
    void setFlag(quint32 bits) { m_flags |= bits; }

protected:
    ~KyJ1939FrameData() override;

private:
    void render();

    quint32 m_id = 0;
    QByteArray m_data;
    quint32 m_flags;
    qint64 m_deviceTimeStamp;
    quint8 m_sa = 0;
    quint8 m_ps = 0;
    quint8 m_pf = 0;
    quint8 m_dp = 0;
    quint8 m_priority = 0;
    int m_pgn = 0;
    int m_da = 255;
    QString m_annotation;

    QString m_flagsText;
    QString m_timeText;
    QString m_idText;
    QString m_dlcText;
    QString m_applicationTimeText;
    QStringList m_lines;
    int m_firstDataLine = -1;
    int m_maxLength = 0;
};

#endif // KYJ1939FRAMEDATA_H
