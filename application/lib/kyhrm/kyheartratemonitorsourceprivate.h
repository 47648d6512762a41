// KyHeartRateMonitorSourcePrivate: the state of a KyHeartRateMonitorSource:
// the sensor's device info, the single sensor signal with its two context
// actions (through its base), and the capture's GATT connection. The device
// info belongs to the GUI thread (set at construction and by load, before
// any capture); the capture fields to the packet worker.
#ifndef KYHEARTRATEMONITORSOURCEPRIVATE_H
#define KYHEARTRATEMONITORSOURCEPRIVATE_H

#include "kybluetoothdeviceinfo.h"
#include "kyhrm_global.h"
#include "kyparameterinfo.h"
#include "kyreference.h"
#include "kysensorsourceprivate.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

class KyBluetoothGattDevice;
class KyHeartRateMonitorSource;
class KyProject;

class KYHRM_EXPORT KyHeartRateMonitorSourcePrivate : public KySensorSourcePrivate
{
    Q_OBJECT
public:
    // UUID text of the Heart Rate Measurement characteristic.
    static const QString MeasurementUuid;

    // The one-entry table of the sensor signal: "R", BPM, 0 .. 300.
    static const QList<ParameterInfo>& parameterInfoList();

    // The heart rate of a Heart Rate Measurement value (a flags byte, then
    // the rate: 8 bits, or 16 bits little-endian when flag bit 0 is set;
    // the other flags and the bytes after the rate are not used). False for
    // a value too short for its format.
    static bool decodeMeasurement(const QByteArray& value, int& bpm);

    KyHeartRateMonitorSourcePrivate(KyHeartRateMonitorSource* source, KyProject* project);
    ~KyHeartRateMonitorSourcePrivate() override;

    KyHeartRateMonitorSource* const owner;
    KyBluetoothDeviceInfo deviceInfo;

    // --- Capture (packet worker) ---
    // The connection of the last set-up; disconnected and released by
    // finishCapture, a failed set-up and the destructor.
    KyReference<KyBluetoothGattDevice> gattDevice;
    // Value handle of the measurement characteristic at the last set-up.
    int measurementHandle = 0;
    // The connection's loss was said (once per capture).
    bool linkLostReported = false;

    // Disconnects and releases the GATT device, if any.
    void releaseDevice();
};

#endif // KYHEARTRATEMONITORSOURCEPRIVATE_H
