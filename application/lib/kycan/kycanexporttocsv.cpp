// Raw-frame CSV export of CAN and CAN FD logs; row operations on the CSV
// export thread.
#include "kycanexporttocsv.h"

#include "kycandbc.h"
#include "kycanexportformat.h"
#include "kycanfdframedata.h"
#include "kycanframedata.h"
#include "kydbcmessage.h"
#include "kydbcsignalvalue.h"
#include "kylogdatafile.h"

namespace {

QStringList headerWithBytes(int byteColumns)
{
    QStringList header{QStringLiteral("Application timestamp(us)"), QStringLiteral("Driver timestamp(us)"),
                       QStringLiteral("Flags"), QStringLiteral("ID"), QStringLiteral("DLen")};
    for (int i = 0; i < byteColumns; ++i)
        header << QStringLiteral("D%1").arg(i);
    return header;
}

} // namespace

KyCANExportToCsv::KyCANExportToCsv(KyDataSource* source) : KyGenericCSVExporter(source) {}

KyCANExportToCsv::~KyCANExportToCsv() = default;

bool KyCANExportToCsv::generateHeaderList(KyLogDataFile* log_data_file)
{
    m_markerDbc = new KyCANDBC;
    m_markerDbc->attachProject(log_data_file ? log_data_file->getProject() : nullptr);
    return true;
}

QStringList KyCANExportToCsv::getHeaderList()
{
    return headerWithBytes(8);
}

QStringList KyCANExportToCsv::frameRow(KySAEData* frame, const uchar* bytes, uint length, int byteColumns)
{
    QStringList row;
    if (frame->isStatisticData())
        return row;
    const quint32 flags = frame->getFlags();
    row.reserve(5 + byteColumns + 1);
    row << QString::number(frame->getTimeStampInUs()) << QString();
    row << QString::number(flags) << QString::number(frame->getId());
    if (flags & KyCANExportFormat::FlagInternal) {
        for (int i = 0; i <= byteColumns; ++i)
            row << QString();
        if (m_markerDbc) {
            if (const KyReference<KyDBCMessage> message = m_markerDbc->getMessage(frame)) {
                KyDBCSignalValueList values = message->createValueList();
                if (message->parse(values, frame)) {
                    for (const KyReference<KyDBCSignalValue>& value : values)
                        row << QStringLiteral("*** ") + value->getFormatedValue() + QStringLiteral(" ***");
                }
            }
        }
        return row;
    }
    row << KyGenericCSVExporter::byteText(length);
    for (int i = 0; i < byteColumns; ++i)
        row << KyGenericCSVExporter::byteText(bytes[i]);
    return row;
}

QStringList KyCANExportToCsv::getDataList(KyData* data)
{
    auto* frame = dynamic_cast<KyCANFrameData*>(data);
    if (!frame)
        return {};
    QStringList row = frameRow(frame, frame->getMsg(), frame->size(), 8);
    if (!row.isEmpty())
        row[1] = QString::number(frame->getDeviceTimeStampInUs());
    return row;
}

void KyCANExportToCsv::finishExport()
{
    m_markerDbc.reset();
}

KyCANFDExportToCsv::KyCANFDExportToCsv(KyDataSource* source) : KyCANExportToCsv(source) {}

KyCANFDExportToCsv::~KyCANFDExportToCsv() = default;

QStringList KyCANFDExportToCsv::getHeaderList()
{
    return headerWithBytes(64);
}

QStringList KyCANFDExportToCsv::getDataList(KyData* data)
{
    auto* frame = dynamic_cast<KyCANFDFrameData*>(data);
    if (!frame)
        return {};
    QStringList row = frameRow(frame, frame->getMsg(), frame->size(), 64);
    if (!row.isEmpty())
        row[1] = QString::number(frame->getDeviceTimeStampInUs());
    return row;
}
