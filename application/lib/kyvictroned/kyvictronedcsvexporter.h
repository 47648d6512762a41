#ifndef KYVICTRONEDCSVEXPORTER_H
#define KYVICTRONEDCSVEXPORTER_H

// "Export to CSV" of a "ved" log: 30 columns per record, the time stamp in
// us and the 29 scaled values ("Timestamp(us)", "V(V)", "I(A)", ...,
// "H4", ...). The VE.Direct source owns it; rows are made on the CSV export
// thread.

#include "kysensorcsvexporter.h"
#include "kyvictroned_global.h"

class KYVICTRONED_EXPORT KyVictronEdCSVExporter : public KySensorCSVExporter
{
    Q_OBJECT
public:
    // table: the VE.Direct source's static parameter table.
    KyVictronEdCSVExporter(KyDataSource* source, const QList<ParameterInfo>& table);

protected:
    ~KyVictronEdCSVExporter() override;
};

#endif // KYVICTRONEDCSVEXPORTER_H
