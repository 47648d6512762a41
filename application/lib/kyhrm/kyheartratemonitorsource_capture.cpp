// KyHeartRateMonitorSource: the hooks the packet worker calls on its own
// thread (connecting to the sensor, turning each notified measurement into
// a sample, disconnecting, writing and reading log frames).
#include "kyheartratemonitorsource.h"

#include "kybluetoothgattdevice.h"
#include "kyheartratemonitorsourceprivate.h"
#include "kyhrmdata.h"
#include "kytimerbase.h"
#include "kytypeids.h"

bool KyHeartRateMonitorSource::setupSourceForCapture()
{
    if (!d->deviceInfo.isValid()) {
        logMessage(QStringLiteral("ERROR: Bluetooth device is unknown or not present"));
        return false;
    }
    // Replacing the connection of an earlier capture closes it.
    d->releaseDevice();
    d->measurementHandle = 0;
    d->linkLostReported = false;
    d->gattDevice = KyReference<KyBluetoothGattDevice>(new KyBluetoothGattDevice(d->deviceInfo));

    qCDebug(kyHrm) << " connect";
    if (!d->gattDevice->connect()) {
        logMessage(QStringLiteral("ERROR: failed to connect to Bluetooth device ") + d->deviceInfo.getAddress());
        d->releaseDevice();
        return false;
    }
    qCDebug(kyHrm) << " list charac";
    const QHash<QString, int> characteristics = d->gattDevice->listCharacteristics();
    const auto found = characteristics.constFind(KyHeartRateMonitorSourcePrivate::MeasurementUuid);
    if (found == characteristics.constEnd()) {
        logMessage(QStringLiteral("ERROR: Bluetooth device has not Heart Rate Measurement characteristic"));
        d->releaseDevice();
        return false;
    }
    d->measurementHandle = found.value();
    // Without notifications the sensor would send nothing: an armed project
    // would record no heart rate and nobody would know why.
    if (!d->gattDevice->enableNotification(KyHeartRateMonitorSourcePrivate::MeasurementUuid)) {
        logMessage(QStringLiteral("ERROR: failed to enable notifications on the HRM device"));
        d->releaseDevice();
        return false;
    }
    return true;
}

KyReference<KyData> KyHeartRateMonitorSource::captureFrame(int timeoutMs, KyTimerBase* clock, bool& error)
{
    if (!d->gattDevice)
        return KyReference<KyData>();
    QByteArray value;
    // The device keeps only the newest value: one sample per step at most.
    if (!d->gattDevice->readNotificationData(d->measurementHandle, value, timeoutMs, error)) {
        // A strap that went away (switched off, out of reach) says so once
        // and ends the capture, as any device of a source does; the reads
        // after it wait out their time until the project has stopped.
        QString reason;
        if (!d->linkLostReported && d->gattDevice->isLinkLost(&reason)) {
            d->linkLostReported = true;
            logMessage(QStringLiteral("ERROR: Bluetooth device %1 disconnected: %2").arg(getObjectText(), reason));
            emit abort();
        }
        return KyReference<KyData>();
    }
    int bpm = 0;
    if (!KyHeartRateMonitorSourcePrivate::decodeMeasurement(value, bpm)) {
        logMessage(QStringLiteral("ERROR: invalid HRM notification data"));
        error = true;
        return KyReference<KyData>();
    }
    qCDebug(kyHrm) << " Heart PPM " << bpm;
    return KyReference<KyData>(new KyHRMData(clock->elapsedInUs(), float(bpm)));
}

void KyHeartRateMonitorSource::finishCapture()
{
    d->releaseDevice();
}

// --- Records ----------------------------------------------------------------

KyReference<KyData> KyHeartRateMonitorSource::readFrame(QDataStream& stream)
{
    return KyReference<KyData>(KyHRMData::read(stream));
}

bool KyHeartRateMonitorSource::writeFrame(QDataStream& stream, qint64 baseTime, KyData* data)
{
    static_cast<KyHRMData*>(data)->save(stream, baseTime);
    return true;
}

void KyHeartRateMonitorSource::setSWOverrunFlag(KyReference<KyData> data)
{
    if (data && data->getTypeID() == KyTypeId::HRMData)
        static_cast<KyHRMData*>(data.data())->setOverflowFlag();
}

bool KyHeartRateMonitorSource::matchSearchText(KyReference<KyData>, Qt::CaseSensitivity, const QString&)
{
    return false;
}

void KyHeartRateMonitorSource::getDataFileParameters(QString& suffix, quint64& magic, QString& headerText)
{
    suffix = QStringLiteral("hrm");
    magic = 0xdbfacbde1a4ca4c9ULL;
    headerText = QStringLiteral("Pelkora Heart Rate Monitor data log");
}

int KyHeartRateMonitorSource::getSeekCacheSize()
{
    return KyHRMData::SeekCacheSize;
}

int KyHeartRateMonitorSource::getDataFrameStorageSize()
{
    return KyHRMData::RecordSize;
}
