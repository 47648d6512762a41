// A2lXCP: the IF_DATA XCP (or XCPplus) block of an A2L module: protocol layer,
// DAQ description with its event channels and the CAN, CAN FD, UDP and TCP
// transport parameters. Read on the parser's thread; copies share their data
// and every setter first takes a private copy.
#ifndef A2LXCP_H
#define A2LXCP_H

#include "a2lcomponentbase.h"
#include "a2lvariant.h"
#include "kyxcp_global.h"

#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

class A2lXCPPrivate;

class KYXCP_EXPORT A2lXCP : public A2lComponentBase
{
public:
    // One DAQ event channel (EVENT block).
    struct DaqEvent {
        enum Type { NONE = 0, DAQ = 1, STIM = 2, DAQ_STIM = 3 };
        qint32 type = NONE;
        QString name;
        QString shortName;
        quint16 channelNumber = 0;
        quint8 maxDaqList = 0;
        quint8 timeCycle = 0;
        quint8 timeUnit = 0; // unit code as written (6 = 1 ms)
        quint8 priority = 0;
    };

    // DAQ block. Enumerated fields hold the codes given next to their words.
    struct DAQ {
        qint32 type = 0; // 0 STATIC, 1 DYNAMIC
        quint16 maxDaq = 0;
        quint16 maxEventChannel = 0;
        quint8 minDaq = 0;
        qint32 optimisationType = 0;        // OPTIMISATION_TYPE_DEFAULT 0, ODT_TYPE_16 1, _32 2, _64 3, ALIGNMENT 4, MAX_ENTRY_SIZE 5
        qint32 addressExtension = 0;        // FREE 0, ODT 1, DAQ 3
        qint32 identificationFieldType = 0; // ABSOLUTE 0, RELATIVE_BYTE 1, RELATIVE_WORD 2, RELATIVE_WORD_ALIGNED 3
        qint32 granularityOdtEntrySizeDaq = 0; // BYTE 1, WORD 2, DWORD 4, DLONG 8
        quint8 maxOdtEntrySizeDaq = 0;
        qint32 overloadIndication = 0;      // NO_OVERLOAD_INDICATION 0, PID 1, EVENT 2
        bool prescalerSupported = false;
        bool resumeSupported = false;
        QList<DaqEvent> events;
    };

    // PROTOCOL_LAYER block with the DAQ description that belongs to it.
    struct ProtocolLayer {
        quint16 version = 0;
        quint16 T1 = 0, T2 = 0, T3 = 0, T4 = 0, T5 = 0, T6 = 0, T7 = 0; // ms
        quint8 MAX_CTO = 0;
        quint16 MAX_DTO = 0;
        A2lEndian byteOrder = A2lEndian(0);
        qint32 addressGranularity = 0; // BYTE 1, WORD 2, DWORD 4
        QStringList optionalCommands;  // OPTIONAL_CMD names are read, not stored
        DAQ daq;
        DAQ daqSaved; // copy of daq taken at the end of the IF_DATA block
    };

    struct CANParameters {
        quint32 CAN_ID_BROADCAST = 0;
        quint32 CAN_ID_MASTER = 0;
        quint32 CAN_ID_SLAVE = 0;
        quint32 BAUDRATE = 0;
        quint8 SAMPLE_POINT = 0;
        qint32 SAMPLE_RATE = 1; // SINGLE 1, TRIPLE 3
        quint8 BTL_CYCLES = 0;
        quint8 SJW = 1;
        qint32 SYNC_EDGE = 1; // SINGLE 1, DUAL 2
        quint32 MAX_BUS_LOAD = 0;
        bool MAX_DLC_REQUIRED = false;
        bool canFD = false; // a CAN_FD block was inside XCP_ON_CAN
    };

    struct CANFDParameters {
        quint16 MAX_DLC = 8;
        quint32 CAN_FD_DATA_TRANSFER_BAUDRATE = 0;
        quint8 SAMPLE_POINT = 0;
        quint8 BTL_CYCLES = 0;
        quint8 SJW = 1;
        qint32 SYNC_EDGE = 1; // SINGLE 1, DUAL 2
        bool MAX_DLC_REQUIRED = false;
        quint8 SECONDARY_SAMPLE_POINT = 0;
        qint32 TRANSCEIVER_DELAY_COMPENSATION = 0; // OFF 0, ON 1
    };

    // XCP_ON_UDP_IP and XCP_ON_TCP_IP share one layout.
    struct XCP_ON_UDP_IP {
        ProtocolLayer protocolLayer;
        quint16 version = 0;
        quint16 port = 0;
        QString address; // ADDRESS or HOST_NAME
    };
    typedef XCP_ON_UDP_IP XCP_ON_TCP_IP;

    A2lXCP();
    A2lXCP(const A2lXCP& other);
    A2lXCP& operator=(const A2lXCP& other);
    ~A2lXCP() override;

    void clear() override;
    bool setup(A2lParser& parser) override;
    bool isValid() const override;
    bool handleBegin(A2lParser& parser, A2lToken& token) override;
    bool handleEnd(A2lParser& parser, A2lToken& token) override;
    bool handleToken(A2lParser& parser, A2lToken& token) override;

    // Read-only views of the data; without data they show the defaults.
    const ProtocolLayer& getProtocolLayer() const;
    const CANParameters& getCANParameters() const;
    const CANFDParameters& getCANFDParameters() const;
    const XCP_ON_UDP_IP& getUDPParameters() const;
    const XCP_ON_TCP_IP& getTCPParameters() const;
    bool isCANFDEnabled() const;
    // The events of the main protocol layer's DAQ.
    QList<DaqEvent> getDAQEventList() const;

    // Protocol layer fields only; its DAQ and saved DAQ stay.
    void setProtocolLayer(const ProtocolLayer& layer);
    // Every CAN field but the CAN FD switch (enableCANFD).
    void setCANParameters(const CANParameters& params);
    void enableCANFD(bool enable);
    void setCANFDParameters(const CANFDParameters& params);
    void setUDPParameters(const XCP_ON_UDP_IP& params);
    void setTCPParameters(const XCP_ON_TCP_IP& params);
    void setDAQEventList(const QList<DaqEvent>& events);
    // The main DAQ (events included) back to the state saved when it was read.
    void setOrigDAQSettings();
    // Fresh data with the defaults and 20 DAQ events "Default Ch 0" .. 19,
    // saved as the original DAQ settings.
    void createDefaultSetup();

private:
    QExplicitlySharedDataPointer<A2lXCPPrivate> d;
    // Which DAQ description EVENT blocks and DAQ keywords go to while reading;
    // none in a new or copied object.
    enum DaqTarget { NoDaq, MainDaq, UdpDaq, TcpDaq };
    DaqTarget m_daqTarget = NoDaq;
    DAQ* currentDaq();
};

#endif // A2LXCP_H
