#ifndef KYKVASERLINDRIVER_H
#define KYKVASERLINDRIVER_H

#include "kykvaserlinlib.h"
#include "kylindriver.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>

class KyKvaserLINChannel;
class QObject;

// The LIN channels of Kvaser interfaces through LINlib, which is loaded at
// run time (KyKvaserLinlib); without it the driver warns once and lists no
// channels. Which CANlib channels carry a LIN transceiver, and their names,
// come from the Kvaser CAN driver plug-in: it is found among the loaded CAN
// drivers by its class name and called by name, never linked.
//
// m_mutex guards the channel list, the two flags and the use count;
// enumeration runs with it held, including the calls into the CAN driver
// (which takes its own mutex; never the other way round). driverRef and
// driverUnref call the CAN driver before taking m_mutex: its driverUnref
// may enumerate and emit channelsEnumerated synchronously, which lands in
// onChannelListUpdated while the LIN use count is still up, so the rebuild
// waits for the LIN driverUnref itself.
class KyKvaserLINDriver : public KyLINDriver
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.lin.driver.KvaserLIN" FILE "kvaserlindriver.json")
public:
    KyKvaserLINDriver();
    ~KyKvaserLINDriver() override;

    QString getDriverDescription() override;
    int getChannelCount() override;
    QString getChannelName(int index) override;
    KyLINChannel* getChannel(int index) override;

    Q_INVOKABLE void driverRef() override;
    Q_INVOKABLE void driverUnref() override;

    const KyKvaserLinlib& linlib() const { return m_linlib; }

public slots:
    // The CAN driver enumerated its channels again.
    void onChannelListUpdated();

private:
    // m_mutex held. Returns the replaced list for the caller to release
    // after unlocking (an open channel closes through driverUnref).
    QList<KyReference<KyKvaserLINChannel>> enumerateLINChannels();
    // The first loaded CAN driver whose class is KyKvaserCANDriver; null
    // when none is loaded.
    static QObject* findCANDriver();

    KyKvaserLinlib m_linlib;
    QMutex m_mutex;
    QList<KyReference<KyKvaserLINChannel>> m_channels;
    bool m_connected = false;
    bool m_enumerationPending = false;
    int m_useCount = 0;
};

#endif // KYKVASERLINDRIVER_H
