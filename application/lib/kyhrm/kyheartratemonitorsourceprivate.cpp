// KyHeartRateMonitorSourcePrivate: the heart-rate source's state, its
// one-signal table and the measurement decoding. GUI thread, except the
// capture fields and decodeMeasurement (worker).
#include "kyheartratemonitorsourceprivate.h"

#include "kybluetoothgattdevice.h"
#include "kyheartratemonitorsource.h"

// setupSourceForCapture uses this text as a hash key, so it has to match the listed characteristic
// exactly, letter case and full 128-bit form included.
const QString KyHeartRateMonitorSourcePrivate::MeasurementUuid =
    QStringLiteral("00002a37-0000-1000-8000-00805f9b34fb");

const QList<ParameterInfo>& KyHeartRateMonitorSourcePrivate::parameterInfoList()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Being static, the function can be called for the base's constructor argument.
    static const QList<ParameterInfo> table{{QStringLiteral("R"), KySensorData::UnitBeatsPerMinute, 0.0, 300.0}};
    return table;
}

bool KyHeartRateMonitorSourcePrivate::decodeMeasurement(const QByteArray& value, int& bpm)
{
    // Unsigned bytes keep rates above 127 positive: 0xB4 is 180, not -76.
    const auto* bytes = reinterpret_cast<const uchar*>(value.constData());
    if (value.isEmpty())
        return false;
    if (bytes[0] & 0x01) {
        if (value.size() < 3)
            return false;
        // Low byte first: 01 2C 01 gives 0x2C + 0x100 = 300.
        bpm = bytes[1] | (bytes[2] << 8);
        return true;
    }
    if (value.size() < 2)
        return false;
    // 00 48 gives 72. On the paths that return false, bpm is left as the caller set it.
    bpm = bytes[1];
    return true;
}

KyHeartRateMonitorSourcePrivate::KyHeartRateMonitorSourcePrivate(KyHeartRateMonitorSource* source,
                                                                 KyProject* project)
    : KySensorSourcePrivate(source, project, parameterInfoList(), SingleSignalForm)
    , owner(source)
{
}

KyHeartRateMonitorSourcePrivate::~KyHeartRateMonitorSourcePrivate()
{
    releaseDevice();
}

void KyHeartRateMonitorSourcePrivate::releaseDevice()
{
    // Disconnects explicitly, since dropping a counted reference ends the object only if it was
    // the last one. The reset makes a second call do nothing, so finishCapture and the destructor
    // may both come here.
    if (gattDevice) {
        gattDevice->disconnect();
        gattDevice.reset();
    }
}
