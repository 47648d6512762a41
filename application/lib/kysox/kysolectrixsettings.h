// What the owner of an SX proFRAME capture or replay configures, kept as
// "sx_" attributes of the owner's XML element.
#ifndef KYSOLECTRIXSETTINGS_H
#define KYSOLECTRIXSETTINGS_H

#include "kysox_global.h"

#include <core/kyrefcountingobjbase.h>

#include <QtCore/QString>
#include <QtXml/QDomElement>

class KYSOX_EXPORT KySolectrixSettings : public KyRefCountingObjBase
{
public:
    enum SensorFormat {
        SensorFormatRaw16 = 0,
        SensorFormatYuv422Uyvy = 1,
        SensorFormatYuv422Yuyv = 2,
        SensorFormatYuv422Yvyu = 3,
        SensorFormatYuv422UyvyInverted = 4,
        SensorFormatRgb565 = 5,
        SensorFormatCsi2 = 6
    };

    KySolectrixSettings() = default;
    KySolectrixSettings(const KySolectrixSettings& other);
    KySolectrixSettings(KySolectrixSettings&& other) noexcept;
    KySolectrixSettings& operator=(const KySolectrixSettings& other);
    KySolectrixSettings& operator=(KySolectrixSettings&& other) noexcept;
    ~KySolectrixSettings() override = default;

    void load(QDomElement& element);
    void save(QDomElement& element);

    QString iniFilePath;
    bool runIniFileOnActivate = false;
    bool showResultInConsole = true;
    bool replayEnabled = false;
    bool lockToResolution = false;
    unsigned int iniExecuteCode = 0;
    unsigned int sensorFormat = 0;
    unsigned int bayerMethod = 0;
    unsigned int sensorBits = 12;
    unsigned int outputDepth = 0;
    unsigned int lockToResolutionWidth = 1280;
    unsigned int lockToResolutionHeight = 800;
    QString replayIniFilePath;
    unsigned int replayDeviceIndex = 0;
    unsigned int replayIniExecuteCode = 0;
    unsigned int replaySensorFormat = 0;
    unsigned int replayBayerMethod = 0;
    unsigned int replaySensorBits = 12;
    unsigned int replayOutputDepth = 0;
    bool replayRunIniFileOnActivate = false;
    bool replayShowResultInConsole = true;
    bool synchronousPlayback = false;

private:
    void copyFrom(const KySolectrixSettings& other);
};

#endif // KYSOLECTRIXSETTINGS_H
