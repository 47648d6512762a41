#ifndef KYJ2534ISO9141CHANNEL_H
#define KYJ2534ISO9141CHANNEL_H

#include "kyiso9141channel.h"
#include "kythreaderrortext.h"
#include "kyreference.h"
#include "kytimer.h"

class KyJ2534CANChannel;

// The K-line (ISO 9141) of a PassThru device, lent by one of its CAN
// channels: while the K-line connection is up, that CAN channel's connection
// is down; closing the K-line brings CAN back (loop-back and pass filters)
// when the CAN channel is still on bus.
//
// Made and owned by the CAN channel (getISO9141Channel). Every operation that
// calls the library runs under the device mutex shared with the CAN channel;
// a read keeps it while it waits. Error texts are kept per calling thread.
class KyJ2534ISO9141Channel : public KyISO9141Channel
{
    Q_OBJECT
public:
    static constexpr int MaxMessageSize = 4128;

    explicit KyJ2534ISO9141Channel(KyJ2534CANChannel* canChannel);

    const QString getObjectText() override;
    QString getLastErrorString() override;
    // flags: 0x200 no checksum, 0x1 odd parity, 0x2 even parity.
    bool open(quint32 baudRate, quint32 flags) override;
    bool close() override;
    // timeInUs: this object's clock, started when it was made.
    int read(QByteArray& data, qint64& timeInUs, int timeoutInMs) override;
    int write(const QByteArray& data, int timeoutInMs) override;
    // Stops the CAN channel's pass filters, reconnects its CAN connection and
    // starts the filters again; results are not looked at.
    void restartFilters() override;

protected:
    ~KyJ2534ISO9141Channel() override;

private:
    friend class KyJ2534CANChannel;

    // Under the device mutex.
    bool closeUnlocked();
    // Gives the CAN channel its connection back when it is on bus.
    void reconnectCan();
    void setErrorFromLibrary();

    KyJ2534CANChannel* const m_can;
    qint64 m_kLineId = -1;
    qint64 m_filterId = -1;
    const KyReference<KyTimer> m_clock;
    KyThreadErrorText m_error;
};

#endif // KYJ2534ISO9141CHANNEL_H
