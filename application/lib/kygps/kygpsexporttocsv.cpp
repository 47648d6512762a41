// CSV export of GPS logs; row operations on the CSV export thread.
#include "kygpsexporttocsv.h"

#include "kygpsdata.h"
#include "kytypeids.h"

namespace {

QString decimals(double value)
{
    return QString::asprintf("%.8lf", value);
}

} // namespace

KyGPSExportToCSV::KyGPSExportToCSV(KyDataSource* source) : KyGenericCSVExporter(source) {}

KyGPSExportToCSV::~KyGPSExportToCSV() = default;

QStringList KyGPSExportToCSV::getHeaderList()
{
    QStringList header{QStringLiteral("Time(us)"),
                       QStringLiteral("Fix"),
                       QStringLiteral("Latitude"),
                       QStringLiteral("Longitude"),
                       QStringLiteral("Sea level altitude"),
                       QStringLiteral("Geoid level altitude"),
                       QStringLiteral("Bearing"),
                       QStringLiteral("Speed"),
                       QStringLiteral("GPS date/time"),
                       QStringLiteral("Magnetic variation")};
    header.reserve(ColumnCount);
    for (int n = 1; n <= KyGPSData::SatelliteCount; ++n) {
        const QString satellite = QStringLiteral("Satelite[%1]").arg(n);
        header << satellite + QStringLiteral(".pnr_id") << satellite + QStringLiteral(".elevation")
               << satellite + QStringLiteral(".azimuth") << satellite + QStringLiteral(".signal");
    }
    header << QStringLiteral("NMEA");
    return header;
}

QStringList KyGPSExportToCSV::getDataList(KyData* data)
{
    if (!data || data->getTypeID() != KyTypeId::GPSData)
        return QStringList();
    const auto* fix = static_cast<KyGPSData*>(data);
    QStringList row;
    row.reserve(ColumnCount);
    row << QString::number(fix->getTimeStampInUs()) << fix->getFixQualityFormat() << decimals(fix->getLatitude())
        << decimals(fix->getLongitude()) << decimals(fix->getSeaLevelAltitude())
        << decimals(fix->getGeoidLevelAltitude()) << decimals(fix->getBearing()) << decimals(fix->getSpeed())
        << fix->getDateTime().toString(Qt::ISODate) << decimals(fix->getMagneticVariation());
    for (int i = 0; i < KyGPSData::SatelliteCount; ++i) {
        const KyGPSData::SateliteData& s = fix->getSateliteData(i);
        row << QString::number(s.pnr_id) << QString::number(s.elevation) << QString::number(s.azimuth)
            << QString::number(s.signal);
    }
    row << QString(fix->getNMEAData()).replace(QLatin1Char('\n'), QStringLiteral("<BR>"));
    return row;
}

void KyGPSExportToCSV::finishExport()
{
    // Nothing is kept between rows.
}
