#ifndef KYMCCDAQCSVEXPORTER_H
#define KYMCCDAQCSVEXPORTER_H

// "Export to CSV" of an "mccdaq" log: 41 columns per sample, the time stamp
// in us, the 8 analogue values (0 for channels not sampled) and the 32
// digital lines as 0 or 1. The DAQ source owns it; rows are made on the CSV
// export thread.

#include "kymccdaq_global.h"
#include "kysensorcsvexporter.h"

class KYMCCDAQ_EXPORT KyMccdaqCSVExporter : public KySensorCSVExporter
{
    Q_OBJECT
public:
    // table: the DAQ source's static parameter table (adc0..7, dig0..15).
    KyMccdaqCSVExporter(KyDataSource* source, const QList<ParameterInfo>& table);

    // "Timestamp(us)", the table's field names, then "dig<n>(V)" for the
    // lines the table leaves out, so that every one of the 40 values of a
    // row has its column name.
    QStringList getHeaderList() override;

protected:
    ~KyMccdaqCSVExporter() override;
};

#endif // KYMCCDAQCSVEXPORTER_H
