#ifndef KYRAWRS232CSVEXPORTER_H
#define KYRAWRS232CSVEXPORTER_H

// "Export to CSV" of an "rs2" log: one row per record, its time in us, its
// data length and its data as lower-case hex bytes separated by blanks. The
// raw serial source owns it; rows are made on the CSV export thread.

#include "kygenericcsvexporter.h"
#include "kyrawrs232_global.h"

class KYRAWRS232_EXPORT KyRawRS232CSVExporter : public KyGenericCSVExporter
{
    Q_OBJECT
public:
    explicit KyRawRS232CSVExporter(KyDataSource* source);

    // "Timestamp(us)", "Length", "Data"
    QStringList getHeaderList() override;
    // Empty for a record of another kind.
    QStringList getDataList(KyData* data) override;

protected:
    ~KyRawRS232CSVExporter() override;
};

#endif // KYRAWRS232CSVEXPORTER_H
