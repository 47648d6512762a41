// KyBluetoothQtGattBackend: the GATT backend on Qt Bluetooth
// (QLowEnergyController as central, on BlueZ over D-Bus). Qt's controller
// and services work asynchronously in an event loop; they live in a thread
// of this backend with its own loop, and each call of the interface posts its
// work there and waits for the answer with a bounded time-out, so a worker
// thread without an event loop can use it and nothing hangs on a silent
// device.
#ifndef KYBLUETOOTHQTGATTBACKEND_H
#define KYBLUETOOTHQTGATTBACKEND_H

#include "kybluetoothgattbackend.h"

#include <memory>

class QThread;
class KyBluetoothQtGattLink;
struct KyBluetoothQtGattCallbackSlot;

class KyBluetoothQtGattBackend : public KyBluetoothGattBackend
{
public:
    // Time-outs in ms: opening (link set up) and listing (service
    // discovery) wait longest; descriptor writes and closing less.
    static constexpr int OpenTimeoutMs = 10000;
    static constexpr int DiscoveryTimeoutMs = 10000;
    static constexpr int WriteTimeoutMs = 5000;
    static constexpr int CloseTimeoutMs = 3000;

    KyBluetoothQtGattBackend();
    // Closes the connection and ends the thread (bounded).
    ~KyBluetoothQtGattBackend() override;

    bool open(const QString& address, QString& error) override;
    bool listServices(QVector<KyBluetoothGattServiceInfo>& services, QString& error) override;
    bool listDescriptors(const KyBluetoothGattServiceInfo& service,
                         const KyBluetoothGattCharacteristicInfo& characteristic,
                         QVector<KyBluetoothGattUuid>& descriptors, QString& error) override;
    bool enableNotifications(const KyBluetoothGattServiceInfo& service,
                             const KyBluetoothGattCharacteristicInfo& characteristic, QString& error) override;
    bool registerValueChanged(const KyBluetoothGattServiceInfo& service,
                              const KyBluetoothGattCharacteristicInfo& characteristic,
                              const ValueCallback& callback, QString& error) override;
    void unregisterValueChanged() override;
    void close() override;
    void setLinkLostCallback(const LinkLostCallback& callback) override;

private:
    QThread* m_thread = nullptr;              // owned; runs the link's event loop
    KyBluetoothQtGattLink* m_link = nullptr;  // lives on m_thread's stack
    std::shared_ptr<KyBluetoothQtGattCallbackSlot> m_slot;
};

#endif // KYBLUETOOTHQTGATTBACKEND_H
