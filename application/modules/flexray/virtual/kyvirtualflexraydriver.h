#ifndef KYVIRTUALFLEXRAYDRIVER_H
#define KYVIRTUALFLEXRAYDRIVER_H

#include "kyflexraydriver.h"
#include "kyreference.h"
#include "kytdmaconfig.h"

#include <QtCore/QList>
#include <QtCore/QMutex>

class KyFlexRayTDMAEmu;
class KyVirtualFlexRayChannel;

// The virtual FlexRay cluster: four channels (0-3) of one driver that share
// one emulated TDMA cycle (KyFlexRayTDMAEmu). The first activation of any
// channel creates the emulator with its configuration; the last deactivation
// drops it, which stops its cycle thread.
//
// The channel list is fixed at construction. m_mutex serialises acquiring
// and releasing the emulator; it is never taken twice by one thread.
class KyVirtualFlexRayDriver : public KyFlexRayDriver
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.flexray.driver.Virtual" FILE "virtualflexraydriver.json")
public:
    static constexpr int ChannelCount = 4;

    KyVirtualFlexRayDriver();
    ~KyVirtualFlexRayDriver() override;

    QString getDriverDescription() override;
    int getChannelCount() override;
    QString getChannelName(int index) override;
    KyFlexRayChannel* getChannel(int index) override;

    // The shared emulator configured with config (created for the first
    // activation), or null when config cannot be timed or does not agree
    // with the cluster's; a refused attempt leaves the count and the
    // emulator as they were. Each success must be paired with one release.
    KyReference<KyFlexRayTDMAEmu> acquireEmulator(const KyTDMAConfig& config);
    void releaseEmulator();

private:
    QList<KyReference<KyVirtualFlexRayChannel>> m_channels;
    QMutex m_mutex;
    KyReference<KyFlexRayTDMAEmu> m_emulator; // under m_mutex
    int m_activations = 0;                    // under m_mutex
};

#endif // KYVIRTUALFLEXRAYDRIVER_H
