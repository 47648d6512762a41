// KyDBCCSVExporter: exportLogFile on the GUI thread, the rest on the CSV
// export thread.
#include "kydbccsvexporter.h"

#include "kycandbc.h"
#include "kydatasource.h"
#include "kysaesourcedbcinterface.h"

KyDBCCSVExporter::KyDBCCSVExporter(KyDataSource* source) : KyGenericCSVExporter(source) {}

KyDBCCSVExporter::~KyDBCCSVExporter()
{
    releaseDatabases();
}

const QString KyDBCCSVExporter::getObjectText()
{
    return QStringLiteral("Export to CSV using DBC");
}

void KyDBCCSVExporter::exportLogFile(KyLogDataFile* logFile, QString exportTargetFile)
{
    // The source's list belongs to the GUI thread.
    KyDataSource* source = getSource();
    auto* dbcSource = qobject_cast<KySAESourceDBCInterface*>(source);
    m_pendingDatabases = dbcSource ? dbcSource->getAttachedDBCList() : QList<KyReference<KyCANDBC>>();
    const bool noDatabase = m_pendingDatabases.isEmpty();
    setLastExportError(QString());
    KyGenericCSVExporter::exportLogFile(logFile, exportTargetFile);
    m_pendingDatabases.clear();
    releaseDatabases();
    // The header pass logged it; the caller shows the reason to the user.
    if (noDatabase && !lastExportCompleted() && source)
        setLastExportError(QStringLiteral("No database is attached to the source \"%1\": attach one in the "
                                          "database's properties.")
                               .arg(source->getObjectText()));
}

bool KyDBCCSVExporter::useDatabases()
{
    releaseDatabases();
    if (m_pendingDatabases.isEmpty())
        return false;
    m_databases = m_pendingDatabases;
    for (const KyReference<KyCANDBC>& dbc : qAsConst(m_databases))
        dbc->acquireUse();
    return true;
}

void KyDBCCSVExporter::releaseDatabases()
{
    for (const KyReference<KyCANDBC>& dbc : qAsConst(m_databases))
        dbc->releaseUse();
    m_databases.clear();
}
