#include "kysolectrixsettings.h"

KySolectrixSettings::KySolectrixSettings(const KySolectrixSettings& other) : KyRefCountingObjBase() { copyFrom(other); }
KySolectrixSettings::KySolectrixSettings(KySolectrixSettings&& other) noexcept : KyRefCountingObjBase() { copyFrom(other); }
KySolectrixSettings& KySolectrixSettings::operator=(const KySolectrixSettings& other)
{
    copyFrom(other);
    return *this;
}
KySolectrixSettings& KySolectrixSettings::operator=(KySolectrixSettings&& other) noexcept
{
    copyFrom(other);
    return *this;
}

void KySolectrixSettings::copyFrom(const KySolectrixSettings& o)
{
    iniFilePath = o.iniFilePath;
    runIniFileOnActivate = o.runIniFileOnActivate;
    showResultInConsole = o.showResultInConsole;
    replayEnabled = o.replayEnabled;
    lockToResolution = o.lockToResolution;
    iniExecuteCode = o.iniExecuteCode;
    sensorFormat = o.sensorFormat;
    bayerMethod = o.bayerMethod;
    sensorBits = o.sensorBits;
    outputDepth = o.outputDepth;
    lockToResolutionWidth = o.lockToResolutionWidth;
    lockToResolutionHeight = o.lockToResolutionHeight;
    replayIniFilePath = o.replayIniFilePath;
    replayDeviceIndex = o.replayDeviceIndex;
    replayIniExecuteCode = o.replayIniExecuteCode;
    replaySensorFormat = o.replaySensorFormat;
    replayBayerMethod = o.replayBayerMethod;
    replaySensorBits = o.replaySensorBits;
    replayOutputDepth = o.replayOutputDepth;
    replayRunIniFileOnActivate = o.replayRunIniFileOnActivate;
    replayShowResultInConsole = o.replayShowResultInConsole;
    synchronousPlayback = o.synchronousPlayback;
}

namespace {
bool flag(const QDomElement& e, const char* name, const char* missing)
{
    return e.attribute(QLatin1String(name), QLatin1String(missing)).toInt() != 0;
}
unsigned int number(const QDomElement& e, const char* name, const char* missing)
{
    return e.attribute(QLatin1String(name), QLatin1String(missing)).toUInt();
}
} // namespace

void KySolectrixSettings::load(QDomElement& e)
{
    iniFilePath = e.attribute(QStringLiteral("sx_ini_file_path"));
    runIniFileOnActivate = flag(e, "sx_run_ini_file_on_activate", "0");
    showResultInConsole = flag(e, "sx_show_result_in_console", "1");
    replayEnabled = flag(e, "sx_replay_enabled", "0");
    lockToResolution = flag(e, "sx_lock_to_resolution", "0");
    iniExecuteCode = number(e, "sx_ini_execute_code", "0");
    sensorFormat = number(e, "sx_sensor_format", "0");
    bayerMethod = number(e, "sx_bayer_method", "0");
    sensorBits = number(e, "sx_sensor_bits", "12");
    outputDepth = number(e, "sx_output_depth", "0");
    lockToResolutionWidth = number(e, "sx_lock_to_resolution_width", "1280");
    lockToResolutionHeight = number(e, "sx_lock_to_resolution_height", "800");
    replayIniFilePath = e.attribute(QStringLiteral("sx_replay_ini_file_path"));
    replayDeviceIndex = number(e, "sx_replay_device_index", "0");
    replayIniExecuteCode = number(e, "sx_replay_ini_execute_code", "0");
    replaySensorFormat = number(e, "sx_replay_sensor_format", "0");
    replayBayerMethod = number(e, "sx_replay_bayer_method", "0");
    replaySensorBits = number(e, "sx_replay_sensor_bits", "12");
    replayOutputDepth = number(e, "sx_replay_output_depth", "0");
    replayRunIniFileOnActivate = flag(e, "sx_replay_run_ini_file_on_activate", "0");
    replayShowResultInConsole = flag(e, "sx_replay_show_result_in_console", "1");
    synchronousPlayback = flag(e, "sx_replay_synchronous_playback", "0");
}

void KySolectrixSettings::save(QDomElement& e)
{
    auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    auto n = [](unsigned int v) { return QString::number(v); };
    e.setAttribute(QStringLiteral("sx_has_settings"), QStringLiteral("1"));
    e.setAttribute(QStringLiteral("sx_ini_file_path"), iniFilePath);
    e.setAttribute(QStringLiteral("sx_ini_execute_code"), n(iniExecuteCode));
    e.setAttribute(QStringLiteral("sx_run_ini_file_on_activate"), b(runIniFileOnActivate));
    e.setAttribute(QStringLiteral("sx_show_result_in_console"), b(showResultInConsole));
    e.setAttribute(QStringLiteral("sx_sensor_format"), n(sensorFormat));
    e.setAttribute(QStringLiteral("sx_bayer_method"), n(bayerMethod));
    e.setAttribute(QStringLiteral("sx_sensor_bits"), n(sensorBits));
    e.setAttribute(QStringLiteral("sx_output_depth"), n(outputDepth));
    e.setAttribute(QStringLiteral("sx_lock_to_resolution"), b(lockToResolution));
    e.setAttribute(QStringLiteral("sx_lock_to_resolution_width"), n(lockToResolutionWidth));
    e.setAttribute(QStringLiteral("sx_lock_to_resolution_height"), n(lockToResolutionHeight));
    e.setAttribute(QStringLiteral("sx_replay_enabled"), b(replayEnabled));
    e.setAttribute(QStringLiteral("sx_replay_device_index"), n(replayDeviceIndex));
    e.setAttribute(QStringLiteral("sx_replay_ini_file_path"), replayIniFilePath);
    e.setAttribute(QStringLiteral("sx_replay_ini_execute_code"), n(replayIniExecuteCode));
    e.setAttribute(QStringLiteral("sx_replay_run_ini_file_on_activate"), b(replayRunIniFileOnActivate));
    e.setAttribute(QStringLiteral("sx_replay_show_result_in_console"), b(replayShowResultInConsole));
    e.setAttribute(QStringLiteral("sx_replay_sensor_format"), n(replaySensorFormat));
    e.setAttribute(QStringLiteral("sx_replay_bayer_method"), n(replayBayerMethod));
    e.setAttribute(QStringLiteral("sx_replay_sensor_bits"), n(replaySensorBits));
    e.setAttribute(QStringLiteral("sx_replay_output_depth"), n(replayOutputDepth));
    e.setAttribute(QStringLiteral("sx_replay_synchronous_playback"), b(synchronousPlayback));
}
