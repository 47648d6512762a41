// KyAndroidSensorSource: the readings of one sensor of an Android phone as a
// project source ("android-sensor-device"). Its "slg" logs are written by
// the phone-session import; the source replays, seeks and iterates them
// like any packet source and offers every value as a sensor signal. Texts,
// actions, load and save on the GUI thread; the packet hooks on the worker.
#ifndef KYANDROIDSENSORSOURCE_H
#define KYANDROIDSENSORSOURCE_H

#include "kygenericpacketdatasource.h"

#include <QtCore/QStringList>

class KyAndroidSensorSourcePrivate;
class KyProject;

class KyAndroidSensorSource : public KyGenericPacketDataSource
{
    Q_OBJECT
    Q_PROPERTY(int sensorType READ getSensorType)
public:
    static constexpr quint64 LogMagic = 0xcbfecbde1a5ca5c3ULL;

    // project is not owned and outlives the source; sensorType as Android
    // numbers them (0: none yet, as for a source about to be loaded).
    KyAndroidSensorSource(KyProject* project, int sensorType);

    int getSensorType() const;
    QStringList getValueNames() const;
    int getValueUnitClass() const;
    int getDeviceNumber() const;
    void setDeviceNumber(int number);

    // KyComponent, KySource, KyDataSource
    // "Android <sensor name> Sensor <device number>".
    const QString getObjectText() override;
    QIcon getIcon() override;
    QList<QAction*> actions(QWidget* parent) override;
    // The sensor code and the device number, e.g. "ACC0".
    QString getDisplayText() const override;
    QString getScriptParameters() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;

    KyAndroidSensorSourcePrivate* privatePart() const { return d; }

protected:
    ~KyAndroidSensorSource() override;

    // KyGenericPacketDataSource (packet worker)
    bool setupSourceForCapture() override;
    KyReference<KyData> captureFrame(int timeoutMs, KyTimerBase* clock, bool& error) override;
    void finishCapture() override;
    KyReference<KyData> readFrame(QDataStream& stream) override;
    bool writeFrame(QDataStream& stream, qint64 baseTime, KyData* data) override;
    void setSWOverrunFlag(KyReference<KyData> data) override;
    bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) override;
    void getDataFileParameters(QString& suffix, quint64& magic, QString& headerText) override;
    int getSeekCacheSize() override;
    int getDataFrameStorageSize() override;

private:
    friend class KyAndroidSensorSourcePrivate;
    KyAndroidSensorSourcePrivate* const d; // owned
};

#endif // KYANDROIDSENSORSOURCE_H
