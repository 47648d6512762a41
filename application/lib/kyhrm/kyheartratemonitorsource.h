// KyHeartRateMonitorSource: a Bluetooth low-energy heart-rate sensor as a
// recordable project source ("heart-rate-monitor"). Texts, actions, load
// and save on the GUI thread; the capture hooks on the packet worker
// (kyheartratemonitorsource_capture.cpp).
#ifndef KYHEARTRATEMONITORSOURCE_H
#define KYHEARTRATEMONITORSOURCE_H

#include "kybluetoothdeviceinfo.h"
#include "kygenericpacketdatasource.h"
#include "kyhrm_global.h"
#include "kyreference.h"

class KyHeartRateMonitorSourcePrivate;
class KyProject;
class QAction;
class QWidget;

// While the project is prepared the worker connects to the sensor through a
// KyBluetoothGattDevice, turns on the notifications of the Heart Rate
// Measurement characteristic (0x2A37) and makes one KyHRMData of every
// value it takes. Log: "hrm" files of 26-byte frames. The rate is offered
// to graphs and triggers as one sensor signal "R" (BPM, 0 .. 300).
class KYHRM_EXPORT KyHeartRateMonitorSource : public KyGenericPacketDataSource
{
    Q_OBJECT
public:
    // project is not owned and outlives the source. info may be empty (a
    // source about to be loaded from a project file).
    KyHeartRateMonitorSource(KyProject* project, const KyBluetoothDeviceInfo& info);

    // The sensor this source reads.
    KyBluetoothDeviceInfo getDeviceInfo() const;

    // KyComponent, KySource, KyDataSource
    // "<name> (<address>)", or "Unknown HRM" without a usable device.
    const QString getObjectText() override;
    QIcon getIcon() override;
    QList<QAction*> actions(QWidget* parent) override;
    // "HRM": the start of the sensor-signal key.
    QString getDisplayText() const override;
    QString getScriptParameters() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;

protected:
    ~KyHeartRateMonitorSource() override;

    // KyGenericPacketDataSource (packet worker; kyheartratemonitorsource_capture.cpp)
    bool setupSourceForCapture() override;
    KyReference<KyData> captureFrame(int timeoutMs, KyTimerBase* clock, bool& error) override;
    void finishCapture() override;
    KyReference<KyData> readFrame(QDataStream& stream) override;
    bool writeFrame(QDataStream& stream, qint64 baseTime, KyData* data) override;
    void setSWOverrunFlag(KyReference<KyData> data) override;
    // Always false: free-text search finds nothing in heart-rate logs.
    bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) override;
    void getDataFileParameters(QString& suffix, quint64& magic, QString& headerText) override;
    int getSeekCacheSize() override;
    int getDataFrameStorageSize() override;

    KyHeartRateMonitorSourcePrivate* const d; // owned

private:
    friend class KyHeartRateMonitorSourcePrivate;
};

#endif // KYHEARTRATEMONITORSOURCE_H
