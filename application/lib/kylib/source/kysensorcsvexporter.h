#ifndef KYSENSORCSVEXPORTER_H
#define KYSENSORCSVEXPORTER_H

// "Export to CSV" of a sensor source's log: one row per sample, the time
// stamp followed by the sample's values. The source owns the exporter
// (KyDataSource::addExporter); the row operations run on the CSV export
// thread and only read the static parameter table.

#include "kygenericcsvexporter.h"
#include "kylib_global.h"
#include "kyparameterinfo.h"

#include <QtCore/QList>

class KYLIB_EXPORT KySensorCSVExporter : public KyGenericCSVExporter
{
    Q_OBJECT
public:
    // table: the source class's static parameter table (outlives the
    // exporter).
    KySensorCSVExporter(KyDataSource* source, const QList<ParameterInfo>& table);

    // "Timestamp(us)" followed by ParameterInfo::fieldNameList(table).
    QStringList getHeaderList() override;
    // The time stamp in us (decimal), then every value of the sample
    // (getNumberOfValues of them, index order) as QString::number(v, 'g', 6).
    // An empty list (no row) for a datum that is no sensor sample.
    QStringList getDataList(KyData* data) override;

    // The value's CSV text; shared texts for 0 and 1 (digital lines).
    static QString valueText(double value);

protected:
    ~KySensorCSVExporter() override;

    const QList<ParameterInfo>& parameterTable() const { return m_table; }

private:
    const QList<ParameterInfo>& m_table;
};

#endif // KYSENSORCSVEXPORTER_H
