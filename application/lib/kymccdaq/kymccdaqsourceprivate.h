// KyMccdaqSourcePrivate: the state of a KyMccdaqSource (settings, hardware
// layer, counters; the per-value context actions and sensor signals through
// its base) and the capture's own copy of the settings. Settings belong to
// the GUI thread; the capture fields to the packet worker (see each field).
#ifndef KYMCCDAQSOURCEPRIVATE_H
#define KYMCCDAQSOURCEPRIVATE_H

#include "kymccdaq_global.h"
#include "kymccdaqhal.h"
#include "kyparameterinfo.h"
#include "kyreference.h"
#include "kysensorsourceprivate.h"

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <atomic>

class KyMccdaqSource;
class KyProject;

class KYMCCDAQ_EXPORT KyMccdaqSourcePrivate : public KySensorSourcePrivate
{
    Q_OBJECT
public:
    // The range each index of the "gain" choices selects.
    static const KyMccDAQHAL::GainRange GainRanges[9];

    // The process-wide table of the sensor values: "adc0" .. "adc7" (-20 V
    // to 20 V), then "dig0" .. "dig15" (-0.5 V to 5.5 V), all in volts.
    // Built by initParameterInfoList; read only afterwards.
    static QList<ParameterInfo>& parameterInfoList();
    // Empties and refills the table. GUI thread, before any source exists.
    static void initParameterInfoList();

    KyMccdaqSourcePrivate(KyMccdaqSource* source, KyProject* project);
    ~KyMccdaqSourcePrivate() override;

    // A fresh inventory of the hardware layer; empty when it failed. Under
    // listMutex, so that no listing overlaps a device-info read of another
    // thread on the same layer.
    QVector<KyMccDAQHALDeviceInfo> takeDeviceList() const;
    // The entry of the last inventory, under listMutex.
    bool deviceInfo(int index, KyMccDAQHALDeviceInfo& info) const;

    KyMccdaqSource* const source;
    KyProject* const project;
    // One layer per source, for its whole life.
    const KyReference<KyMccDAQHAL> hal;

    // --- Settings (GUI thread; written under settingsMutex, which the
    // capture takes once, at set-up, to copy them) ---
    int deviceIndex = 0;                              // < 0: none selected
    QString deviceName;                               // label, "<unknown>" / "<Unknown>"
    QString userDisplayText;
    unsigned adcChannelCount = 0;                     // channels 0 .. n-1
    unsigned digChannelCount = 0;                     // lines 0 .. n-1
    KyMccDAQHAL::GainRange gainRange = KyMccDAQHAL::Differential20V;
    double samplFreq = 50.0;                          // Hz
    QString commentText;
    mutable QMutex settingsMutex;

    // --- Counters (worker writes, statistics and stop read) ---
    std::atomic<qint64> txCount{0}; // always 0: the source sends nothing
    std::atomic<qint64> frameCount{0};

    // --- Capture (packet worker; set by setupSourceForCapture) ---
    struct Capture
    {
        int deviceIndex = 0;
        unsigned adcChannelCount = 0;
        unsigned digChannelCount = 0;
        KyMccDAQHAL::GainRange gainRange = KyMccDAQHAL::Differential20V;
        double periodUs = 20000.0; // 1e6 / sampling frequency
        // Step k is due at startUs + k * periodUs on the capture clock;
        // startUs is taken by the first step.
        bool started = false;
        qint64 startUs = 0;
        qint64 step = 0;
    };
    Capture capture;

private:
    // Serialises the layer's inventory and its reads (GUI thread and worker).
    mutable QMutex m_listMutex;
};

#endif // KYMCCDAQSOURCEPRIVATE_H
