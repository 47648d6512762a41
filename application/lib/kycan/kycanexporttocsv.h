#ifndef KYCANEXPORTTOCSV_H
#define KYCANEXPORTTOCSV_H

#include "kycan_global.h"
#include "kygenericcsvexporter.h"
#include "kyreference.h"

class KyCANDBC;
class KySAEData;

// "Export to CSV" of a CAN log: per frame both time stamps (µs), flags,
// identifier, length and the 8 data bytes, all decimal; a marker row has
// empty length and byte cells and then its decoded texts as
// "*** text ***". Statistics frames give no row. The row operations run on
// the CSV export thread.
class KYCAN_EXPORT KyCANExportToCsv : public KyGenericCSVExporter
{
    Q_OBJECT
public:
    explicit KyCANExportToCsv(KyDataSource* source);

    // A new empty database for the markers, with the log's project.
    bool generateHeaderList(KyLogDataFile* log_data_file) override;
    QStringList getHeaderList() override;
    QStringList getDataList(KyData* data) override;
    void finishExport() override;

protected:
    ~KyCANExportToCsv() override;

    // The row of a frame with this many data-byte columns.
    QStringList frameRow(KySAEData* frame, const uchar* bytes, uint length, int byteColumns);

private:
    KyReference<KyCANDBC> m_markerDbc; // export thread, one export
};

// The same for a CAN FD log: 64 data-byte columns.
class KYCAN_EXPORT KyCANFDExportToCsv : public KyCANExportToCsv
{
    Q_OBJECT
public:
    explicit KyCANFDExportToCsv(KyDataSource* source);

    QStringList getHeaderList() override;
    QStringList getDataList(KyData* data) override;

protected:
    ~KyCANFDExportToCsv() override;
};

#endif // KYCANEXPORTTOCSV_H
