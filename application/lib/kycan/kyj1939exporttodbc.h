#ifndef KYJ1939EXPORTTODBC_H
#define KYJ1939EXPORTTODBC_H

#include "kycan_global.h"
#include "kycanexporttodbc.h"
#include "kydatasourceiterator.h"

// "Export to CSV using DBC" of a J1939 log: the CAN database export (one
// column per signal name, tables emptied at each export, a cell empty until
// its message is first decoded in the rows, the databases never reset from
// the export thread), with the header pass reading the J1939 source's own
// log through the source's iterator: reassembled messages decode as a whole
// through the J1939 translator of the attached databases.
class KYCAN_EXPORT KyJ1939ExportToDBC : public KyCANExportToDBC
{
    Q_OBJECT
public:
    explicit KyJ1939ExportToDBC(KyDataSource* source);

protected:
    ~KyJ1939ExportToDBC() override;

    bool startHeaderPass(KyLogDataFile* log_data_file) override;
    KyReference<KySAEData> nextHeaderRecord() override;
    void endHeaderPass() override;

private:
    KyReference<KyDataSourceIterator> m_iterator; // export thread, header pass
};

#endif // KYJ1939EXPORTTODBC_H
