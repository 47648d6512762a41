// KyVictronEdCSVExporter: the CSV export of VE.Direct logs (header and rows
// are the sensor exporter's).
#include "kyvictronedcsvexporter.h"

KyVictronEdCSVExporter::KyVictronEdCSVExporter(KyDataSource* source, const QList<ParameterInfo>& table)
    : KySensorCSVExporter(source, table)
{
}

KyVictronEdCSVExporter::~KyVictronEdCSVExporter() = default;
