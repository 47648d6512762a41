#ifndef KYJ1939EXPORTTOCSV_H
#define KYJ1939EXPORTTOCSV_H

#include "kycan_global.h"
#include "kycanexporttocsv.h"

// "Export to CSV" of a J1939 log: per record both time stamps (µs), flags,
// identifier, SA, DA, PGN, priority, the number of bytes and every byte, all
// decimal. The header names 21 byte columns (D0 to D20); a record gives as
// many byte cells as it has bytes (a reassembled message up to 1785). The
// marker database of the CAN export is kept; J1939 rows do not use it. Row
// operations on the CSV export thread.
class KYCAN_EXPORT KyJ1939ExportToCsv : public KyCANExportToCsv
{
    Q_OBJECT
public:
    explicit KyJ1939ExportToCsv(KyDataSource* source);

    QStringList getHeaderList() override;
    QStringList getDataList(KyData* data) override;

protected:
    ~KyJ1939ExportToCsv() override;
};

#endif // KYJ1939EXPORTTOCSV_H
