#ifndef KYISO9141CHANNEL_H
#define KYISO9141CHANNEL_H

#include "kylib_global.h"
#include "kyobject.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

// A K-line (ISO 9141) channel that some CAN channels offer through
// KyCANChannel::getISO9141Channel (pass-thru devices). Counted like the CAN
// channel; used from the worker and script threads of the CAN source.
//
// Results follow the CAN channel: read 0 data read, -1 nothing within the
// time-out, -2 error; write 0 sent, -1 timed out, -2 transmit buffer full,
// -3 longer than the device takes, -4 not open or another error. The text of
// a failure is kept per calling thread.
class KYLIB_EXPORT KyISO9141Channel : public KyObject
{
    Q_OBJECT
public:
    virtual QString getLastErrorString() = 0;
    virtual bool open(quint32 baudRate, quint32 flags) = 0;
    virtual bool close() = 0;
    // Replaces data with the bytes of one message; timeInUs gets its time.
    virtual int read(QByteArray& data, qint64& timeInUs, int timeoutInMs) = 0;
    virtual int write(const QByteArray& data, int timeoutInMs) = 0;
    // Re-installs the device's message filters.
    virtual void restartFilters() = 0;

protected:
    KyISO9141Channel();
    ~KyISO9141Channel() override;
};

#endif // KYISO9141CHANNEL_H
