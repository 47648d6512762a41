// KyRawRS232CSVExporter: the columns of the plain raw serial CSV export
// (export thread).
#include "kyrawrs232csvexporter.h"

#include "kyframeformat.h"
#include "kyrawrs232data.h"
#include "kytypeids.h"

KyRawRS232CSVExporter::KyRawRS232CSVExporter(KyDataSource* source) : KyGenericCSVExporter(source) {}

KyRawRS232CSVExporter::~KyRawRS232CSVExporter() = default;

QStringList KyRawRS232CSVExporter::getHeaderList()
{
    return {QStringLiteral("Timestamp(us)"), QStringLiteral("Length"), QStringLiteral("Data")};
}

QStringList KyRawRS232CSVExporter::getDataList(KyData* data)
{
    // The cast below is unchecked, so the type id has to be tested first; a null record also gives
    // an empty list.
    if (!data || data->getTypeID() != KyTypeId::RawRS232Data)
        return {};
    const auto* record = static_cast<const KyRawRS232Data*>(data);
    const QByteArray& bytes = record->data();
    // A record without bytes still makes a row, with length 0. The bytes 0A FF make the length 2
    // and the text "0a ff".
    return {QString::number(record->getTimeStampInUs()), QString::number(bytes.size()),
            KyFrameFormat::hexBytes(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size())};
}
