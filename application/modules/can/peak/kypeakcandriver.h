#ifndef KYPEAKCANDRIVER_H
#define KYPEAKCANDRIVER_H

#include "kycandriver.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QString>

class KyPeakCANChannel;

// PEAK USB interfaces through the PCAN-Basic library (loaded at run time,
// see KyPCANBasic). The driver probes the 16 USB channel handles and keeps
// one channel per available one, in probe order.
//
// The driver has no lock of its own: enumerateDevices replaces the channel
// list unprotected, so it runs on the thread that walks the list (the GUI
// thread, through the driver factory) and on no other.
class KyPeakCANDriver : public KyCANDriver
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.can.driver.PEAK" FILE "peakcandriver.json")
public:
    // The probed handles: USB channels 1 to 8, then 9 to 16.
    static const quint16 ProbeHandles[16];

    KyPeakCANDriver();
    ~KyPeakCANDriver() override;

    QString getDriverDescription() override;
    int getChannelCount() override;
    QString getChannelName(int index) override;
    KyCANChannel* getChannel(int index) override;
    // Probes the handles again; always false (the caller does not learn
    // whether the set changed).
    bool enumerateDevices() override;

    // The library's bit rate code of a rate in bit/s; 0 when the rate is not
    // one of the table's.
    static quint16 bitRateCode(int bitRate);

private:
    QList<KyReference<KyPeakCANChannel>> m_channels;
    bool m_missingLibraryReported = false;
};

#endif // KYPEAKCANDRIVER_H
