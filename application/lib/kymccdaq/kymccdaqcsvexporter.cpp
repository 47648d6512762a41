// KyMccdaqCSVExporter: the header of the DAQ CSV export.
#include "kymccdaqcsvexporter.h"

#include "kymccdaqdata.h"

KyMccdaqCSVExporter::KyMccdaqCSVExporter(KyDataSource* source, const QList<ParameterInfo>& table)
    : KySensorCSVExporter(source, table)
{
}

KyMccdaqCSVExporter::~KyMccdaqCSVExporter() = default;

QStringList KyMccdaqCSVExporter::getHeaderList()
{
    QStringList header = KySensorCSVExporter::getHeaderList();
    // The table names the sensor signals (8 analogue, 16 digital); a row
    // carries all 40 values.
    for (int i = parameterTable().size(); i < KyMccdaqData::ValueCount; ++i)
        header << QStringLiteral("dig%1(V)").arg(i - KyMccdaqData::MaxAnalogChannels);
    return header;
}
