// Raw-record CSV export of FlexRay logs; row operations on the CSV export
// thread.
#include "kyflexrayexporttocsv.h"

#include "kyflexrayframedata.h"
#include "kytypeids.h"

KyFlexRayExportToCsv::KyFlexRayExportToCsv(KyDataSource* source) : KyGenericCSVExporter(source) {}

KyFlexRayExportToCsv::~KyFlexRayExportToCsv() = default;

QStringList KyFlexRayExportToCsv::getHeaderList()
{
    QStringList header{QStringLiteral("Device timestamp(us)"), QStringLiteral("Event timestamp(us)"),
                       QStringLiteral("Flags"),                QStringLiteral("SlotID"),
                       QStringLiteral("CycleCount"),           QStringLiteral("DLen")};
    for (uint i = 0; i < KyFlexRayFrameData::MaxLength; ++i)
        header << QStringLiteral("D%1").arg(i);
    return header;
}

QStringList KyFlexRayExportToCsv::getDataList(KyData* data)
{
    if (!data || data->getTypeID() != KyTypeId::FlexRayFrame)
        return QStringList();
    auto* frame = static_cast<KyFlexRayFrameData*>(data);
    QStringList row;
    row.reserve(6 + int(frame->size()));
    row << QString::number(frame->getTimeStampInUs()) << QString::number(frame->getEventTimeInUs())
        << QString::number(frame->getFlags()) << QString::number(frame->getId())
        << QString::number(frame->getCycleCount()) << QString::number(frame->size());
    const quint8* bytes = frame->data();
    for (uint i = 0; i < frame->size(); ++i)
        row << byteText(bytes[i]);
    return row;
}
