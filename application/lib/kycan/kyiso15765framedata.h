#ifndef KYISO15765FRAMEDATA_H
#define KYISO15765FRAMEDATA_H

#include "kycan_global.h"
#include "kycantransportframedata.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

// One record of the ISO-TP source: a recognised CAN frame (PCI type 0 single,
// 1 first, 2 consecutive, 3 flow control, other values unknown) or a
// reassembled message (PCI type 4).
//
// The record decodes its own bytes by the address mode it was made with
// (0 Normal, 1 Extended, 2 Fixed, 3 Mixed): in Extended and Mixed mode the
// first data byte is the address byte (target address, or address
// extension) and the PCI byte follows it; Fixed and Mixed (29-bit) mode take
// source and target address from the identifier. The source may then set the
// addressing from its address map (setAddressing). The data column opens with
// a line of the addressing, frame kind and PCI fields, when there is any.
class KYCAN_EXPORT KyISO15765FrameData : public KyCANTransportFrameData
{
public:
    enum AddressMode { Normal = 0, Extended = 1, Fixed = 2, Mixed = 3 };
    enum PciType { SingleFrame = 0, FirstFrame = 1, ConsecutiveFrame = 2, FlowControl = 3, Message = 4 };

    static constexpr quint32 FlagAddressExtension = 0x20000;
    static constexpr quint32 FlagUnknownType = 0x40000;

    // A received CAN frame: address byte and PCI type come from data (a byte
    // beyond the data reads as 0).
    static KyISO15765FrameData* fromFrame(int addressMode, quint32 id, const QByteArray& data, quint32 flags,
                                          qint64 deviceTimeStampInUs, qint64 timeStampInUs,
                                          const QString& annotation = QString());
    // Stored values (a row of the log, or a message made from a single frame).
    KyISO15765FrameData(int addressMode, quint32 id, quint8 addressByte, int pci, const QByteArray& data,
                        quint32 flags, qint64 deviceTimeStampInUs, qint64 timeStampInUs,
                        const QString& annotation = QString());
    // A message: address byte 0.
    static KyISO15765FrameData* message(int addressMode, quint32 id, int pci, const QByteArray& data,
                                        quint32 flags, qint64 deviceTimeStampInUs, qint64 timeStampInUs,
                                        const QString& annotation = QString());

    quint64 getTypeID() const override;
    // A new KyISO15765FrameQData; the caller owns it.
    QObject* createQData() override;
    KySAEData* clone() override;

    int getPci() const { return m_pci; }
    quint8 getSA() const { return m_sa; }
    quint8 getTA() const { return m_ta; }
    int getTAType() const { return m_taType; }
    quint8 getAddressByte() const { return m_addressByte; }
    bool hasAddressByte() const { return m_hasAddressByte; }

    void setAddressing(quint8 sa, quint8 ta, int taType)
    {
        m_sa = sa;
        m_ta = ta;
        m_taType = taType;
    }

protected:
    ~KyISO15765FrameData() override;
    void renderHeader() override;

private:
    void deriveAddressing(int addressMode);

    int m_taType = -1;
    quint8 m_sa = 0;
    quint8 m_ta = 0;
    quint8 m_addressByte;
    int m_pci;
    bool m_hasAddressByte = false;
};

#endif // KYISO15765FRAMEDATA_H
