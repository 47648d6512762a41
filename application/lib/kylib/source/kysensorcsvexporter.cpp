// KySensorCSVExporter: rows of a sensor log; CSV export thread.
#include "kysensorcsvexporter.h"

#include "kysensordata.h"

KySensorCSVExporter::KySensorCSVExporter(KyDataSource* source, const QList<ParameterInfo>& table)
    : KyGenericCSVExporter(source), m_table(table)
{
}

KySensorCSVExporter::~KySensorCSVExporter() = default;

QStringList KySensorCSVExporter::getHeaderList()
{
    return QStringList{QStringLiteral("Timestamp(us)")} + ParameterInfo::fieldNameList(m_table);
}

QString KySensorCSVExporter::valueText(double value)
{
    // Digital lines are most of a DAQ row; their two texts are made once.
    static const QString zero = QStringLiteral("0");
    static const QString one = QStringLiteral("1");
    if (value == 0.0) // -0.0 too, which QString::number also writes "0"
        return zero;
    if (value == 1.0)
        return one;
    return QString::number(value, 'g', 6);
}

QStringList KySensorCSVExporter::getDataList(KyData* data)
{
    auto* sample = KySensorData::isSensorData(data) ? dynamic_cast<KySensorData*>(data) : nullptr;
    if (!sample)
        return QStringList();
    const unsigned int n = sample->getNumberOfValues();
    QStringList row;
    row.reserve(int(n) + 1);
    row << QString::number(sample->getTimeStampInUs());
    for (unsigned int i = 0; i < n; ++i)
        row << valueText(sample->getValue(i).value);
    return row;
}
