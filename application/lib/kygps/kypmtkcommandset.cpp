// KyPMTKCommandSet: PMTK220 and its acknowledgement, on the GPS source's
// capture thread.
#include "kypmtkcommandset.h"

namespace {

constexpr int MinIntervalMs = 100;
constexpr int MaxIntervalMs = 10000;

} // namespace

KyPMTKCommandSet::KyPMTKCommandSet() = default;

KyPMTKCommandSet::~KyPMTKCommandSet() = default;

const QString KyPMTKCommandSet::getObjectText()
{
    return QStringLiteral("PMTK NMEA command set");
}

bool KyPMTKCommandSet::initializeGPS(KyGPSEventDispatcher*, QIODevice&)
{
    return true;
}

bool KyPMTKCommandSet::setUpdateRate(KyGPSEventDispatcher* dispatcher, QIODevice& device, int updateRateInMs)
{
    const int intervalMs = qBound(MinIntervalMs, updateRateInMs, MaxIntervalMs);
    QString command = QStringLiteral("PMTK220,") + QString::number(intervalMs);
    formatNMEACommand(command);
    if (!writeCommand(device, command))
        return false;
    const QString answer = waitForNMEALine(dispatcher, device, QStringLiteral("$PMTK001"));
    return answer.trimmed() == QLatin1String("$PMTK001,220,3*30");
}
