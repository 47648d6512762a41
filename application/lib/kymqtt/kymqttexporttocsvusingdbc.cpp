// Decoded CSV export of MQTT logs: the header pass reads the log files, the
// rows decode the iterated records; both on the CSV export thread.
#include "kymqttexporttocsvusingdbc.h"

#include "kycandbc.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kydbcsignalvalue.h"
#include "kygenericpacketdatasourcethread.h"
#include "kylogdatafile.h"
#include "kymqttdata.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QSet>

namespace {

constexpr qint64 kMainMagic = qint64(0xee39bbe1ca8cf3ccULL);
constexpr qint64 kSideMagic = qint64(0xee35bbe2ca9ce5ccULL);

QString columnName(const KyDBCMessage* message, const KyDBCSignal* signal)
{
    QString name = message->getName() + QLatin1Char('.') + signal->getName();
    const QString unit = signal->getUnit();
    if (!unit.isEmpty())
        name += QStringLiteral(" (") + unit + QLatin1Char(')');
    return name;
}

} // namespace

KyMqttExportToCSVUsingDBC::KyMqttExportToCSVUsingDBC(KyDataSource* source) : KyDBCCSVExporter(source) {}

KyMqttExportToCSVUsingDBC::~KyMqttExportToCSVUsingDBC() = default;

void KyMqttExportToCSVUsingDBC::clearTables()
{
    m_columns.clear();
    m_valueLists.clear();
    m_messages.clear();
    m_columnValues.clear();
}

bool KyMqttExportToCSVUsingDBC::generateHeaderList(KyLogDataFile* logFile)
{
    releaseDatabases();
    clearTables();
    const KyReference<KyDataSource> source = logFile ? logFile->getSource() : KyReference<KyDataSource>();
    if (!source || !source->inherits("KyMQTTSource"))
        return false;

    logFile->setSuffix(QStringLiteral("mqt"));
    const QString path = logFile->getPathAndFileName();
    QFile mainFile(path);
    if (!mainFile.open(QIODevice::ReadOnly)) {
        source->logMessage(QStringLiteral("Failed to open file: %1 (%2) ").arg(path, mainFile.errorString()));
        return false;
    }
    QFile sideFile(path + QStringLiteral(".data"));
    if (!sideFile.open(QIODevice::ReadOnly)) {
        source->logMessage(QStringLiteral("Failed to open data file: %1 (%2) ").arg(path, sideFile.errorString()));
        return false;
    }
    QDataStream main(&mainFile);
    QDataStream side(&sideFile);
    main.setVersion(KyGenericPacketDataSourceThread::StreamVersion);
    side.setVersion(KyGenericPacketDataSourceThread::StreamVersion);
    qint64 magic = 0;
    QString header;
    main >> magic;
    if (magic != kMainMagic) {
        qCWarning(kyMqtt) << "KyMqttExportToCSVUsingDBC::parseHeader" << ": Wrong magic: " << quint64(magic);
        source->logMessage(QStringLiteral("Log file has a corrupt header: %1").arg(path));
        return false;
    }
    main >> header;
    side >> magic;
    if (magic != kSideMagic) {
        qCWarning(kyMqtt) << "KyMqttExportToCSVUsingDBC::parseDataHeader" << ": Wrong magic: " << quint64(magic);
        source->logMessage(QStringLiteral("Log data-file has a corrupt header: %1").arg(path + QStringLiteral(".data")));
        return false;
    }
    side >> header;
    if (!useDatabases()) {
        source->logMessage(QStringLiteral("No DBC attached to CAN source"));
        return false;
    }

    // The messages a record can bring columns for. Once each has its columns
    // the rest of the log can add none, and the pass ends there: in a log of
    // a few topics that is after its first records. The built-in statistics
    // and marker messages are not waited for: their ids lie above the 28
    // bits of a topic id.
    QSet<const KyDBCMessage*> unseen;
    for (const KyReference<KyCANDBC>& dbc : databases()) {
        const QList<KyReference<KyDBCMessage>> messages = dbc->getMessageList();
        for (const KyReference<KyDBCMessage>& message : messages) {
            if (message && !KyCANDBC::isPseudoMessage(message.data()))
                unseen.insert(message.data());
        }
    }

    // Columns only: nothing is decoded here, so every column starts empty
    // in the rows until its topic's first record.
    while (!unseen.isEmpty() && !main.atEnd()) {
        const KyReference<KyMQTTData> record(KyMQTTData::read(main, side));
        if (!record) {
            qCWarning(kyMqtt) << "Error reading frame from log file";
            break;
        }
        for (const KyReference<KyCANDBC>& dbc : databases()) {
            const KyReference<KyDBCMessage> message = dbc->getMessage(record.data());
            if (!message || m_valueLists.contains(message.data()))
                continue;
            unseen.remove(message.data());
            const ValueList list = message->createValueList();
            m_valueLists.insert(message.data(), list);
            m_messages << message;
            const int count = qMin(message->getSignalCount(), list.size());
            for (int i = 0; i < count; ++i) {
                const KyReference<KyDBCSignal> signal = message->getSignal(i);
                Column& column = m_columns[columnName(message.data(), signal.data())];
                column.signal = signal;
                column.value = list.at(i);
            }
        }
        if (m_columns.size() > MaxColumns) {
            source->logMessage(QStringLiteral("CSV file exceeds 2000 columns"));
            break;
        }
    }
    for (const Column& column : qAsConst(m_columns))
        m_columnValues << column.value.data();
    return true;
}

QStringList KyMqttExportToCSVUsingDBC::getHeaderList()
{
    QStringList header{QStringLiteral("Time(us)")};
    header << m_columns.keys();
    return header;
}

QStringList KyMqttExportToCSVUsingDBC::getDataList(KyData* data)
{
    if (KySAEData::isSAEData(data)) {
        auto* record = static_cast<KySAEData*>(data);
        for (const KyReference<KyCANDBC>& dbc : databases()) {
            const KyReference<KyDBCMessage> message = dbc->getMessage(record);
            if (!message)
                continue;
            auto list = m_valueLists.find(message.data());
            if (list != m_valueLists.end())
                message->parse(*list, record);
        }
    }
    QStringList row;
    row.reserve(m_columnValues.size() + 1);
    row << QString::number(data->getTimeStampInUs());
    // A value not decoded yet has no text: its cell stays empty.
    for (KyDBCSignalValue* value : qAsConst(m_columnValues))
        row << value->getFormatedValueNoUnit().trimmed();
    return row;
}

void KyMqttExportToCSVUsingDBC::finishExport()
{
    releaseDatabases();
}
