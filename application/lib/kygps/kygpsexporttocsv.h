#ifndef KYGPSEXPORTTOCSV_H
#define KYGPSEXPORTTOCSV_H

// "Export to CSV" of a GPS log: one row of 139 columns per fix. The source
// owns the exporter; the row operations run on the CSV export thread.

#include "kygenericcsvexporter.h"
#include "kygps_global.h"

// Columns: "Time(us)" (the fix's time stamp as the log iteration gives it),
// "Fix" (the fix quality name), latitude, longitude, sea level and geoid
// level altitude (m), bearing, speed (km/h), "GPS date/time" (ISO 8601,
// whole seconds; empty for an invalid date), magnetic variation, then
// PRN, elevation, azimuth and signal of all 32 satellite entries (zero
// entries included) and "NMEA": the fix's sentences joined by "<BR>".
// Doubles are written with eight decimals. The satellites in use and the
// version-3 values are not exported.
class KYGPS_EXPORT KyGPSExportToCSV : public KyGenericCSVExporter
{
    Q_OBJECT
public:
    static constexpr int ColumnCount = 139;

    explicit KyGPSExportToCSV(KyDataSource* source);

    QStringList getHeaderList() override;
    // The 139 values of a KyGPSData; an empty list (no row) for anything else.
    QStringList getDataList(KyData* data) override;
    void finishExport() override;

protected:
    ~KyGPSExportToCSV() override;
};

#endif // KYGPSEXPORTTOCSV_H
