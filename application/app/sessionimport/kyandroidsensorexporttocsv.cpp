// KyAndroidSensorExportToCSV: the rows of the phone sensor CSV export. The
// row operations run on the export thread.
#include "kyandroidsensorexporttocsv.h"

#include "kyandroidsensordata.h"
#include "kytypeids.h"

KyAndroidSensorExportToCSV::KyAndroidSensorExportToCSV(KyDataSource* source) : KyGenericCSVExporter(source) {}

KyAndroidSensorExportToCSV::~KyAndroidSensorExportToCSV() = default;

QStringList KyAndroidSensorExportToCSV::getHeaderList()
{
    QStringList header{QStringLiteral("Time(us)"), QStringLiteral("Accuracy"), QStringLiteral("Overflow")};
    for (int i = 1; i <= KyAndroidSensorData::MaxValues; ++i)
        header << QStringLiteral("Value[%1]").arg(i);
    return header;
}

QStringList KyAndroidSensorExportToCSV::getDataList(KyData* data)
{
    if (!data || data->getTypeID() != KyTypeId::AndroidSensorData)
        return {};
    auto* r = static_cast<KyAndroidSensorData*>(data);
    static const QStringList accuracy{QStringLiteral("Unreliable"), QStringLiteral("Low"), QStringLiteral("Medium"),
                                      QStringLiteral("High")};
    const int a = r->getAccuracy();
    QStringList row{QString::number(r->getTimeStampInUs()),
                    a >= 0 && a < accuracy.size() ? accuracy.at(a) : QStringLiteral("Unknown"),
                    QString::number(r->isOverflowFlagSet() ? 1 : 0)};
    for (unsigned i = 0; i < r->getNumberOfValues(); ++i)
        row << QString::number(r->getValue(i).value, 'g', 6);
    return row;
}
