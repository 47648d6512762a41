// DBC-decoded CSV export of CAN logs: the header pass reads the log file,
// the rows decode the iterated items; both on the CSV export thread.
#include "kycanexporttodbc.h"

#include "kycan_global.h"
#include "kycandbc.h"
#include "kycanexportformat.h"
#include "kycanframedata.h"
#include "kycanlog.h"
#include "kycansource.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kydbcsignalvalue.h"
#include "kylogdatafile.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QFile>

namespace {

constexpr qint64 kCanLogMagic = qint64(0xbadebadeca3ca3caULL);
constexpr int kMaxColumns = 2000;

} // namespace

KyCANExportToDBC::KyCANExportToDBC(KyDataSource* source) : KyDBCCSVExporter(source) {}

KyCANExportToDBC::~KyCANExportToDBC() = default;

bool KyCANExportToDBC::startHeaderPass(KyLogDataFile* log_data_file)
{
    KyReference<KyDataSource> source = log_data_file ? log_data_file->getSource() : KyReference<KyDataSource>();
    if (!qobject_cast<KyCANSource*>(source.data()))
        return false;
    const QString path = log_data_file->getPathAndFileName();
    m_headerFile.reset(new QFile(path));
    if (!m_headerFile->open(QIODevice::ReadOnly)) {
        source->logMessage(QStringLiteral("Failed to open file: %1 (%2) ").arg(path, m_headerFile->errorString()));
        return false;
    }
    m_headerStream.reset(new QDataStream(m_headerFile.get()));
    qint64 magic = 0;
    *m_headerStream >> magic;
    if (magic != kCanLogMagic) {
        qCDebug(kyCan) << "KyCANExportToDBC::parseHeader" << ": Wrong magic: " << quint64(magic);
        source->logMessage(QStringLiteral("Log file has a corrupt header: %1").arg(path));
        return false;
    }
    QString header;
    *m_headerStream >> header;
    return true;
}

KyReference<KySAEData> KyCANExportToDBC::nextHeaderRecord()
{
    while (m_headerStream && !m_headerStream->atEnd()) {
        KyReference<KyCANFrameData> frame(KyCANFrameData::read(*m_headerStream));
        if (!frame) {
            qCDebug(kyCan) << "Error reading frame from log file";
            break;
        }
        // Marker frames define no columns; statistics frames do.
        if ((frame->getFlags() & KyCANExportFormat::FlagInternal) && !frame->isStatisticData())
            continue;
        return KyReference<KySAEData>(frame.data());
    }
    return KyReference<KySAEData>();
}

void KyCANExportToDBC::endHeaderPass()
{
    m_headerStream.reset();
    m_headerFile.reset();
}

bool KyCANExportToDBC::generateHeaderList(KyLogDataFile* log_data_file)
{
    releaseDatabases();
    m_columns.clear();
    m_valueLists.clear();
    m_messages.clear();
    m_columnValues.clear();

    const bool started = startHeaderPass(log_data_file);
    if (!started || !useDatabases()) {
        if (started)
            log_data_file->getSource()->logMessage(QStringLiteral("No DBC attached to CAN source"));
        endHeaderPass();
        return false;
    }
    KyReference<KyDataSource> source = log_data_file->getSource();

    // The message whose signals were bound last: a run of its frames binds
    // once.
    const KyDBCMessage* lastBinder = nullptr;
    for (KyReference<KySAEData> frame = nextHeaderRecord(); frame; frame = nextHeaderRecord()) {
        for (const KyReference<KyCANDBC>& dbc : databases()) {
            const KyReference<KyDBCMessage> message = dbc->getMessage(frame.data());
            if (!message)
                continue;
            const KyDBCMessage* key = message.data();
            auto list = m_valueLists.find(key);
            if (list == m_valueLists.end()) {
                list = m_valueLists.insert(key, message->createValueList());
                m_messages << message;
            }
            if (lastBinder == key)
                continue;
            lastBinder = key;
            const int count = qMin(message->getSignalCount(), list->size());
            for (int i = 0; i < count; ++i) {
                const KyReference<KyDBCSignal> signal = message->getSignal(i);
                Column& column = m_columns[signal->getName()];
                column.signal = signal;
                column.value = list->at(i);
                column.message = key;
            }
        }
        if (m_columns.size() > kMaxColumns) {
            source->logMessage(QStringLiteral("CSV file exceeds 2000 columns"));
            break;
        }
    }
    endHeaderPass();
    for (const Column& column : qAsConst(m_columns))
        m_columnValues << column.value.data();
    return true;
}

QStringList KyCANExportToDBC::getHeaderList()
{
    QStringList header{QStringLiteral("Time(us)")};
    header << m_columns.keys();
    return header;
}

QStringList KyCANExportToDBC::getDataList(KyData* data)
{
    if (KySAEData::isSAEData(data)) {
        auto* frame = static_cast<KySAEData*>(data);
        for (const KyReference<KyCANDBC>& dbc : databases()) {
            const KyReference<KyDBCMessage> message = dbc->getMessage(frame);
            if (!message)
                continue;
            auto list = m_valueLists.find(message.data());
            if (list != m_valueLists.end() && !list->isEmpty())
                message->parse(*list, frame);
        }
    }
    QStringList row;
    row.reserve(m_columnValues.size() + 1);
    row << QString::number(data->getTimeStampInUs());
    // A value not decoded yet has no text: its cell stays empty.
    for (KyDBCSignalValue* value : qAsConst(m_columnValues))
        row << value->getFormatedValue().trimmed();
    return row;
}

void KyCANExportToDBC::finishExport()
{
    releaseDatabases();
}
