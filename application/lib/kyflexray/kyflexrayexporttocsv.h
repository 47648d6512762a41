#ifndef KYFLEXRAYEXPORTTOCSV_H
#define KYFLEXRAYEXPORTTOCSV_H

#include "kyflexray_global.h"
#include "kygenericcsvexporter.h"

// "Export to CSV" of a FlexRay log: both time stamps (µs), flags (unsigned),
// slot id, cycle count, length and the payload bytes, all decimal. A row
// carries only the record's length bytes, so it is shorter than the 260
// header fields except for 254-byte frames; events are rows like frames
// (their flags tell them apart). Row operations run on the CSV export thread.
class KYFLEXRAY_EXPORT KyFlexRayExportToCsv : public KyGenericCSVExporter
{
    Q_OBJECT
public:
    explicit KyFlexRayExportToCsv(KyDataSource* source);

    QStringList getHeaderList() override;
    QStringList getDataList(KyData* data) override;

protected:
    ~KyFlexRayExportToCsv() override;
};

#endif // KYFLEXRAYEXPORTTOCSV_H
