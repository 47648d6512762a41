// ISO-TP record: addressing by address mode and the frame-kind header line.
// Built by the ISO-TP source on the GUI thread (or the metadata thread while
// regenerating); rendered on the GUI thread.
#include "kyiso15765framedata.h"

#include "kyiso15765frameqdata.h"
#include "kytypeids.h"

KyISO15765FrameData* KyISO15765FrameData::fromFrame(int addressMode, quint32 id, const QByteArray& data,
                                                    quint32 flags, qint64 deviceTimeStampInUs,
                                                    qint64 timeStampInUs, const QString& annotation)
{
    const bool withAddressByte = addressMode == Extended || addressMode == Mixed;
    const quint8 addressByte = withAddressByte ? byteAt(data, 0) : 0;
    const int pci = byteAt(data, withAddressByte ? 1 : 0) >> 4;
    return new KyISO15765FrameData(addressMode, id, addressByte, pci, data, flags, deviceTimeStampInUs,
                                   timeStampInUs, annotation);
}

KyISO15765FrameData* KyISO15765FrameData::message(int addressMode, quint32 id, int pci, const QByteArray& data,
                                                  quint32 flags, qint64 deviceTimeStampInUs,
                                                  qint64 timeStampInUs, const QString& annotation)
{
    return new KyISO15765FrameData(addressMode, id, 0, pci, data, flags, deviceTimeStampInUs, timeStampInUs,
                                   annotation);
}

KyISO15765FrameData::KyISO15765FrameData(int addressMode, quint32 id, quint8 addressByte, int pci,
                                         const QByteArray& data, quint32 flags, qint64 deviceTimeStampInUs,
                                         qint64 timeStampInUs, const QString& annotation)
    : KyCANTransportFrameData(id, data, flags, deviceTimeStampInUs, timeStampInUs, annotation),
      m_addressByte(addressByte),
      m_pci(pci)
{
    deriveAddressing(addressMode);
}

KyISO15765FrameData::~KyISO15765FrameData() = default;

void KyISO15765FrameData::deriveAddressing(int addressMode)
{
    const quint32 id = getId();
    const quint8 idSa = quint8(id & 0xFF);
    const quint8 idTa = quint8((id >> 8) & 0xFF);
    const quint32 idKind = (id >> 16) & 0xFF;
    switch (addressMode) {
    case Normal:
        clearFlag(FlagAddressExtension);
        m_taType = -1;
        break;
    case Extended:
        m_ta = m_addressByte;
        m_hasAddressByte = true;
        clearFlag(FlagAddressExtension);
        m_taType = -1;
        break;
    case Fixed:
        m_sa = idSa;
        m_ta = idTa;
        m_addressByte = 0;
        clearFlag(FlagAddressExtension);
        m_taType = idKind == 0xDA ? 0 : idKind == 0xDB ? 1 : -1;
        break;
    case Mixed:
        setFlag(FlagAddressExtension);
        m_hasAddressByte = true;
        if (!(getFlags() & FlagExtendedId)) {
            m_taType = -1;
        } else {
            m_sa = idSa;
            m_ta = idTa;
            m_taType = idKind == 0xCE ? 0 : idKind == 0xCD ? 1 : -1;
        }
        break;
    default:
        break;
    }
}

quint64 KyISO15765FrameData::getTypeID() const
{
    return KyTypeId::ISO15765Frame;
}

QObject* KyISO15765FrameData::createQData()
{
    return new KyISO15765FrameQData(this);
}

void KyISO15765FrameData::renderHeader()
{
    const int n = size();
    const int first = m_hasAddressByte ? 1 : 0; // index of the PCI byte
    const auto b = [this](int i) { return byteAt(data(), i); };
    // The PCI byte exists: at least 2 bytes with the address byte, 1 without.
    const bool pciPresent = m_hasAddressByte ? n >= 2 : n >= 1;
    QString ae;
    if (m_hasAddressByte && (getFlags() & FlagAddressExtension) && n >= 1)
        ae = QString::asprintf(" - AE %02x", b(0));

    QString header;
    if (m_taType != -1)
        header = QString::asprintf(m_taType == 0 ? "PH SA %02x TA %02x " : "FN SA %02x TA %02x ", m_sa, m_ta);
    switch (m_pci) {
    case SingleFrame:
        header += QStringLiteral("Single Frame") + ae;
        if (pciPresent)
            header += QString::asprintf(" - Size %d", b(first) & 0x0F);
        break;
    case FirstFrame:
        header += QStringLiteral("First Frame") + ae;
        if (n >= 2)
            header += QString::asprintf(" - Size %d", ((b(first) & 0x0F) << 8) | b(first + 1));
        break;
    case ConsecutiveFrame:
        header += QStringLiteral("Consecutive Frame") + ae;
        if (pciPresent)
            header += QString::asprintf(" - Sequence Nr %d", b(first) & 0x0F);
        break;
    case FlowControl:
        header += QStringLiteral("Flow Control") + ae;
        if (n >= (m_hasAddressByte ? 4 : 3)) {
            if ((b(first) & 0x0F) == 1)
                header += QStringLiteral(" - WAIT");
            header += QString::asprintf(" - Block Size %d - Separation Time %d", b(first + 1), b(first + 2));
        }
        break;
    case Message:
        break;
    default:
        header = QString::asprintf("Invalid PCI: %d", m_pci);
        break;
    }
    if (!header.isEmpty())
        addLine(header);
}

KySAEData* KyISO15765FrameData::clone()
{
    // Mode -1 derives nothing: every field is copied as it is.
    auto* copy = new KyISO15765FrameData(-1, getId(), m_addressByte, m_pci, data(), getFlags(),
                                         getDeviceTimeStampInUs(), getTimeStampInUs(), getAnnotation());
    copy->m_sa = m_sa;
    copy->m_ta = m_ta;
    copy->m_taType = m_taType;
    copy->m_hasAddressByte = m_hasAddressByte;
    return copy;
}
