// Record CSV export of J1939 logs; row operations on the CSV export thread.
#include "kyj1939exporttocsv.h"

#include "kyj1939framedata.h"
#include "kytypeids.h"

KyJ1939ExportToCsv::KyJ1939ExportToCsv(KyDataSource* source) : KyCANExportToCsv(source) {}

KyJ1939ExportToCsv::~KyJ1939ExportToCsv() = default;

QStringList KyJ1939ExportToCsv::getHeaderList()
{
    QStringList header{QStringLiteral("Application timestamp(us)"), QStringLiteral("Driver timestamp(us)"),
                       QStringLiteral("Flags"), QStringLiteral("CAN-ID"), QStringLiteral("SA"), QStringLiteral("DA"),
                       QStringLiteral("PGN"), QStringLiteral("P"), QStringLiteral("DLen")};
    // Nine fixed columns and 21 byte columns make 30 header cells.
    for (int i = 0; i <= 20; ++i)
        header << QStringLiteral("D%1").arg(i);
    return header;
}

QStringList KyJ1939ExportToCsv::getDataList(KyData* data)
{
    // Records of other types give an empty list instead of being cast to the wrong class.
    if (!data || data->getTypeID() != KyTypeId::J1939Frame)
        return {};
    auto* record = static_cast<KyJ1939FrameData*>(data);
    const QByteArray& bytes = record->data();
    QStringList row;
    row.reserve(9 + bytes.size());
    // The order must match getHeaderList(), since cells and titles are paired by position only. A
    // record of 8 bytes gives 17 cells, and shorter or longer records are neither filled up nor
    // cut.
    row << QString::number(record->getTimeStampInUs()) << QString::number(record->getDeviceTimeStampInUs())
        << QString::number(record->getFlags()) << QString::number(record->getId())
        << QString::number(record->getSA()) << QString::number(record->getDA()) << QString::number(record->getPGN())
        << QString::number(record->getPriority()) << QString::number(bytes.size());
    for (char byte : bytes)
        row << QString::number(quint8(byte));
    return row;
}
