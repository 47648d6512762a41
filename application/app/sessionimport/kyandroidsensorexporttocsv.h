#ifndef KYANDROIDSENSOREXPORTTOCSV_H
#define KYANDROIDSENSOREXPORTTOCSV_H

// "Export to CSV" of a phone sensor source's logs: time, accuracy,
// overflow and the reading's values. The source owns the exporter; the row
// operations run on the CSV export thread.

#include "kygenericcsvexporter.h"

class KyAndroidSensorExportToCSV : public KyGenericCSVExporter
{
    Q_OBJECT
public:
    explicit KyAndroidSensorExportToCSV(KyDataSource* source);

    // "Time(us)", "Accuracy", "Overflow", "Value[1]" .. "Value[10]".
    QStringList getHeaderList() override;
    // The time stamp, the accuracy text, the overflow 1/0 and each value of
    // the reading with 6 significant digits. No row for another record.
    QStringList getDataList(KyData* data) override;

protected:
    ~KyAndroidSensorExportToCSV() override;
};

#endif // KYANDROIDSENSOREXPORTTOCSV_H
