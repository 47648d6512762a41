#ifndef KYCANINTERFACE_H
#define KYCANINTERFACE_H

#include "kylib_global.h"
#include "kycanflags.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>

// Raw CAN / CAN FD access through a CAN source, for components that must not
// link the source's library (the XCP master's transport, the traffic
// generator). Found on a source with qobject_cast by its interface id.
// Identifiers, flags and payloads keep the bus formats of the frame records.
class KyCANInterface : public KyCANFlags
{
public:
    ~KyCANInterface() override = default;

    // Number of the source's channel on its interface.
    virtual int getChannelNumber() = 0;
    // The channel's capability bits; 0 when the source has no channel.
    virtual unsigned canGetCapabilites() = 0;
    // Nominal bus parameters, stored as the source's "bitRate", "samplePoint"
    // and "sjw"; false when the source has no device.
    virtual bool setCANParameters(int bitRate, int samplePoint, int sjw) = 0;
    // Data phase of CAN FD ("dataBitRate", "dataSamplePoint", "dataSjw"); a
    // classic CAN source returns false.
    virtual bool setCANFDParameters(int dataBitRate, int dataSamplePoint, int dataSjw) = 0;
    // The next frame the source received, waiting at most the time-out:
    // ReadOk with the out-parameters filled, ReadTimeout, or ReadError when
    // the source has no channel (without waiting).
    virtual KyCANFlags::ReadResult canRead(quint32& id, QByteArray& data, quint32& flags, qint64& timeInUs,
                                           int timeoutInMs) = 0;
    // Sends one frame; SendNotOnBus when the source has no channel.
    virtual KyCANFlags::SendResult canSend(quint32 id, const QByteArray& data, quint32 flags, int timeoutInMs) = 0;
};

#define KyCANInterface_iid "com.drevant.sae.CANInterface"
Q_DECLARE_INTERFACE(KyCANInterface, KyCANInterface_iid)

#endif // KYCANINTERFACE_H
