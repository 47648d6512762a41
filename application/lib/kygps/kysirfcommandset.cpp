// KySiRFCommandSet: PSRF103 for each NMEA message, on the GPS source's
// capture thread.
#include "kysirfcommandset.h"

namespace {

constexpr int MinRateS = 1;
constexpr int MaxRateS = 255;
constexpr int MessageCount = 5; // GGA, GLL, GSA, GSV, RMC

} // namespace

KySiRFCommandSet::KySiRFCommandSet() = default;

KySiRFCommandSet::~KySiRFCommandSet() = default;

const QString KySiRFCommandSet::getObjectText()
{
    return QStringLiteral("SiRF NMEA command set");
}

bool KySiRFCommandSet::initializeGPS(KyGPSEventDispatcher*, QIODevice&)
{
    return true;
}

bool KySiRFCommandSet::setUpdateRate(KyGPSEventDispatcher*, QIODevice& device, int updateRateInMs)
{
    const int rate = qBound(MinRateS, updateRateInMs / 1000, MaxRateS);
    for (int i = 0; i < MessageCount; ++i) {
        QString command = QString::asprintf("PSRF103,%02d,00,%02d", i, rate);
        formatNMEACommand(command);
        if (!writeCommand(device, command))
            return false;
    }
    return true;
}
