#ifndef KYVIRTUALCANDRIVER_H
#define KYVIRTUALCANDRIVER_H

#include "kycandriver.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QReadWriteLock>
#include <QtCore/QString>

#include <atomic>

class KyVirtualCANChannel;
class KyVirtualNetworkThread;

// Debug lines of the virtual CAN driver ("pelkora.can.virtual"), off unless
// switched on.
Q_DECLARE_LOGGING_CATEGORY(lcVirtualCan)

// The software CAN bus: numberOfVirtualCANChannels channels (4 by default),
// listed after all hardware channels. Settings (global settings, read at
// construction on the driver's own thread, the GUI thread, and written back
// by the invokables there; other threads never touch the settings object):
//   numberOfVirtualCANChannels          "4"
//   virtualCANEnabled                   on
//   virtualCANForwardOnNetworkEnabled   off
//   virtualCANForwardUDPPort            "42014"
//   virtualCANForwardAddress            "255.255.255.255" (read again when forwarding is switched on)
//   VirtualCAN<index>Network            "default" (per channel, read when the channel is made)
//
// The channel set is rebuilt only on the driver's own thread: a last close
// on a source worker that finds a rebuild pending posts it there. So a
// channel pointer from getChannel stays valid on that thread until it
// returns to its event loop.
//
// Locks: m_mutex serialises enumeration, the reference count and the start
// and stop of the network thread (a stopping thread is joined after
// m_mutex is released); m_listLock guards the channel list, which writers
// and the network thread copy; m_threadLock guards the thread pointer
// against the senders.
class KyVirtualCANDriver : public KyCANDriver
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.can.driver.Virtual" FILE "virtualcandriver.json")
public:
    static constexpr int DefaultChannelCount = 4;
    static constexpr int DefaultPort = 42014;

    KyVirtualCANDriver();
    ~KyVirtualCANDriver() override;

    QString getDriverDescription() override;
    int getChannelCount() override;
    QString getChannelName(int index) override;
    KyCANChannel* getChannel(int index) override;
    bool enumerateDevices() override;

    // Invoked by name from the settings dialog.
    Q_INVOKABLE void setVirtualCANEnabled(bool enabled);
    Q_INVOKABLE void setForwardOnNetworkEnabked(bool enabled);
    Q_INVOKABLE void setForwardNetworkPort(int port);
    Q_INVOKABLE void setNumberOfChannels(int number_of_channels);
    // Every open channel holds one reference; forwarding runs while any is
    // held and forwarding is switched on.
    Q_INVOKABLE void driverRef() override;
    Q_INVOKABLE void driverUnref() override;

    // Whether the forwarding socket is bound and its thread runs.
    Q_INVOKABLE bool isNetworkThreadRunning();

    QList<KyReference<KyVirtualCANChannel>> channelSnapshot() const;
    bool isForwardingEnabled() const { return m_forwarding.load(); }

    // Sends a frame written on a local channel to the other hosts (when
    // forwarding runs). Any thread.
    void forwardToNetwork(quint32 id, const quint8* data, quint32 length, quint32 flags, const QString& network);
    // A frame of another host, for every channel of its network (while
    // forwarding is on). Network thread.
    void deliverFromNetwork(qint64 receptionTimeInUs, quint32 id, const quint8* data, quint32 length, quint32 flags,
                            const QString& network);

private:
    bool enumerateDevicesUnlocked();
    void enumerateAndAnnounce();
    void rebuildChannelsUnlocked();
    // The rebuild a last close on another thread left pending. Driver thread.
    void runPendingEnumeration();
    void readForwardAddress();
    // Starts or stops forwarding to match the reference count and the
    // switch (m_mutex held). A thread to stop is detached and returned: the
    // caller stops it with stopNetworkThread once m_mutex is released.
    Q_REQUIRED_RESULT KyVirtualNetworkThread* updateNetworkThreadUnlocked();
    Q_REQUIRED_RESULT KyVirtualNetworkThread* takeNetworkThreadUnlocked();
    static void stopNetworkThread(KyVirtualNetworkThread* thread);

    QMutex m_mutex;
    mutable QReadWriteLock m_listLock;
    QList<KyReference<KyVirtualCANChannel>> m_channels;
    int m_configuredCount = DefaultChannelCount;
    bool m_enabled = true;
    std::atomic<bool> m_forwarding{false};
    int m_port = DefaultPort;
    QString m_forwardAddress;
    bool m_reenumeratePending = false;
    int m_refCount = 0;
    QReadWriteLock m_threadLock;
    KyVirtualNetworkThread* m_thread = nullptr;
};

#endif // KYVIRTUALCANDRIVER_H
