#ifndef KYCANSTATISTICSMESSAGE_H
#define KYCANSTATISTICSMESSAGE_H

#include "kydbc_global.h"
#include "kydbcmessage.h"

#include "kycanframedata.h"

// The built-in message "Statistics": decodes the statistics frames a CAN
// source puts into its stream (flag 0x10000, identifiers 0xC0000001 to
// 0xC0000006, eight payload bytes). 0xC0000001 carries the bus load in
// byte 0; the others a 64-bit little-endian count. Every database files one
// instance under all six identifiers.
class KYDBC_EXPORT KyCANStatisticsMessage : public KyDBCMessage
{
    Q_OBJECT
public:
    static constexpr quint32 BusLoadId = 0xC0000001u;
    static constexpr quint32 TxCountId = 0xC0000002u;
    static constexpr quint32 RxCountId = 0xC0000003u;
    static constexpr quint32 ErrorCountId = 0xC0000004u;
    static constexpr quint32 MsgPerSecondsId = 0xC0000005u;
    static constexpr quint32 OverrunCountId = 0xC0000006u;
    // The frame flag of statistics and marker frames.
    static constexpr quint32 StatisticFlag = 0x10000u;

    // Takes the database's next object ids (message, then its six signals).
    explicit KyCANStatisticsMessage(KyCANDBC* dbc);

    // Frames (time stamp and device time stamp both timeInUs); the caller
    // owns the returned reference.
    static KyReference<KyCANFrameData> createBusloadFrame(int load, qint64 timeInUs);
    static KyReference<KyCANFrameData> createTxCountFrame(qint64 count, qint64 timeInUs);
    static KyReference<KyCANFrameData> createRxCountFrame(qint64 count, qint64 timeInUs);
    static KyReference<KyCANFrameData> createErrorCountFrame(qint64 count, qint64 timeInUs);
    static KyReference<KyCANFrameData> createMsgPerSecondsFrame(qint64 count, qint64 timeInUs);
    static KyReference<KyCANFrameData> createOverrunCountFrame(qint64 count, qint64 timeInUs);

    void parse(quint64 sourceId, KyDBCSignalValueList& values, KySAEData* frame) override;
    // False for a frame that is not a statistics frame of 8 bytes.
    bool parse(KyDBCSignalValueList& values, KySAEData* frame) override;
    void parseBacktrace(quint64 sourceId, KyDBCSignalValueList& values, int depthIndex,
                        KyReference<KySAEData> frame) override;

protected:
    ~KyCANStatisticsMessage() override;

private:
    // The signal index and raw value of a frame; false when not taken.
    static bool decodeFrame(KySAEData* frame, int& index, quint64& raw);
    static KyReference<KyCANFrameData> createCountFrame(quint32 id, quint64 count, qint64 timeInUs);

    KyReference<KyDBCSignal> m_load;
    KyReference<KyDBCSignal> m_txCount;
    KyReference<KyDBCSignal> m_rxCount;
    KyReference<KyDBCSignal> m_errorCount;
    KyReference<KyDBCSignal> m_msgPerSeconds;
    KyReference<KyDBCSignal> m_overruns;
};

#endif // KYCANSTATISTICSMESSAGE_H
