#ifndef KYKELOLINDRIVER_H
#define KYKELOLINDRIVER_H

#include "kycandriver.h"
#include "kylindriver.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QMutex>

#include <memory>

class KyKeloCANDriver;
class KyKeloUSBDevice;

// The LIN channels of the Kelo interfaces. Created and fed by the Kelo CAN
// driver (the only source of its devices) and added to the LIN driver
// factory. m_lock guards the current and staged lists; channel queries read
// an immutable snapshot of the current list.
class KyKeloLINDriver : public KyLINDriver
{
    Q_OBJECT
public:
    explicit KyKeloLINDriver(KyKeloCANDriver* canDriver);
    ~KyKeloLINDriver() override;

    QString getDriverDescription() override;
    int getChannelCount() override;
    QString getChannelName(int index) override;
    KyLINChannel* getChannel(int index) override;
    // The CAN driver supplies the devices: the list is kept, no change.
    bool enumerateDevices() override;
    Q_INVOKABLE void driverRef() override;
    Q_INVOKABLE void driverUnref() override;

    // Called with the CAN driver's lock held; announces after its own lock.
    void setDevices(const QList<KyReference<KyKeloUSBDevice>>& devices);

private:
    using List = QList<KyReference<KyKeloUSBDevice>>;
    KyKeloCANDriver* const m_canDriver;
    QMutex m_lock;
    std::shared_ptr<const List> m_current;
    List m_staged;
};

#endif // KYKELOLINDRIVER_H
