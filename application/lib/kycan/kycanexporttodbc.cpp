// DBC-decoded CSV export of CAN logs: the header pass reads the log file,
// the rows decode the iterated items; both on the CSV export thread.
#include "kycanexporttodbc.h"

#include "kycandbc.h"
#include "kycanexportformat.h"
#include "kycanframedata.h"
#include "kycansource.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kydbcsignalvalue.h"
#include "kylogdatafile.h"
#include "kysaesourcedbcinterface.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QFile>

namespace {

constexpr qint64 kCanLogMagic = qint64(0xbadebadeca3ca3caULL);
constexpr int kMaxColumns = 2000;

} // namespace

KyCANExportToDBC::KyCANExportToDBC(KyDataSource* source) : KyGenericCSVExporter(source) {}

KyCANExportToDBC::~KyCANExportToDBC()
{
    releaseDatabases();
}

const QString KyCANExportToDBC::getObjectText()
{
    return QStringLiteral("Export to CSV using DBC");
}

void KyCANExportToDBC::exportLogFile(KyLogDataFile* log_data_file, QString export_target_file)
{
    // The source's list belongs to the GUI thread.
    KyDataSource* source = getSource();
    auto* dbcSource = qobject_cast<KyCANSource*>(source);
    m_pendingDatabases = dbcSource ? dbcSource->getAttachedDBCList() : QList<KyReference<KyCANDBC>>();
    KyGenericCSVExporter::exportLogFile(log_data_file, export_target_file);
    m_pendingDatabases.clear();
    releaseDatabases();
}

void KyCANExportToDBC::releaseDatabases()
{
    for (const KyReference<KyCANDBC>& dbc : m_databases)
        dbc->releaseUse();
    m_databases.clear();
}

bool KyCANExportToDBC::generateHeaderList(KyLogDataFile* log_data_file)
{
    releaseDatabases();
    m_columns.clear();
    m_valueLists.clear();
    m_messages.clear();
    m_columnValues.clear();

    KyReference<KyDataSource> source = log_data_file ? log_data_file->getSource() : KyReference<KyDataSource>();
    if (!qobject_cast<KyCANSource*>(source.data()))
        return false;
    const QString path = log_data_file->getPathAndFileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        source->logMessage(QStringLiteral("Failed to open file: %1 (%2) ").arg(path, file.errorString()));
        return false;
    }
    QDataStream stream(&file);
    qint64 magic = 0;
    stream >> magic;
    if (magic != kCanLogMagic) {
        qDebug() << "KyCANExportToDBC::parseHeader" << ": Wrong magic: " << quint64(magic);
        source->logMessage(QStringLiteral("Log file has a corrupt header: %1").arg(path));
        return false;
    }
    QString header;
    stream >> header;

    if (m_pendingDatabases.isEmpty()) {
        source->logMessage(QStringLiteral("No DBC attached to CAN source"));
        return false;
    }
    m_databases = m_pendingDatabases;
    for (const KyReference<KyCANDBC>& dbc : m_databases)
        dbc->acquireUse();

    // The message whose signals were bound last: a run of its frames binds
    // once.
    const KyDBCMessage* lastBinder = nullptr;
    while (!stream.atEnd()) {
        KyReference<KyCANFrameData> frame(KyCANFrameData::read(stream));
        if (!frame) {
            qDebug() << "Error reading frame from log file";
            break;
        }
        // Marker frames define no columns; statistics frames do.
        if ((frame->getFlags() & KyCANExportFormat::FlagInternal) && !frame->isStatisticData())
            continue;
        for (const KyReference<KyCANDBC>& dbc : m_databases) {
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
        for (const KyReference<KyCANDBC>& dbc : qAsConst(m_databases)) {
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
    for (KyDBCSignalValue* value : qAsConst(m_columnValues))
        row << (value->getLastUpdateTimeInUs() < 0 ? QString() : value->getFormatedValue().trimmed());
    return row;
}

void KyCANExportToDBC::finishExport()
{
    releaseDatabases();
}
